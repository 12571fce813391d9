// The text sink: where what the filter delivers becomes UTF-8 segments. It owns the value
// mapper (the filter's values to UTF-8), the text buffer of one read, and the queue of the
// segments that read ended. The filter's output routines are thin adapters onto it
// (output_routines.h), and so is anything else that hands it values and breaks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter_library.h"
#include "text_buffer.h"
#include "textfilter/textfilter-host.h"
#include "trace_log.h"
#include "value_mapper.h"

// A batched read stops once this much text or this many segments are waiting.
inline constexpr size_t kBatchBytes = 64 * 1024;
inline constexpr size_t kQueueCapacity = 4096;
// The queue's first room and the text's first room: a small document takes no more; a
// larger one grows them (doubling) as its reads need, the queue up to kQueueCapacity.
inline constexpr size_t kFirstQueueRoom = 64;
inline constexpr size_t kFirstTextRoom = 4096;

// Where a segment began: the filter's save block, taken after its tell, and the value
// mapper's carry. A position is encoded from it.
struct SegmentStart {
    uint8_t Block[kSaveBlockSize];
    MapperCarry Carry;
};

// One segment of the read: Text's bytes [Begin, End), the break that ended it, and where it
// began (for a read's first segment, and with ReadAhead for every one). A segment that ends
// a paragraph has a line feed after it in Text (at End), so that the text of the queued
// segments, from the first's Begin, reads as lines.
struct SegmentRecord {
    size_t Begin;
    size_t End;
    uint16_t Break;
    SegmentStart Start;
};

// Holds one read's text and segments. OpenTextSink sets it up before the filter is opened;
// the mapping is opened (OpenValueMapper on Mapper) once the filter has reported its set;
// the filter delivers no value before that (its open delivers none). Written by the output routines during
// a read of the filter, and by the reader between reads (ClearSinkRead, EndSinkRead,
// TakeSegment, ForgetSinkQueue). The segments in Queue[QueueNext, QueueCount) are valid until
// the next read clears it.
struct TextSink {
    ValueMapper Mapper;
    TextBuffer Text;                // this read's UTF-8; Failed when memory was refused
    SegmentRecord *Queue = nullptr;  // QueueRoom records (malloc'd), at most kQueueCapacity
    size_t QueueRoom = 0;
    size_t QueueCount = 0;           // segments the read ended
    size_t QueueNext = 0;            // the next one handed out
    bool Batch = false;              // go on past a break until the batch is full
    // Go on past a break as a batch does, the start of each segment saved at the break
    // before it (SaveSegmentStart), so that every segment is positioned as a read of its
    // own would position it: for the built-in filter's decoders alone.
    bool ReadAhead = false;
    const FilterLibrary *Filter = nullptr;  // the filter and its instance, for SaveSegmentStart
    FilterProc *Proc = nullptr;
    bool SawEnd = false;             // the end of the input was among the breaks
    bool RightToLeftThisRead = false;  // the read delivered the right-to-left property
    const TraceLog *Trace = nullptr;   // the output routines' trace; null when not tracing
};

// The queue and the text with their first rooms, tracing in trace (null: no trace); Batch
// is the caller's, set before. UT_OK, or UT_ERR_MEMORY with a message. A queue that cannot
// grow later marks the text Failed (the reader reports it as memory refused).
int32_t OpenTextSink(TextSink *sink, const TraceLog *trace);
// Frees what the sink holds, its mapping included.
void CloseTextSink(TextSink *sink);

// A tab, page break or line break as its control character; it ends the mapper's run.
void SinkSpecialChar(TextSink *sink, uint16_t code);
// Ends the segment with a break of type; gives the filter's answer (stop, or 0 to go on).
// A filter that goes on past the queue's capacity has its text join the last segment.
uint16_t SinkBreak(TextSink *sink, uint16_t type);
// A property the filter delivers; the right-to-left one (172, 1) is noted for this read.
void SinkProperty(TextSink *sink, uint32_t id, uint32_t value);

// Where the segment being delivered begins, into the Start of the record it is to be
// queued in (Queue[QueueCount], which the queue has room for): the filter's tell and save
// block, and the mapper's carry. Before each read, and at each break a read goes on past
// (ReadAhead).
void SaveSegmentStart(TextSink *sink);
// Before a read: no text and no segments.
void ClearSinkRead(TextSink *sink);
// After a read: text after its last break becomes a segment of its own, or joins the last
// one when the queue is full.
void EndSinkRead(TextSink *sink);
// Hands out the next queued segment (Text, Length and Break; not its position), and gives
// its index in the read. Only while QueueNext < QueueCount.
size_t TakeSegment(TextSink *sink, UTTextSegment *segment);
// Hands out the text of every queued segment from the next on (of the next alone without
// Batch), a line feed after each that ends a paragraph, and gives how many segments it
// took. Only while QueueNext < QueueCount.
size_t TakeQueuedText(TextSink *sink, const char **text, size_t *length);
// After the filter seeks: nothing queued, and the end not seen.
void ForgetSinkQueue(TextSink *sink);
