// The line collector of the single-byte, double-byte and seven-bit decoders, and the
// chunk loop they share.
#pragma once

#include <cstdint>

#include "filter/filter_proc.h"

inline constexpr uint16_t kLineBufferSize = 1022;

// The bytes of one line: never a zero byte, a CR or an LF.
struct LineBuffer {
    uint16_t Count;
    uint8_t Bytes[kLineBufferSize];
};

// Fills line with the next line and gives its break type: TF_BREAK_PARAGRAPH at a line
// end (CR, LF, CR LF, LF CR, CR CR LF and LF LF CR are one end each), TF_BREAK_END_OF_INPUT,
// or TF_BREAK_SEGMENT_LIMIT when the 1022nd byte was stored.
uint16_t ReadLine(LineBuffer *line, InputState *input);

// Delivers the stored bytes of one line.
using EmitLineFn = void (*)(const LineBuffer *line, FilterProc *proc);

// The chunk loop of the line decoders: one line a segment until the host answers stop;
// the end of the input is recorded in the save block and ends every call from then on.
uint16_t ReadLines(FilterProc *proc, EmitLineFn emit);
