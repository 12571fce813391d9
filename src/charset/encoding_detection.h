#pragma once

#include <cstdint>

#include "filter/filter_proc.h"

// Looks for a byte-order mark, then for UTF-16's zero-byte pattern in the first sixteen
// bytes. On 1 it has set the encoding flags (which it expects clear on entry) and written
// UTF-16 as the reported character set; the reader is then just past the mark, or at 0
// for the pattern. On 0 it has written nothing and the reader is at 0.
uint32_t DetectEncoding(OpenCharSetInfo *info, FilterProc *proc);
