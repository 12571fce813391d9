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
            entry.AsciiLeadFree = true;
            for (int b = 0x20; b <= 0x7E; ++b) {
                entry.AsciiLeadFree = entry.AsciiLeadFree && entry.LeadByte[b] == 0;
            }
            entry.LeadFree = row.LeadRangeCount == 0;
        }
    }
    return entries;
}();

// The entries by identifier: an open-addressing table of their indexes (plus 1; 0 is an
// empty slot), so that a look-up, made once a line and at every JIS escape, is a probe or two.
constexpr size_t kSlots = 128;
static_assert(kCharSets.size() < kSlots / 2);

constexpr size_t SlotOf(CharSetId id)
{
    return (id ^ id >> 16 ^ id >> 9) & (kSlots - 1);
}

constexpr auto kSlotTable = [] {
    std::array<uint8_t, kSlots> slots{};
    for (size_t i = 0; i < kCharSets.size(); ++i) {
        size_t slot = SlotOf(kCharSets[i].Id);
        while (slots[slot] != 0) {
            slot = (slot + 1) & (kSlots - 1);
        }
        slots[slot] = static_cast<uint8_t>(i + 1);
    }
    return slots;
}();

}  // namespace

const CharSetEntry *FindCharSet(CharSetId id)
{
    for (size_t slot = SlotOf(id);; slot = (slot + 1) & (kSlots - 1)) {
        const uint8_t index = kSlotTable[slot];
        if (index == 0) {
            return nullptr;
        }
        if (kCharSets[index - 1].Id == id) {
            return &kCharSets[index - 1];
        }
    }
}
