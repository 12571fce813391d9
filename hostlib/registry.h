// Look-ups in the registry of file types and character sets (file_types.def,
// charsets.def) by number, name or alias.
#pragma once

#include <string_view>

#include "charset/charset_registry.h"
#include "charset/file_types.h"

// The row of a character set, or null for a value the registry does not know.
const CharSetRow *FindCharSetRow(CharSetId id);

// A name reduced to what is compared: lower case, without '-', '_', '.' or spaces.
std::string_view::size_type NormalName(std::string_view name, char *out, size_t outSize);

// True when wanted (a normal name, not empty) is rowName's or one of the space-separated
// aliases', normalized.
bool NormalNameMatches(const char *wanted, const char *rowName, const char *aliases);

