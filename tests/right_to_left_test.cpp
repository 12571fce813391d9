// Right-to-left detection of Unicode text.
#include <gtest/gtest.h>

#include "decode/decoders.h"
#include "filter/filter_proc.h"
#include "test_host.h"

namespace {

constexpr uint16_t kAlef = 0x05D0;   // Hebrew
constexpr uint16_t kAlif = 0x0627;   // Arabic

std::vector<uint16_t> Mix(int latin, int hebrew)
{
    std::vector<uint16_t> units(latin, 'a');
    units.insert(units.end(), hebrew, kAlef);
    return units;
}

// Whether the first read of the UTF-16 text announces right-to-left.
bool AnnouncedUtf16(const std::vector<uint16_t> &units)
{
    Harness h(Utf16Bytes(units, false));
    EXPECT_EQ(h.Open(TF_CHARSET_UTF16_LE), 0);
    return h.Read().rfind("r p", 0) == 0;
}

TEST(RightToLeft, Utf16ThresholdIsMoreThanHalf)
{
    EXPECT_TRUE(AnnouncedUtf16(Mix(0, 200)));
    EXPECT_FALSE(AnnouncedUtf16(Mix(99, 101)));  // 50 in 100
    EXPECT_TRUE(AnnouncedUtf16(Mix(98, 102)));
    EXPECT_FALSE(AnnouncedUtf16(Mix(1, 1)));
    EXPECT_TRUE(AnnouncedUtf16({kAlif}));
    EXPECT_FALSE(AnnouncedUtf16(Mix(200, 0)));
    EXPECT_FALSE(AnnouncedUtf16({}));
    // Only the first 200 units are sampled.
    EXPECT_FALSE(AnnouncedUtf16(Mix(200, 1000)));
}

TEST(RightToLeft, BlockBoundaries)
{
    for (uint16_t unit : {0x0590, 0x06FF}) {
        EXPECT_TRUE(AnnouncedUtf16({unit})) << std::hex << unit;
    }
    for (uint16_t unit : {0x058F, 0x0700}) {
        EXPECT_FALSE(AnnouncedUtf16({unit})) << std::hex << unit;
    }
}

TEST(RightToLeft, Utf16TestAnswersNoWithoutTheFlagAndReadsNothing)
{
    Harness h(Utf16Bytes(Mix(0, 10), false));
    ASSERT_EQ(h.OpenWithoutRecord(), 0);
    h.File.ClearLog();
    EXPECT_EQ(IsRightToLeftUtf16(h.Proc->Reader, h.Proc), 0u);
    EXPECT_EQ(h.File.Calls(), "");
}

TEST(RightToLeft, Utf8SamplesCharactersAndTheDecoderStartsWhereTheTestDid)
{
    std::string text;
    for (int i = 0; i < 150; ++i) {
        text += "\xD7\x90";  // alef
    }
    text += std::string(50, ' ');
    Harness h(B(text));
    ASSERT_EQ(h.Open(TF_CHARSET_UTF8), 0);
    const std::string events = h.Read();
    EXPECT_EQ(events.rfind("r p c5d0 ", 0), 0u) << events.substr(0, 40);

    std::string astral;
    for (int i = 0; i < 10; ++i) {
        astral += "\xF0\x90\x80\x80";
    }
    Harness four(B(astral));
    ASSERT_EQ(four.Open(TF_CHARSET_UTF8), 0);
    EXPECT_EQ(four.Read().rfind("r c", 0), 0u);
}

TEST(RightToLeft, StreamAtItsEndIsNotAnnounced)
{
    Harness h(B("\xD7\x90"));
    ASSERT_EQ(h.Open(TF_CHARSET_UTF8), 0);
    EXPECT_EQ(h.Read(), "r p c5d0 b2");
    EXPECT_EQ(h.Read(), "r b2");
    EXPECT_EQ(h.Read(), "r b2");
}

TEST(RightToLeft, SampleRunningPastTheBufferIsPutBackWithOneHostSeek)
{
    BufferSizeOption option(1);  // 1 KB
    std::vector<uint16_t> units(450, 'a');
    units.push_back(0x0D);
    units.insert(units.end(), 300, kAlef);
    Harness h(Utf16Bytes(units, false));
    ASSERT_EQ(h.Open(TF_CHARSET_UTF16_LE), 0);
    h.Output.StopAtEveryBreak = true;
    EXPECT_EQ(h.Read(), "r " + Repeat("c61", 450) + " b1");
    h.File.ClearLog();
    const std::string second = h.Read();
    EXPECT_EQ(second, "r p " + Repeat("c5d0", 300) + " b2");
    EXPECT_EQ(h.File.Calls(),
              "info 24, tell64, read 1024, seek 902, info 24, tell64, read 1024, "
              "info 24, tell64, read 1024");
}

}  // namespace

