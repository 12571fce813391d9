// UTF-16 text in either byte order, over any sink. Code units are delivered as they are:
// surrogates are not combined and nothing is tested for validity.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decode/unicode_action.h"

// One UTF-16 code unit from two bytes; a last byte without a partner is the end.
template <bool BigEndian>
uint32_t TakeUtf16Unit(BufferedInput *reader)
{
    const uint16_t first = NextByte(reader);
    if (first == kEndOfInput) {
        return kEndOfUnits;
    }
    const uint16_t second = NextByte(reader);
    if (second == kEndOfInput) {
        return kEndOfUnits;
    }
    return BigEndian ? (uint32_t{first} << 8 | second) : (uint32_t{second} << 8 | first);
}

template <bool BigEndian>
uint16_t Utf16UnitAt(const uint8_t *bytes)
{
    return BigEndian ? static_cast<uint16_t>(bytes[0] << 8 | bytes[1])
                     : static_cast<uint16_t>(bytes[1] << 8 | bytes[0]);
}

#if defined(__SSE2__)
// Eight code units from bytes, in either byte order.
template <bool BigEndian>
inline __m128i Utf16Block(const uint8_t *bytes)
{
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    if (BigEndian) {
        units = _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
    }
    return units;
}

// The lanes of eight units that are not plain (IsPlainUnicode: tab, LF, CR, the line and
// paragraph separators, the byte order mark), as a mask of two bits a lane.
inline unsigned SpecialUnitLanes(__m128i units)
{
    using namespace unicode_action;
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(kTab)), _mm_cmpeq_epi16(units, _mm_set1_epi16(kLf))),
                     _mm_cmpeq_epi16(units, _mm_set1_epi16(kCr))),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(kLineSeparator))),
                                  _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(kParagraphSeparator)))),
                     _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(kByteOrderMark)))));
    return static_cast<unsigned>(_mm_movemask_epi8(special));
}
#endif

// How many of the count units at bytes, from the first, are plain (IsPlainUnicode): eight
// at a time with SSE2 up to the first tab, LF, CR, separator or byte order mark, one at a
// time for the last few. Each stretch of plain units found is visited (Units) as it is.
template <bool BigEndian, class Visit>
size_t LeadingPlainUtf16(const uint8_t *bytes, size_t count, const Visit &visit)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8) {
        if (const unsigned mask = SpecialUnitLanes(Utf16Block<BigEndian>(bytes + 2 * i)); mask != 0) {
            const size_t plain = static_cast<size_t>(__builtin_ctz(mask)) / 2;  // the first that is not
            visit.template Units<BigEndian>(bytes + 2 * i, plain);
            return i + plain;
        }
        visit.template Units<BigEndian>(bytes + 2 * i, 8);
    }
#endif
    for (; i < count && IsPlainUnicode(Utf16UnitAt<BigEndian>(bytes + 2 * i)); ++i) {
        visit.template Units<BigEndian>(bytes + 2 * i, 1);
    }
    return i;
}

// Plain code units straight from the buffer, two bytes each, up to the end of the whole
// units buffered or of the room left, whichever comes first.
template <class Sink, bool BigEndian>
static __attribute__((noinline)) void RunUtf16(BufferedInput *reader, const Sink &out, UnitSegment &segment,
                                               uint16_t room)
{
    const BufferedSpan span = Buffered(reader);
    const uint8_t *const start = span.Begin;
    const auto whole = static_cast<size_t>(span.End - span.Begin) / 2;
    const size_t limit = whole < room ? whole : room;
    if (limit == 0 || !IsPlainUnicode(Utf16UnitAt<BigEndian>(start))) {
        return;  // the LF of a CR LF, a tab: a run of none, found without the run's set-up
    }
    size_t plain;
    if constexpr (Sink::kTakesRunsWhole) {
        plain = out.template PlainUnits<BigEndian>(start, limit);
    } else {
        const Sink local = out;  // in registers across the routines' calls
        plain = LeadingPlainUtf16<BigEndian>(start, limit, local);
    }
    if (plain != 0) {
        const uint8_t *const cursor = start + 2 * plain;
        TakeBuffered(reader, cursor);
        segment.Characters = static_cast<uint16_t>(segment.Characters + plain);
        segment.Previous = Utf16UnitAt<BigEndian>(cursor - 2);
    }
}

template <class Sink, bool BigEndian>
uint16_t ReadUtf16With(BufferedInput *reader, FilterProc *proc)
{
    return ReadUnits<Sink, &TakeUtf16Unit<BigEndian>, &ActOnUnicode<Sink>, kUnicodeLimits,
                     &RunUtf16<Sink, BigEndian>>(reader, proc);
}
