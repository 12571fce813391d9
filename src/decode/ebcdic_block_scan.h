// How many bytes at the start of a block of the buffer the EBCDIC run loop may hand out
// without looking at them one by one: 16 bytes at a time, with SSE2 where the target has it
// and a scalar twin otherwise. Both forms give the same answer (the scalar form is always
// built, so that a test can compare them), and each reads exactly the 16 bytes at bytes,
// which the caller guarantees are buffered.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ebcdic_block_scan {

inline constexpr size_t kBlockBytes = 16;

// EBCDIC graphic bytes, 0x40 to 0xFE: the bytes the EBCDIC decoder delivers as they are.
inline constexpr bool IsEbcdicGraphic(uint8_t byte)
{
    return byte >= 0x40 && byte <= 0xFE;
}

// The leading bytes of the block that are EBCDIC graphic bytes, 0 to 16.
inline size_t LeadingEbcdicGraphicScalar(const uint8_t *bytes)
{
    size_t count = 0;
    while (count < kBlockBytes && IsEbcdicGraphic(bytes[count])) {
        ++count;
    }
    return count;
}

#if defined(__SSE2__)

inline __m128i LoadBlock(const uint8_t *bytes)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}

// The index of the first set bit of a 16-bit mask, or 16 when none is.
inline size_t FirstOf(int mask)
{
    return static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask) | 0x10000u));
}

inline size_t LeadingEbcdicGraphic(const uint8_t *bytes)
{
    // byte - 0x40 below 0xBF, unsigned, as a signed comparison with the top bit flipped.
    const __m128i shifted = _mm_xor_si128(_mm_sub_epi8(LoadBlock(bytes), _mm_set1_epi8(0x40)),
                                          _mm_set1_epi8(static_cast<char>(0x80)));
    const __m128i graphic = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0xBF ^ 0x80)));
    return FirstOf(~_mm_movemask_epi8(graphic) & 0xFFFF);
}

#else

inline size_t LeadingEbcdicGraphic(const uint8_t *bytes)
{
    return LeadingEbcdicGraphicScalar(bytes);
}

#endif

}  // namespace ebcdic_block_scan
