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

#if defined(__SSE2__)
namespace plain_utf8_blocks {

// The bytes of v from first to last (signed order does not matter: a byte less first is at
// most the span, unsigned), as a vector of 0xFF and 0.
inline __m128i In(__m128i v, uint8_t first, uint8_t last)
{
    const __m128i beyond = _mm_subs_epu8(_mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(first))),
                                         _mm_set1_epi8(static_cast<char>(last - first)));
    return _mm_cmpeq_epi8(beyond, _mm_setzero_si128());
}

inline __m128i Is(__m128i v, uint8_t byte)
{
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(byte)));
}

// The bytes of the third byte of a character of U+0800 to U+FFFF's sequence, given the
// bytes one and two before each.
inline __m128i EndsOf(__m128i block, __m128i before1, __m128i before2, uint16_t character)
{
    return _mm_and_si128(_mm_and_si128(Is(before2, static_cast<uint8_t>(0xE0 | character >> 12)),
                                       Is(before1, static_cast<uint8_t>(0x80 | (character >> 6 & 0x3F)))),
                         Is(block, static_cast<uint8_t>(0x80 | (character & 0x3F))));
}

}  // namespace plain_utf8_blocks

// The plain characters at the start of [cursor, cursor + length), sixteen bytes at a time:
// well-formed sequences of one to three bytes by the table TakeUtf8CharacterFrom reads (a
// continuation byte exactly where one is due, no C0 or C1, the limits after E0 and ED), and
// no special character (tab, LF, CR, line or paragraph separator, byte order mark). Each
// block is judged with the block before it (the bytes one and two before each byte): a
// block of ASCII within a run of them, and one with no byte of E0 or more near it, take
// fewer tests; otherwise no branch on what it holds but the one that stops at the first
// block holding anything else, a byte of F0 or more included (four-byte forms are
// TakeUtf8Character's); that block is taken up to its first byte refused. Gives the end of the last whole character taken,
// and their count in *characters; the caller takes what follows one character at a time.
// length must not exceed the characters the caller may take (each takes at least a byte).
inline const uint8_t *PlainUtf8Blocks(const uint8_t *cursor, size_t length, uint16_t *characters)
{
    using namespace plain_utf8_blocks;
    using namespace unicode_action;
    const uint8_t *at = cursor;
    const uint8_t *const last = cursor + (length & ~size_t{15});
    __m128i before = _mm_setzero_si128();  // the block before: ASCII before the first
    __m128i starts = _mm_setzero_si128();  // the bytes that begin a character, in two lanes
    const __m128i one = _mm_set1_epi8(1);
    unsigned beforeHigh = 0xFFFF;  // the bytes of 0x80 and up of the block before (none yet: all)
    unsigned beforeWide = 0;       // its bytes of E0 and up
    for (; at != last; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        // A block of ASCII after a block of ASCII is plain where it holds no tab, LF or CR:
        // sixteen characters, without the tests below. (Taken only within a run of such
        // blocks, where the processor foresees it: text with a letter beyond ASCII every
        // few words leaves the run at once.)
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(block));
        if ((high | beforeHigh) == 0 &&
            _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(Is(block, kTab), Is(block, kLf)), Is(block, kCr))) == 0) {
            starts = _mm_add_epi64(starts, _mm_cvtsi32_si128(16));
            before = block;
            beforeHigh = 0;
            beforeWide = 0;
            continue;
        }
        beforeHigh = high;
        const __m128i before1 = _mm_or_si128(_mm_slli_si128(block, 1), _mm_srli_si128(before, 15));
        const __m128i continuation = In(block, 0x80, 0xBF);
        // A byte of E0 and up (a lead of three bytes or more, F0-FF refused) in the block or
        // the two before it: the full tests. Without one (Latin, Greek, Cyrillic text), a
        // continuation is due after C0-DF alone, and no three-byte form can end here.
        const auto wide = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(block, _mm_set1_epi8(static_cast<char>(0xE0))), block)));
        const bool narrow = (wide | (beforeWide & 0xC000)) == 0;
        beforeWide = wide;
        __m128i refused;
        if (narrow) {
            refused = _mm_xor_si128(continuation, In(before1, 0xC0, 0xDF));
            refused = _mm_or_si128(refused, In(block, 0xC0, 0xC1));
        } else {
            const __m128i before2 = _mm_or_si128(_mm_slli_si128(block, 2), _mm_srli_si128(before, 14));
            // Due after a lead of two or three bytes (C2-EF; C0, C1 and F0-FF stop where they
            // stand), and two after a lead of three (E0-EF).
            const __m128i due = _mm_or_si128(In(before1, 0xC0, 0xEF), In(before2, 0xE0, 0xEF));
            refused = _mm_xor_si128(continuation, due);
            refused = _mm_or_si128(refused, _mm_or_si128(In(block, 0xC0, 0xC1), In(block, 0xF0, 0xFF)));
            refused = _mm_or_si128(refused, _mm_and_si128(Is(before1, 0xE0), In(block, 0x80, 0x9F)));
            refused = _mm_or_si128(refused, _mm_and_si128(Is(before1, 0xED), In(block, 0xA0, 0xBF)));
            refused = _mm_or_si128(refused, _mm_or_si128(_mm_or_si128(EndsOf(block, before1, before2, kLineSeparator),
                                                                      EndsOf(block, before1, before2, kParagraphSeparator)),
                                                         EndsOf(block, before1, before2, kByteOrderMark)));
        }
        refused = _mm_or_si128(refused, _mm_or_si128(_mm_or_si128(Is(block, kTab), Is(block, kLf)), Is(block, kCr)));
        if (const auto refusedLanes = static_cast<unsigned>(_mm_movemask_epi8(refused)); refusedLanes != 0) {
            // The bytes before the first refused one are taken too.
            const int taken = __builtin_ctz(refusedLanes);
            const __m128i kept = _mm_cmplt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                                _mm_set1_epi8(static_cast<char>(taken)));
            starts = _mm_add_epi64(starts, _mm_sad_epu8(_mm_and_si128(_mm_andnot_si128(continuation, one), kept),
                                                        _mm_setzero_si128()));
            at += taken;
            break;
        }
        starts = _mm_add_epi64(starts, _mm_sad_epu8(_mm_andnot_si128(continuation, one), _mm_setzero_si128()));
        before = block;
    }
    auto count = static_cast<size_t>(_mm_cvtsi128_si32(starts)) + static_cast<size_t>(_mm_extract_epi16(starts, 4));
    // A character where the blocks taken end is left to the caller: back to its lead.
    if (at != cursor) {
        const uint8_t *lead = at;
        if (at[-1] >= 0xC0) {
            lead = at - 1;
        } else if (at[-2] >= 0xE0 && at - 2 >= cursor) {
            lead = at - 2;
        }
        if (lead != at) {
            at = lead;
            --count;
        }
    }
    *characters = static_cast<uint16_t>(count);
    return at;
}
#endif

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
#if defined(__SSE2__)
    if constexpr (kAsciiBlocks) {
        const auto bytes = static_cast<size_t>(end - cursor);
        cursor = PlainUtf8Blocks(cursor, bytes < room ? bytes : room, &handed);
    }
#endif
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
    if (span.Begin == span.End || (*span.Begin < 0x80 && !IsPlainUnicode(*span.Begin))) {
        return;  // the LF of a CR LF, a tab: a run of none, found without the run's set-up
    }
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
