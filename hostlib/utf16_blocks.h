// UTF-16 code units of the basic plane to UTF-8 eight at a time, with SSSE3 where the
// processor has it (asked once). The units of a block are made their UTF-8 in lanes (two
// bytes a unit where none is above U+07FF, else four a unit, a half of four units at a
// time), and a byte shuffle looked up by the widths of the block's units gathers the bytes
// each keeps. A block holding a surrogate or U+FFFD (which the value mapper pairs or counts)
// is left to the caller's unit-at-a-time form, which is also the whole of it without SSSE3:
// the direct-path tests and fuzzer hold the two to the output routines' reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "decode/unicode_action.h"
#include "decode/utf16_decoder.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define TEXTFILTER_UTF16_BLOCKS 1
#include <immintrin.h>
#include <tmmintrin.h>

namespace utf16_blocks {

// A byte shuffle and how many bytes it keeps.
struct Gather {
    alignas(16) uint8_t Order[16];
    uint8_t Length;
};

// 256 shuffles: entry i keeps, in order, the bytes that keep(i, order) writes into order
// and counts; the rest of each shuffle writes 0.
template <class Keep>
constexpr std::array<Gather, 256> GatherTable(Keep keep)
{
    std::array<Gather, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        Gather &gather = table[i];
        gather.Length = keep(i, gather.Order);
        for (uint8_t rest = gather.Length; rest < 16; ++rest) {
            gather.Order[rest] = 0x80;
        }
    }
    return table;
}

// Eight units of at most two bytes each, lane k's bytes at 2k and 2k + 1: for a mask of the
// units that are ASCII (bit k), the bytes kept, in order (an ASCII unit keeps its first).
inline constexpr std::array<Gather, 256> kNarrow = GatherTable([](unsigned mask, uint8_t *order) {
    uint8_t kept = 0;
    for (uint8_t lane = 0; lane < 8; ++lane) {
        order[kept++] = static_cast<uint8_t>(2 * lane);
        if ((mask >> lane & 1) == 0) {
            order[kept++] = static_cast<uint8_t>(2 * lane + 1);
        }
    }
    return kept;
});

// Four units of one to three bytes, lane k's bytes from 4k: for their widths less one, two
// bits a unit (unit k at bits 2k), the bytes kept, in order. A width of four (3 less one)
// is none a unit of the basic plane has.
inline constexpr std::array<Gather, 256> kWide = GatherTable([](unsigned widths, uint8_t *order) {
    uint8_t kept = 0;
    for (uint8_t lane = 0; lane < 4; ++lane) {
        const unsigned width = (widths >> (2 * lane) & 3) + 1;
        for (uint8_t b = 0; b < width && b < 3; ++b) {
            order[kept++] = static_cast<uint8_t>(4 * lane + b);
        }
    }
    return kept;
});

// Bits 0 to 3 of a mask spread to bits 0, 2, 4 and 6.
inline constexpr std::array<uint8_t, 16> kSpread = [] {
    std::array<uint8_t, 16> table{};
    for (unsigned bits = 0; bits < 16; ++bits) {
        table[bits] = static_cast<uint8_t>((bits & 1) | (bits & 2) << 1 | (bits & 4) << 2 | (bits & 8) << 3);
    }
    return table;
}();

// The bits set in each byte value.
inline constexpr std::array<uint8_t, 256> kBitsSet = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        table[bits] = static_cast<uint8_t>((bits & 1) + (bits >> 1 & 1) + (bits >> 2 & 1) + (bits >> 3 & 1) +
                                           (bits >> 4 & 1) + (bits >> 5 & 1) + (bits >> 6 & 1) + (bits >> 7 & 1));
    }
    return table;
}();

inline bool Usable()
{
    static const bool usable = __builtin_cpu_supports("ssse3");
    return usable;
}

// Whether the processor has AVX-512 (BW and VBMI2) and BMI2, for thirty-two units at a time
// (and byte_pair_blocks' sixty-four bytes). TEXTFILTER_NO_AVX512 in the environment, with
// any value, keeps to the narrower forms, which the tests then hold to the output routines'
// reading on a processor that has it too; the output is the same either way.
inline bool Avx512Usable()
{
    static const bool usable = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2") &&
                               __builtin_cpu_supports("bmi2") && std::getenv("TEXTFILTER_NO_AVX512") == nullptr;
    return usable;
}

