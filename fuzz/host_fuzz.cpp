// Any host the interface allows: the input chooses the file's bytes, the file type and the
// request, option 111, what GetInfo answers (code 24 either way, codes 4 and 10), failing,
// short and over-reporting Reads, failing Seeks and Tells, data placed beyond 2 or 4 GiB,
// the answers to breaks, and a script of calls through the routine table: reads, tells,
// saves, restores of saved and of arbitrary blocks, seeks, sections, closes, reopens,
// registrations, queries. Every call returns, every read ends, and the same script run
// again on a new instance makes the same calls.
//
// Input: file type (2 bytes), request (4), host flags (1), sizes (1), break answers (4),
// faults (1), call to fail (1), origin shift (2), script length (1) and the script; the
// rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_host.h"
#include "test_host.h"

namespace {

// The entry points, as the routine table hands them out.
struct Api {
    decltype(&VwStreamOpen) StreamOpen;
    decltype(&VwStreamSection) StreamSection;
    decltype(&VwStreamRead) StreamRead;
    decltype(&VwStreamTell) StreamTell;
    decltype(&VwStreamSeek) StreamSeek;
    decltype(&VwGetInfo) GetInfo;
    decltype(&VwGetData) GetData;
    decltype(&VwSetData) SetData;
    decltype(&VwLocalUp) LocalUp;
    decltype(&VwLocalDown) LocalDown;
    decltype(&VwAllocProc) AllocProc;
    decltype(&VwFreeProc) FreeProc;
    decltype(&VwSetUser) SetUser;
    decltype(&VwSetSoRtn) SetSoRtn;
    decltype(&VwStreamClose) StreamClose;
    void (*Nothing[2])(void);  // entries 17 and 18: VwStreamReadRecord and VwDoSpecial
};

void Sentinel() {}

template <typename F>
void Take(F &slot, VwRoutine routine)
{
    slot = reinterpret_cast<F>(routine);
}

// Fills a table for a version, checks what the version writes and leaves, and takes the
// entry points from it.
Api TableFor(uint16_t version)
{
    VwRoutine table[TF_ROUTINE_TABLE_ENTRIES];
    for (VwRoutine &entry : table) {
        entry = Sentinel;
    }
    VwGetRtns(table, version);
    for (int i = 0; i < TF_ROUTINE_TABLE_ENTRIES; ++i) {
        const bool filled = i <= 14 || i == 17 || (i == 18 && version >= 19);
        const bool nulled = i == 15 || i == 16 || (i >= 19 && i <= 22 && version >= 23) || (i >= 23 && version >= 30);
        const VwRoutine expected = nulled ? nullptr : Sentinel;
        if (filled ? table[i] == nullptr || table[i] == Sentinel : table[i] != expected) {
            FuzzFinding("routine table entry", std::to_string(i) + " for version " + std::to_string(version));
        }
    }
    Api api{};
    Take(api.StreamOpen, table[0]);
    Take(api.StreamSection, table[1]);
    Take(api.StreamRead, table[2]);
    Take(api.StreamTell, table[3]);
    Take(api.StreamSeek, table[4]);
    Take(api.GetInfo, table[5]);
    Take(api.GetData, table[6]);
    Take(api.SetData, table[7]);
    Take(api.LocalUp, table[8]);
    Take(api.LocalDown, table[9]);
    Take(api.AllocProc, table[10]);
    Take(api.FreeProc, table[11]);
    Take(api.SetUser, table[12]);
    Take(api.SetSoRtn, table[13]);
    Take(api.StreamClose, table[14]);
    api.Nothing[0] = table[17];
    api.Nothing[1] = version >= 19 ? table[18] : table[17];
    return api;
}

struct Config {
    uint16_t FileType;
    CharSetId Request;
    uint8_t Flags;   // bit 0 no record, 1 no 64-bit pair, 2-3 codes 4 and 10, 4-5 origin,
                     // 6 code 24 answers -1 rather than 1, 7 a second file behind code 10
    uint8_t Sizes;   // bits 0-2 the buffer, 3-5 the bytes a Read delivers, 6-7 over-reporting
    uint32_t Answers;
    uint8_t Faults;  // bits 0-2 the Read that fails, 3 Seeks fail, 4 Tells fail, 5-7 version
    uint8_t FailCall;
    uint16_t Shift;
    Bytes Script;
    Bytes File;
};

const uint32_t kBufferKbs[] = {1, 2, 3, 64, 0, 7, 100, 1024};  // the 64 MB bound: a unit test
const uint32_t kMostPerRead[] = {0, 1, 2, 7, 37, 1000, 4096, 0};
const uint32_t kOverReport[] = {0, 0, 1, 5000};  // 5000: more than a 1 KB buffer holds
const uint16_t kVersions[] = {0, 18, 19, 22, 23, 29, 30, 0xFFFF};
const int16_t kIds[] = {1, 2, 5, 18, 88, 99, 4, 121, 0, 119, 120, 124, -1, 3, 50, 123};

struct Run {
    const Config &C;
    Api A;
    MemoryFile File;
    MemoryFile Other;  // what code 10 hands out, when it does
    FuzzOutput Out;
    FilterProc *Proc = nullptr;
    uint64_t Origin = 0;
    bool Use64 = true;
    uint8_t Saved[4][40] = {};
    bool HaveSaved[4] = {};

