// The Unicode of each value that the filter delivers in a character set: a table per set,
// built once, the first time a reader needs it, and only read after that.
#pragma once

#include <cstdint>

#include "charset/charset_registry.h"

// A value the set does not define.
inline constexpr char32_t kUndefinedValue = 0xFFFFFFFF;
// The same in a table of UTF-8 (0xFF never begins a UTF-8 sequence).
inline constexpr uint32_t kUndefinedUtf8 = 0xFFFFFFFF;

// Each value's character as its UTF-8 bytes, packed in a 32-bit word in memory order, so
// that writing it is one 4-byte store; its length follows from its first byte. Every table
// has an entry for each 16-bit value (those a single-byte set never has are undefined), so
// that a look-up needs no bound.
inline constexpr uint32_t kValueTableSize = 65536;

struct ValueTable {
    const uint32_t *Utf8;  // indexed by the value; kUndefinedUtf8 where undefined
};

// The table of a row whose mapping is a table (kMapIcu, kMapIcuEucJp, kMapIcuJis,
// kMapOwnTable); null, with a message in UTLastError(), when it cannot be built.
const ValueTable *TableFor(const CharSetRow &row) noexcept;

// A table of 256 code points (kUndefinedValue where undefined) packed as every table is;
// false with a message when memory is refused.
bool PackSingleByteTable(const char32_t *values, const char *name, ValueTable *table) noexcept;

// The library's own tables, from the sets' published mappings: 256 code points each, or
// null for a name it has no table of.
const char32_t *OwnTable(const char *name);