// The units a block or run takes at once, with no branch on their width: from U+000E (past
// CR, the last special unit below it) up to U+07FF (one or two UTF-8 bytes).
inline constexpr uint16_t kPlainNarrowFirst = unicode_action::kCr + 1;
inline constexpr uint16_t kPlainNarrowEnd = 0x800;

// The first lanes (at most 4) of four units (32-bit lanes, each below 0x10000 and no
// surrogate) as their UTF-8 at out; gives the bytes they take (out must have room for 16,
// all of which may be written).
__attribute__((target("ssse3"))) inline size_t WideHalf(__m128i units, uint8_t *out, unsigned lanes = 4)
{
    const __m128i low6 = _mm_set1_epi32(0x3F);
    const __m128i of2 = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(units, 6), _mm_set1_epi32(0x80C0)),
                                     _mm_slli_epi32(_mm_and_si128(units, low6), 8));
    const __m128i of3 = _mm_or_si128(
        _mm_or_si128(_mm_srli_epi32(units, 12), _mm_set1_epi32(0x8080E0)),
        _mm_or_si128(_mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(units, 6), low6), 8),
                     _mm_slli_epi32(_mm_and_si128(units, low6), 16)));
    const __m128i two = _mm_cmpgt_epi32(units, _mm_set1_epi32(0x7F));
    const __m128i three = _mm_cmpgt_epi32(units, _mm_set1_epi32(0x7FF));
    const __m128i bytes = _mm_or_si128(
        _mm_andnot_si128(two, units),
        _mm_or_si128(_mm_and_si128(_mm_andnot_si128(three, two), of2), _mm_and_si128(three, of3)));
    const auto twoLanes = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(two)));
    const auto threeLanes = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(three)));
    const Gather &gather = kWide[kSpread[twoLanes] + kSpread[threeLanes]];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                     _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i *>(gather.Order))));
    if (lanes >= 4) {
        return gather.Length;
    }
    const unsigned first = (1u << lanes) - 1;
    return lanes + kBitsSet[twoLanes & first] + kBitsSet[threeLanes & first];
}

// The ASCII lanes of eight units, as a vector and as bits 0 to 7.
__attribute__((target("ssse3"))) inline __m128i AsciiUnits(__m128i units)
{
    return _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
}

__attribute__((target("ssse3"))) inline unsigned AsciiLanes(__m128i ascii)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii, ascii))) & 0xFF;
}

// The first lanes (1 to 8) of eight units of one or two bytes of UTF-8 each (up to U+07FF),
// ascii their AsciiUnits, as their UTF-8 at out, with no branch on what they hold; gives the
// bytes they take (out must have room for 16, all of which may be written). The first byte
// is made in each lane's low half, the second in its high half.
__attribute__((target("ssse3"))) inline size_t NarrowBlock(__m128i units, __m128i ascii, uint8_t *out, unsigned lanes)
{
    const unsigned asciiLanes = AsciiLanes(ascii);
    const __m128i first = _mm_or_si128(
        _mm_and_si128(ascii, units),
        _mm_andnot_si128(ascii, _mm_or_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0xC0))));
    const __m128i second = _mm_or_si128(_mm_and_si128(units, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    const Gather &gather = kNarrow[asciiLanes];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                     _mm_shuffle_epi8(_mm_or_si128(first, _mm_slli_epi16(second, 8)),
                                      _mm_load_si128(reinterpret_cast<const __m128i *>(gather.Order))));
    return lanes >= 8 ? gather.Length : lanes + kBitsSet[~asciiLanes & ((1u << lanes) - 1)];
}

// The first lanes (1 to 8) of eight units of the basic plane, none a surrogate, as their
// UTF-8 at out; gives the bytes they take (out must have room for 28, all of which may be
// written).
__attribute__((target("ssse3"))) inline size_t TranscodeBlock(__m128i units, uint8_t *out, unsigned lanes)
{
    const __m128i ascii = AsciiUnits(units);
    if (AsciiLanes(ascii) == 0xFF) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(units, units));
        return lanes;
    }
    const __m128i narrow = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800))),
                                           _mm_setzero_si128());
    if (_mm_movemask_epi8(narrow) == 0xFFFF) {
        return NarrowBlock(units, ascii, out, lanes);
    }
    const size_t low = WideHalf(_mm_unpacklo_epi16(units, _mm_setzero_si128()), out, lanes);
    if (lanes <= 4) {
        return low;
    }
    return low + WideHalf(_mm_unpackhi_epi16(units, _mm_setzero_si128()), out + low, lanes - 4);
}

