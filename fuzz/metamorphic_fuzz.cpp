// One file read in different ways must give the same characters and breaks: with 1 KB,
// 2 or 3 KB and 64 KB buffers, with a host that hands out 1 to 37 bytes a Read or all that
// is asked, stopping at every break, at some, or never. Only the marks of the reads
// themselves (their begins and right-to-left properties) may differ.
//
// Input: file type (2 bytes), request (4), whether the open has a record (1), the bytes a
// short Read delivers (1), a stop pattern (4); the rest is the file.
#include <cstddef>
#include <cstdint>

#include "fuzz_host.h"
#include "test_host.h"

namespace {

struct Way {
    uint32_t BufferKb;
    uint32_t MostPerRead;  // 0: all that is asked
    uint32_t StopPattern;  // ~0 stops at every break, 0 never
};

struct Case {
    uint16_t FileType;
    CharSetId Request;
    bool WithRecord;
    Bytes File;
};

std::string ReadWhole(const Case &c, const Way &way)
{
    BufferSizeOption option(way.BufferKb);
    MemoryFile file(c.File);
    file.MostPerRead = way.MostPerRead;
    FuzzOutput out;
    out.StopPattern = way.StopPattern;
    out.MostCallsPerRead = 16 * c.File.size() + 4096;
    FilterProc *proc = FuzzInstance(out);
    OpenCharSetInfo info{0, 0, c.Request};
    VwStreamOpen(file.Host(), c.FileType, nullptr, c.WithRecord ? &info : nullptr, proc);
    for (size_t read = 0; read <= 4 * c.File.size() + 16 && !out.Ended(); ++read) {
        VwStreamRead(nullptr, proc);
    }
    if (!out.Ended()) {
        FuzzFinding("no end of input");
    }
    VwStreamClose(nullptr, proc);
    VwFreeProc(proc);
    return out.Text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzBytes in{data, size};
    Case c;
    c.FileType = FuzzFileType(in.U16());
    c.Request = in.U32();
    c.WithRecord = (in.Byte() & 1) == 0;
    const uint32_t shortRead = 1 + in.Byte() % 37;
    const uint32_t pattern = in.U32();
    c.File = in.Rest();
    const Way ways[] = {
        {64, 0, 0},                     // the reference: one read to the end
        {1, shortRead, ~0u},            // small buffer, short Reads, a stop at every break
        {2 + pattern % 2, 0, pattern},  // some stops
        {64, shortRead, pattern | 1},
    };
    const std::string reference = ReadWhole(c, ways[0]);
    for (size_t i = 1; i < sizeof ways / sizeof ways[0]; ++i) {
        if (ReadWhole(c, ways[i]) != reference) {
            FuzzFinding("a reading differs from the one read", "way " + std::to_string(i));
        }
    }
    return 0;
}
