// The Unicode of each value that the filter delivers in a character set: a table per set.
// The rows' tables are constant data generated at build time from ICU (table_generator.cpp);
// a set beyond the rows builds its table once, the first time a reader needs it, and only
// reads it after that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "charset/charset_registry.h"
#include "text_buffer.h"

// A value the set does not define.
inline constexpr char32_t kUndefinedValue = 0xFFFFFFFF;
// The same in a table of UTF-8 (0xFF never begins a UTF-8 sequence).
inline constexpr uint32_t kUndefinedUtf8 = 0xFFFFFFFF;

// A character's UTF-8 packed in memory order, as a table holds it, or kUndefinedUtf8.
inline uint32_t PackUtf8(char32_t c)
{
    if (c == kUndefinedValue || c > 0x10FFFF) {
        return kUndefinedUtf8;
    }
    uint8_t bytes[4] = {};
    EncodeUtf8(c, bytes);
    uint32_t packed = 0;
    std::memcpy(&packed, bytes, 4);
    return packed;
}

// Each value's character as its UTF-8 bytes, packed in a 32-bit word in memory order, so
// that writing it is one 4-byte store; its length follows from its first byte.
//
// Single bytes (values 0-0xFF) index Single. A two-byte value lead × 256 + trail indexes
// the row LeadRow[lead] of Rows, 256 entries a row; row 0 is all undefined and is the row of
// every byte that leads no defined pair, so that any 16-bit value has an entry and a look-up
// needs no bound. A single-byte set has kNoLeadRows and kUndefinedRow: every value above
// 0xFF is undefined.
struct ValueTable {
    const uint32_t *Single;   // 256 entries
    const uint8_t *LeadRow;   // 256 entries: the row of Rows for each lead byte
    const uint32_t *Rows;     // 256 entries a row, row 0 all kUndefinedUtf8
};

// The lead index and the single row of a table without two-byte values.
extern const uint8_t kNoLeadRows[256];
extern const uint32_t kUndefinedRow[256];

// The packed UTF-8 of a value; kUndefinedUtf8 where the set does not define it.
inline uint32_t LookUpUtf8(const ValueTable &table, uint16_t value)
{
    if (value <= 0xFF) {
        return table.Single[value];
    }
    return table.Rows[static_cast<size_t>(table.LeadRow[value >> 8]) << 8 | (value & 0xFF)];
}

// The table of a row whose mapping is a table (kMapIcu, kMapIcuEucJp, kMapIcuJis,
// kMapOwnTable), built into the library; null, with a message in UTLastError(), for a row
// of any other mapping.
const ValueTable *TableFor(const CharSetRow &row) noexcept;

// A table of 256 code points (kUndefinedValue where undefined) packed as every table is,
// into 256 entries; false with a message when memory is refused.
bool PackSingleByteTable(const char32_t *values, const char *name, ValueTable *table) noexcept;

// The library's own tables, from the sets' published mappings: 256 code points each, or
// null for a name it has no table of (read by the table generator).
const char32_t *OwnTable(const char *name);
