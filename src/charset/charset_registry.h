// Every character set the filter compares or stores, with what it means to the open,
// the read dispatch and the double-byte pairing. Any other value is the host's own: it
// is read as single-byte text and reported back unchanged.
#pragma once

#include <cstdint>

#include "textfilter/textfilter.h"

enum CharSetTrait : uint16_t {
    kTraitUtf8 = 1 << 0,          // the open reads it as UTF-8 and reports UTF-16
    kTraitUtf16 = 1 << 1,         // the open reads it as UTF-16 ...
    kTraitBigEndian = 1 << 2,     // ... most significant byte first
    kTraitDoubleByte = 1 << 3,    // the open puts it in force for double-byte pairing
    kTraitEbcdic = 1 << 4,        // the open sets the EBCDIC flag
    kTraitSevenBit = 1 << 5,      // read by the seven-bit decoder
    kTraitRightToLeft = 1 << 6,   // always announced as right-to-left
};

struct LeadByteRange {
    uint8_t First;
    uint8_t Last;
};

struct CharSetEntry {
    CharSetId Id;
    uint16_t Traits;
    uint8_t LeadRangeCount;       // lead bytes while the set is in force
    LeadByteRange LeadRanges[3];
};

// The entry of a character set, or null for a value that is the host's own.
const CharSetEntry *FindCharSet(CharSetId id);

inline uint16_t CharSetTraits(CharSetId id)
{
    const CharSetEntry *entry = FindCharSet(id);
    return entry != nullptr ? entry->Traits : 0;
}
