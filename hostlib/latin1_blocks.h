// Single bytes of a set that reads ASCII as ASCII and most of its upper half as Latin-1
// (windows-1252, ISO 8859-1 and -15), to UTF-8 sixteen bytes at a time with no branch on
// where the upper-half bytes lie: each byte's one or two UTF-8 bytes made side by side and
// gathered by utf16_blocks' table of eight lanes. A block with a byte that is not its own code point (the set's
// own characters in 0x80-0x9F, an undefined byte) is left to the byte-at-a-time form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utf16_blocks.h"

#if defined(TEXTFILTER_UTF16_BLOCKS)
namespace latin1_blocks {

struct Taken {
    size_t Bytes;  // the blocks written, whole
    uint8_t *Out;
};

// The whole blocks of sixteen from bytes (count of them), up to the first with a byte that is
// not its own; ownBits holds, for the bytes from 0x80, one bit each for those the set reads as
// their own code point (bit b & 7 of byte (b - 0x80) >> 3). out has room for two bytes a byte.
__attribute__((target("ssse3"))) inline Taken WriteBlocks(const uint8_t *bytes, size_t count, uint8_t *out,
                                                         const uint8_t (&ownBits)[16])
{
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ownBits));
    const __m128i bitOf = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, static_cast<char>(0x80), 1, 2, 4, 8, 16, 32, 64,
                                        static_cast<char>(0x80));
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; count - i >= 16; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        // An upper-half byte b is its own where bit (b & 7) of Bits[(b >> 3) & 15] is set;
        // pshufb gives 0 for an ASCII byte's index (its top bit), which is then not looked at.
        const __m128i byteOf = _mm_shuffle_epi8(bits, _mm_and_si128(_mm_srli_epi16(block, 3), _mm_set1_epi8(0x0F)));
        const __m128i bit = _mm_shuffle_epi8(bitOf, _mm_and_si128(block, _mm_set1_epi8(0x07)));
        const __m128i notOwn = _mm_cmpeq_epi8(_mm_and_si128(byteOf, bit), zero);
        if ((_mm_movemask_epi8(_mm_and_si128(notOwn, block)) & 0xFFFF) != 0) {
            break;
        }
        // Each byte's first UTF-8 byte (itself, or C2-C3) and its second (80-BF), side by
        // side, the seconds of the ASCII bytes gathered out by the table of the half's mask.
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
        out += high.Length;
    }
    return {i, out};
}

}  // namespace latin1_blocks
#endif
