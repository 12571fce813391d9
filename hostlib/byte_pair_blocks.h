// Single bytes of a set whose characters mostly take one or two UTF-8 bytes (the Latin,
// Cyrillic, Greek, Hebrew and Arabic code pages, the EBCDIC pages) to UTF-8 sixty-four bytes
// at a time with AVX-512 (BW, VBMI) and BMI2: each byte's first and second UTF-8 byte looked
// up in two tables of 256 (four registers each), laid side by side in 16-bit lanes, and the
// bytes kept gathered by one compress for each half. A byte whose character takes three bytes,
// or that has none, ends the step: the caller maps it one at a time and goes on. Where the
// processor lacks AVX-512 (or TEXTFILTER_NO_AVX512 is set), or the set does not qualify
// (ValueMapper::PairBlocks), the caller's narrower forms do the whole of it: the direct-path
// tests and fuzzer hold each to the output routines' reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "utf16_blocks.h"
#include "value_mapper.h"

#if defined(TEXTFILTER_UTF16_BLOCKS)
namespace byte_pair_blocks {

inline bool Usable()
{
    static const bool usable = utf16_blocks::Avx512Usable() && __builtin_cpu_supports("avx512vbmi");
    return usable;
}

// The entry of each of the 64 bytes of index in a table of 256 held in four registers
// (upper: the bytes from 0x80).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i LookUp(const __m512i table[4], __m512i index,
                                                                           __mmask64 upper)
{
    const __m512i low = _mm512_permutex2var_epi8(table[0], index, table[1]);
    const __m512i high = _mm512_permutex2var_epi8(table[2], index, table[3]);
    return _mm512_mask_blend_epi8(upper, low, high);
}

// The order in which a block's bytes go into the unpacking of its first and second bytes
// so that the low unpacking holds bytes 0-31 side by side, in order, and the high one 32-63.
inline constexpr std::array<uint8_t, 64> kUnpackOrder = [] {
    std::array<uint8_t, 64> order{};
    for (uint8_t lane = 0; lane < 4; ++lane) {
        for (uint8_t j = 0; j < 8; ++j) {
            order[16 * lane + j] = static_cast<uint8_t>(8 * lane + j);
            order[16 * lane + 8 + j] = static_cast<uint8_t>(32 + 8 * lane + j);
        }
    }
    return order;
}();

struct Taken {
    size_t Bytes;
    uint8_t *Out;
};

// The bytes at the start of count whose characters take one or two UTF-8 bytes (by the
// mapper's PairFirst and PairSecond), as their UTF-8 at out, which has room for four bytes
// a byte: exactly what they make is written. Stops before the first other byte, or at count.
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2"))) inline Taken WriteRun(
    const ValueMapper &mapper, const uint8_t *bytes, size_t count, uint8_t *out)
{
    __m512i first[4], second[4];
    for (int k = 0; k < 4; ++k) {
        first[k] = _mm512_loadu_si512(mapper.PairFirst + 64 * k);
        second[k] = _mm512_loadu_si512(mapper.PairSecond + 64 * k);
    }
    const __m512i order = _mm512_loadu_si512(kUnpackOrder.data());
    size_t i = 0;
    while (i < count) {
        const size_t left = count - i;
        const __mmask64 present = left >= 64 ? ~__mmask64{0} : _bzhi_u64(~0ull, static_cast<unsigned>(left));
        const __m512i block = _mm512_maskz_loadu_epi8(present, bytes + i);
        const __mmask64 upper = _mm512_movepi8_mask(block);
        const __m512i leads = LookUp(first, block, upper);
        const __m512i trails = LookUp(second, block, upper);
        const uint64_t pairs = _mm512_cmpneq_epi8_mask(leads, _mm512_set1_epi8(static_cast<char>(kNotAPair))) & present;
        const uint64_t twoBytes = _mm512_movepi8_mask(leads);  // a lead from 0x80 (C2-DF)
        const uint64_t others = ~pairs;
        const unsigned taken = others == 0 ? 64 : static_cast<unsigned>(__builtin_ctzll(others));
        const uint64_t kept = _bzhi_u64(~0ull, taken);
        const __m512i orderedLeads = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, order, leads);
        const __m512i orderedTrails = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, order, trails);
        using utf16_blocks::StorePairLanes;
        out = StorePairLanes(_mm512_unpacklo_epi8(orderedLeads, orderedTrails), static_cast<uint32_t>(kept),
                             static_cast<uint32_t>(twoBytes), out);
        if (taken > 32) {
            out = StorePairLanes(_mm512_unpackhi_epi8(orderedLeads, orderedTrails), static_cast<uint32_t>(kept >> 32),
                                 static_cast<uint32_t>(twoBytes >> 32), out);
        }
        i += taken;
        if (taken != 64) {
            break;
        }
    }
    return {i, out};
}

}  // namespace byte_pair_blocks
#endif
