// UTF-8 text, delivered as UTF-16 code units.
#include "decode/decoders.h"
#include "decode/unicode_action.h"
#include "decode/utf8_sequence.h"

namespace {

// ASCII straight through, up to end; tab, LF, CR and any byte of 0x80 or more stop it.
// Gives where it stopped.
__attribute__((noinline)) const uint8_t *RunAscii(const uint8_t *cursor, const uint8_t *end,
                                                  SegmentRoutines out)
{
    using namespace unicode_action;
    while (cursor < end) {
        const uint8_t byte = *cursor;
        if (byte >= 0x80 || (byte <= kCr && (byte == kTab || byte == kLf || byte == kCr))) {
            break;
        }
        out.Char(byte, out.User1, out.User2);
        ++cursor;
    }
    return cursor;
}

// Well-formed sequences of one to three bytes whose character is plain, straight from the
// buffer; anything else (a longer or ill-formed sequence, one the buffer cuts, a special
// character) is left to TakeUtf8Character.
__attribute__((noinline)) void RunUtf8(BufferedInput *reader, SegmentRoutines out,
                                       UnitSegment &segment, uint16_t room)
{
    const uint8_t *cursor = reader->Cursor;
    const uint8_t *const end = cursor + (reader->BytesLeft > 0 ? reader->BytesLeft : 0);
    uint16_t handed = 0;
    uint16_t last = 0;
    while (cursor < end && handed < room) {
        const uint8_t lead = cursor[0];
        uint32_t character;
        int length;
        if (lead < 0x80) {
            // An ASCII byte is one unit: the room left is as many bytes.
            const size_t most = static_cast<size_t>(room - handed);
            const uint8_t *stop = RunAscii(cursor, static_cast<size_t>(end - cursor) > most ? cursor + most : end, out);
            if (stop == cursor) {
                break;  // tab, LF or CR
            }
            handed = static_cast<uint16_t>(handed + (stop - cursor));
            last = stop[-1];
            cursor = stop;
            continue;
        }
        {
            length = Utf8SequenceLength[lead - 0x80];
            if (length < 2 || length > 3 || end - cursor < length) {
                break;
            }
            const ByteRange second = Utf8SecondByteRange(lead);
            if (cursor[1] < second.First || cursor[1] > second.Last) {
                break;
            }
            character = (lead & Utf8LeadMask[length]) << 6 | (cursor[1] & 0x3F);
            if (length == 3) {
                if (cursor[2] < 0x80 || cursor[2] > 0xBF) {
                    break;
                }
                character = character << 6 | (cursor[2] & 0x3F);
            }
        }
        if (!IsPlainUnicode(character)) {
            break;
        }
        out.Char(static_cast<uint16_t>(character), out.User1, out.User2);
        cursor += length;
        ++handed;
        last = static_cast<uint16_t>(character);
    }
    if (handed != 0) {
        reader->BytesLeft -= static_cast<int32_t>(cursor - reader->Cursor);
        reader->Cursor = cursor;
        segment.Characters = static_cast<uint16_t>(segment.Characters + handed);
        segment.Previous = last;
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
