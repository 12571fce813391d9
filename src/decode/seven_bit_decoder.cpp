// Seven-bit text: printable ASCII, tabs and page breaks; every other byte is dropped.
#include "decode/decoders.h"
#include "decode/line_reader.h"
#include "host/output_routines.h"

namespace {

void EmitSevenBitLine(const LineBuffer *line, FilterProc *proc)
{
    for (int i = 0; i < line->Count; ++i) {
        const uint8_t byte = line->Bytes[i];
        if (byte >= 0x20 && byte <= 0x7E) {
            OutChar(proc, byte);
        } else if (byte == 0x09) {
            OutSpecialChar(proc, TF_SPECIAL_TAB);
        } else if (byte == 0x0C) {
            OutSpecialChar(proc, TF_SPECIAL_PAGE_BREAK);
        }
    }
}

}  // namespace

uint16_t ReadSevenBit(BufferedInput *, FilterProc *proc)
{
    return ReadLines(proc, EmitSevenBitLine);
}
