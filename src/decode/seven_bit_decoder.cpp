// Seven-bit text: printable ASCII, tabs and page breaks; every other byte is dropped.
#include "decode/decoders.h"
#include "decode/line_reader.h"
#include "host/output_routines.h"

namespace {

void EmitSevenBitLine(const uint8_t *bytes, int count, const SegmentRoutines &out, FilterProc *)
{
    for (int i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (byte >= 0x20 && byte <= 0x7E) {
            OutChar(out, byte);
        } else if (byte == 0x09) {
            OutSpecialChar(out, TF_SPECIAL_TAB);
        } else if (byte == 0x0C) {
            OutSpecialChar(out, TF_SPECIAL_PAGE_BREAK);
        }
    }
}

}  // namespace

uint16_t ReadSevenBit(BufferedInput *, FilterProc *proc)
{
    return ReadLines<true, EmitSevenBitLine>(proc);
}

uint16_t ReadSevenBitPlain(BufferedInput *, FilterProc *proc)
{
    return ReadLines<false, EmitSevenBitLine>(proc);
}
