// The filter's output routines: thin adapters from the routine table onto the text sink,
// with a trace line a call when the sink traces.
#pragma once

#include "filter_library.h"
#include "text_sink.h"

// Registers the output routines with the filter's instance and the sink as their user1.
// Until InstallMappedCharRoutine, the character routine goes through the sink's current
// mapping at every call; when the sink traces, it always does and traces each value.
void InstallOutputRoutines(const FilterLibrary &filter, FilterProc *proc, TextSink *sink);

// Once the sink's mapping is open and the sink does not trace: each value goes straight to
// the routine of that mapping.
void InstallMappedCharRoutine(const FilterLibrary &filter, FilterProc *proc, const TextSink &sink);
