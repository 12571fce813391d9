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

// 1 when more than half of the next 200 characters are Hebrew or Arabic (U+0590 to
// U+06FF). The reader is left where it was found.
uint32_t IsRightToLeftUtf16(BufferedInput *reader, const FilterProc *proc);
uint32_t IsRightToLeftUtf8(BufferedInput *reader, const FilterProc *proc);
