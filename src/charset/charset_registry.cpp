#include "charset/charset_registry.h"

#include <array>

namespace {

constexpr bool MeansSomethingToTheFilter(const CharSetRow &row)
{
    return row.Traits != 0 || row.LeadRangeCount != 0;
}

constexpr size_t CountFilterEntries()
{
    size_t count = 0;
    for (const CharSetRow &row : kCharSetRows) {
        count += MeansSomethingToTheFilter(row) ? 1 : 0;
    }
    return count;
}

// The rows of charsets.def that the filter reads, in their order.
constexpr auto kCharSets = [] {
    std::array<CharSetEntry, CountFilterEntries()> entries{};
    size_t at = 0;
    for (const CharSetRow &row : kCharSetRows) {
        if (MeansSomethingToTheFilter(row)) {
            CharSetEntry &entry = entries[at++];
            entry.Id = row.Id;
            entry.Traits = row.Traits;
            for (int i = 0; i < row.LeadRangeCount; ++i) {
                for (int b = row.LeadRanges[i].First; b <= row.LeadRanges[i].Last; ++b) {
                    entry.LeadByte[b] = 1;
                }
            }
        }
    }
    return entries;
}();

}  // namespace

const CharSetEntry *FindCharSet(CharSetId id)
{
    for (const CharSetEntry &entry : kCharSets) {
        if (entry.Id == id) {
            return &entry;
        }
    }
    return nullptr;
}
