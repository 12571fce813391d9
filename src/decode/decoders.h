// The decoders of the read dispatch and the right-to-left tests. Each decoder delivers
// segments until the host answers stop and returns 0.
#pragma once

#include <cstdint>

#include "filter/filter_proc.h"
#include "input/buffered_input.h"

uint16_t ReadEightBit(BufferedInput *reader, FilterProc *proc);
uint16_t ReadSevenBit(BufferedInput *reader, FilterProc *proc);
uint16_t ReadUtf16Le(BufferedInput *reader, FilterProc *proc);
uint16_t ReadUtf16Be(BufferedInput *reader, FilterProc *proc);
uint16_t ReadUtf8(BufferedInput *reader, FilterProc *proc);
uint16_t ReadEbcdic(BufferedInput *reader, FilterProc *proc);

// The byte-at-a-time forms that the decoders above must match call for call: the same
// output calls with the same arguments, the same host file calls in the same order.
uint16_t ReadUtf16LePlain(BufferedInput *reader, FilterProc *proc);
uint16_t ReadUtf16BePlain(BufferedInput *reader, FilterProc *proc);
uint16_t ReadUtf8Plain(BufferedInput *reader, FilterProc *proc);
uint16_t ReadEbcdicPlain(BufferedInput *reader, FilterProc *proc);
uint16_t ReadEightBitPlain(BufferedInput *reader, FilterProc *proc);
uint16_t ReadSevenBitPlain(BufferedInput *reader, FilterProc *proc);

using DecoderFn = uint16_t (*)(BufferedInput *reader, FilterProc *proc);
using RightToLeftFn = uint32_t (*)(BufferedInput *reader, const FilterProc *proc);

// The decoder of each encoding family, as the read dispatch chooses among them, and the
// right-to-left tests it runs first.
struct DecoderSet {
    DecoderFn Utf16Le;
    DecoderFn Utf16Be;
    DecoderFn Ebcdic;
    DecoderFn Utf8;
    DecoderFn SevenBit;
    DecoderFn EightBit;
    RightToLeftFn RightToLeftUtf16;
    RightToLeftFn RightToLeftUtf8;
};

extern const DecoderSet kDecoders;       // what VwStreamRead runs
extern const DecoderSet kPlainDecoders;  // the plain forms, for the tests and fuzzers

// One chunk, as VwStreamRead delivers it, with the decoders of the set.
uint16_t ReadChunk(FilterProc *proc, const DecoderSet &decoders);

// 1 when more than half of the next 200 characters are Hebrew or Arabic (U+0590 to
// U+06FF). The reader is left where it was found. The sample is taken from the buffer
// where it lies there; the Plain forms take it byte by byte, with the same answers and the
// same host file calls.
uint32_t IsRightToLeftUtf16(BufferedInput *reader, const FilterProc *proc);
uint32_t IsRightToLeftUtf8(BufferedInput *reader, const FilterProc *proc);
uint32_t IsRightToLeftUtf16Plain(BufferedInput *reader, const FilterProc *proc);
uint32_t IsRightToLeftUtf8Plain(BufferedInput *reader, const FilterProc *proc);
