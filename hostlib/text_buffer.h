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

// Room for at least more bytes after Size; false (and Failed) when memory is refused.
inline bool ReserveText(TextBuffer *text, size_t more)
{
    if (text->Capacity - text->Size >= more) {
        return true;
    }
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

// One code point, U+0000 to U+10FFFF, as UTF-8.
inline void AppendCodePoint(TextBuffer *text, char32_t c)
{
    if (!ReserveText(text, 4)) {
        return;
    }
    auto *out = reinterpret_cast<uint8_t *>(text->Data + text->Size);
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        text->Size += 1;
    } else if (c < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | c >> 6);
        out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        text->Size += 2;
    } else if (c < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | c >> 12);
        out[1] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        text->Size += 3;
    } else {
        out[0] = static_cast<uint8_t>(0xF0 | c >> 18);
        out[1] = static_cast<uint8_t>(0x80 | (c >> 12 & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
        out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        text->Size += 4;
    }
}
