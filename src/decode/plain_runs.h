// How many units at the start of a block of the buffer the UTF-16 and EBCDIC run loops may
// hand out without looking at them one by one: 16 bytes at a time, with SSE2 where the
// target has it and a scalar twin otherwise. Each function gives the same answer in both
// forms (the scalar forms are always built, so that a test can compare them), and each
// reads exactly the 16 bytes at bytes, which the caller guarantees are buffered.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plain_runs {

inline constexpr size_t kBlockBytes = 16;

// EBCDIC graphic bytes, 0x40 to 0xFE: the bytes the EBCDIC decoder delivers as they are.
inline constexpr bool IsEbcdicGraphic(uint8_t byte)
{
    return byte >= 0x40 && byte <= 0xFE;
}

// A UTF-16 unit the Unicode decoders deliver as it is: not a tab, LF, CR, line or
// paragraph separator or byte order mark.
inline constexpr bool IsPlainUtf16(uint16_t unit)
{
    return !(unit == 0x0009 || unit == 0x000A || unit == 0x000D || unit == 0x2028 ||
             unit == 0x2029 || unit == 0xFEFF);
}

template <bool BigEndian>
inline constexpr uint16_t Utf16At(const uint8_t *bytes)
{
    return BigEndian ? static_cast<uint16_t>(bytes[0] << 8 | bytes[1])
                     : static_cast<uint16_t>(bytes[1] << 8 | bytes[0]);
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

// The leading plain UTF-16 units of the block's eight, 0 to 8.
template <bool BigEndian>
inline size_t LeadingPlainUtf16Scalar(const uint8_t *bytes)
{
    size_t count = 0;
    while (count < kBlockBytes / 2 && IsPlainUtf16(Utf16At<BigEndian>(bytes + 2 * count))) {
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

template <bool BigEndian>
inline size_t LeadingPlainUtf16(const uint8_t *bytes)
{
    __m128i units = LoadBlock(bytes);
    if constexpr (BigEndian) {
        units = _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
    }
    // Most text lies in U+000E to U+2027: unit - 0x0E below 0x201A, unsigned, in one test.
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i shifted = _mm_xor_si128(_mm_sub_epi16(units, _mm_set1_epi16(0x0E)), flip);
    const __m128i common = _mm_cmplt_epi16(shifted, _mm_set1_epi16(static_cast<short>(0x201A ^ 0x8000)));
    if (_mm_movemask_epi8(common) == 0xFFFF) {
        return 8;
    }
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(0x0009)),
                                  _mm_cmpeq_epi16(units, _mm_set1_epi16(0x000A))),
                     _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(0x000D)),
                                  _mm_cmpeq_epi16(units, _mm_set1_epi16(0x2028)))),
        _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(0x2029)),
                     _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(0xFEFF)))));
    return FirstOf(_mm_movemask_epi8(special)) / 2;
}

#else

inline size_t LeadingEbcdicGraphic(const uint8_t *bytes)
{
    return LeadingEbcdicGraphicScalar(bytes);
}

template <bool BigEndian>
inline size_t LeadingPlainUtf16(const uint8_t *bytes)
{
    return LeadingPlainUtf16Scalar<BigEndian>(bytes);
}

#endif

}  // namespace plain_runs