    explicit Run(const Config &c) : C(c), A(TableFor(kVersions[c.Faults >> 5])), File(c.File), Other(c.File) {}

    void SetUp()
    {
        UTSetGlobalOption(TF_OPTION_READ_BUFFER_KB, &kBufferKbs[C.Sizes & 7], 4);
        Use64 = (C.Flags & 2) == 0;
        File.InfoAnswers[TF_FILE_INFO_USE_64BIT] = Use64 ? 0 : C.Flags & 64 ? -1 : 1;
        switch (C.Flags >> 2 & 3) {
        case 1:  // another object to read, or (without bit 7) the object passed
            File.InfoAnswers[TF_FILE_INFO_HAS_STREAM_OBJECT] = 0;
            File.InfoAnswers[TF_FILE_INFO_STREAM_OBJECT] = 0;
            File.StreamObject = C.Flags & 128 ? Other.Host() : nullptr;
            break;
        case 2:  // code 4 says yes, code 10 fails
            File.InfoAnswers[TF_FILE_INFO_HAS_STREAM_OBJECT] = 0;
            break;
        default: break;
        }
        Origin = FuzzOrigin(C.Flags >> 4, C.Shift, C.File.size());
        if (!Use64 && Origin + C.File.size() > UINT32_MAX) {
            Origin = 0;
        }
        File.DataOffset = Other.DataOffset = Origin;
        File.MostPerRead = Other.MostPerRead = kMostPerRead[C.Sizes >> 3 & 7];
        Out.Record = false;  // the calls are compared by their hash
        Out.StopPattern = C.Answers;
        Out.EndGoOns = C.Answers & 3;
        Proc = A.AllocProc();
        FilterProc *address = nullptr;
        A.LocalUp(Proc, &address, Proc);
        Register();
        Bound();
    }

    void Register()
    {
        A.SetUser(&Out, nullptr, Proc);
        for (const int id : {TF_OUT_CHAR, TF_OUT_SPECIAL_CHAR, TF_OUT_BREAK, TF_OUT_SECTION_BEGIN,
                             TF_OUT_READ_BEGIN, TF_OUT_PROPERTY}) {
            A.SetSoRtn(static_cast<int16_t>(id), FuzzOutput::For(id), Proc);
        }
    }

    // Opens (again) and puts the data's start in place; false when that cannot be done,
    // and the script ends (reading the zeros before a far origin would take hours).
    bool Open()
    {
        OpenCharSetInfo info{0x5A5A5A5A, 0xA5A5A5A5, C.Request};
        A.StreamOpen(File.Host(), C.FileType, nullptr, C.Flags & 1 ? nullptr : &info, Proc);
        if (!(C.Flags & 1) && info.First != 0x5A5A5A5A) {
            FuzzFinding("the record's first word written");
        }
        return Origin == 0 || FuzzPlaceAt(Proc, Origin);
    }

    // A read delivers at most a few calls a byte: of the file, and of the bytes an
    // over-reporting host claims (each Read that delivers may claim OverReport more). The
    // allowance never shrinks: claimed bytes stay in the buffer after the host stops.
    void Bound()
    {
        const uint64_t allowance = 16 * (C.File.size() + 2) * (File.OverReport + 1) + 8192;
        Out.MostCallsPerRead = std::max(Out.MostCallsPerRead, allowance);
    }

    void Read()
    {
        Out.CallsInRead = 0;
        A.StreamRead(nullptr, Proc);
    }

