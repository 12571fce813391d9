// Assembling one character from UTF-8 bytes, shared by the UTF-8 decoder and its
// right-to-left test. Well-formed sequences follow the Unicode Standard's table of
// well-formed byte sequences; each maximal ill-formed subpart gives one U+FFFD.
#pragma once

#include <cstdint>

#include "decode/unit_decoder.h"
#include "input/buffered_input.h"

inline constexpr uint32_t kReplacementCharacter = 0xFFFD;

// The length of the sequence a byte of 0x80 or more begins, indexed by the byte less
// 0x80; 0 for a byte that begins none (continuation bytes, C0, C1, F5 to FF).
inline constexpr uint8_t Utf8SequenceLength[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 80-8F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 90-9F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // A0-AF
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // B0-BF
    0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // C0-CF
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // D0-DF
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // E0-EF
    4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // F0-FF
};

// The bits of the lead byte that belong to the value, by sequence length.
inline constexpr uint8_t Utf8LeadMask[5] = {0x00, 0x00, 0x1F, 0x0F, 0x07};

// The range of the second byte after a lead: 80 to BF except after E0 (no overlong
// forms), ED (no surrogates), F0 (no overlong forms) and F4 (nothing above U+10FFFF).
struct ByteRange {
    uint8_t First;
    uint8_t Last;
};

inline ByteRange Utf8SecondByteRange(uint8_t lead)
{
    switch (lead) {
    case 0xE0: return {0xA0, 0xBF};
    case 0xED: return {0x80, 0x9F};
    case 0xF0: return {0x90, 0xBF};
    case 0xF4: return {0x80, 0x8F};
    default: return {0x80, 0xBF};
    }
}

// The next character (up to U+10FFFF), U+FFFD for an ill-formed subpart, or
// kEndOfUnits. The byte that shows a sequence to be ill-formed is put back to begin the
// next character; an end of input inside a sequence gives U+FFFD.
inline uint32_t TakeUtf8Character(BufferedInput *reader)
{
    const uint16_t lead = NextByte(reader);
    if (lead < 0x80) {
        return lead;
    }
    if (lead == kEndOfInput) {
        return kEndOfUnits;
    }
    const uint8_t length = Utf8SequenceLength[lead - 0x80];
    if (length == 0) {
        return kReplacementCharacter;
    }
    uint32_t value = lead & Utf8LeadMask[length];
    ByteRange allowed = Utf8SecondByteRange(static_cast<uint8_t>(lead));
    for (uint8_t taken = 1; taken < length; ++taken) {
        const uint16_t byte = NextByte(reader);
        if (byte == kEndOfInput) {
            return kReplacementCharacter;
        }
        if (byte < allowed.First || byte > allowed.Last) {
            PutBack(reader, 1);
            return kReplacementCharacter;
        }
        value = value << 6 | (byte & 0x3F);
        allowed = {0x80, 0xBF};
    }
    return value;
}
