#pragma once

#include "decode/unicode_action.h"

// One UTF-16 code unit from two bytes; a last byte without a partner is the end.
template <bool BigEndian>
uint32_t TakeUtf16Unit(BufferedInput *reader)
{
    const uint16_t first = NextByte(reader);
    if (first == kEndOfInput) {
        return kEndOfUnits;
    }
    const uint16_t second = NextByte(reader);
    if (second == kEndOfInput) {
        return kEndOfUnits;
    }
    return BigEndian ? (uint32_t{first} << 8 | second) : (uint32_t{second} << 8 | first);
}
