// The read dispatch and the chunk protocol.
#include <gtest/gtest.h>

#include "filter/filter_proc.h"
#include "test_host.h"

using namespace std::string_view_literals;

namespace {

// In the expected strings r is the read begin, p the added property, c a character in hex and b a
// break, with b2 for the end of the text. The second read of each harness finds no text left, so
// it shows that r and p come with every call and not only with the first one.
TEST(Dispatch, EveryCallBeginsWithOneReadBeginAndRightToLeftSetsAddAProperty)
{
    const CharSetId alwaysRightToLeft[] = {
        TF_CHARSET_ISO_8859_6, TF_CHARSET_ISO_8859_8, TF_CHARSET_CP708,   TF_CHARSET_CP710,
        TF_CHARSET_CP720,      TF_CHARSET_CP862,      TF_CHARSET_CP1255,  TF_CHARSET_CP1256,
        TF_CHARSET_RTL_SINGLE_2, TF_CHARSET_RTL_SINGLE_3, TF_CHARSET_RTL_SINGLE_A,
    };
    for (CharSetId set : alwaysRightToLeft) {
        Harness h(B("ab"));
        ASSERT_EQ(h.Open(set), 0);
        EXPECT_EQ(h.Read(), "r p c61 c62 b2") << std::hex << set;
        EXPECT_EQ(h.Read(), "r p b2") << std::hex << set;
    }
    Harness plain(B("ab"));
    ASSERT_EQ(plain.Open(TF_CHARSET_SHIFT_JIS), 0);
    EXPECT_EQ(plain.Read(), "r c61 c62 b2");
    EXPECT_EQ(plain.Read(), "r b2");
}

// The rows tell the decoders apart by their output: the seven-bit sets drop 0xE9, the UTF-8 row
// joins C3 A9 into ce9, and TF_CHARSET_UTF16 takes the high byte first, so 00 61 gives c61. The sv
// suffix keeps the zero bytes in the literals.
TEST(Dispatch, DecoderFollowsFlagsThenCharacterSet)
{
    struct Case {
        CharSetId request;
        std::string_view bytes;
        const char *events;
    };
    const Case cases[] = {
        {TF_CHARSET_UTF16_LE, "a\0"sv, "r c61 b2"},
        {TF_CHARSET_UTF16, "\0a"sv, "r c61 b2"},
        {TF_CHARSET_EBCDIC_37, "\xC1"sv, "r cc1 b2"},
        {TF_CHARSET_UTF8, "\xC3\xA9"sv, "r ce9 b2"},
        {TF_CHARSET_SEVEN_BIT, "a\xE9"sv, "r c61 b2"},
        {TF_CHARSET_SEVEN_BIT_RTL, "a\xE9"sv, "r p c61 b2"},
        {0x14E40100u, "a\xE9"sv, "r c61 ce9 b2"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Decode(B(c.bytes), c.request), c.events) << std::hex << c.request;
    }
}

TEST(Dispatch, EbcdicFlagWinsOverTheCharacterSet)
{
    Harness h(B("\xC1\x15"));
    ASSERT_EQ(h.Open(TF_CHARSET_EBCDIC_37), 0);
    // Changed after the open, so only the dispatch sees it. A seven-bit decoder would drop 0xC1;
    // cc1, and b1 for 0x15, show that EBCDIC was still chosen.
    h.Proc->StreamCharSet = TF_CHARSET_SEVEN_BIT;
    EXPECT_EQ(h.ReadAll(), "r cc1 b1 b2");
}

// At the end of the input b2 is sent again after each answer 0, and the third answer, 1, ends the
// call: three b2 in one read.
TEST(Dispatch, UnitDecodersRepeatTheEndBreakUntilTheHostStops)
{
    Harness h(B(""));
    ASSERT_EQ(h.Open(TF_CHARSET_UTF16_LE), 0);
    h.Output.Answers = {0, 0, 1};
    EXPECT_EQ(h.Read(), "r b2 b2 b2");
}

TEST(Dispatch, LineDecodersEndTheCallAtTheEndBreakWhateverTheAnswer)
{
    Harness h(B("x"));
    ASSERT_EQ(h.Open(0), 0);
    h.Output.Answers = {0, 0, 0};
    EXPECT_EQ(h.Read(), "r c78 b2");
    EXPECT_EQ(h.Read(), "r b2");
}

// Each input holds two line ends, so a decoder that read on past a stop answer would count more
// than one break.
TEST(Dispatch, StopAtEveryBreakGivesOneSegmentPerCall)
{
    for (CharSetId set : {TF_CHARSET_NONE, TF_CHARSET_UTF8, TF_CHARSET_EBCDIC_37}) {
        Harness h(set == TF_CHARSET_EBCDIC_37 ? B("\xC1\x15\xC2\x15") : B("a\nb\n"));
        ASSERT_EQ(h.Open(set), 0);
        h.Output.StopAtEveryBreak = true;
        EXPECT_EQ(h.Read().substr(0, 2), "r ");
        EXPECT_EQ(h.Output.Breaks, 1) << std::hex << set;
    }
}

TEST(Dispatch, NoStreamOpenMeansNothingIsCalled)
{
    Harness h(B("abc"));
    EXPECT_EQ(VwStreamRead(nullptr, h.Proc), TF_STATUS_FAILED);
    EXPECT_EQ(VwStreamTell(nullptr, h.Proc), TF_STATUS_FAILED);
    EXPECT_EQ(VwStreamSeek(nullptr, h.Proc), TF_STATUS_FAILED);
    ASSERT_EQ(h.Open(0), 0);
    VwStreamClose(nullptr, h.Proc);
    VwStreamClose(nullptr, h.Proc);  // a second close does nothing
    EXPECT_EQ(h.Proc->Reader, nullptr);
    EXPECT_EQ(h.Proc->Save.Input.Reader, nullptr);
    // Both logs are emptied after the close, so the checks below see just what the three refused
    // calls do.
    h.File.ClearLog();
    h.Output.Clear();
    EXPECT_EQ(VwStreamRead(nullptr, h.Proc), TF_STATUS_FAILED);
    EXPECT_EQ(VwStreamTell(nullptr, h.Proc), TF_STATUS_FAILED);
    EXPECT_EQ(VwStreamSeek(nullptr, h.Proc), TF_STATUS_FAILED);
    EXPECT_TRUE(h.Output.Events.empty());
    EXPECT_EQ(h.File.Calls(), "");
    // Reopened, it reads again.
    ASSERT_EQ(h.Open(0), 0);
    EXPECT_EQ(h.ReadAll(), "r c61 c62 c63 b2");
}

TEST(Dispatch, FreeingAnInstanceWithAStreamOpenReleasesTheReader)
{
    MemoryFile file(B("abc"));
    FilterProc *proc = VwAllocProc();
    FilterProc *address = nullptr;
    VwLocalUp(proc, &address, proc);
    OpenCharSetInfo info{};
    ASSERT_EQ(VwStreamOpen(file.Host(), TF_FILE_ASCII_8BIT, nullptr, &info, proc), 0);
    VwFreeProc(proc);  // the sanitizers report a leak if the reader stays
    // Freeing the instance gives up the reader but makes no close call on the host's file, which
    // stays the host's to close.
    EXPECT_EQ(file.Calls().find("close"), std::string::npos);
}

}  // namespace
