#include "decode/line_reader.h"

#include "host/output_routines.h"
#include "input/buffered_input.h"

namespace {

constexpr uint16_t kCr = 0x0D;
constexpr uint16_t kLf = 0x0A;

// After the byte that ended a line, consume its partner: E F, or E E F.
void ConsumeLineEndPartner(BufferedInput *reader, uint16_t ended)
{
    const uint16_t partner = ended == kCr ? kLf : kCr;
    const uint16_t next = NextByte(reader);
    if (next == partner) {
        return;
    }
    if (next == ended) {
        if (NextByte(reader) == partner) {
            return;
        }
        PutBack(reader, 2);
        return;
    }
    PutBack(reader, 1);
}

}  // namespace

uint16_t ReadLine(LineBuffer *line, InputState *input)
{
    BufferedInput *reader = input->Reader;
    line->Count = 0;
    for (;;) {
        const uint16_t byte = NextByte(reader);
        if (byte == kCr || byte == kLf) {
            ConsumeLineEndPartner(reader, byte);
            return TF_BREAK_PARAGRAPH;
        }
        if (byte == kEndOfInput) {
            return TF_BREAK_END_OF_INPUT;
        }
        if (byte == 0) {
            continue;
        }
        line->Bytes[line->Count++] = static_cast<uint8_t>(byte);
        if (line->Count == kLineBufferSize) {
            return TF_BREAK_SEGMENT_LIMIT;
        }
    }
}

uint16_t ReadLines(FilterProc *proc, EmitLineFn emit)
{
    InputState &input = proc->Save.Input;
    if (input.StateBits & kStateEndOfInput) {
        OutBreak(proc, TF_BREAK_END_OF_INPUT);
        return 0;
    }
    LineBuffer line;
    for (;;) {
        const uint16_t type = ReadLine(&line, &input);
        if (line.Count != 0) {
            emit(&line, proc);
        }
        if (type == TF_BREAK_END_OF_INPUT) {
            input.StateBits |= kStateEndOfInput;
            OutBreak(proc, TF_BREAK_END_OF_INPUT);
            return 0;
        }
        if (OutBreak(proc, type)) {
            return 0;
        }
    }
}
