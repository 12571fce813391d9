// EBCDIC text through the host's output routines.
#include "decode/ebcdic_decoder.h"

#include "decode/decoders.h"

uint16_t ReadEbcdic(BufferedInput *reader, FilterProc *proc)
{
    // Graphic bytes can go out through RunEbcdic, straight from the buffer; ActOnEbcdic handles
    // the controls.
    return ReadEbcdicWith<RoutineSink>(reader, proc);
}

uint16_t ReadEbcdicPlain(BufferedInput *reader, FilterProc *proc)
{
    using namespace ebcdic_decoder;
    // RunEbcdic is left out, so graphic bytes too pass singly through TakeEbcdicByte and
    // ActOnEbcdic.
    return ReadUnits<RoutineSink, &TakeEbcdicByte, &ActOnEbcdic<RoutineSink>, kEbcdicLimits>(reader, proc);
}
