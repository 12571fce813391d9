// How a single-byte set's reading of a sample looks as text: each byte's code point and
// class by the host's own table (UTMapValue), and a score that rewards letters beside
// letters and counts against undefined values, controls, symbols inside words, case changes
// inside words and runs of accented Latin letters. The guess at a set (charset_guess.cpp)
// ranks its candidates by it; common words of a language, read through the letters all
// candidates share, tell languages apart where the readings tie.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "textfilter/textfilter-host.h"

// A decoded character's class. Letters carry flags; the rest are small numbers.
inline constexpr uint8_t
    kUndefined = 0,
    kControl = 1,
    kSpace = 2,
    kPunct = 3,
    kSymbol = 4,
    kDigit = 5,
    kOrdinal = 6,
    kLetter = 0x10,
    kLatin = 0x08,
    kLower = 0x04,
    kUpper = 0x02;

constexpr bool IsLetter(uint8_t c)
{
    return (c & kLetter) != 0;
}

// A single-byte set's reading: each byte's code point (0xFFFFFFFF when undefined) and
// class, by the host's own table.
struct Reading {
    CharSetId Id = 0;
    bool Mapped = false;
    std::array<uint32_t, 256> Point{};
    std::array<uint8_t, 256> Class{};
};

// Fills *reading for a set; false when the host has no table for it.
bool ReadTable(CharSetId id, Reading *reading);

// How the bytes of a sample fall, counted once.
struct Histogram {
    std::array<uint32_t, 256> Count{};
    size_t High = 0;  // bytes 0x80-0xFF
};

Histogram Count(const uint8_t *sample, size_t size);

// Whether two readings give the same text for every byte the sample holds.
bool SameText(const Reading &a, const Reading &b, const Histogram &h);

// The score of a reading: what each scored byte adds, from its class and its neighbours'.
// scored[b] marks the bytes whose reading differs between candidates (the high half for
// ASCII-based sets, every byte but the shared letters and the space for EBCDIC); the rest
// only serve as context.
int64_t Score(const uint8_t *sample, size_t size, const Reading &reading, const bool *scored);

// Words in letters every candidate reads alike: a-z for the letters, ' ' where a word ends,
// '#' for anything else (which stays inside its word).
using Skeleton = std::array<char, 256>;

constexpr Skeleton MakeEbcdicSkeleton()
{
    Skeleton map{};
    for (int b = 0; b < 256; ++b) {
        map[b] = '#';
    }
    const char *row1 = "abcdefghi";
    const char *row2 = "jklmnopqr";
    const char *row3 = "stuvwxyz";
    for (int k = 0; k < 9; ++k) {
        map[0x81 + k] = map[0xC1 + k] = row1[k];
        map[0x91 + k] = map[0xD1 + k] = row2[k];
    }
    for (int k = 0; k < 8; ++k) {
        map[0xA2 + k] = map[0xE2 + k] = row3[k];
    }
    for (int b : {0x40, 0x4B, 0x6B, 0x7A, 0x5E, 0x6F, 0x4D, 0x5D, 0x7F, 0x7D, 0x60, 0x61, 0x15, 0x25, 0x0D, 0x05}) {
        map[b] = ' ';
    }
    return map;
}
inline constexpr Skeleton kEbcdicSkeleton = MakeEbcdicSkeleton();

constexpr Skeleton MakeAsciiSkeleton()
{
    Skeleton map{};
    for (int b = 0; b < 256; ++b) {
        map[b] = '#';
    }
    for (int b = 0; b < 0x80; ++b) {
        if (b >= 'a' && b <= 'z') {
            map[b] = static_cast<char>(b);
        } else if (b >= 'A' && b <= 'Z') {
            map[b] = static_cast<char>(b - 'A' + 'a');
        } else if (b < '0' || (b > '9' && b < 'A') || (b > 'Z' && b < 'a') || b > 'z') {
            map[b] = ' ';
        }
    }
    return map;
}
inline constexpr Skeleton kAsciiSkeleton = MakeAsciiSkeleton();

// Hits of words (" the and ... ", each between spaces) in the first 16 KB of the sample,
// read by a skeleton: words of two to six letters.
int64_t WordHits(const uint8_t *s, size_t size, const char *words, const Skeleton &skeleton);
