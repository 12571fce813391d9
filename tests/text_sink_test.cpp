// The text sink on its own: the segments that breaks end, and what a read leaves after its
// last break, with the queue below, at and past its capacity.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text_sink.h"

namespace {

struct OpenSink {
    TextSink Sink;
    OpenSink() { EXPECT_EQ(OpenTextSink(&Sink, nullptr), UT_OK); }
    ~OpenSink() { CloseTextSink(&Sink); }
};

std::string TextOf(const TextSink &sink, const SegmentRecord &record)
{
    return std::string(sink.Text.Data + record.Begin, record.End - record.Begin);
}

// A read that ends `breaks` segments of one letter each, then delivers `tail` with no
// break after it: the queue holds every byte once, in order, and never more records than
// its capacity.
TEST(TextSink, TextAfterTheLastBreakIsKeptBelowAtAndPastAFullQueue)
{
    struct Case {
        size_t breaks;
        const char *tail;
        size_t records;
    };
    const Case cases[] = {
        {0, "", 0},
        {0, "tail", 1},
        {3, "", 3},
        {3, "tail", 4},
        {kQueueCapacity - 1, "tail", kQueueCapacity},  // the last free record takes it
        {kQueueCapacity, "", kQueueCapacity},
        {kQueueCapacity, "tail", kQueueCapacity},      // a full queue: it joins the last one
        {kQueueCapacity + 2, "tail", kQueueCapacity},  // a filter that went on past the stop
    };
    for (const Case &c : cases) {
        OpenSink open;
        TextSink &sink = open.Sink;
        sink.Batch = true;
        ClearSinkRead(&sink);
        std::string all;
        for (size_t i = 0; i < c.breaks; ++i) {
            AppendBytes(&sink.Text, "a", 1);
            all += 'a';
            const uint16_t answer = SinkBreak(&sink, TF_BREAK_PARAGRAPH);
            EXPECT_EQ(answer, i + 1 >= kQueueCapacity ? TF_BREAK_ANSWER_STOP : 0) << c.breaks << " " << i;
        }
        AppendBytes(&sink.Text, c.tail, std::strlen(c.tail));
        all += c.tail;
        EndSinkRead(&sink);
        ASSERT_EQ(sink.QueueCount, c.records) << c.breaks;
        std::string joined;
        for (size_t i = 0; i < sink.QueueCount; ++i) {
            joined += TextOf(sink, sink.Queue[i]);
        }
        EXPECT_EQ(joined, all) << c.breaks;
        if (c.records > 0) {
            // The queue's text reads as lines: each paragraph's segment with its line feed,
            // a joined segment's moved to after what joined it, and nothing after the last.
            std::string lines;
            for (size_t i = 0; i < sink.QueueCount; ++i) {
                lines += TextOf(sink, sink.Queue[i]);
                lines += sink.Queue[i].Break == TF_BREAK_PARAGRAPH ? "\n" : "";
            }
            const char *text = nullptr;
            size_t length = 0;
            EXPECT_EQ(TakeQueuedText(&sink, &text, &length), c.records);
            EXPECT_EQ(std::string(text, length), lines) << c.breaks;
            EXPECT_EQ(text + length, sink.Text.Data + sink.Text.Size) << c.breaks;
        }
    }
}

// Unbatched, every break stops the read; the end of the input stops it batched or not.
TEST(TextSink, BreaksAnswerStopUnbatchedAndAtTheEnd)
{
    OpenSink open;
    TextSink &sink = open.Sink;
    EXPECT_EQ(SinkBreak(&sink, TF_BREAK_PARAGRAPH), TF_BREAK_ANSWER_STOP);
    sink.Batch = true;
    EXPECT_EQ(SinkBreak(&sink, TF_BREAK_PARAGRAPH), 0);
    EXPECT_FALSE(sink.SawEnd);
    EXPECT_EQ(SinkBreak(&sink, TF_BREAK_END_OF_INPUT), TF_BREAK_ANSWER_STOP);
    EXPECT_TRUE(sink.SawEnd);
    ForgetSinkQueue(&sink);
    EXPECT_FALSE(sink.SawEnd);
    EXPECT_EQ(sink.QueueCount, 0u);
}

}  // namespace
