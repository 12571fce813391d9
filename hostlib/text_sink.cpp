// The text sink's segments: breaks end them, reads clear and close them.
#include "text_sink.h"

#include <new>

#include "last_error.h"

int32_t OpenTextSink(TextSink *sink, const TraceLog *trace)
{
    sink->Trace = trace;
    sink->Queue = new (std::nothrow) SegmentRecord[kQueueCapacity];
    if (sink->Queue == nullptr || !ReserveText(&sink->Text, kBatchBytes + kBatchBytes / 2)) {
        SetLastError("no memory for a text reader");
        return UT_ERR_MEMORY;
    }
    return UT_OK;
}

void CloseTextSink(TextSink *sink)
{
    CloseValueMapper(&sink->Mapper);
    ReleaseText(&sink->Text);
    delete[] sink->Queue;
    sink->Queue = nullptr;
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

uint16_t SinkBreak(TextSink *sink, uint16_t type)
{
    EndRun(&sink->Mapper, type == TF_BREAK_SEGMENT_LIMIT, &sink->Text);
    const size_t begin = sink->QueueCount == 0 ? 0 : sink->Queue[sink->QueueCount - 1].End;
    if (sink->QueueCount < kQueueCapacity) {
        sink->Queue[sink->QueueCount++] = SegmentRecord{begin, sink->Text.Size, type};
    } else {
        // A filter that goes on after the stop answer: its text joins the last segment.
        sink->Queue[sink->QueueCount - 1].End = sink->Text.Size;
    }
    if (type == TF_BREAK_END_OF_INPUT) {
        sink->SawEnd = true;
    }
    return type == TF_BREAK_END_OF_INPUT || !sink->Batch || sink->QueueCount == kQueueCapacity ||
                   sink->Text.Size >= kBatchBytes
               ? TF_BREAK_ANSWER_STOP
               : 0;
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
    const size_t ended = sink->QueueCount == 0 ? 0 : sink->Queue[sink->QueueCount - 1].End;
    if (sink->Text.Size <= ended) {
        return;
    }
    // Text after the last break of a read: hand it out rather than lose it; with the queue
    // full (a filter that went on after the stop answer), it joins the last segment.
    if (sink->QueueCount < kQueueCapacity) {
        sink->Queue[sink->QueueCount++] = SegmentRecord{ended, sink->Text.Size, TF_BREAK_SEGMENT_LIMIT};
    } else {
        sink->Queue[sink->QueueCount - 1].End = sink->Text.Size;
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

void ForgetSinkQueue(TextSink *sink)
{
    sink->QueueCount = 0;
    sink->QueueNext = 0;
    sink->SawEnd = false;
}
