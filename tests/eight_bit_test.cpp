// Single-byte and double-byte text, line by line.
#include <gtest/gtest.h>

#include "filter/filter_proc.h"
#include "test_host.h"

using namespace std::string_view_literals;

namespace {

// One row is one whole decoding, from the open to b2. The bytes are a string_view with its own
// length, so a row may contain zeros, and 0 as the request names no character set.
struct Case {
    const char *name;
    std::string_view bytes;
    CharSetId request;
    const char *events;
};

void Check(const Case *begin, const Case *end)
{
    for (const Case *c = begin; c != end; ++c) {
        EXPECT_EQ(Decode(B(c->bytes), c->request), c->events) << c->name;
    }
}

// A line end is judged by up to three bytes: CR LF, CR CR LF, LF CR and LF LF CR each give one b1,
// while CR CR and LF LF without such a third byte give two. Zero bytes give no event, and a high
// byte passes through unchanged when no set is in force.
TEST(EightBit, LineEndsAndBytes)
{
    const Case cases[] = {
        {"CR LF", "a\r\nb"sv, 0, "r c61 b1 c62 b2"},
        {"CR CR LF", "a\r\r\nb"sv, 0, "r c61 b1 c62 b2"},
        {"CR CR", "a\r\rb"sv, 0, "r c61 b1 b1 c62 b2"},
        {"LF CR", "a\n\rb"sv, 0, "r c61 b1 c62 b2"},
        {"LF LF CR", "a\n\n\rb"sv, 0, "r c61 b1 c62 b2"},
        {"LF LF", "a\n\nb"sv, 0, "r c61 b1 b1 c62 b2"},
        {"LF at the end", "a\n"sv, 0, "r c61 b1 b2"},
        {"CR CR at the end", "a\r\r"sv, 0, "r c61 b1 b1 b2"},
        {"empty line", "\r\n"sv, 0, "r b1 b2"},
        {"empty input", ""sv, 0, "r b2"},
        {"zero bytes vanish", "a\0b"sv, 0, "r c61 c62 b2"},
        {"tab, form feed", "\t\f"sv, 0, "r t1 t4 b2"},
        {"backspace alone", "\b"sv, 0, "r c8 b2"},
        {"controls and high bytes", "\x0B\x1B" "A\x7F\x80\xFF"sv, 0,
         "r cb c1b c41 c7f c80 cff b2"},
        {"unknown request", "\xE9"sv, 0x12345678, "r ce9 b2"},
    };
    Check(std::begin(cases), std::end(cases));
}

// A lead byte becomes the high half of the code and its trail the low half, so 82 A0 gives c82a0.
// Rows with range bounds put bytes just inside and just outside each lead range: in GB, A9 and B0
// pair but AA and AF stand alone. A lead that ends its line takes the next input byte, ahead of
// the break: 82 CR LF A gives c8241, then b1. With no byte left it is delivered alone, and with a
// zero as trail the pair vanishes.
TEST(EightBit, DoubleBytePairsByTheSetInForce)
{
    const Case cases[] = {
        {"Shift-JIS pair", "\x82\xA0"sv, TF_CHARSET_SHIFT_JIS, "r c82a0 b2"},
        {"Shift-JIS lone A0", "\xA0"sv, TF_CHARSET_SHIFT_JIS, "r ca0 b2"},
        {"Shift-JIS katakana", "\xB1"sv, TF_CHARSET_SHIFT_JIS, "r cb1 b2"},
        {"Shift-JIS E0 and FC", "\xE0\x40\xFC\x41"sv, TF_CHARSET_SHIFT_JIS, "r ce040 cfc41 b2"},
        {"Shift-JIS range bounds", "\x80\x41\x81\x41\x9F\x41\xA0\xDF\xE0\x41\xFC\x41\xFD"sv,
         TF_CHARSET_SHIFT_JIS, "r c80 c41 c8141 c9f41 ca0 cdf ce041 cfc41 cfd b2"},
        {"trail is any byte", "\x81\t"sv, TF_CHARSET_SHIFT_JIS, "r c8109 b2"},
        {"lead before CR LF takes the next line's byte", "a\x82\r\nAB"sv, TF_CHARSET_SHIFT_JIS,
         "r c61 c8241 b1 c42 b2"},
        {"lead at the end of the file", "a\x82"sv, TF_CHARSET_SHIFT_JIS, "r c61 c82 b2"},
        {"lead before the last line end", "a\x82\r\n"sv, TF_CHARSET_SHIFT_JIS,
         "r c61 c82 b1 b2"},
        {"trail 0 from the input", "\x82\r\n\0x"sv, TF_CHARSET_SHIFT_JIS, "r b1 c78 b2"},
        {"GB", "\xA1\xA1\xA9\x41\xAA\xAF\xB0\xA1\xF7\xFE\xF8"sv, TF_CHARSET_GB,
         "r ca1a1 ca941 caa caf cb0a1 cf7fe cf8 b2"},
        {"Korean", "\xAC\x41\xAD\xAF\xB0\x41\xC8\x41\xC9\xCA\x41\xFD\x42\xFE"sv,
         TF_CHARSET_KOREAN, "r cac41 cad caf cb041 cc841 cc9 cca41 cfd42 cfe b2"},
        {"Big5", "\xA1\x40\xC6\x40\xC7\xC8\xC9\x40\xF9\x40\xFA"sv, TF_CHARSET_BIG5,
         "r ca140 cc640 cc7 cc8 cc940 cf940 cfa b2"},
        {"no lead rule", "\xA1\xA1\b"sv, TF_CHARSET_DOUBLE_BYTE, "r ca1 ca1 b2"},
        {"backspace with a set in force", "\ba"sv, TF_CHARSET_SHIFT_JIS, "r c61 b2"},
    };
    Check(std::begin(cases), std::end(cases));
}

// 0x8E is dropped when a byte from A1 to DF follows, and that byte is delivered alone. Otherwise
// 0x8E stands as a character and the next byte is judged afresh: in 8E E0 41 the E0 goes on to
// pair as ce041. Unlike a lead byte, 0x8E at the end of a line takes nothing from the next line.
TEST(EightBit, JapaneseEucAndItsSingleShift)
{
    const Case cases[] = {
        {"pair", "\xB0\xA1"sv, TF_CHARSET_EUC_JP, "r cb0a1 b2"},
        {"SS2 katakana", "\x8E\xB1"sv, TF_CHARSET_EUC_JP, "r cb1 b2"},
        {"SS2 before ASCII", "\x8E" "A"sv, TF_CHARSET_EUC_JP, "r c8e c41 b2"},
        {"SS2 last in its line", "A\x8E\r\n\xB1"sv, TF_CHARSET_EUC_JP, "r c41 c8e b1 cb1 b2"},
        {"A0 and FF alone", "\xA0\xFF"sv, TF_CHARSET_EUC_JP, "r ca0 cff b2"},
        {"first and last lead", "\xA1\xA1\xFE\xFE"sv, TF_CHARSET_EUC_JP, "r ca1a1 cfefe b2"},
        {"SS2 bounds", "\x8E\xA1\x8E\xDF\x8E\xA0\x8E\xE0\x41"sv, TF_CHARSET_EUC_JP,
         "r ca1 cdf c8e ca0 c8e ce041 b2"},
        {"SS2 outside EUC", "\x8E\xB1"sv, TF_CHARSET_SHIFT_JIS, "r c8eb1 b2"},
    };
    Check(std::begin(cases), std::end(cases));
}

// The sequences yield no event themselves; they switch pairing on or off, and the state outlasts
// the line. In two-byte mode 30 21 gives c3021, but a tab is still a tab. ESC ( B also cancels a
// set chosen at open, so 82 A0 after it comes out as two characters.
TEST(EightBit, JisEscapeSequences)
{
    const Case cases[] = {
        {"in and out", "\x1B$B\x30\x21\x1B(BA"sv, 0, "r c3021 c41 b2"},
        {"ESC $ @ and ESC ( J", "\x1B$@\x30\x21\x1B(JA"sv, 0, "r c3021 c41 b2"},
        {"mode holds across lines", "\x1B$B\x30\x21\r\n\x30\x22"sv, 0, "r c3021 b1 c3022 b2"},
        {"tab keeps its meaning", "\x1B$B\t\x21\x21"sv, 0, "r t1 c2121 b2"},
        {"sequences back to back", "\x1B(B\x1B$B\x30\x21"sv, 0, "r c3021 b2"},
        {"unknown escape is ordinary", "\x1B$A"sv, 0, "r c1b c24 c41 b2"},
        {"ESC too near the line end", "\x1B$"sv, 0, "r c1b c24 b2"},
        {"ESC ( B ends Shift-JIS pairing", "\x1B(B\x82\xA0"sv, TF_CHARSET_SHIFT_JIS,
         "r c82 ca0 b2"},
        {"recognised in any stream", "\x1B$B\x41\x42"sv, TF_CHARSET_GB, "r c4142 b2"},
    };
    Check(std::begin(cases), std::end(cases));
}

// The cut falls as soon as 1022 bytes are stored, before the line end is looked at. A line of
// exactly 1022 therefore gives b11 and then b1 for its empty rest, and one of 2044 gives two cuts.
TEST(EightBit, LongLinesAreCutAt1022Bytes)
{
    const auto line = [](int n, std::string tail) { return std::string(n, 'a') + tail; };
    EXPECT_EQ(Decode(B(line(1022, "\r\n")), 0),
              "r " + Repeat("c61", 1022) + " b11 b1 b2");
    EXPECT_EQ(Decode(B(line(1500, "\r\n")), 0),
              "r " + Repeat("c61", 1022) + " b11 " + Repeat("c61", 478) + " b1 b2");
    EXPECT_EQ(Decode(B(line(2044, "\r\n")), 0),
              "r " + Repeat("c61", 1022) + " b11 " + Repeat("c61", 1022) + " b11 b1 b2");
    // Zero bytes do not count toward the limit.
    EXPECT_EQ(Decode(B(std::string(1000, '\0') + line(1022, "")), 0),
              "r " + Repeat("c61", 1022) + " b11 b2");
    // A lead byte stored as the 1022nd byte takes its trail from the input.
    EXPECT_EQ(Decode(B(line(1021, "\x82\xA0" "b")), TF_CHARSET_SHIFT_JIS),
              "r " + Repeat("c61", 1021) + " c82a0 b11 c62 b2");
    // An escape sequence cut by the limit is delivered as ordinary bytes.
    EXPECT_EQ(Decode(B(line(1020, "\x1B$B\x30\x21")), 0),
              "r " + Repeat("c61", 1020) + " c1b c24 b11 c42 c30 c21 b2");
}

TEST(EightBit, ChunksEndAtTheStopAnswerAndTheEndIsRemembered)
{
    Harness h(B("a\r\nb"));
    ASSERT_EQ(h.Open(0), 0);
    h.Output.StopAtEveryBreak = true;
    EXPECT_EQ(h.Read(), "r c61 b1");
    EXPECT_EQ(h.Read(), "r c62 b2");
    // The end has been reached by now, so with the log emptied any later attempt to read the file
    // would show up in the last check.
    h.File.ClearLog();
    h.Output.StopAtEveryBreak = false;
    h.Output.Answers = {0, 0};
    EXPECT_EQ(h.Read(), "r b2");  // one end break whatever the host answers
    EXPECT_EQ(h.Read(), "r b2");
    EXPECT_EQ(h.File.Calls(), "");  // and nothing is read
}

TEST(EightBit, LeadBeforeAFailedReadIsDeliveredAlone)
{
    Harness h(B("a\x82" "bc"));
    // Two bytes per read make the first read end on the lead byte 0x82. Its trail would have to
    // come from a read that fails, and no b or c may appear after it.
    h.File.MostPerRead = 2;
    h.File.FailReads = {2, 3};
    ASSERT_EQ(h.OpenWithoutRecord(), 0);
    // Set directly in the save block, as this way of opening takes no character set.
    h.Proc->Save.DoubleByteCharSet = TF_CHARSET_SHIFT_JIS;
    EXPECT_EQ(h.Read(), "r c61 c82 b2");
}

TEST(EightBit, FailedReadEndsTheText)
{
    Harness h(B("ab\r\ncd"));
    // Only the first read is told to fail, yet the second call still gives just b2: a failed read
    // counts as the end for good, and the text behind it is not tried again.
    h.File.FailReads = {1};
    ASSERT_EQ(h.OpenWithoutRecord(), 0);
    EXPECT_EQ(h.Read(), "r b2");
    EXPECT_EQ(h.Read(), "r b2");
}

}  // namespace