// The lanes of a block that hold a surrogate or U+FFFD, as a mask of two bits a lane.
__attribute__((target("ssse3"))) inline unsigned PairedOrCounted(__m128i units)
{
    const __m128i surrogate = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800))),
                                              _mm_set1_epi16(static_cast<short>(0xD800)));
    const __m128i replacement = _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(0xFFFD)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(surrogate, replacement)));
}

// The blocks of eight units from bytes while whole blocks of count are left and none holds a
// surrogate or U+FFFD: their UTF-8 at *out, which must have room for three bytes a unit and
// four more. Gives the units taken (a multiple of eight).
template <bool BigEndian>
__attribute__((target("ssse3"))) size_t TranscodeBlocks(const uint8_t *bytes, size_t count, uint8_t **out)
{
    uint8_t *to = *out;
    size_t i = 0;
    for (; count - i >= 8; i += 8) {
        const __m128i units = Utf16Block<BigEndian>(bytes + 2 * i);
        if (PairedOrCounted(units) != 0) {
            break;
        }
        to += TranscodeBlock(units, to, 8);
    }
    *out = to;
    return i;
}

static_assert(unicode_action::kParagraphSeparator == (unicode_action::kLineSeparator | 1) &&
              unicode_action::kTab < unicode_action::kCr && unicode_action::kLf < unicode_action::kCr);

// The plain units at the start of count (LeadingPlainUtf16's answer) found and made UTF-8 at
// *out in one pass, eight at a time: a block with a special unit is taken up to it, and the
// run ends there. Stops early, where a block holds a surrogate or U+FFFD before any special
// unit, or fewer than eight are left: gives the units taken, and whether the run ended.
struct PlainTaken {
    size_t Units;
    bool Ended;
};

// 32 lanes of a first and a second byte (first at 2k, second at 2k + 1) as the UTF-8 of the
// `kept` first lanes, at out; gives the end. Each lane keeps its first byte, and its second
// where bit k of twoBytes is set; exactly the bytes kept are written.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi2"))) inline uint8_t *StorePairLanes(__m512i lanes, uint32_t kept,
                                                                                        uint32_t twoBytes,
                                                                                        uint8_t *out)
{
    const uint64_t keep =
        _pdep_u64(kept, 0x5555555555555555ull) | _pdep_u64(kept & twoBytes, 0xAAAAAAAAAAAAAAAAull);
    const auto written = static_cast<unsigned>(__builtin_popcountll(keep));
    _mm512_mask_storeu_epi8(out, _bzhi_u64(~0ull, written), _mm512_maskz_compress_epi8(keep, lanes));
    return out + written;
}

// The units from kPlainNarrowFirst to U+07FF at the start of count, thirty-two at a time with AVX-512
// (the last few through a masked load): each made its one or two bytes in a 16-bit lane,
// and the bytes kept gathered by one compress. Stops at the first other unit: gives the
// units taken, and whether that unit is a special one (the run ended there).
template <bool BigEndian>
__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi2"))) PlainTaken NarrowRun32(const uint8_t *bytes, size_t count,
                                                                                uint8_t **out)
{
    using namespace unicode_action;
    uint8_t *to = *out;
    size_t i = 0;
    while (i < count) {
        const size_t left = count - i;
        const __mmask32 present = left >= 32 ? ~__mmask32{0} : static_cast<__mmask32>((1u << left) - 1);
        __m512i units = _mm512_maskz_loadu_epi16(present, bytes + 2 * i);
        if (BigEndian) {
            units = _mm512_or_si512(_mm512_slli_epi16(units, 8), _mm512_srli_epi16(units, 8));
        }
        const __mmask32 narrow =
            _mm512_cmplt_epu16_mask(_mm512_sub_epi16(units, _mm512_set1_epi16(kPlainNarrowFirst)),
                                    _mm512_set1_epi16(kPlainNarrowEnd - kPlainNarrowFirst)) &
            present;
        const uint32_t others = ~static_cast<uint32_t>(narrow);
        const unsigned taken = others == 0 ? 32 : static_cast<unsigned>(__builtin_ctz(others));
        const uint32_t kept = taken == 32 ? ~0u : (1u << taken) - 1;
        const __mmask32 ascii = _mm512_cmplt_epu16_mask(units, _mm512_set1_epi16(0x80));
        const __m512i two = _mm512_or_si512(
            _mm512_or_si512(_mm512_srli_epi16(units, 6), _mm512_set1_epi16(0xC0)),
            _mm512_slli_epi16(_mm512_or_si512(_mm512_and_si512(units, _mm512_set1_epi16(0x3F)), _mm512_set1_epi16(0x80)),
                              8));
        const __m512i lanes = _mm512_mask_blend_epi16(ascii, two, units);
        // Exactly the bytes kept: the room made is three bytes a unit left, and four more.
        to = StorePairLanes(lanes, kept, ~static_cast<uint32_t>(ascii), to);
        i += taken;
        if (taken != 32) {
            if (i == count) {
                break;
            }
            const uint16_t unit = Utf16UnitAt<BigEndian>(bytes + 2 * i);
            *out = to;
            return {i, !IsPlainUnicode(unit)};
        }
    }
    *out = to;
    return {i, false};
}

