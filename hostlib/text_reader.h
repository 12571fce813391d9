// The text reader's record: one struct a room, each with what it holds, who writes it and
// when it is valid. The UT* functions over it are in text_reader.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter_library.h"
#include "open_decision.h"
#include "position_codec.h"
#include "text_sink.h"
#include "textfilter/textfilter-host.h"
#include "trace_log.h"
#include "traced_file.h"

// The host's file the reader reads. File and OwnsFile are the caller's, set by UTTextOpen;
// Traced is written at the open when the reader traces, and the filter then reads through
// it. Valid until the reader is released, which closes File when it owns it.
struct ReaderSource {
    HostFile *File = nullptr;
    bool OwnsFile = false;
    TracedFiles Traced;
};

// The filter: its library and its instance. Written by the open (Proc once allocated,
// StreamOpen once its stream is open); the release frees what they say was taken.
struct ReaderFilter {
    FilterLibrary Library;
    FilterProc *Proc = nullptr;
    bool StreamOpen = false;
};

// What positions are checked against and the position of the read whose segments are
// queued. Key and OpenBlock (the save block right after the open: its encoding and
// double-byte set) are written once by the open; ReadPosition and ReadOffset before each
// read of the filter, valid while its segments are handed out.
struct ReaderPositions {
    PositionKey Key{};
    uint8_t OpenBlock[kSaveBlockSize] = {};
    UTTextPosition ReadPosition{};
    uint64_t ReadOffset = 0;
};

// How far the caller has read. Written by UTTextNext, UTTextReadText and UTTextSeek.
// PartText, PartLeft and NewlineOwed are UTTextReadText's: the rest of the segment it
// began, and the line end owed after it; any other call drops them. Failure, once set,
// refuses every later read. RightToLeft is -1 until the first read, then whether that read
// said right-to-left.
struct ReaderProgress {
    bool Done = false;
    const char *PartText = nullptr;
    size_t PartLeft = 0;
    bool NewlineOwed = false;
    int32_t Failure = UT_OK;
    int32_t RightToLeft = -1;
    uint64_t Segments = 0;  // handed out so far
};

struct UTTextReader {
    TraceLog Trace;  // the caller's, set by UTTextOpen
    ReaderSource Source;
    ReaderFilter Filter;
    TextSink Sink;
    OpenDecision Decision;
    ReaderPositions Positions;
    ReaderProgress Progress;
};
