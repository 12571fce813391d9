// The text sink's segments: breaks end them, reads clear and close them.
#include "text_sink.h"

#include <cstdlib>
#include <cstring>

#include "last_error.h"

int32_t OpenTextSink(TextSink *sink, const TraceLog *trace)
{
    sink->Trace = trace;
    sink->Queue = static_cast<SegmentRecord *>(std::malloc(kFirstQueueRoom * sizeof(SegmentRecord)));
    sink->QueueRoom = sink->Queue != nullptr ? kFirstQueueRoom : 0;
    if (sink->Queue == nullptr || !ReserveText(&sink->Text, kFirstTextRoom)) {
        SetLastError("no memory for a text reader");
        return UT_ERR_MEMORY;
    }
    return UT_OK;
}

void CloseTextSink(TextSink *sink)
{
    CloseValueMapper(&sink->Mapper);
    ReleaseText(&sink->Text);
    std::free(sink->Queue);
    sink->Queue = nullptr;
    sink->QueueRoom = 0;
}

void SinkSpecialChar(TextSink *sink, uint16_t code)
{
    EndRun(&sink->Mapper, false, &sink->Text);
    switch (code) {
    case TF_SPECIAL_TAB: AppendBytes(&sink->Text, "\t", 1); break;
    case TF_SPECIAL_PAGE_BREAK: AppendBytes(&sink->Text, "\f", 1); break;
    case TF_SPECIAL_LINE_BREAK: AppendBytes(&sink->Text, "\n", 1); break;
    default: break;
    }
}

namespace {

// Where the text after a segment begins: past its line feed when it ends a paragraph.
size_t AfterSegment(const SegmentRecord &record)
{
    return record.End + (record.Break == TF_BREAK_PARAGRAPH ? 1 : 0);
}

size_t TextAfterQueue(const TextSink *sink)
{
    return sink->QueueCount == 0 ? 0 : AfterSegment(sink->Queue[sink->QueueCount - 1]);
}

// A segment of [begin, Text.Size) with its break, and the line feed after it when it ends a
// paragraph.
void QueueSegment(TextSink *sink, size_t begin, uint16_t type)
{
    SegmentRecord &record = sink->Queue[sink->QueueCount++];  // its Start saved already, where it has one
    record.Begin = begin;
    record.End = sink->Text.Size;
    record.Break = type;
    if (type == TF_BREAK_PARAGRAPH) {
        AppendBytes(&sink->Text, "\n", 1);
    }
}

// Doubles the queue's room, up to kQueueCapacity; false when it is there already, or when
// memory is refused (the text is then Failed, which fails the read).
__attribute__((noinline)) bool GrowQueue(TextSink *sink)
{
    if (sink->QueueRoom >= kQueueCapacity) {
        return false;
    }
    const size_t room = sink->QueueRoom * 2 < kQueueCapacity ? sink->QueueRoom * 2 : kQueueCapacity;
    auto *queue = static_cast<SegmentRecord *>(std::realloc(sink->Queue, room * sizeof(SegmentRecord)));
    if (queue == nullptr) {
        sink->Text.Failed = true;
        return false;
    }
    sink->Queue = queue;
    sink->QueueRoom = room;
    return true;
}

// Room for one more segment in the queue, grown when it is full below kQueueCapacity.
inline bool QueueHasRoom(TextSink *sink)
{
    return sink->QueueCount < sink->QueueRoom || GrowQueue(sink);
}

// The text since the last segment joins it, which keeps its break: its line feed, if it has
// one, moves to after the joined text.
void JoinLastSegment(TextSink *sink)
{
    SegmentRecord &last = sink->Queue[sink->QueueCount - 1];
    TextBuffer &text = sink->Text;
    if (last.Break == TF_BREAK_PARAGRAPH && text.Size > last.End) {
        std::memmove(text.Data + last.End, text.Data + last.End + 1, text.Size - last.End - 1);
        text.Data[text.Size - 1] = '\n';
    }
    last.End = text.Size - (last.Break == TF_BREAK_PARAGRAPH ? 1 : 0);
}

}  // namespace

uint16_t SinkBreak(TextSink *sink, uint16_t type)
{
    EndRun(&sink->Mapper, type == TF_BREAK_SEGMENT_LIMIT, &sink->Text);
    if (QueueHasRoom(sink)) {
        QueueSegment(sink, TextAfterQueue(sink), type);
    } else if (sink->QueueCount > 0) {
        // A full queue (a filter that goes on after the stop answer, or memory refused,
        // which fails the read): its text joins the last segment.
        JoinLastSegment(sink);
    }
    if (type == TF_BREAK_END_OF_INPUT) {
        sink->SawEnd = true;
    }
    if (type == TF_BREAK_END_OF_INPUT || sink->QueueCount == kQueueCapacity || sink->Text.Size >= kBatchBytes) {
        return TF_BREAK_ANSWER_STOP;
    }
    if (sink->Batch) {
        return 0;
    }
    // Read ahead, the next segment's start goes into its record (memory refused for the
    // record fails the text, and the read with it).
    if (!sink->ReadAhead || !QueueHasRoom(sink)) {
        return TF_BREAK_ANSWER_STOP;
    }
    SaveSegmentStart(sink);
    return 0;
}

void SaveSegmentStart(TextSink *sink)
{
    SegmentStart &start = sink->Queue[sink->QueueCount].Start;
    sink->Filter->StreamTell(nullptr, sink->Proc);
    std::memset(start.Block, 0, sizeof start.Block);
    sink->Filter->GetData(start.Block, sink->Proc);
    start.Carry = SaveCarry(&sink->Mapper);
}

void SinkProperty(TextSink *sink, uint32_t id, uint32_t value)
{
    if (id == 172 && value == 1) {
        sink->RightToLeftThisRead = true;
    }
}

void ClearSinkRead(TextSink *sink)
{
    sink->Text.Size = 0;
    sink->QueueCount = 0;
    sink->QueueNext = 0;
}

void EndSinkRead(TextSink *sink)
{
    const size_t ended = TextAfterQueue(sink);
    if (sink->Text.Size <= ended) {
        return;
    }
    // Text after the last break of a read: hand it out rather than lose it; with the queue
    // full (a filter that went on after the stop answer), it joins the last segment.
    if (QueueHasRoom(sink)) {
        QueueSegment(sink, ended, TF_BREAK_SEGMENT_LIMIT);
    } else if (sink->QueueCount > 0) {
        JoinLastSegment(sink);
    }
}

size_t TakeSegment(TextSink *sink, UTTextSegment *segment)
{
    const size_t index = sink->QueueNext++;
    const SegmentRecord &record = sink->Queue[index];
    segment->Text = sink->Text.Data + record.Begin;
    segment->Length = record.End - record.Begin;
    segment->Break = record.Break;
    return index;
}

size_t TakeQueuedText(TextSink *sink, const char **text, size_t *length)
{
    const size_t taken = sink->Batch ? sink->QueueCount - sink->QueueNext : 1;
    const size_t begin = sink->Queue[sink->QueueNext].Begin;
    *text = sink->Text.Data + begin;
    sink->QueueNext += taken;
    *length = AfterSegment(sink->Queue[sink->QueueNext - 1]) - begin;
    return taken;
}

void ForgetSinkQueue(TextSink *sink)
{
    sink->QueueCount = 0;
    sink->QueueNext = 0;
    sink->SawEnd = false;
}
