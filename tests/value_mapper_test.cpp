// A streaming converter's runs: bytes handed over in runs of any length give the text, the
// replacements and the waiting bytes that the same bytes give one at a time, across valid,
// invalid and cut characters, and code points that are no character.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "value_mapper.h"

namespace {

using namespace std::string_literals;

struct StreamMapper {
    ValueMapper Mapper;
    TextBuffer Text;

    StreamMapper(const char *converter, bool takesRuns)
    {
        Mapper.Kind = kMapStream;
        Mapper.Stream = iconv_open("WCHAR_T", converter);
        Mapper.StreamTakesRuns = takesRuns;
    }
    ~StreamMapper()
    {
        CloseValueMapper(&Mapper);
        ReleaseText(&Text);
    }
    std::string Output() const { return std::string(Text.Data == nullptr ? "" : Text.Data, Text.Size); }
};

struct Mapped {
    std::string Text;
    uint64_t Replacements;
    std::string Waiting;  // the carry before the end
};

Mapped Finish(StreamMapper &m)
{
    const MapperCarry carry = SaveCarry(&m.Mapper);
    std::string waiting(reinterpret_cast<const char *>(carry.Pending), carry.PendingCount);
    EndPending(&m.Mapper, &m.Text);
    return {m.Output(), m.Mapper.Replacements, waiting};
}

TEST(StreamRuns, GiveWhatTheSameBytesGiveOneAtATime)
{
    struct Case {
        const char *converter;
        std::string bytes;
    };
    const Case cases[] = {
        // GBK: ASCII, two-byte characters, a byte no character begins (0x80), a lead before
        // a byte that is no trail, and a lead cut at the end.
        {"GBK", "ab \xC4\xE3\xBA\xC3 \x80 \x81\x20x\xC4\xE3\xC4"s},
        // EUC-JP: JIS X 0212's three bytes, a half-width katakana, a three-byte start cut by
        // a byte that is no trail, and one cut at the end.
        {"EUC-JP", "\x8F\xA2\xAF\x8E\xB1z\x8F\xA2 \xB0\xA1\x8F\xA2"s},
        // Big5-HKSCS: a code that is two characters (E with macron and circumflex), a byte
        // no character begins, and a lead cut at the end.
        {"BIG5-HKSCS", "\x88\x62\x88\x64 \xA4\x40\xFF\xA4"s},
        // Code page 949's extension beyond EUC-KR, a lead before a control, and one cut.
        {"UHC", "\x81\x41\xB0\xA1\xB0\x09\xB0"s},
        // Code points that are no character (above U+10FFFF, a surrogate), and a cut one.
        {"UCS-4", "\0\0\0A\0\x11\0\0\0\0\xD8\0\0\0\0B\0\0"s},
    };
    for (const Case &c : cases) {
        StreamMapper reference(c.converter, false);
        ASSERT_NE(reference.Mapper.Stream, reinterpret_cast<iconv_t>(-1)) << c.converter;
        for (const char byte : c.bytes) {
            MapStreamValue(&reference.Mapper, static_cast<uint8_t>(byte), &reference.Text);
        }
        const Mapped expected = Finish(reference);
        EXPECT_GT(expected.Replacements, 0u) << c.converter;
        EXPECT_FALSE(expected.Waiting.empty()) << c.converter;
        for (size_t run = 1; run <= c.bytes.size(); ++run) {
            StreamMapper runs(c.converter, true);
            const auto *bytes = reinterpret_cast<const uint8_t *>(c.bytes.data());
            for (size_t at = 0; at < c.bytes.size(); at += run) {
                MapStreamBytes(&runs.Mapper, bytes + at, std::min(run, c.bytes.size() - at), &runs.Text);
            }
            const Mapped got = Finish(runs);
            EXPECT_EQ(got.Text, expected.Text) << c.converter << ", runs of " << run;
            EXPECT_EQ(got.Replacements, expected.Replacements) << c.converter << ", runs of " << run;
            EXPECT_EQ(got.Waiting, expected.Waiting) << c.converter << ", runs of " << run;
        }
    }
}

}  // namespace
