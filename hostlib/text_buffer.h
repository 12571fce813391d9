// A growable buffer of UTF-8 that never throws: it is filled from inside the filter's
// calls of the output routines, where no exception may pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

struct TextBuffer {
    char *Data = nullptr;
    size_t Size = 0;
    size_t Capacity = 0;
    bool Failed = false;  // memory was refused; what did not fit is lost
};

// Makes room for more bytes after Size; false (and Failed) when memory is refused. Out of
// line, so that the common path of the callers stays a comparison.
__attribute__((noinline)) inline bool GrowText(TextBuffer *text, size_t more)
{
    size_t capacity = text->Capacity < 4096 ? 4096 : text->Capacity;
    while (capacity - text->Size < more) {
        capacity *= 2;
    }
    char *data = static_cast<char *>(std::realloc(text->Data, capacity));
    if (data == nullptr) {
        text->Failed = true;
        return false;
    }
    text->Data = data;
    text->Capacity = capacity;
    return true;
}

// Room for at least more bytes after Size; false (and Failed) when memory is refused.
inline bool ReserveText(TextBuffer *text, size_t more)
{
    return text->Capacity - text->Size >= more || GrowText(text, more);
}

inline void ReleaseText(TextBuffer *text)
{
    std::free(text->Data);
    *text = TextBuffer{};
}

inline void AppendBytes(TextBuffer *text, const char *bytes, size_t count)
{
    if (ReserveText(text, count)) {
        std::memcpy(text->Data + text->Size, bytes, count);
        text->Size += count;
    }
}

// The length of the UTF-8 sequence a byte begins (1 for a byte that begins none).
constexpr size_t Utf8Length(uint8_t first)
{
    return first < 0xC0 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
}

// The length of the UTF-8 sequence each byte begins, as Utf8Length gives it.
struct Utf8Lengths {
    uint8_t Of[256];
};
inline constexpr Utf8Lengths kUtf8Lengths = [] {
    Utf8Lengths lengths{};
    for (unsigned b = 0; b < 256; ++b) {
        lengths.Of[b] = static_cast<uint8_t>(Utf8Length(static_cast<uint8_t>(b)));
    }
    return lengths;
}();

// The bytes a character's UTF-8 packed in memory order in a 32-bit word uses, with no
// branch: the length its first byte begins, looked up.
inline size_t PackedUtf8Length(uint32_t packed)
{
    return kUtf8Lengths.Of[packed & 0xFF];
}

// One character's UTF-8 bytes packed in memory order in a 32-bit word: one 4-byte store.
inline void StorePackedUtf8(TextBuffer *text, uint32_t packed)
{
    std::memcpy(text->Data + text->Size, &packed, 4);
    text->Size += PackedUtf8Length(packed);
}

// When the buffer must grow, the whole append goes out of line, so that the common path
// makes no call and keeps nothing across one.
__attribute__((noinline)) inline void AppendPackedUtf8AfterGrowing(TextBuffer *text, uint32_t packed)
{
    if (GrowText(text, 4)) {
        StorePackedUtf8(text, packed);
    }
}

inline void AppendPackedUtf8(TextBuffer *text, uint32_t packed)
{
    if (text->Capacity - text->Size < 4) {
        AppendPackedUtf8AfterGrowing(text, packed);
        return;
    }
    StorePackedUtf8(text, packed);
}

// A code point UTF-8 can carry: U+0000 to U+10FFFF, but the surrogates.
constexpr bool IsUnicodeCharacter(char32_t c)
{
    return c < 0x110000 && (c < 0xD800 || c > 0xDFFF);
}

// One code point, U+0000 to U+10FFFF, as UTF-8 into out; gives its length.
inline size_t EncodeUtf8(char32_t c, uint8_t *out)
{
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | c >> 6);
        out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | c >> 12);
        out[1] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<uint8_t>(0xF0 | c >> 18);
    out[1] = static_cast<uint8_t>(0x80 | (c >> 12 & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 4;
}

// A code point of the basic plane: the common path makes no call.
__attribute__((noinline)) inline void AppendCodePointAfterGrowing(TextBuffer *text, char32_t c)
{
    if (GrowText(text, 4)) {
        text->Size += EncodeUtf8(c, reinterpret_cast<uint8_t *>(text->Data + text->Size));
    }
}

inline void AppendBasicCodePoint(TextBuffer *text, uint16_t c)
{
    if (text->Capacity - text->Size < 4) {
        AppendCodePointAfterGrowing(text, c);
        return;
    }
    text->Size += EncodeUtf8(c, reinterpret_cast<uint8_t *>(text->Data + text->Size));
}

inline void AppendCodePoint(TextBuffer *text, char32_t c)
{
    if (ReserveText(text, 4)) {
        text->Size += EncodeUtf8(c, reinterpret_cast<uint8_t *>(text->Data + text->Size));
    }
}
