// EBCDIC text over any sink. Graphic bytes are delivered untranslated, as their EBCDIC
// values; tab, form feed, new line and line feed become tabs, page breaks and paragraph
// ends, and every other control byte is dropped.
#pragma once

#include <cstddef>

#include "decode/ebcdic_block_scan.h"
#include "decode/unit_decoder.h"

namespace ebcdic_decoder {

inline constexpr uint16_t kHorizontalTab = 0x05;
inline constexpr uint16_t kTabAlternative = 0x29;
inline constexpr uint16_t kFormFeed = 0x0C;
inline constexpr uint16_t kNewLine = 0x15;
inline constexpr uint16_t kLineFeed = 0x25;

inline constexpr uint16_t kMaxCharacters = 1022;
inline constexpr uint16_t kMaxSpecials = 10;

// The bytes delivered as they are.
inline bool IsGraphic(uint16_t byte)
{
    return byte <= 0xFF && ebcdic_block_scan::IsEbcdicGraphic(static_cast<uint8_t>(byte));
}

inline uint32_t TakeEbcdicByte(BufferedInput *reader)
{
    const uint16_t byte = NextByte(reader);
    return byte == kEndOfInput ? kEndOfUnits : byte;
}

template <class Sink>
void EbcdicSpecial(const Sink &out, uint16_t code, UnitSegment &segment)
{
    out.Special(code);
    ++segment.Characters;
    ++segment.Specials;
}

template <class Sink>
bool ActOnEbcdic(const Sink &out, uint32_t unit, UnitSegment &segment)
{
    const auto byte = static_cast<uint16_t>(unit);
    bool paragraphEnd = false;
    if (IsGraphic(byte)) {
        out.Char(byte);
        ++segment.Characters;
    } else if (byte == kHorizontalTab || byte == kTabAlternative) {
        EbcdicSpecial(out, TF_SPECIAL_TAB, segment);
    } else if (byte == kFormFeed) {
        EbcdicSpecial(out, TF_SPECIAL_PAGE_BREAK, segment);
    } else if (byte == kNewLine) {
        paragraphEnd = true;
    } else if (byte == kLineFeed) {
        // A line feed ends a paragraph (after a carriage return too), except right after
        // a new line, where NL LF is one end: then it is dropped and taken as 0.
        if (segment.Previous == kNewLine) {
            segment.Previous = 0;
            return false;
        }
        paragraphEnd = true;
    }
    segment.Previous = byte;
    return paragraphEnd;
}

// Graphic bytes straight from the buffer: sixteen at a time while a block of sixteen is
// graphic, one at a time for the last few.
template <class Sink>
static __attribute__((noinline)) void RunEbcdic(BufferedInput *reader, const Sink &out, UnitSegment &segment,
                                         uint16_t room)
{
    using ebcdic_block_scan::kBlockBytes;
    const BufferedSpan span = Buffered(reader);
    const uint8_t *const start = span.Begin;
    const uint8_t *const end = span.End - start > room ? start + room : span.End;
    if (start == end || !IsGraphic(*start)) {
        return;  // the LF of a CR LF, a tab: a run of none, found without the run's set-up
    }
    // The graphic bytes from start, each stretch visited as it is found.
    const auto scan = [&](const auto &visit) {
        const uint8_t *cursor = start;
        while (static_cast<size_t>(end - cursor) >= kBlockBytes) {
            // A whole block steps by a constant, so that the next block's load waits on no
            // count of this one's.
            const size_t graphic = ebcdic_block_scan::LeadingEbcdicGraphic(cursor);
            if (graphic != kBlockBytes) {
                visit.Bytes(cursor, graphic);
                return cursor + graphic;
            }
            visit.Bytes(cursor, kBlockBytes);
            cursor += kBlockBytes;
        }
        for (; cursor < end && IsGraphic(*cursor); ++cursor) {
            visit.Bytes(cursor, 1);
        }
        return cursor;
    };
    const uint8_t *cursor;
    if constexpr (Sink::kTakesRunsWhole) {
        cursor = scan(NoVisit{});
        out.Bytes(start, static_cast<size_t>(cursor - start));
    } else {
        const Sink local = out;  // in registers across the routines' calls
        cursor = scan(local);
    }
    if (cursor != start) {
        TakeBuffered(reader, cursor);
        segment.Characters = static_cast<uint16_t>(segment.Characters + (cursor - start));
        segment.Previous = cursor[-1];
    }
}

// At the end of the input the previous code unit is 0xFFFF.
inline constexpr UnitLimits kEbcdicLimits{kMaxCharacters, kMaxSpecials, true, kEndOfInput};

}  // namespace ebcdic_decoder

template <class Sink>
uint16_t ReadEbcdicWith(BufferedInput *reader, FilterProc *proc)
{
    using namespace ebcdic_decoder;
    return ReadUnits<Sink, &TakeEbcdicByte, &ActOnEbcdic<Sink>, kEbcdicLimits, &RunEbcdic<Sink>>(reader, proc);
}
