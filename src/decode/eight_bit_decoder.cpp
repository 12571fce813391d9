// Single-byte code pages and the double-byte Asian encodings through the host's output
// routines.
#include "decode/eight_bit_decoder.h"

#include "decode/decoders.h"

uint16_t ReadEightBit(BufferedInput *reader, FilterProc *proc)
{
    return ReadEightBitWith<RoutineSink>(reader, proc);
}

uint16_t ReadEightBitPlain(BufferedInput *, FilterProc *proc)
{
    return ReadLines<RoutineSink, false, eight_bit_decoder::EmitLine<RoutineSink, false>>(proc);
}
