// A reader's trace: one line a call between the host and the filter, handed to the caller's
// function as it happens.
#pragma once

#include "textfilter/textfilter-host.h"

// Where a reader's trace lines go. Set once at the open from the caller's options; Fn null
// means no trace, and then no line is formatted.
struct TraceLog {
    UTTraceFn Fn = nullptr;
    void *User = nullptr;
};

inline bool Tracing(const TraceLog &log)
{
    return log.Fn != nullptr;
}

// Formats one line (at most 255 bytes, longer is cut) and hands it to the log's function.
// Only for a log that is tracing.
void TraceLine(const TraceLog &log, const char *format, ...) __attribute__((format(printf, 2, 3)));
