// Assembling one character from UTF-8 bytes, shared by the UTF-8 decoder and its
// right-to-left test. Well-formed sequences follow the Unicode Standard's table of
// well-formed byte sequences; each maximal ill-formed subpart gives one U+FFFD.
#pragma once

#include <cstdint>

#include "decode/unit_decoder.h"
#include "input/buffered_input.h"

inline constexpr uint32_t kReplacementCharacter = 0xFFFD;

// A range of byte values, First to Last; empty when First is above Last.
struct ByteRange {
    uint8_t First;
    uint8_t Last;
};

inline constexpr bool InRange(ByteRange range, uint8_t byte)
{
    return byte >= range.First && byte <= range.Last;
}

// Every byte of a sequence after its second.
inline constexpr ByteRange kUtf8Continuation = {0x80, 0xBF};

// What a byte of 0x80 or more begins: the length of its sequence (0 for none) and the
// range of the byte after it.
struct Utf8Lead {
    uint8_t Length;
    ByteRange Second;
};

// Indexed by the byte less 0x80. Continuation bytes, C0 and C1 (overlong forms only) and
// F5 to FF (values above U+10FFFF only) begin nothing; the second byte is 80 to BF except
// after E0 (no overlong forms), ED (no surrogates), F0 (no overlong forms) and F4
// (nothing above U+10FFFF). The plain form and the fast path both read this table.
inline constexpr Utf8Lead kNotALead = {0, {0xFF, 0x00}};
inline constexpr Utf8Lead kLeadOf2 = {2, kUtf8Continuation};
inline constexpr Utf8Lead kLeadOf3 = {3, kUtf8Continuation};
inline constexpr Utf8Lead kLeadOf4 = {4, kUtf8Continuation};
inline constexpr Utf8Lead Utf8Leads[128] = {
    // 80-BF: continuation bytes
    kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead,
    kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead,
    kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead,
    kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead,
    kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead,
    kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead,
    kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead,
    kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead,
    // C0-DF
    kNotALead, kNotALead, kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2,
    kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2,
    kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2,
    kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2, kLeadOf2,
    // E0-EF
    {3, {0xA0, 0xBF}}, kLeadOf3, kLeadOf3, kLeadOf3, kLeadOf3, kLeadOf3, kLeadOf3, kLeadOf3,
    kLeadOf3, kLeadOf3, kLeadOf3, kLeadOf3, kLeadOf3, {3, {0x80, 0x9F}}, kLeadOf3, kLeadOf3,
    // F0-FF
    {4, {0x90, 0xBF}}, kLeadOf4, kLeadOf4, kLeadOf4, {4, {0x80, 0x8F}}, kNotALead, kNotALead, kNotALead,
    kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead, kNotALead,
};

// The bits of the lead byte that belong to the value, by sequence length.
inline constexpr uint8_t Utf8LeadMask[5] = {0x00, 0x00, 0x1F, 0x0F, 0x07};

// The next character (up to U+10FFFF), U+FFFD for an ill-formed subpart, or
// kEndOfUnits, from bytes (Next gives a byte or kEndOfInput, PutBack steps back one). The
// byte that shows a sequence to be ill-formed is put back to begin the next character; an
// end of input inside a sequence gives U+FFFD. A character takes at most four bytes.
template <class Bytes>
inline uint32_t TakeUtf8CharacterFrom(Bytes &bytes)
{
    const uint16_t lead = bytes.Next();
    if (lead < 0x80) {
        return lead;
    }
    if (lead == kEndOfInput) {
        return kEndOfUnits;
    }
    const Utf8Lead begun = Utf8Leads[lead - 0x80];
    const uint8_t length = begun.Length;
    if (length == 0) {
        return kReplacementCharacter;
    }
    uint32_t value = lead & Utf8LeadMask[length];
    ByteRange allowed = begun.Second;
    for (uint8_t taken = 1; taken < length; ++taken) {
        const uint16_t byte = bytes.Next();
        if (byte == kEndOfInput) {
            return kReplacementCharacter;
        }
        if (!InRange(allowed, static_cast<uint8_t>(byte))) {
            bytes.PutBack();
            return kReplacementCharacter;
        }
        value = value << 6 | (byte & 0x3F);
        allowed = kUtf8Continuation;
    }
    return value;
}

// The stream's bytes, through the reader.
struct ReaderBytes {
    BufferedInput *Reader;
    uint16_t Next() const { return NextByte(Reader); }
    void PutBack() const { ::PutBack(Reader, 1); }
};

// Bytes in memory, with no end: for a caller that knows they are all there.
struct MemoryBytes {
    const uint8_t *Cursor;
    uint16_t Next() { return *Cursor++; }
    void PutBack() { --Cursor; }
};

inline uint32_t TakeUtf8Character(BufferedInput *reader)
{
    ReaderBytes bytes{reader};
    return TakeUtf8CharacterFrom(bytes);
}
