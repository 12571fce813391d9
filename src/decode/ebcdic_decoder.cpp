// EBCDIC text. Graphic bytes are delivered untranslated, as their EBCDIC values; tab,
// form feed, new line and line feed become tabs, page breaks and paragraph ends, and
// every other control byte is dropped.
#include "decode/decoders.h"
#include "decode/ebcdic_block_scan.h"
#include "decode/unit_decoder.h"

namespace {

constexpr uint16_t kHorizontalTab = 0x05;
constexpr uint16_t kTabAlternative = 0x29;
constexpr uint16_t kFormFeed = 0x0C;
constexpr uint16_t kNewLine = 0x15;
constexpr uint16_t kLineFeed = 0x25;

constexpr uint16_t kMaxCharacters = 1022;
constexpr uint16_t kMaxSpecials = 10;

// The bytes delivered as they are.
bool IsGraphic(uint16_t byte)
{
    return byte <= 0xFF && ebcdic_block_scan::IsEbcdicGraphic(static_cast<uint8_t>(byte));
}

uint32_t TakeEbcdicByte(BufferedInput *reader)
{
    const uint16_t byte = NextByte(reader);
    return byte == kEndOfInput ? kEndOfUnits : byte;
}

void Special(const SegmentRoutines &out, uint16_t code, UnitSegment &segment)
{
    OutSpecialChar(out, code);
    ++segment.Characters;
    ++segment.Specials;
}

bool ActOnEbcdic(const SegmentRoutines &out, uint32_t unit, UnitSegment &segment)
{
    const auto byte = static_cast<uint16_t>(unit);
    bool paragraphEnd = false;
    if (IsGraphic(byte)) {
        OutChar(out, byte);
        ++segment.Characters;
    } else if (byte == kHorizontalTab || byte == kTabAlternative) {
        Special(out, TF_SPECIAL_TAB, segment);
    } else if (byte == kFormFeed) {
        Special(out, TF_SPECIAL_PAGE_BREAK, segment);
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

// Graphic bytes straight from the buffer, sixteen at a time while a block of sixteen is
// graphic, one at a time for the last few.
__attribute__((noinline)) void RunEbcdic(BufferedInput *reader, SegmentRoutines out,
                                         UnitSegment &segment, uint16_t room)
{
    using ebcdic_block_scan::kBlockBytes;
    const BufferedSpan span = Buffered(reader);
    const uint8_t *cursor = span.Begin;
    const uint8_t *const end = span.End - cursor > room ? cursor + room : span.End;
    const uint8_t *const start = cursor;
    bool stopped = false;
    while (!stopped && static_cast<size_t>(end - cursor) >= kBlockBytes) {
        const size_t graphic = ebcdic_block_scan::LeadingEbcdicGraphic(cursor);
        if (graphic == kBlockBytes) {
#pragma GCC unroll 16
            for (size_t byte = 0; byte < kBlockBytes; ++byte) {
                out.Char(cursor[byte], out.User1, out.User2);
            }
            cursor += kBlockBytes;
            continue;
        }
        const uint8_t *const stop = cursor + graphic;
        for (; cursor < stop; ++cursor) {
            out.Char(*cursor, out.User1, out.User2);
        }
        stopped = true;
    }
    while (!stopped && cursor < end && IsGraphic(*cursor)) {
        out.Char(*cursor, out.User1, out.User2);
        ++cursor;
    }
    if (cursor != start) {
        const auto handed = static_cast<uint16_t>(cursor - start);
        TakeBuffered(reader, cursor);
        segment.Characters = static_cast<uint16_t>(segment.Characters + handed);
        segment.Previous = cursor[-1];
    }
}

// At the end of the input the previous code unit is 0xFFFF.
constexpr UnitLimits kEbcdicLimits{kMaxCharacters, kMaxSpecials, true, kEndOfInput};

}  // namespace

uint16_t ReadEbcdic(BufferedInput *reader, FilterProc *proc)
{
    return ReadUnits<&TakeEbcdicByte, &ActOnEbcdic, kEbcdicLimits, &RunEbcdic>(reader, proc);
}

uint16_t ReadEbcdicPlain(BufferedInput *reader, FilterProc *proc)
{
    return ReadUnits<&TakeEbcdicByte, &ActOnEbcdic, kEbcdicLimits>(reader, proc);
}