template <bool BigEndian>
__attribute__((target("ssse3"))) PlainTaken TranscodePlainBlocks(const uint8_t *bytes, size_t count, uint8_t **out)
{
    uint8_t *to = *out;
    size_t i = 0;
    bool ended = false;
    const bool avx512 = Avx512Usable();
    while (count - i >= 8) {
        const __m128i units = Utf16Block<BigEndian>(bytes + 2 * i);
        // Units of one or two bytes and none special (ASCII from U+000E, Latin, Greek,
        // Cyrillic, Hebrew, Arabic), found by one unsigned comparison: at once, with no branch
        // on which of the two each is. (A test for an ASCII block first made ASCII text a tenth
        // faster and mixed text, where the processor often guesses it wrong, a tenth slower.)
        // With AVX-512, from such a block on thirty-two at a time up to a unit that is not one
        // of them (a euro sign, a curly quote, the line's end); CJK text, where such a block
        // is rare, goes eight at a time.
        const __m128i zero = _mm_setzero_si128();
        const __m128i pastFirst = _mm_sub_epi16(units, _mm_set1_epi16(kPlainNarrowFirst));
        const __m128i overNarrow = _mm_subs_epu16(pastFirst, _mm_set1_epi16(kPlainNarrowEnd - 1 - kPlainNarrowFirst));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(overNarrow, zero)) == 0xFFFF) {
            if (avx512) {
                const PlainTaken run = NarrowRun32<BigEndian>(bytes + 2 * i, count - i, &to);
                i += run.Units;
                if (run.Ended || i == count) {
                    ended = run.Ended;
                    break;
                }
                if (run.Units != 0) {
                    continue;  // at a unit of three bytes, a surrogate or a control
                }
            }
            to += NarrowBlock(units, AsciiUnits(units), to, 8);
            i += 8;
            continue;
        }
        // Otherwise the special units (SpecialUnitLanes) are looked for where one may be: a
        // unit up to CR, U+2028 or U+2029 (the two that differ in the last bit alone), or
        // the byte order mark. Surrogates and U+FFFD, only where a unit is above U+07FF.
        const __m128i separator =
            _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFFFE))),
                            _mm_set1_epi16(static_cast<short>(unicode_action::kLineSeparator)));
        const __m128i mark = _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(unicode_action::kByteOrderMark)));
        const __m128i upToCr = _mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(unicode_action::kCr)), zero);
        const __m128i narrow = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800))), zero);
        const auto maybeSpecial =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(upToCr, separator), mark)));
        const unsigned specials = maybeSpecial != 0 ? SpecialUnitLanes(units) : 0;
        const unsigned before = specials == 0 ? 0xFFFF : (1u << __builtin_ctz(specials)) - 1;
        if (_mm_movemask_epi8(narrow) != 0xFFFF && (PairedOrCounted(units) & before) != 0) {
            break;
        }
        if (specials != 0) {
            const auto lanes = static_cast<unsigned>(__builtin_ctz(specials)) / 2;
            if (lanes != 0) {
                to += TranscodeBlock(units, to, lanes);
            }
            i += lanes;
            ended = true;
            break;
        }
        to += TranscodeBlock(units, to, 8);
        i += 8;
    }
    *out = to;
    return {i, ended};
}

}  // namespace utf16_blocks
#endif
