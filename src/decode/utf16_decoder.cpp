// UTF-16 text in either byte order, through the host's output routines.
#include "decode/utf16_decoder.h"

#include "decode/decoders.h"

uint16_t ReadUtf16Le(BufferedInput *reader, FilterProc *proc)
{
    // Low byte first: 41 00 gives U+0041. RunUtf16 takes plain units straight from the buffer,
    // TakeUtf16Unit the others.
    return ReadUtf16With<RoutineSink, false>(reader, proc);
}

uint16_t ReadUtf16Be(BufferedInput *reader, FilterProc *proc)
{
    return ReadUtf16With<RoutineSink, true>(reader, proc);
}

uint16_t ReadUtf16LePlain(BufferedInput *reader, FilterProc *proc)
{
    // Without a Run, segments still break where ReadUtf16Le breaks them, since RunUtf16 stops at
    // the same limit.
    return ReadUnits<RoutineSink, &TakeUtf16Unit<false>, &ActOnUnicode<RoutineSink>, kUnicodeLimits>(reader, proc);
}

uint16_t ReadUtf16BePlain(BufferedInput *reader, FilterProc *proc)
{
    return ReadUnits<RoutineSink, &TakeUtf16Unit<true>, &ActOnUnicode<RoutineSink>, kUnicodeLimits>(reader, proc);
}
