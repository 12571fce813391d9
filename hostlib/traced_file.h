// The host's file as the filter sees it while a reader traces: every call is passed on to
// the host's object and traced after it returns.
#pragma once

#include "textfilter/textfilter.h"
#include "trace_log.h"

// A HostFile that passes every call on to Target and traces it in Log. Base comes first, so
// that the filter's HostFile pointer is the TracedFile's.
struct TracedFile {
    HostFile Base;
    HostFile *Target;
    const TraceLog *Log;
    TracedFile *Stream;  // where the object GetInfo code 10 hands out is wrapped
};

// The traced objects of one reader: the file it opened, and the object the file hands out
// for its stream (GetInfo code 10), wrapped when it is handed out. Written by TraceFile at
// the open and by the stream's hand-out; valid while the reader is open. Never moved once
// the filter holds it.
struct TracedFiles {
    TracedFile File{};
    TracedFile Stream{};
};

// Wraps target in files->File, tracing in log, and gives the object to hand to the filter.
HostFile *TraceFile(TracedFiles *files, HostFile *target, const TraceLog *log);
