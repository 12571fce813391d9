// UTF-16 text in either byte order. Code units are delivered as they are: surrogates
// are not combined and nothing is tested for validity.
#include "decode/utf16_decoder.h"

#include "decode/decoders.h"

namespace {

// Plain code units straight from the buffer, two bytes each.
template <bool BigEndian>
__attribute__((noinline)) void RunUtf16(BufferedInput *reader, SegmentRoutines out,
                                        UnitSegment &segment, uint16_t room)
{
    const uint8_t *cursor = reader->Cursor;
    int32_t left = reader->BytesLeft;
    uint16_t handed = 0;
    uint16_t last = 0;
    while (left >= 2 && handed < room) {
        const uint16_t unit = BigEndian ? static_cast<uint16_t>(cursor[0] << 8 | cursor[1])
                                        : static_cast<uint16_t>(cursor[1] << 8 | cursor[0]);
        if (!IsPlainUnicode(unit)) {
            break;
        }
        out.Char(unit, out.User1, out.User2);
        cursor += 2;
        left -= 2;
        ++handed;
        last = unit;
    }
    if (handed != 0) {
        reader->Cursor = cursor;
        reader->BytesLeft = left;
        segment.Characters = static_cast<uint16_t>(segment.Characters + handed);
        segment.Previous = last;
    }
}

}  // namespace

uint16_t ReadUtf16Le(BufferedInput *reader, FilterProc *proc)
{
    return ReadUnits<&TakeUtf16Unit<false>, &ActOnUnicode, kUnicodeLimits, &RunUtf16<false>>(reader, proc);
}

uint16_t ReadUtf16Be(BufferedInput *reader, FilterProc *proc)
{
    return ReadUnits<&TakeUtf16Unit<true>, &ActOnUnicode, kUnicodeLimits, &RunUtf16<true>>(reader, proc);
}

uint16_t ReadUtf16LePlain(BufferedInput *reader, FilterProc *proc)
{
    return ReadUnits<&TakeUtf16Unit<false>, &ActOnUnicode, kUnicodeLimits>(reader, proc);
}

uint16_t ReadUtf16BePlain(BufferedInput *reader, FilterProc *proc)
{
    return ReadUnits<&TakeUtf16Unit<true>, &ActOnUnicode, kUnicodeLimits>(reader, proc);
}
