// Feeds arbitrary bytes through open, reads with arbitrary stop answers, and position
// save and restore, for every decoder. The first bytes of the input choose the request
// and the host's answers; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "textfilter/textfilter.h"

namespace {

struct FuzzFile {
    HostFile Base;
    const uint8_t *Data;
    size_t Size;
    uint64_t At;
    uint32_t MostPerRead;
};

FuzzFile *Self(HostFile *file)
{
    return reinterpret_cast<FuzzFile *>(file);
}

int32_t Read(HostFile *file, void *buffer, uint32_t count, uint32_t *delivered)
{
    FuzzFile *f = Self(file);
    size_t n = f->At < f->Size ? f->Size - f->At : 0;
    n = n < count ? n : count;
    n = n < f->MostPerRead ? n : f->MostPerRead;
    std::memcpy(buffer, f->Data + f->At, n);
    f->At += n;
    *delivered = static_cast<uint32_t>(n);
    return 0;
}
int32_t Seek(HostFile *file, uint16_t, uint32_t offset)
{
    Self(file)->At = offset;
    return 0;
}
int32_t Tell(HostFile *file, uint32_t *position)
{
    *position = static_cast<uint32_t>(Self(file)->At);
    return 0;
}
int32_t GetInfo(HostFile *, uint32_t code, void *)
{
    return code == TF_FILE_INFO_USE_64BIT ? 0 : 1;
}
int32_t Seek64(HostFile *file, uint16_t, int64_t offset)
{
    Self(file)->At = static_cast<uint64_t>(offset);
    return 0;
}
int32_t Tell64(HostFile *file, uint64_t *position)
{
    *position = Self(file)->At;
    return 0;
}

struct Host {
    uint32_t Answers;  // one bit per break: 1 stops
    uint32_t Breaks;
    bool Ended;
};

void OnChar(uint16_t, void *, void *) {}
uint16_t OnBreak(uint16_t type, uint32_t, void *user1, void *)
{
    Host *host = static_cast<Host *>(user1);
    if (type == TF_BREAK_END_OF_INPUT) {
        host->Ended = true;
        return TF_BREAK_ANSWER_STOP;
    }
    return (host->Answers >> (host->Breaks++ % 32)) & 1;
}

const CharSetId kRequests[] = {
    0,
    TF_CHARSET_UTF8,
    TF_CHARSET_UTF16,
    TF_CHARSET_UTF16_LE,
    TF_CHARSET_SHIFT_JIS,
    TF_CHARSET_GB,
    TF_CHARSET_KOREAN,
    TF_CHARSET_BIG5,
    TF_CHARSET_EUC_JP,
    TF_CHARSET_DOUBLE_BYTE,
    TF_CHARSET_EBCDIC_37,
    TF_CHARSET_SEVEN_BIT,
    TF_CHARSET_SEVEN_BIT_RTL,
    TF_CHARSET_CP1255,
    TF_CHARSET_JIS_X0208,
    0x14E40100,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6) {
        return 0;
    }
    const CharSetId request = kRequests[data[0] % (sizeof kRequests / sizeof kRequests[0])];
    const bool withRecord = data[1] & 1;
    const uint32_t mostPerRead = 1 + data[1] % 64 * 37;
    uint32_t answers;
    std::memcpy(&answers, data + 2, 4);
    const uint32_t kb = 1;  // small buffers reach the refill paths often
    UTSetGlobalOption(TF_OPTION_READ_BUFFER_KB, &kb, sizeof kb);

    FuzzFile file{{nullptr, Read, nullptr, Seek, Tell, GetInfo, nullptr, Seek64, Tell64},
                  data + 6, size - 6, 0, mostPerRead};
    FilterProc *proc = VwAllocProc();
    FilterProc *address = nullptr;
    VwLocalUp(proc, &address, proc);
    Host host{answers, 0, false};
    VwSetUser(&host, nullptr, proc);
    VwSetSoRtn(TF_OUT_CHAR, reinterpret_cast<VwRoutine>(OnChar), proc);
    VwSetSoRtn(TF_OUT_BREAK, reinterpret_cast<VwRoutine>(OnBreak), proc);
    OpenCharSetInfo info{0, 0, request};
    VwStreamOpen(&file.Base, TF_FILE_ASCII_8BIT, nullptr, withRecord ? &info : nullptr, proc);

    std::vector<uint8_t> saved(40);
    bool haveSaved = false;
    for (int call = 0; call < 4096 && !host.Ended; ++call) {
        if (call % 7 == 3) {
            VwStreamTell(nullptr, proc);
            VwGetData(saved.data(), proc);
            haveSaved = true;
        }
        VwStreamRead(nullptr, proc);
        if (host.Ended && haveSaved && (answers & 0x80000000u)) {
            VwSetData(saved.data(), proc);
            VwStreamSeek(nullptr, proc);
            host.Ended = false;
            answers &= 0x7FFFFFFFu;
        }
    }
    VwStreamClose(nullptr, proc);
    VwFreeProc(proc);
    return 0;
}
