// Feeds arbitrary bytes through open, reads with arbitrary stop answers, and position
// save and restore, for every decoder. The first bytes of the input choose the request
// and the host's answers; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "span_host_file.h"
#include "textfilter/textfilter.h"

namespace {

struct Host {
    uint32_t Answers;  // one bit per break: 1 stops
    // Counts every break except the end of input; the index wraps at 32, so break 33 gets the
    // answer of bit 0 again.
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
    // Six bytes are the header: one for the request, one for the record flag and read size, four
    // for the answers. Exactly six leaves an empty file, which is still run.
    if (size < 6) {
        return 0;
    }
    const CharSetId request = kRequests[data[0] % (sizeof kRequests / sizeof kRequests[0])];
    const bool withRecord = data[1] & 1;
    // Ranges from 1 to 2332 (63 * 37 + 1). Bit 0 also sets withRecord, so runs with a record have
    // even sizes: 65 gives 1 + 1 * 37 = 38.
    const uint32_t mostPerRead = 1 + data[1] % 64 * 37;
    uint32_t answers;
    std::memcpy(&answers, data + 2, 4);
    const uint32_t kb = 1;  // small buffers reach the refill paths often
    UTSetGlobalOption(TF_OPTION_READ_BUFFER_KB, &kb, sizeof kb);

    SpanHostFile file = MakeSpanHostFile(data + 6, size - 6);
    file.MostPerRead = mostPerRead;
    FilterProc *proc = VwAllocProc();
    FilterProc *address = nullptr;
    VwLocalUp(proc, &address, proc);
    // Host takes its own copy of the answers, so clearing the top bit of the local one below
    // leaves the replies to breaks unchanged.
    Host host{answers, 0, false};
    VwSetUser(&host, nullptr, proc);
    VwSetSoRtn(TF_OUT_CHAR, reinterpret_cast<VwRoutine>(OnChar), proc);
    VwSetSoRtn(TF_OUT_BREAK, reinterpret_cast<VwRoutine>(OnBreak), proc);
    OpenCharSetInfo info{0, 0, request};
    VwStreamOpen(&file.Base, TF_FILE_ASCII_8BIT, nullptr, withRecord ? &info : nullptr, proc);

    std::vector<uint8_t> saved(40);
    bool haveSaved = false;
    for (int call = 0; call < 4096 && !host.Ended; ++call) {
        // Saves before reads 3, 10, 17 and so on, each over the last, so a restore goes back to
        // the latest one.
        if (call % 7 == 3) {
            VwStreamTell(nullptr, proc);
            VwGetData(saved.data(), proc);
            haveSaved = true;
        }
        VwStreamRead(nullptr, proc);
        // Clearing the top bit allows one rewind at most; Ended must be reset too, or the loop
        // would stop before reading again.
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
