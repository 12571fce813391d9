// The fast decoders against their plain forms on fuzzed input: the first bytes choose the
// family, the buffer size, the host's behaviour and a state to start from; the rest is the
// file. Any difference in the calls made is a finding. Where bit 6 of the sixth byte is set,
// a multi-byte set's sequence table is compared with its converter instead: the first byte
// chooses the set, the next four the runs, the rest are the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fast_path_oracle.h"
#include "sequence_table_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 7) {
        return 0;
    }
    const std::vector<SequenceTableSet> &tables = SequenceTableSets();
    if ((data[5] & 0x40) != 0 && !tables.empty()) {
        const SequenceTableSet &set = tables[data[0] % tables.size()];
        const uint32_t runSeed = static_cast<uint32_t>(data[1]) << 24 | data[2] << 16 | data[3] << 8 | data[4];
        const std::string difference =
            CompareSequenceTable(set, std::string(reinterpret_cast<const char *>(data) + 6, size - 6), runSeed);
        if (!difference.empty()) {
            std::fprintf(stderr, "%s\n", difference.c_str());
            std::abort();
        }
        return 0;
    }
    const std::vector<FastPathCase> &families = FastPathFamilies();
    const uint32_t bufferKbs[] = {1, 2, 3, 64};
    FastPathRun run;
    const FastPathCase &family = families[data[0] % families.size()];
    run.Request = family.Request;
    run.FileType = family.FileType;
    run.BufferKb = bufferKbs[data[1] % 4];
    run.Host = HostBehaviour(data[2], static_cast<uint32_t>(data[3]) << 8 | data[4]);
    // Now and then a state put in place through the save block, the filter's own or not.
    const CharSetId inForce[] = {TF_CHARSET_NONE,   TF_CHARSET_SHIFT_JIS, TF_CHARSET_GB,
                                 TF_CHARSET_KOREAN, TF_CHARSET_BIG5,      TF_CHARSET_EUC_JP,
                                 TF_CHARSET_JIS_X0208, TF_CHARSET_DOUBLE_BYTE};
    run.SetState = (data[5] & 0x80) != 0;
    run.InForce = inForce[data[5] & 7];
    run.TwoByteMode = (data[5] >> 3) & 1;
    run.File.assign(data + 6, data + size);
    const std::string difference = CompareWithPlain(run);
    if (!difference.empty()) {
        std::fprintf(stderr, "%s: %s\n", family.Name, difference.c_str());
        std::abort();
    }
    return 0;
}
