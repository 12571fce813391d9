// UTF-8 text, delivered as UTF-16 code units, over any sink.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decode/unicode_action.h"
#include "decode/utf8_sequence.h"

// How many of the count bytes, from the first, are ASCII other than tab, LF and CR, seen
// sixteen at a time with SSE2: up to the first that is not, or to the last whole block of
// sixteen (the caller goes on one character at a time).
inline size_t LeadingPlainAscii(const uint8_t *bytes, size_t count)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi8(unicode_action::kTab);
    const __m128i lf = _mm_set1_epi8(unicode_action::kLf);
    const __m128i cr = _mm_set1_epi8(unicode_action::kCr);
    for (; i + 16 <= count; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, tab), _mm_cmpeq_epi8(block, lf)), _mm_cmpeq_epi8(block, cr));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(block) | _mm_movemask_epi8(special));
        if (mask != 0) {
            return i + static_cast<size_t>(__builtin_ctz(mask));
        }
    }
#else
    (void)bytes;
    (void)count;
#endif
    return i;
}

// The leading bytes of [cursor, end) that hold at most room plain characters in well-formed
// sequences of one to three bytes; sets *characters to how many. Anything else (a longer or
// ill-formed sequence, one the buffer cuts, a special character) is left to
// TakeUtf8Character. Each character is visited (Ascii for runs of ASCII, Char) as it is found.
// kAsciiBlocks takes ASCII sixteen bytes at a time where it can: for a visitor that does
// nothing with each.
template <bool kAsciiBlocks, class Visit>
const uint8_t *ScanPlainUtf8(const uint8_t *cursor, const uint8_t *end, uint16_t room, uint16_t *characters,
                             const Visit &visit)
{
    uint16_t handed = 0;
    while (cursor < end && handed < room) {
        const uint8_t lead = cursor[0];
        int length;
        if (lead < 0x80) {
            const size_t ascii = !kAsciiBlocks ? 0 : LeadingPlainAscii(cursor, static_cast<size_t>(
                                     end - cursor < room - handed ? end - cursor : room - handed));
            if (ascii != 0) {
                visit.Ascii(cursor, ascii);
                cursor += ascii;
                handed = static_cast<uint16_t>(handed + ascii);
                continue;
            }
            // ASCII: plain but for tab, LF and CR.
            if (lead <= unicode_action::kCr && (lead == unicode_action::kTab ||
                                                lead == unicode_action::kLf || lead == unicode_action::kCr)) {
                break;
            }
            visit.Char(lead);
            length = 1;
        } else {
            // The lead's length and second-byte range, from the tables the plain form uses.
            // Four bytes, a byte that begins no sequence, or one the buffer cuts:
            // TakeUtf8Character decides.
            const Utf8Lead begun = Utf8Leads[lead - 0x80];
            const ByteRange second = begun.Second;
            length = begun.Length;
            if (length == 2) {
                // U+0080 to U+07FF: never a special character.
                if (end - cursor < 2 || !InRange(second, cursor[1])) {
                    break;
                }
                visit.Char(static_cast<uint16_t>((lead & Utf8LeadMask[2]) << 6 | (cursor[1] & 0x3Fu)));
            } else if (length == 3) {
                if (end - cursor < 3 || !InRange(second, cursor[1]) ||
                    !InRange(kUtf8Continuation, cursor[2])) {
                    break;
                }
                const uint32_t character =
                    (lead & Utf8LeadMask[3]) << 12 | (cursor[1] & 0x3Fu) << 6 | (cursor[2] & 0x3Fu);
                if (character == unicode_action::kLineSeparator ||
                    character == unicode_action::kParagraphSeparator ||
                    character == unicode_action::kByteOrderMark) {
                    break;
                }
                visit.Char(static_cast<uint16_t>(character));
            } else {
                break;
            }
        }
        cursor += length;
        ++handed;
    }
    *characters = handed;
    return cursor;
}

// The character of the well-formed sequence that ends at end.
inline uint16_t LastUtf8Character(const uint8_t *end)
{
    const uint8_t *last = end - 1;
    while ((*last & 0xC0) == 0x80) {
        --last;
    }
    uint32_t character = *last < 0x80 ? *last : *last & Utf8LeadMask[Utf8Leads[*last - 0x80].Length];
    for (const uint8_t *byte = last + 1; byte < end; ++byte) {
        character = character << 6 | (*byte & 0x3F);
    }
    return static_cast<uint16_t>(character);
}

// Well-formed sequences of one to three bytes whose character is plain, straight from the
// buffer.
template <class Sink>
static __attribute__((noinline)) void RunUtf8(BufferedInput *reader, const Sink &out, UnitSegment &segment,
                                       uint16_t room)
{
    const BufferedSpan span = Buffered(reader);
    uint16_t handed = 0;
    const uint8_t *cursor;
    if constexpr (Sink::kTakesRunsWhole) {
        cursor = ScanPlainUtf8<true>(span.Begin, span.End, room, &handed, NoVisit{});
        out.Utf8(span.Begin, cursor);
    } else {
        const Sink local = out;  // in registers across the routines' calls
        cursor = ScanPlainUtf8<false>(span.Begin, span.End, room, &handed, local);
    }
    if (handed != 0) {
        TakeBuffered(reader, cursor);
        segment.Characters = static_cast<uint16_t>(segment.Characters + handed);
        // The previous unit is the last character handed out, read again from its bytes.
        segment.Previous = LastUtf8Character(cursor);
    }
}

template <class Sink>
uint16_t ReadUtf8With(BufferedInput *reader, FilterProc *proc)
{
    return ReadUnits<Sink, &TakeUtf8Character, &ActOnUnicode<Sink>, kUnicodeLimits, &RunUtf8<Sink>>(reader, proc);
}
