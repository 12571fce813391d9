// UTF-16 text in either byte order. Code units are delivered as they are: surrogates
// are not combined and nothing is tested for validity.
#include "decode/utf16_decoder.h"

#include "decode/decoders.h"

uint16_t ReadUtf16Le(BufferedInput *reader, FilterProc *proc)
{
    return ReadUnits<&TakeUtf16Unit<false>, &ActOnUnicode, kUnicodeLimits>(reader, proc);
}

uint16_t ReadUtf16Be(BufferedInput *reader, FilterProc *proc)
{
    return ReadUnits<&TakeUtf16Unit<true>, &ActOnUnicode, kUnicodeLimits>(reader, proc);
}
