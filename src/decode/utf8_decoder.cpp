// UTF-8 text, delivered as UTF-16 code units through the host's output routines.
#include "decode/utf8_decoder.h"

#include "decode/decoders.h"

uint16_t ReadUtf8(BufferedInput *reader, FilterProc *proc)
{
    return ReadUtf8With<RoutineSink>(reader, proc);
}

uint16_t ReadUtf8Plain(BufferedInput *reader, FilterProc *proc)
{
    return ReadUnits<RoutineSink, &TakeUtf8Character, &ActOnUnicode<RoutineSink>, kUnicodeLimits>(reader, proc);
}
