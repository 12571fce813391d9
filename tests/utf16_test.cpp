// UTF-16 text in both byte orders.
#include <gtest/gtest.h>

#include "filter/filter_proc.h"
#include "test_host.h"

using namespace std::string_view_literals;

namespace {

// The run lengths matter to the exact unit, so the tests join such runs with + to put a given unit
// just at or just past a limit.
std::vector<uint16_t> Units(size_t n, uint16_t unit)
{
    return std::vector<uint16_t>(n, unit);
}

// Each case is read in both byte orders and must give the same calls.
void ExpectBothOrders(const std::vector<uint16_t> &units, const std::string &events,
                      const char *name)
{
    EXPECT_EQ(Decode(Utf16Bytes(units, false), TF_CHARSET_UTF16_LE), events) << name << " LE";
    EXPECT_EQ(Decode(Utf16Bytes(units, true), TF_CHARSET_UTF16_BE), events) << name << " BE";
}

TEST(Utf16, CodeUnitsAndLineEnds)
{
    struct Case {
        const char *name;
        std::vector<uint16_t> units;
        const char *events;
    };
    // CR LF and LF CR each end one paragraph, and a unit used up by a pair starts no new one: LF
    // CR LF is a pair and then a lone LF, so two b1. A mark gives no event but still parts CR from
    // LF. Surrogates pass through singly, even the unpaired 0xDC00.
    const Case cases[] = {
        {"CR LF", {0x41, 0x0D, 0x0A, 0x42}, "r c41 b1 c42 b2"},
        {"CR LF CR LF", {0x0D, 0x0A, 0x0D, 0x0A}, "r b1 b1 b2"},
        {"CR LF LF", {0x0D, 0x0A, 0x0A}, "r b1 b1 b2"},
        {"LF CR LF", {0x0A, 0x0D, 0x0A}, "r b1 b1 b2"},
        {"LF CR", {0x0A, 0x0D, 0x41}, "r b1 c41 b2"},
        {"mark between CR and LF", {0x0D, 0xFEFF, 0x0A}, "r b1 b1 b2"},
        {"separators", {0x41, 0x2028, 0x42, 0x2029, 0x43}, "r c41 t5 c42 b1 c43 b2"},
        {"mark in the text", {0x41, 0xFEFF, 0x42}, "r c41 c42 b2"},
        {"tab, form feed, zero, FFFE", {0x09, 0x0C, 0x00, 0xFFFE}, "r t1 cc c0 cfffe b2"},
        {"surrogates as they are", {0xD83D, 0xDE00, 0xDC00}, "r cd83d cde00 cdc00 b2"},
        {"empty", {}, "r b2"},
    };
    for (const Case &c : cases) {
        ExpectBothOrders(c.units, c.events, c.name);
    }
}

// The cut b11 follows the unit that passes the limit: 2048 letters fit, the 2049th is delivered
// and then cut, the 2050th begins the next segment. Tabs get there far sooner, at the eleventh.
TEST(Utf16, SegmentLimits)
{
    ExpectBothOrders(Units(2048, 0x41), "r " + Repeat("c41", 2048) + " b2", "2048 characters");
    ExpectBothOrders(Units(2050, 0x41), "r " + Repeat("c41", 2049) + " b11 c41 b2",
                     "2050 characters");
    ExpectBothOrders(Units(10, 0x09) + Units(1, 0x41), "r " + Repeat("t1", 10) + " c41 b2",
                     "10 tabs");
    ExpectBothOrders(Units(11, 0x09), "r " + Repeat("t1", 11) + " b11 b2", "11 tabs");
    // The cut does not absorb the CR after it, which still ends a paragraph.
    ExpectBothOrders(Units(2049, 0x41) + Units(1, 0x0D) + Units(1, 0x42),
                     "r " + Repeat("c41", 2049) + " b11 b1 c42 b2", "a cut, then CR");
    // Line separators count as characters, marks do not.
    ExpectBothOrders(Units(2049, 0x2028), "r " + Repeat("t5", 2049) + " b11 b2", "separators");
    ExpectBothOrders(Units(3000, 0xFEFF), "r b2", "marks");
}

TEST(Utf16, OddLastByteIsLostAndThePreviousUnitKept)
{
    // Three bytes, 41 00 42: the last is half a unit and gives neither a character nor a
    // replacement.
    Harness h(B("A\0B"sv));
    ASSERT_EQ(h.Open(TF_CHARSET_UTF16_LE), 0);
    EXPECT_EQ(h.Read(), "r c41 b2");
    EXPECT_EQ(h.Proc->Save.PreviousCodeUnit, 0x41);
}

TEST(Utf16, CrEndingOneCallPairsWithTheLfStartingTheNext)
{
    Harness h(B("A\0\r\0\n\0B\0"sv));
    ASSERT_EQ(h.Open(TF_CHARSET_UTF16_LE), 0);
    // Answering the first break with 1 stops the read between CR and LF; the next call must drop
    // the LF, or a second b1 would appear.
    h.Output.Answers = {1};
    EXPECT_EQ(h.Read(), "r c41 b1");
    EXPECT_EQ(h.Read(), "r c42 b2");
}

}  // namespace
