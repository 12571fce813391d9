// Seven-bit text over any sink: printable ASCII, tabs and page breaks; every other byte is
// dropped.
#pragma once

#include "decode/eight_bit_decoder.h"
#include "decode/line_reader.h"

namespace seven_bit_decoder {

// Runs of printable ASCII go to the sink at once; each other byte by its rule.
template <class Sink>
void EmitSevenBitLine(const uint8_t *bytes, int count, bool, const Sink &out, FilterProc *)
{
    int i = 0;
    while (i < count) {
        const uint8_t byte = bytes[i];
        if (byte >= 0x20 && byte <= 0x7E) {
            const size_t run = eight_bit_decoder::LeadingPrintableAscii(bytes + i, static_cast<size_t>(count - i));
            out.Ascii(bytes + i, run);
            i += static_cast<int>(run);
            continue;
        }
        if (byte == 0x09) {
            out.Special(TF_SPECIAL_TAB);
        } else if (byte == 0x0C) {
            out.Special(TF_SPECIAL_PAGE_BREAK);
        }
        ++i;
    }
}

}  // namespace seven_bit_decoder

template <class Sink>
uint16_t ReadSevenBitWith(BufferedInput *, FilterProc *proc)
{
    return ReadLines<Sink, true, seven_bit_decoder::EmitSevenBitLine<Sink>>(proc);
}