// Samples where exactly the 200 units decide: 102 of 200 right-to-left, then Latin (one
// unit more or less says no), and 101 of 200, then more Hebrew (one more says yes). Each
// is read after a first line of every length that puts the sample's start anywhere from the
// start of the 1 KB buffer to past its end, so that it lies whole in the buffer, runs past
// it, or begins after it; UTF-8's Latin part holds ill-formed bytes (two units) and
// sequences of three and four bytes.
TEST(RightToLeft, TheSampleIsTwoHundredUnitsWhereverItLiesInTheBuffer)
{
    BufferSizeOption option(1);
    struct Case {
        const char *Name;
        uint32_t Request;
        bool Expected;
        std::string Sample;
    };
    const auto utf16 = [](const std::vector<uint16_t> &units, bool big) {
        const Bytes bytes = Utf16Bytes(units, big);
        return std::string(bytes.begin(), bytes.end());
    };
    // The edges of the range among them: U+058F and U+0700 are not right-to-left, U+0590 and
    // U+06FF are.
    std::vector<uint16_t> yes = Mix(96, 100);
    yes.insert(yes.begin() + 10, {0x058F, 0x0700});
    yes.insert(yes.end(), {0x0590, 0x06FF});
    yes.insert(yes.end(), 50, 'c');
    std::vector<uint16_t> no = Mix(97, 101);
    no.insert(no.begin() + 10, {0x058F, 0x0700});
    no.insert(no.end(), 50, kAlef);
    const std::string latin8 =
        std::string(88, 'b') + "\xD6\x8F\xDC\x80\xE0\x80" + Copies("\xF0\x9F\x98\x80", 3) + Copies("\xE6\x9D\xB1", 3);
    const std::vector<Case> cases = {
        {"UTF-16LE yes", TF_CHARSET_UTF16_LE, true, utf16(yes, false)},
        {"UTF-16LE no", TF_CHARSET_UTF16_LE, false, utf16(no, false)},
        {"UTF-16BE yes", TF_CHARSET_UTF16_BE, true, utf16(yes, true)},
        {"UTF-16BE no", TF_CHARSET_UTF16_BE, false, utf16(no, true)},
        {"UTF-8 yes", TF_CHARSET_UTF8, true, latin8 + Copies("\xD7\x90", 100) + "\xD6\x90\xDB\xBF" + std::string(50, 'c')},
        {"UTF-8 no", TF_CHARSET_UTF8, false, latin8 + "b" + Copies("\xD7\x90", 101 + 50)},
    };
    for (const Case &c : cases) {
        const bool wide = c.Request != TF_CHARSET_UTF8;
        for (int first = 0; first < 560; first += 3) {
            std::string text;
            for (int i = 0; i < first; ++i) {
                text += wide ? std::string(c.Request == TF_CHARSET_UTF16_LE ? "a\0" : "\0a", 2) : "a";
            }
            text += wide ? std::string(c.Request == TF_CHARSET_UTF16_LE ? "\r\0" : "\0\r", 2) : "\r";
            Harness h(B(text + c.Sample));
            ASSERT_EQ(h.Open(c.Request), 0);
            h.Output.StopAtEveryBreak = true;
            h.Read();
            const std::string second = h.Read();
            EXPECT_EQ(second.rfind("r p", 0) == 0, c.Expected) << c.Name << ", first line of " << first << ": " << second.substr(0, 60);
        }
    }
}

