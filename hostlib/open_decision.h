// The open decision: what a text reader asks the filter for (the type and request, from the
// caller's, from the file's start, or from a guess), and how it describes what the filter
// then took and reported.
#pragma once

#include <cstdint>

#include "filter_library.h"
#include "position_codec.h"
#include "textfilter/textfilter-host.h"

// Bytes looked at before the open: the byte-order mark and zero-byte pattern in the first
// sixteen, the file's identity for its positions' key (kIdentityBytes), or the sample a
// guess is made from.
inline constexpr uint32_t kStartBytes = 16;
inline constexpr uint32_t kGuessBytes = 64 * 1024;
static_assert(kIdentityBytes >= kStartBytes && kIdentityBytes <= kGuessBytes);

// What the start of a file shows of its byte order: a byte-order mark, UTF-16's zero-byte
// pattern, or nothing.
enum class ByteOrderSign { None, Utf8Mark, Utf16LeMark, Utf16BeMark, Utf16LeZeros, Utf16BeZeros };

// What the reader gives the filter's open, decided by DecideRequest before it; valid from
// then on while the open runs.
struct OpenRequest {
    FileTypeId Type = 0;           // the type the filter opens the stream as
    CharSetId Request = 0;         // the set asked for, maybe one beyond the registry's rows
    CharSetId FilterRequest = 0;   // the row the filter is given for it
    bool MappedAsRequest = false;  // a set beyond the rows, whose bytes are mapped as itself
    ByteOrderSign Sign = ByteOrderSign::None;
};

// What the open decided, as the reader tells it (UTTextGetInfo, UTTextGetGuess). Guessed and
// Guess are written by DecideRequest, the rest by SettleDecision once the filter has opened;
// valid once the reader is open. Decoder and Detected point at static text.
struct OpenDecision {
    FileTypeId FileType = 0;
    CharSetId Requested = 0;
    CharSetId Reported = 0;
    bool Guessed = false;
    UTGuess Guess{};
    const char *Decoder = "";
    const char *Detected = "none";
};

// Reads the start of file (and goes back to its start) into *start, and decides the open's
// type and request: the type's own set when request is 0, and for an unidentified file with
// no request the guess from its first 64 KB (noted in decision). UT_OK, or UT_ERR_MEMORY with
// a message when no memory is left for the guess's sample.
int32_t DecideRequest(HostFile *file, const FilterLibrary &filter, const char *filterPath, FileTypeId type,
                      CharSetId request, OpenDecision *decision, OpenRequest *open, FileStart *start);

// Once the filter has opened: the type, the sets it took and reported (said as the set asked
// for where the filter took that set's row in its place), and the description of the
// decision.
void SettleDecision(OpenDecision *decision, const OpenRequest &open, const OpenCharSetInfo &info);
