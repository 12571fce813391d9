// UTF-8 text, decoded as the Unicode Standard's well-formed sequences.
#include <gtest/gtest.h>

#include "filter/filter_proc.h"
#include "test_host.h"

using namespace std::string_view_literals;

namespace {

std::string Utf8(std::string_view bytes)
{
    return Decode(B(bytes), TF_CHARSET_UTF8);
}

TEST(Utf8, WellFormedSequences)
{
    struct Case {
        std::string_view bytes;
        const char *events;
    };
    // A literal is split where a letter such as B or A follows a hex escape, which would otherwise
    // take it as another digit. The sv suffix keeps the zero byte. Characters past U+FFFF come out
    // as two units: F0 9F 98 80 is U+1F600, so D83D and DE00.
    const Case cases[] = {
        {"A\xE2\x80\xA8" "B\r\n"sv, "r c41 t5 c42 b1 b2"},
        {"\xC3\xA9"sv, "r ce9 b2"},
        {"\xE4\xB8\xAD"sv, "r c4e2d b2"},
        {"\xF0\x9F\x98\x80"sv, "r cd83d cde00 b2"},
        {"\xF4\x8F\xBF\xBF"sv, "r cdbff cdfff b2"},
        {"\xEF\xBF\xBD\xEF\xBF\xBE"sv, "r cfffd cfffe b2"},
        {"\xE0\xA0\x80\xED\x9F\xBF"sv, "r c800 cd7ff b2"},
        {"A\xEF\xBB\xBF" "B"sv, "r c41 c42 b2"},  // a mark in the text is skipped
        {"\f\t\x00"sv, "r cc t1 c0 b2"},
        {"\r\n\r\n"sv, "r b1 b1 b2"},
        {"\xE2\x80\xA9"sv, "r b1 b2"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Utf8(c.bytes), c.events);
    }
}

TEST(Utf8, EachMaximalIllFormedSubpartIsOneReplacement)
{
    struct Case {
        const char *name;
        std::string_view bytes;
        const char *events;
    };
    // A subpart ends before the first byte that cannot continue it, and that byte is read afresh.
    // F0 9F 98 is a good start, so its three bytes give one replacement and the A survives. E0
    // allows only A0 to BF next, so E0 80 80 gives three: the lead, then two stray continuations.
    // ED and F4 limit their second byte likewise.
    const Case cases[] = {
        {"stray continuations", "\x80\xBF"sv, "r cfffd cfffd b2"},
        {"never a lead", "\xC0\xC1\xF5\xFE\xFF"sv, "r cfffd cfffd cfffd cfffd cfffd b2"},
        {"lead then ASCII", "\xC3" "A"sv, "r cfffd c41 b2"},
        {"overlong LF", "\xC0\x8A"sv, "r cfffd cfffd b2"},
        {"overlong three bytes", "\xE0\x80\x80"sv, "r cfffd cfffd cfffd b2"},
        {"overlong below E0's range", "\xE0\x9F\x80"sv, "r cfffd cfffd cfffd b2"},
        {"past F4: never a lead", "\xF5\x80\x80\x80"sv, "r cfffd cfffd cfffd cfffd b2"},
        {"overlong C1 after ASCII", "abc\xC1\xBF"sv, "r c61 c62 c63 cfffd cfffd b2"},
        {"encoded surrogate", "\xED\xA0\x80"sv, "r cfffd cfffd cfffd b2"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"sv, "r cfffd cfffd cfffd cfffd b2"},
        {"three of four", "\xF0\x9F\x98" "A"sv, "r cfffd c41 b2"},
        {"lead before CR", "\xE4\xB8\r\nA"sv, "r cfffd b1 c41 b2"},
        {"cut by the end", "A\xE4\xB8"sv, "r c41 cfffd b2"},
        {"lead at the end", "\xF0"sv, "r cfffd b2"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Utf8(c.bytes), c.events) << c.name;
    }
}

TEST(Utf8, SegmentLimitsNeverSplitASurrogatePair)
{
    // The limit counts UTF-16 units, not bytes: the cut falls after 2049 two-byte characters,
    // which is 4098 bytes.
    std::string twoByte;
    for (int i = 0; i < 2050; ++i) {
        twoByte += "\xC3\xA9";
    }
    EXPECT_EQ(Utf8(twoByte), "r " + Repeat("ce9", 2049) + " b11 ce9 b2");
    // The high surrogate is unit 2048 and the low one 2049, so the cut waits until the pair is
    // whole.
    EXPECT_EQ(Utf8(std::string(2047, 'A') + "\xF0\x9F\x98\x80" "B"),
              "r " + Repeat("c41", 2047) + " cd83d cde00 b11 c42 b2");
    EXPECT_EQ(Utf8(std::string(11, '\t')), "r " + Repeat("t1", 11) + " b11 b2");
}

TEST(Utf8, PreviousUnitCarriesThePairingAcrossCalls)
{
    Harness h(B("A\r\nB\xF0\x9F\x98\x80"));
    ASSERT_EQ(h.Open(TF_CHARSET_UTF8), 0);
    // The first read stops at the CR, leaving the LF to begin the second, where the saved 0x0D
    // marks it as the rest of a pair.
    h.Output.Answers = {1};
    EXPECT_EQ(h.Read(), "r c41 b1");
    EXPECT_EQ(h.Proc->Save.PreviousCodeUnit, 0x0D);
    EXPECT_EQ(h.Read(), "r c42 cd83d cde00 b2");
    EXPECT_EQ(h.Proc->Save.PreviousCodeUnit, 0xDE00);  // the low surrogate
}

TEST(Utf8, IllFormedByteIsPutBackWithinTheBufferAndAcrossIt)
{
    // The lead ends the reader's first 1 KB buffer; the byte that shows it ill-formed
    // begins the next one and must still be read again.
    BufferSizeOption option(1);
    // 1023 letters and the lead fill the 1024 bytes exactly, so B is the first byte of the next
    // buffer. Were it lost with the lead, c42 would be missing.
    std::string text(1023, 'A');
    text += "\xC3" "B";
    Harness h(B(text));
    ASSERT_EQ(h.OpenWithoutRecord(), 0);
    // This open is given no character set, so it is set by hand before the first read.
    h.Proc->StreamCharSet = TF_CHARSET_UTF8;
    EXPECT_EQ(h.ReadAll(), "r " + Repeat("c41", 1023) + " cfffd c42 b2");
}

}  // namespace
