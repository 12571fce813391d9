// UTF-16 text in either byte order. Code units are delivered as they are: surrogates
// are not combined and nothing is tested for validity.
#include "decode/utf16_decoder.h"

#include "decode/decoders.h"

namespace {

// Plain code units straight from the buffer, two bytes each, up to the end of the whole
// units buffered or of the room left, whichever comes first.
template <bool BigEndian>
__attribute__((noinline)) void RunUtf16(BufferedInput *reader, SegmentRoutines out,
                                        UnitSegment &segment, uint16_t room)
{
    const BufferedSpan span = Buffered(reader);
    const uint8_t *const start = span.Begin;
    const auto whole = static_cast<size_t>(span.End - span.Begin) / 2;
    const uint8_t *const end = start + 2 * (whole < room ? whole : room);
    const uint8_t *cursor = start;
    while (cursor < end) {
        const uint16_t unit = BigEndian ? static_cast<uint16_t>(cursor[0] << 8 | cursor[1])
                                        : static_cast<uint16_t>(cursor[1] << 8 | cursor[0]);
        if (!IsPlainUnicode(unit)) {
            break;
        }
        out.Char(unit, out.User1, out.User2);
        cursor += 2;
    }
    if (cursor != start) {
        TakeBuffered(reader, cursor);
        segment.Characters = static_cast<uint16_t>(segment.Characters + (cursor - start) / 2);
        segment.Previous = BigEndian ? static_cast<uint16_t>(cursor[-2] << 8 | cursor[-1])
                                     : static_cast<uint16_t>(cursor[-1] << 8 | cursor[-2]);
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
