// A HostFile that flushes an output sink before each read of the file it wraps: text read
// from a pipe or a terminal is shown before the reader waits for more input, while bytes
// that arrive quickly still go out in blocks.
#pragma once

#include "output_sink.h"
#include "textfilter/textfilter-host.h"

// Wraps inner, which the wrapper then owns (its Close closes inner too). sink must outlive
// the wrapper. Gives inner itself when no memory is left for the wrapper.
HostFile *FlushBeforeEachRead(HostFile *inner, OutputSink *sink);
