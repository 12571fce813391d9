// A streaming converter's runs, glibc's and ICU's: bytes handed over in runs of any length
// give the text, the replacements and the carry that the same bytes give one at a time,
// across valid, invalid and cut characters, code points that are no character and the two
// halves of a surrogate pair. A converter's answers looked up in the table built from it
// give what the converter gives.
#include <gtest/gtest.h>

#include <iconv.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "sequence_table_oracle.h"
#include "value_mapper.h"

namespace {

using namespace std::string_literals;

struct StreamMapper {
    ValueMapper Mapper;
    TextBuffer Text;

    // Through glibc's converter, or ICU's where the name begins "icu:".
    StreamMapper(const char *converter, bool takesRuns)
    {
        Mapper.Kind = kMapStream;
        Mapper.StreamTakesRuns = takesRuns;
        if (std::strncmp(converter, "icu:", 4) == 0) {
            UErrorCode status = U_ZERO_ERROR;
            Mapper.Icu = ucnv_open(converter + 4, &status);
            ucnv_setToUCallBack(Mapper.Icu, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        } else {
            Mapper.Stream = iconv_open("WCHAR_T", converter);
        }
    }
    bool Open() const { return Mapper.Icu != nullptr || Mapper.Stream != reinterpret_cast<iconv_t>(-1); }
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
    std::string Waiting;     // the carry before the end: bytes
    uint16_t HighSurrogate;  // and a unit
};

Mapped Finish(StreamMapper &m)
{
    const MapperCarry carry = SaveCarry(&m.Mapper);
    std::string waiting(reinterpret_cast<const char *>(carry.Pending), carry.PendingCount);
    EndPending(&m.Mapper, &m.Text);
    return {m.Output(), m.Mapper.Replacements, waiting, carry.HighSurrogate};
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
        // ICU's GB18030: two bytes, four for U+0080 and for U+10000 (a surrogate pair), bytes
        // no character begins, a lead before a byte that is no trail, four bytes cut.
        {"icu:gb18030", "a\xC4\xE3\x81\x30\x81\x30\x90\x30\x81\x30\x80\xFF\x81\x20\x81\x30\x81"s},
        // CESU-8: U+10000 as two three-byte halves, a lone high half before ASCII, a lone
        // low half, and a half cut at the end.
        {"icu:CESU-8", "a\xED\xA0\x80\xED\xB0\x80" "b\xED\xA0\x80x\xED\xB0\x80\xED\xA0"s},
        // ICU's Shift-JIS (IBM's 943): a pair, a lead before a space, a lead cut.
        {"icu:ibm-943_P130-1999", "\x82\xA0\x82 \x82"s},
    };
    for (const Case &c : cases) {
        StreamMapper reference(c.converter, false);
        ASSERT_TRUE(reference.Open()) << c.converter;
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
            EXPECT_EQ(got.HighSurrogate, expected.HighSurrogate) << c.converter << ", runs of " << run;
        }
    }
}

// UHC takes 0xA2 0xE8 before it refuses them: the refusal is still one U+FFFD for the first
// byte, and the bytes after it are read again (0xE8 0x42 is refused too, and 'B' kept), as
// one at a time, where the waiting bytes once ran past their array.
TEST(StreamRuns, ReadOnAfterTheFirstByteOfARefusalTheConverterReadPast)
{
    const std::string bytes = "A\xA2\xE8" "BC\xA2\xE8"s;
    for (const bool takesRuns : {false, true}) {
        StreamMapper m("UHC", takesRuns);
        ASSERT_TRUE(m.Open());
        if (takesRuns) {
            MapStreamBytes(&m.Mapper, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &m.Text);
        } else {
            for (const char byte : bytes) {
                MapStreamValue(&m.Mapper, static_cast<uint8_t>(byte), &m.Text);
            }
        }
        const Mapped got = Finish(m);
        EXPECT_EQ(got.Text, "A\uFFFD\uFFFD" "BC\uFFFD\uFFFD") << takesRuns;
        EXPECT_EQ(got.Replacements, 4u) << takesRuns;
        EXPECT_EQ(got.Waiting, "\xE8") << takesRuns;  // a lead, until the end
    }
}

// Bytes of every kind for a multi-byte set: ASCII, controls, and bytes of the upper half
// (leads and trails) most of all.
std::string RandomBytes(std::mt19937 &random, size_t count)
{
    std::string bytes;
    for (size_t i = 0; i < count; ++i) {
        const unsigned kind = random() % 8;
        bytes += static_cast<char>(kind < 4 ? 0x80 + random() % 128 : kind < 6 ? 0x20 + random() % 96 : random() % 256);
    }
    return bytes;
}

// Every set whose converter's answers were built into a table, glibc's sets beyond the rows
// and the rows': the table gives the converter's text, replacements and waiting bytes.
TEST(SequenceTables, GiveWhatTheirConverterGives)
{
    const std::vector<SequenceTableSet> &sets = SequenceTableSets();
    if (sets.empty()) {
        GTEST_SKIP() << "the registry compiled in was built on another kind of machine";
    }
    // Those the mapper is known to read so, at least.
    for (const char *wanted : {"EUC-JP", "GBK", "UHC", "JOHAB"}) {
        EXPECT_TRUE(std::any_of(sets.begin(), sets.end(),
                                [wanted](const SequenceTableSet &set) { return std::strcmp(set.Converter, wanted) == 0; }))
            << wanted;
    }
    std::mt19937 random(7);
    for (const SequenceTableSet &set : sets) {
        EXPECT_EQ(CompareSequenceTable(set, RandomBytes(random, 40000), static_cast<uint32_t>(random())), "");
    }
}

// CESU-8's halves are one character, U+10000, not the UTF-8 of two surrogates; a lone half
// is U+FFFD.
TEST(StreamRuns, JoinTheHalvesOfASurrogatePairFromTwoCharacters)
{
    const std::string bytes = "a\xED\xA0\x80\xED\xB0\x80" "b\xED\xA0\x80x"s;
    for (const bool takesRuns : {false, true}) {
        StreamMapper m("icu:CESU-8", takesRuns);
        ASSERT_TRUE(m.Open());
        MapStreamBytes(&m.Mapper, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &m.Text);
        const Mapped got = Finish(m);
        EXPECT_EQ(got.Text, "a\xF0\x90\x80\x80" "b\xEF\xBF\xBDx") << takesRuns;
        EXPECT_EQ(got.Replacements, 1u) << takesRuns;
    }
}

}  // namespace
