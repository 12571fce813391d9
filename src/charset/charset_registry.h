// Every character set the filter compares or stores, with what it means to the open, the
// read dispatch and the double-byte pairing, and what the host utility library needs to
// name it and map its values to Unicode. The rows are in charsets.def. Any other value is
// the host's own: the filter reads it as single-byte text and reports it back unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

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

// How the host utility library turns the values of a set into Unicode (charsets.def).
enum CharSetMapping : uint8_t {
    kMapNone,
    kMapUnicode,
    kMapIcu,
    kMapIcuEucJp,
    kMapIcuJis,
    kMapOwnTable,
    kMapStream,
};

struct LeadByteRange {
    uint8_t First;
    uint8_t Last;
};

inline constexpr int kMostLeadRanges = 3;

// One row of charsets.def.
struct CharSetRow {
    CharSetId Id;
    const char *Name;
    const char *Aliases;
    const char *Description;
    uint16_t Traits;
    CharSetMapping Mapping;
    const char *Converter;
    uint8_t LeadRangeCount;
    LeadByteRange LeadRanges[kMostLeadRanges];
};

inline constexpr CharSetRow kCharSetRows[] = {
#define TEXTFILTER_CHARSET(id, name, aliases, description, traits, mapping, converter, ...) \
    {id, name, aliases, description, traits, mapping, converter,                           \
     static_cast<uint8_t>(std::initializer_list<LeadByteRange>{__VA_ARGS__}.size()),       \
     {__VA_ARGS__}},
#include "charset/charsets.def"
#undef TEXTFILTER_CHARSET
};

inline constexpr size_t kCharSetRowCount = sizeof kCharSetRows / sizeof kCharSetRows[0];

// What the filter keeps of a row: only rows that mean something to it.
struct CharSetEntry {
    CharSetId Id;
    uint16_t Traits;
    uint8_t LeadByte[256];        // 1 for each lead byte while the set is in force
    bool AsciiLeadFree;           // no lead byte among printable ASCII, 0x20 to 0x7E
    bool LeadFree;                // no lead byte at all (Johab's row: every byte alone)
};

// The entry of a character set, or null for a value that is the host's own.
const CharSetEntry *FindCharSet(CharSetId id);

inline uint16_t CharSetTraits(CharSetId id)
{
    const CharSetEntry *entry = FindCharSet(id);
    return entry != nullptr ? entry->Traits : 0;
}
