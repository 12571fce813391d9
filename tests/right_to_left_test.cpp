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
