// Single bytes of a set that reads ASCII as ASCII and most of its upper half as Latin-1
// (windows-1252, ISO 8859-1, -9 and -15), to UTF-8 sixteen bytes at a time with no branch on
// where the upper-half bytes lie: each byte's one or two UTF-8 bytes made side by side and
// gathered by utf16_blocks' table of eight lanes. A block with a byte that is not its own
// code point (the set's own characters in 0x80-0x9F, an undefined byte) is left to the
// byte-at-a-time form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utf16_blocks.h"

#if defined(TEXTFILTER_UTF16_BLOCKS)
namespace latin1_blocks {

// ownBits holds, for the bytes from 0x80, one bit each for those the set reads as their own
// code point (bit b & 7 of byte (b - 0x80) >> 3).
using OwnBits = uint8_t[16];

// The sixteen bytes of block as UTF-8 at out (room for 32 bytes), all of them but the last
// `past` (which must be zero bytes); gives the end, or null (nothing kept) when one of them
// from 0x80 is not its own.
__attribute__((target("ssse3"))) inline uint8_t *WriteBlock(__m128i block, uint8_t *out, const OwnBits &own,
                                                           size_t past = 0)
{
    const __m128i zero = _mm_setzero_si128();
    // An upper-half byte b is its own where bit (b & 7) of own[(b >> 3) & 15] is set.
    const __m128i bitOf = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, static_cast<char>(0x80), 1, 2, 4, 8, 16, 32, 64,
                                        static_cast<char>(0x80));
    const __m128i byteOf = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(own)),
                                            _mm_and_si128(_mm_srli_epi16(block, 3), _mm_set1_epi8(0x0F)));
    const __m128i bit = _mm_shuffle_epi8(bitOf, _mm_and_si128(block, _mm_set1_epi8(0x07)));
    const __m128i notOwn = _mm_cmpeq_epi8(_mm_and_si128(byteOf, bit), zero);
    if (_mm_movemask_epi8(_mm_and_si128(notOwn, block)) != 0) {
        return nullptr;
    }
    // Each byte's first UTF-8 byte (itself, or C2-C3) and its second (80-BF), side by side,
    // the seconds of the ASCII bytes gathered out by the table of the half's mask.
    const __m128i upper = _mm_cmplt_epi8(block, zero);
    const __m128i lead = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(block, 6), _mm_set1_epi8(0x03)),
                                      _mm_set1_epi8(static_cast<char>(0xC0)));
    const __m128i first = _mm_or_si128(_mm_andnot_si128(upper, block), _mm_and_si128(upper, lead));
    const __m128i second = _mm_or_si128(_mm_and_si128(block, _mm_set1_epi8(0x3F)), _mm_set1_epi8(static_cast<char>(0x80)));
    const auto ascii = ~static_cast<unsigned>(_mm_movemask_epi8(block));
    const utf16_blocks::Gather &low = utf16_blocks::kNarrow[ascii & 0xFF];
    const utf16_blocks::Gather &high = utf16_blocks::kNarrow[ascii >> 8 & 0xFF];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                     _mm_shuffle_epi8(_mm_unpacklo_epi8(first, second),
                                      _mm_load_si128(reinterpret_cast<const __m128i *>(low.Order))));
    out += low.Length;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                     _mm_shuffle_epi8(_mm_unpackhi_epi8(first, second),
                                      _mm_load_si128(reinterpret_cast<const __m128i *>(high.Order))));
    return out + high.Length - past;  // a zero byte past the end wrote one byte, last
}

struct Taken {
    size_t Bytes;  // the bytes written
    uint8_t *Out;
};

// The count bytes (at least sixteen) from bytes, sixteen at a time, the last few as the end
// of the block of sixteen that ends with them, moved to its front; up to the first block with
// a byte that is not its own. out has room for two bytes a byte and 32 more.
__attribute__((target("ssse3"))) inline Taken WriteBlocks(const uint8_t *bytes, size_t count, uint8_t *out,
                                                         const OwnBits &own)
{
    size_t i = 0;
    for (; count - i >= 16; i += 16) {
        uint8_t *const end = WriteBlock(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i)), out, own);
        if (end == nullptr) {
            return {i, out};
        }
        out = end;
    }
    if (i < count) {
        // Lane k of the moved block is byte k + 16 - left of the last sixteen, or zero.
        alignas(16) static constexpr uint8_t kMoved[32] = {
            0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
            0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
        const size_t left = count - i;
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + count - 16));
        const __m128i moved =
            _mm_shuffle_epi8(last, _mm_loadu_si128(reinterpret_cast<const __m128i *>(kMoved + 16 - left)));
        uint8_t *const end = WriteBlock(moved, out, own, 16 - left);
        if (end == nullptr) {
            return {i, out};
        }
        return {count, end};
    }
    return {i, out};
}

}  // namespace latin1_blocks
#endif
