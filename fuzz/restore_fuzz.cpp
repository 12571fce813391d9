// Every position saved while reading, restored later in any order, reproduces exactly what
// was first delivered from there, read after read. (A host without the 64-bit pair may be
// refused a position beyond 4 GiB, but is never given other text.)
//
// Input: file type (2 bytes), request (4), flags (1: bit 0 no record, bit 1 the host lacks
// the 64-bit pair, bits 2-3 where the data begins, bit 4 stop only at some breaks), origin
// shift (2), buffer and Read size (1), stop pattern (4), the count of restores (1) and a byte
// for each; the rest is the file.
#include <cstddef>
#include <cstdint>

#include "fuzz_host.h"
#include "test_host.h"

namespace {

struct Reading {
    uint8_t Block[40];
    std::string Events;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzBytes in{data, size};
    const uint16_t fileType = FuzzFileType(in.U16());
    const CharSetId request = in.U32();
    const uint8_t flags = in.Byte();
    const uint16_t shift = in.U16();
    const uint8_t sizes = in.Byte();
    const uint32_t pattern = in.U32();
    const Bytes order = in.Take(in.Byte());
    const Bytes text = in.Rest();

    const uint32_t bufferKbs[] = {1, 2, 3, 64};
    const uint32_t mostPerRead[] = {0, 1, 2, 3, 7, 37, 1000, 0};
    BufferSizeOption option(bufferKbs[sizes & 3]);
    const bool use64 = (flags & 2) == 0;
    uint64_t origin = FuzzOrigin(flags >> 2, shift, text.size());
    if (!use64 && origin > UINT32_MAX) {
        origin -= 1ull << 31;  // a 32-bit host could not seek to the data's start
    }
    MemoryFile file(text, origin);
    file.MostPerRead = mostPerRead[sizes >> 2 & 7];
    file.InfoAnswers[TF_FILE_INFO_USE_64BIT] = use64 ? 0 : 1;
    FuzzOutput out;
    out.StopPattern = flags & 16 ? pattern | 1 : ~0u;
    out.MostCallsPerRead = 16 * text.size() + 4096;
    FilterProc *proc = FuzzInstance(out);
    OpenCharSetInfo info{0, 0, request};
    VwStreamOpen(file.Host(), fileType, nullptr, flags & 1 ? nullptr : &info, proc);
    if (origin != 0 && !FuzzPlaceAt(proc, origin)) {
        FuzzFinding("placing the data refused");
    }

    std::vector<Reading> readings;
    while (!out.Ended() && readings.size() < 4 * text.size() + 16) {
        Reading r;
        VwStreamTell(nullptr, proc);
        VwGetData(r.Block, proc);
        out.Events.clear();
        VwStreamRead(nullptr, proc);
        r.Events = out.Events;
        readings.push_back(r);
    }
    if (!out.Ended()) {
        FuzzFinding("no end of input");
    }
    for (const uint8_t pick : order) {
        const size_t first = pick % readings.size();
        VwSetData(readings[first].Block, proc);
        if (VwStreamSeek(nullptr, proc) != 0) {
            // Only a host without the 64-bit pair may be unable to go back, beyond 4 GiB.
            uint32_t high = 0;
            std::memcpy(&high, readings[first].Block + 36, 4);
            if (use64 || high == 0) {
                FuzzFinding("a saved position refused", std::to_string(first));
            }
            continue;
        }
        // From there one to four reads, each as it was.
        for (size_t i = first; i < readings.size() && i <= first + pick / 64; ++i) {
            out.Events.clear();
            VwStreamRead(nullptr, proc);
            if (out.Events != readings[i].Events) {
                FuzzFinding("a restored read differs", "read " + std::to_string(i) + " restored from " +
                                                            std::to_string(first));
            }
        }
    }
    VwStreamClose(nullptr, proc);
    VwFreeProc(proc);
    return 0;
}
