// UTF-8 text, delivered as UTF-16 code units.
#include "decode/decoders.h"
#include "decode/unicode_action.h"
#include "decode/utf8_sequence.h"

uint16_t ReadUtf8(BufferedInput *reader, FilterProc *proc)
{
    return ReadUnits<&TakeUtf8Character, &ActOnUnicode, kUnicodeLimits>(reader, proc);
}