// A host that hands out 16 bytes a read: the sample's fourteenth byte begins a character
// whose last byte comes with the next read. It is one character (the sample is then 98
// others and 102 Hebrew: more than half), never a fault taken from the bytes past what the
// host delivered.
TEST(RightToLeft, ACharacterCutByTheEndOfTheBufferIsTakenWhole)
{
    const std::string text =
        std::string(14, 'a') + "\xE6\x9D\xB1" + std::string(83, 'b') + Copies("\xD7\x90", 102) + std::string(50, 'c');
    Harness h(B(text));
    h.File.MostPerRead = 16;
    ASSERT_EQ(h.Open(TF_CHARSET_UTF8), 0);
    EXPECT_EQ(h.Read().rfind("r p", 0), 0u);
}

// A UTF-8 sample that the units of one piece decide, the piece after 0 to 15 ASCII bytes
// so that it lies at every place of a 16-byte block and runs past it: k letters, the
// piece, j more letters, then Hebrew. Of the 200 units, 200 - k - units - j + its own
// right-to-left ones are right-to-left: 102 says yes, 101 no. Ill-formed pieces count one
// unit for each maximal ill-formed subpart.
TEST(RightToLeft, EachUtf8SequenceIsOneUnitAndEachIllFormedPartOneWhereverItLies)
{
    struct Piece {
        const char *Bytes;
        int Units;
        int RightToLeft;
    };
    const Piece pieces[] = {
        {"\xD6\x8F", 1, 0},          // U+058F, before the range
        {"\xD6\x90", 1, 1},          // U+0590, its first
        {"\xDB\xBF", 1, 1},          // U+06FF, its last
        {"\xDC\x80", 1, 0},          // U+0700, after it
        {"\xC2\x80", 1, 0},
        {"\xC1\xBF", 2, 0},          // an overlong form: two bytes that begin nothing
        {"\xE0\xA0\x80", 1, 0},      // the least three-byte value
        {"\xE0\x9F\xBF", 3, 0},      // overlong
        {"\xED\x9F\xBF", 1, 0},      // the last before the surrogates
        {"\xED\xA0\x80", 3, 0},      // a surrogate
        {"\xE6\x9D\xB1", 1, 0},
        {"\xE6\x9Dx", 2, 0},         // cut short by ASCII
        {"\xD7\xD7\x90", 2, 1},      // cut short by a lead
        {"\x80", 1, 0},              // a continuation byte where none is due
        {"\xF0\x9F\x98\x80", 1, 0},
        {"\xF4\x90\x80\x80", 4, 0},  // above U+10FFFF
    };
    for (const Piece &piece : pieces) {
        for (int k = 0; k < 16; ++k) {
            for (const bool yes : {true, false}) {
                const int j = 98 - k - piece.Units + piece.RightToLeft + (yes ? 0 : 1);
                const std::string sample =
                    std::string(k, 'a') + piece.Bytes + std::string(j, 'b') + Copies("\xD7\x90", 250);
                Harness h(B("x\r" + sample));
                ASSERT_EQ(h.Open(TF_CHARSET_UTF8), 0);
                h.Output.StopAtEveryBreak = true;
                h.Read();
                EXPECT_EQ(h.Read().rfind("r p", 0) == 0, yes)
                    << "piece " << testing::PrintToString(std::string(piece.Bytes)) << " after " << k << " letters";
            }
        }
    }
}
