// The text reader's record: one struct a room, each with what it holds, who writes it and
// when it is valid. The UT* functions over it are in text_reader.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter_library.h"
#include "direct_sink.h"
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
// StreamOpen once its stream is open, Direct once the mapping is open); the release frees
// what they say was taken. Direct is the built-in filter's decoders over this library's own
// sink (direct_sink.h), which each read then runs in place of the routine table's read; null
// for a filter loaded by path and when the reader traces, which read through the table.
struct ReaderFilter {
    FilterLibrary Library;
    FilterProc *Proc = nullptr;
    bool StreamOpen = false;
    const DecoderSet *Direct = nullptr;
};

// What positions are checked against. Start, KeyType and KeyRequest (what the key is made
// of) and OpenBlock (the save block right after the open: its encoding and double-byte set)
// are written once by the open; Key is made from them when a position is first made or
// checked (KeyMade). A segment's position is encoded from the start its queued record holds
// (SegmentStart) as it is handed out; a reader that hands out no position (UTTextReadText,
// UTTextNextText, UTTextConvert) digests nothing.
struct ReaderPositions {
    FileStart Start;
    FileTypeId KeyType = 0;
    CharSetId KeyRequest = 0;
    bool KeyMade = false;
    PositionKey Key{};
    bool Unsealed = false;  // UT_TEXT_UNSEALED_POSITIONS: UTTextNextMany computes no check
    uint8_t OpenBlock[kSaveBlockSize] = {};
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
