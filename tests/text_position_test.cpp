// The text reader's positions: every one it handed out restores, in it or in another
// reader of the same file, type and request; anything else is refused before anything is
// read or restored. Forgeries with a valid check are made with the position codec itself,
// to reach the range checks behind it.
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "position_codec.h"
#include "textfilter/textfilter-host.h"

namespace {

struct Segment {
    std::string Text;
    uint16_t Break;
    UTTextPosition Position;
};

std::vector<Segment> ReadAll(UTTextReader *reader, size_t most = 100000)
{
    std::vector<Segment> all;
    UTTextSegment segment;
    while (all.size() < most && UTTextNext(reader, &segment) == 1) {
        all.push_back({std::string(segment.Text, segment.Length), segment.Break, segment.Position});
    }
    return all;
}

bool SameText(const std::vector<Segment> &a, const std::vector<Segment> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].Text != b[i].Text || a[i].Break != b[i].Break) {
            return false;
        }
    }
    return true;
}

std::string Utf16Le(const std::u16string &text)
{
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// A reader over bytes held by the fixture (the memory host reads them in place).
struct Reader {
    std::string Bytes;
    UTTextReader *Handle = nullptr;

    Reader(std::string bytes, FileTypeId type, CharSetId request = 0) : Bytes(std::move(bytes))
    {
        HostFile *file = UTOpenMemoryHost(Bytes.data(), Bytes.size(), nullptr);
        UTTextOptions options{};
        options.Flags = UT_TEXT_OWN_FILE;
        EXPECT_EQ(UTTextOpen(file, type, request, &options, &Handle), UT_OK) << UTLastError();
    }
    ~Reader() { UTTextClose(Handle); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // The key its positions are checked with, as any reader of the same file computes it.
    PositionKey Key() const
    {
        UTTextInfo info{};
        UTTextGetInfo(Handle, &info);
        const auto count = static_cast<uint32_t>(Bytes.size());
        return MakePositionKey(FileIdentity(reinterpret_cast<const uint8_t *>(Bytes.data()), count),
                               info.FileType, info.Requested);
    }
};

// Offsets of the carry in a position (the codec's layout).
constexpr size_t kSurrogateAt = 41;
constexpr size_t kPendingCountAt = 43;

struct Fixture {
    const char *Name;
    std::string Bytes;
    FileTypeId Type;
    size_t Segment;  // whose position is changed
};

std::vector<Fixture> Fixtures()
{
    std::string sjis;
    for (int i = 0; i < 40; ++i) {
        sjis += "\x82\xA0\x82\xA2 line\r\n";
    }
    // The UTF-16 segment limit (2049 units) falls between the two halves of U+1F600, and
    // the line limit (1022 bytes) between the two bytes of a Johab character.
    std::u16string utf16(2048, u'a');
    utf16 += u"\U0001F600 tail\r\nnext\r\n";
    std::string johab(1021, 'a');
    johab += "\x88\x61 \x90\x61\r\nline\r\n";
    return {{"Shift-JIS", sjis, TF_FILE_JAPANESE_SHIFTJIS, 3},
            {"UTF-16 with a high surrogate waiting", Utf16Le(utf16), TF_FILE_UNICODE, 1},
            {"Johab with a byte waiting", johab, TF_FILE_KOREAN_JOHAB_1361, 1}};
}

TEST(TextPosition, EveryBitOfEveryByteChangedIsRefusedOrReadsAsTheUnchanged)
{
    for (const Fixture &f : Fixtures()) {
        Reader r(f.Bytes, f.Type);
        ASSERT_NE(r.Handle, nullptr);
        const std::vector<Segment> first = ReadAll(r.Handle);
        ASSERT_GT(first.size(), f.Segment + 1) << f.Name;
        const UTTextPosition saved = first[f.Segment].Position;
        const std::vector<Segment> expected(first.begin() + static_cast<long>(f.Segment), first.end());
        if (f.Type == TF_FILE_UNICODE) {
            ASSERT_NE(saved.Bytes[kSurrogateAt + 1], 0) << "the fixture's position waits for a low surrogate";
        } else if (f.Type == TF_FILE_KOREAN_JOHAB_1361) {
            ASSERT_EQ(saved.Bytes[kPendingCountAt], 1) << "the fixture's position waits for a byte";
        }
        int accepted = 0;
        for (size_t byte = 0; byte < sizeof saved.Bytes; ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                UTTextPosition changed = saved;
                changed.Bytes[byte] ^= static_cast<uint8_t>(1u << bit);
                const int32_t status = UTTextSeek(r.Handle, &changed);
                if (status == UT_OK) {
                    ++accepted;
                    EXPECT_TRUE(SameText(ReadAll(r.Handle), expected)) << f.Name << " byte " << byte << " bit " << bit;
                } else {
                    EXPECT_EQ(status, UT_ERR_ARGUMENT) << f.Name << " byte " << byte << " bit " << bit;
                }
            }
        }
        EXPECT_EQ(accepted, 0) << f.Name;
        // A refusal leaves the reader as it was: the unchanged position still restores.
        ASSERT_EQ(UTTextSeek(r.Handle, &saved), UT_OK) << f.Name;
        EXPECT_TRUE(SameText(ReadAll(r.Handle), expected)) << f.Name;
    }
}

TEST(TextPosition, RestoresInAnotherReaderOfTheSameFileTypeAndRequestOnly)
{
    for (const Fixture &f : Fixtures()) {
        Reader r(f.Bytes, f.Type);
        const std::vector<Segment> first = ReadAll(r.Handle);
        ASSERT_GT(first.size(), f.Segment);
        const UTTextPosition &saved = first[f.Segment].Position;
        const std::vector<Segment> expected(first.begin() + static_cast<long>(f.Segment), first.end());

        Reader same(f.Bytes, f.Type);  // another reader, another copy of the bytes
        ASSERT_EQ(UTTextSeek(same.Handle, &saved), UT_OK) << f.Name << ": " << UTLastError();
        EXPECT_TRUE(SameText(ReadAll(same.Handle), expected)) << f.Name;

        // Another file: a byte differs at the last place that identifies the file.
        std::string otherBytes = f.Bytes;
        otherBytes[std::min<size_t>(otherBytes.size(), kIdentityBytes) - 3] ^= 1;
        Reader otherFile(otherBytes, f.Type);
        EXPECT_EQ(UTTextSeek(otherFile.Handle, &saved), UT_ERR_ARGUMENT) << f.Name;

        otherBytes = f.Bytes;
        otherBytes[0] ^= 1;  // another file: its first byte differs
        Reader otherStart(otherBytes, f.Type);
        EXPECT_EQ(UTTextSeek(otherStart.Handle, &saved), UT_ERR_ARGUMENT) << f.Name;

        const FileTypeId otherType = f.Type == TF_FILE_ASCII_8BIT ? TF_FILE_WESTERN_ANSI_1252 : TF_FILE_ASCII_8BIT;
        Reader anotherType(f.Bytes, otherType, f.Type == TF_FILE_UNICODE ? TF_CHARSET_UTF16_LE : 0);
        EXPECT_EQ(UTTextSeek(anotherType.Handle, &saved), UT_ERR_ARGUMENT) << f.Name;
    }
    // The same bytes, type and another request.
    const std::string text = "plain text\r\nmore\r\n";
    Reader own(text, TF_FILE_ASCII_8BIT);
    Reader other(text, TF_FILE_ASCII_8BIT, TF_CHARSET_CP1255);
    const std::vector<Segment> first = ReadAll(own.Handle);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(UTTextSeek(other.Handle, &first[0].Position), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTTextSeek(own.Handle, &first[0].Position), UT_OK);
}

// A position of the reader's with its fields forged, under a valid check.
UTTextPosition Forged(const Reader &r, const UTTextPosition &saved, void (*forge)(PositionFields &))
{
    PositionFields fields{};
    EXPECT_TRUE(DecodePosition(r.Key(), saved, &fields));
    forge(fields);
    UTTextPosition forged{};
    EncodePosition(r.Key(), fields.Block, fields.Carry, &forged);
    return forged;
}

TEST(TextPosition, FieldsOutOfRangeAreRefusedUnderAValidCheck)
{
    const std::vector<Fixture> fixtures = Fixtures();
    const Fixture &sjis = fixtures[0];
    const Fixture &utf16 = fixtures[1];
    const Fixture &johab = fixtures[2];
    struct Case {
        const char *Name;
        const Fixture *On;
        void (*Forge)(PositionFields &);
        int32_t Expected;
    };
    const Case cases[] = {
        // A full array of waiting bytes: the next byte would be written past it.
        {"Johab, 4 bytes waiting", &johab, [](PositionFields &p) { p.Carry.PendingCount = 4; p.Carry.Pending[3] = 0x61; }, UT_ERR_ARGUMENT},
        {"Johab, 3 bytes waiting", &johab, [](PositionFields &p) { p.Carry.PendingCount = 3; }, UT_OK},
        {"Johab, 255 bytes waiting", &johab, [](PositionFields &p) { p.Carry.PendingCount = 255; }, UT_ERR_ARGUMENT},
        {"Johab, a high surrogate", &johab, [](PositionFields &p) { p.Carry.HighSurrogate = 0xD800; }, UT_ERR_ARGUMENT},
        {"UTF-16, a low surrogate waiting", &utf16, [](PositionFields &p) { p.Carry.HighSurrogate = 0xDC00; }, UT_ERR_ARGUMENT},
        {"UTF-16, a letter waiting", &utf16, [](PositionFields &p) { p.Carry.HighSurrogate = 0x0041; }, UT_ERR_ARGUMENT},
        {"UTF-16, the last high surrogate", &utf16, [](PositionFields &p) { p.Carry.HighSurrogate = 0xDBFF; }, UT_OK},
        {"UTF-16, the first unit past it", &utf16, [](PositionFields &p) { p.Carry.HighSurrogate = 0xDC00; }, UT_ERR_ARGUMENT},
        {"UTF-16, bytes waiting", &utf16, [](PositionFields &p) { p.Carry.PendingCount = 1; }, UT_ERR_ARGUMENT},
        {"Shift-JIS, a high surrogate", &sjis, [](PositionFields &p) { p.Carry.HighSurrogate = 0xD800; }, UT_ERR_ARGUMENT},
        {"Shift-JIS, bytes waiting", &sjis, [](PositionFields &p) { p.Carry.PendingCount = 1; }, UT_ERR_ARGUMENT},
        {"another encoding", &sjis, [](PositionFields &p) { p.Block[24] ^= 1; }, UT_ERR_ARGUMENT},
        {"a two-byte mode of 2", &sjis, [](PositionFields &p) { p.Block[32] = 2; }, UT_ERR_ARGUMENT},
        {"a two-byte mode of 1", &sjis, [](PositionFields &p) { p.Block[32] = 1; }, UT_OK},
        {"an unknown state bit", &sjis, [](PositionFields &p) { p.Block[8] |= 1; }, UT_ERR_ARGUMENT},
        {"the end-of-input bit", &sjis, [](PositionFields &p) { p.Block[8] |= 8; }, UT_OK},
        {"another double-byte set", &sjis, [](PositionFields &p) { p.Block[28] ^= 1; }, UT_ERR_ARGUMENT},
        {"an offset past 2^63", &sjis, [](PositionFields &p) { p.Block[39] = 0x80; }, UT_ERR_ARGUMENT},
        // Past the end of the file: the memory host seeks there, and the text ends.
        {"an offset just below 2^63", &sjis, [](PositionFields &p) { p.Block[39] = 0x7F; }, UT_OK},
    };
    for (const Case &c : cases) {
        Reader r(c.On->Bytes, c.On->Type);
        const std::vector<Segment> first = ReadAll(r.Handle);
        ASSERT_GT(first.size(), c.On->Segment);
        const UTTextPosition forged = Forged(r, first[c.On->Segment].Position, c.Forge);
        const int32_t status = UTTextSeek(r.Handle, &forged);
        EXPECT_EQ(status, c.Expected) << c.Name << ": " << UTLastError();
        if (status == UT_OK) {
            ReadAll(r.Handle);  // reads without a fault (ASan)
        }
    }
}

TEST(TextPosition, BytesThatTheCodecZeroesAreRefusedWhenSetUnderAValidCheck)
{
    const Fixture johab = Fixtures()[2];
    Reader r(johab.Bytes, johab.Type);
    const std::vector<Segment> first = ReadAll(r.Handle);
    const UTTextPosition &saved = first[johab.Segment].Position;
    const PositionKey key = r.Key();
    // Zero bytes: the filter's reader reference and alignment space, the waiting bytes past
    // their count; and the version.
    for (const size_t at : {6, 7, 10, 15, 16, 23, 26, 27, 45, 47, 40}) {
        UTTextPosition changed = saved;
        changed.Bytes[at] ^= 0x10;
        SipHash128(key, changed.Bytes, 48, changed.Bytes + 48);
        EXPECT_EQ(UTTextSeek(r.Handle, &changed), UT_ERR_ARGUMENT) << "byte " << at;
    }
    UTTextPosition resigned = saved;
    SipHash128(key, resigned.Bytes, 48, resigned.Bytes + 48);
    EXPECT_EQ(UTTextSeek(r.Handle, &resigned), UT_OK);
}

TEST(TextPosition, TheCheckIsSipHash24WithItsPublishedOutput)
{
    PositionKey key{{0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull}};
    uint8_t out[16];
    SipHash128(key, nullptr, 0, out);
    const uint8_t expected[16] = {0xa3, 0x81, 0x7f, 0x04, 0xba, 0x25, 0xa8, 0xe6,
                                  0x6d, 0xf6, 0x72, 0x14, 0xc7, 0x55, 0x02, 0x93};
    EXPECT_EQ(std::memcmp(out, expected, 16), 0);
}

// Checks computed side by side are each position's own: every count from 0 to 9 (whole
// groups and the rest one by one), each position of different bytes, so that a lane taking
// another's word, or a group writing past its count, shows.
TEST(TextPosition, ChecksSealedTogetherAreEachPositionsOwn)
{
    const PositionKey key{{0x0123456789abcdefull, 0xfedcba9876543210ull}};
    for (size_t count = 0; count <= 9; ++count) {
        std::vector<UTTextPosition> positions(10);
        uint64_t state = 0x9e3779b97f4a7c15ull * (count + 1);
        for (UTTextPosition &position : positions) {
            for (uint8_t &byte : position.Bytes) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                byte = static_cast<uint8_t>(state >> 56);
            }
        }
        const std::vector<UTTextPosition> before = positions;
        std::vector<UTTextPosition *> pointers;
        for (size_t i = 0; i < count; ++i) {
            pointers.push_back(&positions[i]);
        }
        SealPositions(key, pointers.data(), count);
        for (size_t i = 0; i < positions.size(); ++i) {
            UTTextPosition expected = before[i];
            if (i < count) {
                SipHash128(key, expected.Bytes, 48, expected.Bytes + 48);
            }
            EXPECT_EQ(std::memcmp(positions[i].Bytes, expected.Bytes, 64), 0) << count << " sealed, position " << i;
        }
    }
}

TEST(TextReader, ASecondCloseAndANullCloseAreIgnored)
{
    const std::string text = "a\r\nb\r\n";
    HostFile *file = UTOpenMemoryHost(text.data(), text.size(), nullptr);
    UTTextOptions options{};
    options.Flags = UT_TEXT_OWN_FILE;
    UTTextReader *reader = nullptr;
    ASSERT_EQ(UTTextOpen(file, TF_FILE_ASCII_8BIT, 0, &options, &reader), UT_OK);
    UTTextClose(reader);
    UTTextClose(reader);  // ASan: no use of the freed reader, no second release of the file
    UTTextClose(nullptr);
}

}  // namespace
