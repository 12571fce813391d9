// Seven-bit text through the host's output routines.
#include "decode/seven_bit_decoder.h"

#include "decode/decoders.h"

uint16_t ReadSevenBit(BufferedInput *reader, FilterProc *proc)
{
    return ReadSevenBitWith<RoutineSink>(reader, proc);
}

uint16_t ReadSevenBitPlain(BufferedInput *, FilterProc *proc)
{
    // Differs from ReadSevenBit only in the false given to ReadLines; both emit through
    // EmitSevenBitLine, and neither uses its reader.
    return ReadLines<RoutineSink, false, seven_bit_decoder::EmitSevenBitLine<RoutineSink>>(proc);
}
