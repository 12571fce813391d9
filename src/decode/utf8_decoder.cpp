// UTF-8 text, delivered as UTF-16 code units.
#include "decode/decoders.h"
#include "decode/unicode_action.h"
#include "decode/utf8_sequence.h"

namespace {

// Well-formed sequences of one to three bytes whose character is plain, straight from the
// buffer; anything else (a longer or ill-formed sequence, one the buffer cuts, a special
// character) is left to TakeUtf8Character.
__attribute__((noinline)) void RunUtf8(BufferedInput *reader, SegmentRoutines out,
                                       UnitSegment &segment, uint16_t room)
{
    const BufferedSpan span = Buffered(reader);
    const uint8_t *cursor = span.Begin;
    const uint8_t *const end = span.End;
    uint16_t handed = 0;
    while (cursor < end && handed < room) {
        const uint8_t lead = cursor[0];
        uint32_t character;
        int length;
        if (lead < 0x80) {
            // ASCII: plain but for tab, LF and CR.
            if (lead <= unicode_action::kCr && (lead == unicode_action::kTab ||
                                                lead == unicode_action::kLf || lead == unicode_action::kCr)) {
                break;
            }
            character = lead;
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
                character = (lead & Utf8LeadMask[2]) << 6 | (cursor[1] & 0x3Fu);
            } else if (length == 3) {
                if (end - cursor < 3 || !InRange(second, cursor[1]) ||
                    !InRange(kUtf8Continuation, cursor[2])) {
                    break;
                }
                character = (lead & Utf8LeadMask[3]) << 12 | (cursor[1] & 0x3Fu) << 6 | (cursor[2] & 0x3Fu);
                if (character == unicode_action::kLineSeparator ||
                    character == unicode_action::kParagraphSeparator ||
                    character == unicode_action::kByteOrderMark) {
                    break;
                }
            } else {
                break;
            }
        }
        out.Char(static_cast<uint16_t>(character), out.User1, out.User2);
        cursor += length;
        ++handed;
    }
    if (handed != 0) {
        // The previous unit is the last character handed out, read again from its bytes.
        const uint8_t *last = cursor - 1;
        while ((*last & 0xC0) == 0x80) {
            --last;
        }
        uint32_t character = *last < 0x80 ? *last : *last & Utf8LeadMask[Utf8Leads[*last - 0x80].Length];
        for (const uint8_t *byte = last + 1; byte < cursor; ++byte) {
            character = character << 6 | (*byte & 0x3F);
        }
        TakeBuffered(reader, cursor);
        segment.Characters = static_cast<uint16_t>(segment.Characters + handed);
        segment.Previous = static_cast<uint16_t>(character);
    }
}

}  // namespace

uint16_t ReadUtf8(BufferedInput *reader, FilterProc *proc)
{
    return ReadUnits<&TakeUtf8Character, &ActOnUnicode, kUnicodeLimits, &RunUtf8>(reader, proc);
}

uint16_t ReadUtf8Plain(BufferedInput *reader, FilterProc *proc)
{
    return ReadUnits<&TakeUtf8Character, &ActOnUnicode, kUnicodeLimits>(reader, proc);
}
