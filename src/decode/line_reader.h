// The line collector of the single-byte, double-byte and seven-bit decoders, and the
// chunk loop they share.
#pragma once

#include <cstdint>

#include "filter/filter_proc.h"
#include "host/output_routines.h"

inline constexpr uint16_t kLineBufferSize = 1022;

// The bytes of one line: never a zero byte, a CR or an LF.
struct LineBuffer {
    uint16_t Count;
    uint8_t Bytes[kLineBufferSize];
};

// Fills line with the next line and gives its break type: TF_BREAK_PARAGRAPH at a line
// end (CR, LF, CR LF, LF CR, CR CR LF and LF LF CR are one end each), TF_BREAK_END_OF_INPUT,
// or TF_BREAK_SEGMENT_LIMIT when the 1022nd byte was stored. Byte by byte, through Next
// byte: the plain form.
uint16_t ReadLine(LineBuffer *line, InputState *input);

// A line where it lies: in a LineBuffer, or in the reader's own buffer.
// ControlFree says that no byte of it is below 0x20: it holds no tab, form feed, escape or
// backspace.
struct LineSpan {
    const uint8_t *Bytes;
    int Count;
    uint16_t Break;
    bool ControlFree;
};

// The next line taken straight from the reader's buffer, when ReadLine would take it and its
// line end without a refill and store every byte (no zero bytes): the same line, the same
// break, the reader left where ReadLine leaves it, and no host call; ControlFree set. False,
// with nothing taken, in every other case.
bool TakeLineInPlace(BufferedInput *reader, LineSpan *line);

// Delivers the stored bytes of one line to the sink of its segment; controlFree when the
// line is known to hold no byte below 0x20 (false says nothing).
template <class Sink>
using EmitLineFn = void (*)(const uint8_t *bytes, int count, bool controlFree, const Sink &out, FilterProc *proc);

// The chunk loop of the line decoders: one line a segment until the host answers stop;
// the end of the input is recorded in the save block and ends every call from then on.
// kInPlace takes lines from the reader's buffer where it can; without it, the plain form.
template <class Sink, bool kInPlace, EmitLineFn<Sink> kEmit>
uint16_t ReadLines(FilterProc *proc)
{
    InputState &input = proc->Save.Input;
    if (input.StateBits & kStateEndOfInput) {
        Sink::Break(proc, TF_BREAK_END_OF_INPUT);
        return 0;
    }
    LineBuffer buffer;
    for (;;) {
        LineSpan line;
        if (!kInPlace || !TakeLineInPlace(input.Reader, &line)) {
            line.Break = ReadLine(&buffer, &input);
            line.Bytes = buffer.Bytes;
            line.Count = buffer.Count;
            line.ControlFree = false;
        }
        if (line.Count != 0) {
            kEmit(line.Bytes, line.Count, line.ControlFree, Sink::Load(proc), proc);
        }
        if (line.Break == TF_BREAK_END_OF_INPUT) {
            input.StateBits |= kStateEndOfInput;
            Sink::Break(proc, TF_BREAK_END_OF_INPUT);
            return 0;
        }
        if (Sink::Break(proc, line.Break)) {
            return 0;
        }
    }
}
