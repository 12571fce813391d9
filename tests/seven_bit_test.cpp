// Seven-bit text.
#include <gtest/gtest.h>

#include "test_host.h"

using namespace std::string_view_literals;

namespace {

TEST(SevenBit, OnlyPrintableAsciiTabsAndPageBreaksAreDelivered)
{
    struct Case {
        const char *name;
        std::string_view bytes;
        const char *events;
    };
    // The A stands in a literal of its own after \xFF and \x1F, because a hex escape takes in
    // every hex digit that follows it.
    const Case cases[] = {
        {"text and tab", "Hi\t!\r\n"sv, "r c48 c69 t1 c21 b1 b2"},
        {"high bytes dropped whole", "\x7F\x80\xC1\xFF" "A"sv, "r c41 b2"},
        {"no escape sequences", "\x1B$B\x30\x21"sv, "r c24 c42 c30 c21 b2"},
        {"controls dropped", "\b\x0B\x01\x1F" "A"sv, "r c41 b2"},
        {"form feed inside a line", "A\fB\r\n"sv, "r c41 t4 c42 b1 b2"},
        {"a line of high bytes only", "\x80\xFF\r\nA"sv, "r b1 c41 b2"},
        {"empty", ""sv, "r b2"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Decode(B(c.bytes), TF_CHARSET_SEVEN_BIT), c.events) << c.name;
    }
}

TEST(SevenBit, DroppedBytesStillCountTowardTheLineLimit)
{
    // The 1022 high bytes deliver nothing yet fill the line, so b11 comes before the A.
    EXPECT_EQ(Decode(B(std::string(1022, '\xFF') + "A"), TF_CHARSET_SEVEN_BIT), "r b11 c41 b2");
}

TEST(SevenBit, RightToLeftSetIsAnnouncedAtEveryCall)
{
    Harness h(B("a\xE9\r\nb"));
    ASSERT_EQ(h.Open(TF_CHARSET_SEVEN_BIT_RTL), 0);
    // The one answer ends the first read at its line break; with an empty queue that read would
    // run on to b2.
    h.Output.Answers = {1};
    EXPECT_EQ(h.Read(), "r p c61 b1");
    EXPECT_EQ(h.Read(), "r p c62 b2");
    EXPECT_EQ(h.Read(), "r p b2");
}

}  // namespace