    // One step of the script; false ends it.
    bool Step(FuzzBytes &script)
    {
        const uint8_t op = script.Byte();
        const uint8_t arg = op >> 4;
        switch (op & 15) {
        case 0:
        case 1: Read(); break;
        case 2:
            A.StreamTell(nullptr, Proc);
            A.GetData(Saved[arg & 3], Proc);
            HaveSaved[arg & 3] = true;
            break;
        case 3:
            if (HaveSaved[arg & 3]) {
                A.SetData(Saved[arg & 3], Proc);
                A.StreamSeek(nullptr, Proc);
            }
            break;
        case 4: A.StreamSeek(nullptr, Proc); break;
        case 5: A.StreamSection(nullptr, Proc); break;
        case 6: A.StreamClose(nullptr, Proc); break;
        case 7:
            for (bool &saved : HaveSaved) {
                saved = false;  // blocks of an earlier stream are not to be restored
            }
            return Open();
        case 8:  // the host changes its behaviour
            switch (arg & 7) {
            case 0: File.FailSeek = !File.FailSeek; break;
            case 1: File.FailTell = !File.FailTell; break;
            case 2: File.FailReads.insert(File.Reads + 1 + (arg >> 3)); break;
            case 3: File.MostPerRead = kMostPerRead[arg >> 1 & 7]; break;
            case 4: File.InfoAnswers[TF_FILE_INFO_USE_64BIT] ^= 1; break;
            case 5:
                File.OverReport = File.OverReport == 0 ? 1 : 0;
                Bound();
                break;
            default: Out.StopPattern = ~Out.StopPattern; break;
            }
            break;
        case 9: UTSetGlobalOption(TF_OPTION_READ_BUFFER_KB, &kBufferKbs[arg & 7], 4); break;
        case 10: {
            uint8_t buffer[160];
            std::memset(buffer, 0xAA, sizeof buffer);
            const uint16_t code = arg == 15 ? 0xFFFF : arg;
            const int32_t known = A.GetInfo(buffer, code);
            for (size_t i = known ? 146 : 0; i < sizeof buffer; ++i) {
                if (buffer[i] != 0xAA) {
                    FuzzFinding("VwGetInfo wrote past its answer", std::to_string(code));
                }
            }
            if (known != (code >= 1 && code <= 13 ? 1 : 0)) {
                FuzzFinding("VwGetInfo answer", std::to_string(code));
            }
            break;
        }
        case 11: A.Nothing[arg & 1](); break;
        case 12: {
            const int16_t id = kIds[arg];
            A.SetSoRtn(id, script.Byte() & 1 ? FuzzOutput::For(id) : nullptr, Proc);
            break;
        }
        case 13: {
            FilterProc *address = nullptr;
            A.LocalDown(Proc, &address);
            A.LocalUp(Proc, &address, Proc);
            if (address != Proc) {
                FuzzFinding("VwLocalUp's address");
            }
            Register();
            break;
        }
        case 14: {  // a block of the host's own making, its position within the data
            Bytes block = script.Take(40);
            block.resize(40);
            uint64_t at = 0;
            std::memcpy(&at, block.data(), 4);
            at = Origin + at % (C.File.size() + 1);
            const auto low = static_cast<uint32_t>(at);
            const auto high = static_cast<uint32_t>(at >> 32);
            std::memcpy(block.data(), &low, 4);
            std::memcpy(block.data() + 36, &high, 4);
            A.SetData(block.data(), Proc);
            A.StreamSeek(nullptr, Proc);
            break;
        }
        default: A.StreamTell(nullptr, Proc); break;
        }
        return true;
    }

    // The whole run: every output call and every host file call, in order.
    std::string Go()
    {
        SetUp();
        if (Open()) {
            File.Reads = 0;
            File.FailReads.insert(C.Faults & 7);
            File.FailSeek = (C.Faults & 8) != 0;
            File.FailTell = (C.Faults & 16) != 0;
            File.OverReport = kOverReport[C.Sizes >> 6];
            Bound();
            File.FailCall = C.FailCall;
            File.CallsMade = 0;
            FuzzBytes script{C.Script.data(), C.Script.size()};
            bool placed = true;
            while (script.Left > 0 && (placed = Step(script))) {
            }
            for (int read = 0; placed && read < 64 && !Out.Ended(); ++read) {
                Read();  // and on to the end
            }
        }
        A.StreamClose(nullptr, Proc);
        A.StreamClose(nullptr, Proc);  // a second close does nothing
        A.FreeProc(Proc);
        std::string calls = std::to_string(Out.Hash) + ":";
        for (const std::string &call : File.Log) {
            calls += call + ",";
        }
        return calls;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzBytes in{data, size};
    Config c;
    c.FileType = FuzzFileType(in.U16());
    c.Request = in.U32();
    c.Flags = in.Byte();
    c.Sizes = in.Byte();
    c.Answers = in.U32();
    c.Faults = in.Byte();
    c.FailCall = in.Byte();
    c.Shift = in.U16();
    c.Script = in.Take(in.Byte());
    c.File = in.Rest();
    const std::string first = Run(c).Go();
    const std::string second = Run(c).Go();
    if (second != first) {
        size_t at = 0;
        while (at < first.size() && at < second.size() && first[at] == second[at]) {
            ++at;
        }
        const size_t from = at > 60 ? at - 60 : 0;
        FuzzFinding("the same calls answered differently the second time",
                    "at " + std::to_string(at) + ": first [" + first.substr(from, 120) + "] then [" +
                        second.substr(from, 120) + "]");
    }
    return 0;
}
