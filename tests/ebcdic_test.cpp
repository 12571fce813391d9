// EBCDIC text.
#include <gtest/gtest.h>

#include "filter/filter_proc.h"
#include "test_host.h"

using namespace std::string_view_literals;

namespace {

std::string Ebcdic(std::string_view bytes)
{
    return Decode(B(bytes), TF_CHARSET_EBCDIC_37);
}

// Characters arrive as their EBCDIC codes, untranslated. 0x15 and 0x25 each end a paragraph, but a
// 0x25 straight after 0x15 adds nothing: 15 25 gives one b1, while in 15 25 25 the last byte
// follows a 0x25 and gives a second.
TEST(Ebcdic, BytesAndLineEnds)
{
    struct Case {
        const char *name;
        std::string_view bytes;
        const char *events;
    };
    const Case cases[] = {
        {"CR LF", "\xC1\xC2\x0D\x25\xC3"sv, "r cc1 cc2 b1 cc3 b2"},
        {"NL", "\xC1\x15\xC2"sv, "r cc1 b1 cc2 b2"},
        {"LF alone ends a paragraph", "\xC1\x25\xC2"sv, "r cc1 b1 cc2 b2"},
        {"LF LF", "\xC1\x25\x25\xC2"sv, "r cc1 b1 b1 cc2 b2"},
        {"CR alone is dropped", "\xC1\x0D\xC2"sv, "r cc1 cc2 b2"},
        {"CR CR LF", "\x0D\x0D\x25"sv, "r b1 b2"},
        {"CR, space, LF", "\x0D\x40\x25"sv, "r c40 b1 b2"},
        {"NL LF is one end", "\x15\x25"sv, "r b1 b2"},
        {"NL LF LF", "\x15\x25\x25"sv, "r b1 b1 b2"},
        {"tabs and page break", "\x05\x29\x0C"sv, "r t1 t1 t4 b2"},
        {"dropped bytes", "\x00\x01\x3F\xFF\xC1"sv, "r cc1 b2"},
        {"graphic range", "\x40\xFE"sv, "r c40 cfe b2"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Ebcdic(c.bytes), c.events) << c.name;
    }
}

// A segment is full at 1023 characters and is then cut with b11. With 1022 characters the line end
// still fits, so b1 comes without a cut. Tabs and page breaks fill it sooner: eleven of them bring
// the b11 before cc1.
TEST(Ebcdic, SegmentLimits)
{
    EXPECT_EQ(Ebcdic(std::string(1023, '\xC1')), "r " + Repeat("cc1", 1023) + " b11 b2");
    EXPECT_EQ(Ebcdic(std::string(1022, '\xC1') + "\x15"),
              "r " + Repeat("cc1", 1022) + " b1 b2");
    EXPECT_EQ(Ebcdic("\x05\x0C\x29\x05\x0C\x29\x05\x0C\x29\x05\x0C\xC1"sv),
              "r t1 t4 t1 t1 t4 t1 t1 t4 t1 t1 t4 b11 cc1 b2");
    // Dropped bytes count for nothing: a CR and its LF stay in one segment.
    EXPECT_EQ(Ebcdic(std::string(1022, '\xC1') + "\x0D\x25"),
              "r " + Repeat("cc1", 1022) + " b1 b2");
}

TEST(Ebcdic, PreviousUnitInTheSaveBlock)
{
    struct Case {
        std::string_view bytes;
        uint16_t previous;
    };
    // The first break is answered with stop, so the save block is inspected between two calls. The
    // last unit has to survive there, since a 0x25 is judged by whether 0x15 came before it.
    for (const Case &c : {Case{"\xC1\x0D\x25\xC2"sv, 0x25}, Case{"\xC1\x15\xC2"sv, 0x15}}) {
        Harness h(B(c.bytes));
        ASSERT_EQ(h.Open(TF_CHARSET_EBCDIC_500), 0);
        h.Output.Answers = {1};
        const std::string events = h.Read();
        EXPECT_EQ(events.substr(events.size() - 2), "b1");
        EXPECT_EQ(h.Proc->Save.PreviousCodeUnit, c.previous);
    }
    Harness h(B("\xC1"));
    ASSERT_EQ(h.Open(TF_CHARSET_EBCDIC_500), 0);
    h.Output.Answers = {0, 0, 1};
    EXPECT_EQ(h.Read(), "r cc1 b2 b2 b2");
    // Once the end is reached the field holds 0xFFFF, which no input byte can equal.
    EXPECT_EQ(h.Proc->Save.PreviousCodeUnit, 0xFFFF);
}

}  // namespace
