// Encoding detection and stream open.
#include <gtest/gtest.h>

#include "filter/filter_proc.h"
#include "refused_memory.h"
#include "test_host.h"

using namespace std::string_view_literals;

namespace {

// Byte order is one flag on top of the two-byte flag: little-endian is the two-byte flag alone,
// with no flag of its own.
constexpr uint16_t kBe = TF_ENCODING_TWO_BYTE_UNICODE | TF_ENCODING_BIG_ENDIAN;
constexpr uint16_t kLe = TF_ENCODING_TWO_BYTE_UNICODE;

// Asks VwStreamTell first and then reads the position from the save block, so a failed tell is
// reported as well.
uint32_t OpenedPosition(Harness &h)
{
    EXPECT_EQ(VwStreamTell(nullptr, h.Proc), 0);
    return h.Proc->Save.Position;
}

TEST(Detection, MarksAndZeroPatternsWinOverTheRequest)
{
    struct Case {
        const char *name;
        std::string_view bytes;
        uint16_t flags;
        CharSetId stream;
        uint32_t position;
    };
    // The sv suffix keeps the zeros inside the literals, where a C string would end at the first.
    // Some literals are split because a hex escape takes in all the hex digits that follow: \xFE
    // and A written together would be read as one escape. In the case of 15 bytes the zeros sit at
    // 0, 2 and so on to 14, and the missing byte 15 counts as not zero, so the big-endian pattern
    // still holds.
    const Case cases[] = {
        {"FE FF", "\xFE\xFF\0A"sv, kBe, TF_CHARSET_UTF16, 2},
        {"FF FE", "\xFF\xFE" "A\0"sv, kLe, TF_CHARSET_UTF16, 2},
        {"EF BB BF", "\xEF\xBB\xBF" "A"sv, 0, TF_CHARSET_UTF8, 3},
        {"letter zero x8", "a\0b\0c\0d\0e\0f\0g\0h\0"sv, kLe, TF_CHARSET_UTF16, 0},
        {"zero letter x8", "\0a\0b\0c\0d\0e\0f\0g\0h"sv, kBe, TF_CHARSET_UTF16, 0},
        {"15 bytes, even zeros", "\0a\0b\0c\0d\0e\0f\0g\0"sv, kBe, TF_CHARSET_UTF16, 0},
        {"FF FE alone", "\xFF\xFE"sv, kLe, TF_CHARSET_UTF16, 2},
    };
    for (const Case &c : cases) {
        Harness h(B(c.bytes));
        // Shift_JIS is asked for each time, so a stream set other than that can only come from the
        // bytes. The request itself stays as given, and no double-byte set comes into force.
        ASSERT_EQ(h.Open(TF_CHARSET_SHIFT_JIS), 0);
        EXPECT_EQ(h.Proc->Save.EncodingFlags, c.flags) << c.name;
        EXPECT_EQ(h.Proc->StreamCharSet, c.stream) << c.name;
        EXPECT_EQ(h.Info.Reported, TF_CHARSET_UTF16) << c.name;
        EXPECT_EQ(h.Info.Requested, TF_CHARSET_SHIFT_JIS) << c.name;
        EXPECT_EQ(h.Proc->Save.DoubleByteCharSet, 0u) << c.name;
        // A mark is skipped, two bytes or three, while text recognized by its zeros alone starts
        // at 0.
        EXPECT_EQ(OpenedPosition(h), c.position) << c.name;
    }
}

TEST(Detection, IncompleteMarksAndOtherStartsFindNothing)
{
    // Near misses. Sixteen zeros fit both byte orders and so settle neither. With fourteen bytes
    // the zeros at the odd places end at 13; byte 15 reads as 0xFF and breaks the little-endian
    // pattern.
    const std::string_view cases[] = {
        "\xEF\xBB" "A long enough line"sv,
        "\xFE" "A long enough line"sv,
        "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"sv,  // sixteen zeros
        "a\0b\0c\0d\0e\0f\0g\0"sv,             // fourteen bytes: 14 and 15 read as 0xFF
        ""sv,
        "plain text, no zeros at all"sv,
    };
    for (std::string_view bytes : cases) {
        Harness h(B(bytes));
        ASSERT_EQ(h.Open(TF_CHARSET_SHIFT_JIS), 0);
        EXPECT_EQ(h.Proc->Save.EncodingFlags, 0) << bytes.size();
        EXPECT_EQ(h.Proc->StreamCharSet, TF_CHARSET_SHIFT_JIS);
        EXPECT_EQ(h.Info.Reported, TF_CHARSET_SHIFT_JIS);
        // With nothing found in the bytes, the requested set is both the stream's set and the
        // double-byte set in force.
        EXPECT_EQ(h.Proc->Save.DoubleByteCharSet, TF_CHARSET_SHIFT_JIS);
        EXPECT_EQ(OpenedPosition(h), 0u);
    }
}

TEST(Detection, SniffedUtf16IsDecodedFromTheFirstByte)
{
    // The first input has no mark, so its first two bytes must come out as c61. In the second the
    // mark is dropped and gives no character.
    EXPECT_EQ(Decode(B("a\0b\0c\0d\0e\0f\0g\0h\0"sv), 0),
              "r c61 c62 c63 c64 c65 c66 c67 c68 b2");
    EXPECT_EQ(Decode(B("\xFE\xFF\0a"sv), 0), "r c61 b2");
}

TEST(Open, SelectionByRequest)
{
    struct Case {
        CharSetId request;
        CharSetId stream;
        CharSetId reported;
        uint16_t flags;
        // What Save.DoubleByteCharSet must hold: the set itself for those in dbcs, 0 for the
        // others, JIS X 0208 among them.
        CharSetId inForce;
    };
    const CharSetId dbcs[] = {TF_CHARSET_SHIFT_JIS, TF_CHARSET_GB,     TF_CHARSET_KOREAN,
                              TF_CHARSET_BIG5,      TF_CHARSET_EUC_JP, TF_CHARSET_DOUBLE_BYTE};
    // The three UTF-16 requests end in the same stream set and differ only in the flags, where
    // plain UTF-16 means big-endian. UTF-8 is reported as UTF-16 too. A value that is no known set
    // passes through unchanged.
    std::vector<Case> cases = {
        {TF_CHARSET_UTF8, TF_CHARSET_UTF8, TF_CHARSET_UTF16, 0, 0},
        {TF_CHARSET_UTF16, TF_CHARSET_UTF16, TF_CHARSET_UTF16, kBe, 0},
        {TF_CHARSET_UTF16_BE, TF_CHARSET_UTF16, TF_CHARSET_UTF16, kBe, 0},
        {TF_CHARSET_UTF16_LE, TF_CHARSET_UTF16, TF_CHARSET_UTF16, kLe, 0},
        {TF_CHARSET_EBCDIC_500, TF_CHARSET_EBCDIC_500, TF_CHARSET_EBCDIC_500, TF_ENCODING_EBCDIC, 0},
        {TF_CHARSET_EBCDIC_1026, TF_CHARSET_EBCDIC_1026, TF_CHARSET_EBCDIC_1026, TF_ENCODING_EBCDIC,
         0},
        {TF_CHARSET_JIS_X0208, TF_CHARSET_JIS_X0208, TF_CHARSET_JIS_X0208, 0, 0},
        {0x12345678, 0x12345678, 0x12345678, 0, 0},
        {0, 0, 0, 0, 0},
    };
    for (CharSetId set : dbcs) {
        cases.push_back({set, set, set, 0, set});
    }
    for (const Case &c : cases) {
        Harness h(B("text without a mark"));
        ASSERT_EQ(h.Open(c.request), 0);
        EXPECT_EQ(h.Proc->StreamCharSet, c.stream) << std::hex << c.request;
        EXPECT_EQ(h.Info.Reported, c.reported) << std::hex << c.request;
        EXPECT_EQ(h.Info.Requested, c.request) << std::hex << c.request;
        EXPECT_EQ(h.Proc->Save.EncodingFlags, c.flags) << std::hex << c.request;
        EXPECT_EQ(h.Proc->Save.DoubleByteCharSet, c.inForce) << std::hex << c.request;
        EXPECT_EQ(h.Info.First, 0x5A5A5A5Au);
        EXPECT_EQ(OpenedPosition(h), 0u);
    }
}

TEST(Open, FileTypesThatSettleTheirOwnRequest)
{
    struct Case {
        uint16_t type;
        CharSetId requested;
        CharSetId reportedIn;
        CharSetId requestedOut;
        CharSetId reportedOut;
        uint16_t flags;
    };
    // The first three types replace the request, even one that names another set. An unidentified
    // file takes the reported set as its request only when the request is 0: with GB requested,
    // the EBCDIC set passed in is overridden. The Shift_JIS type does not displace a request for
    // GB.
    const Case cases[] = {
        {TF_FILE_UTF8, TF_CHARSET_SHIFT_JIS, 0, TF_CHARSET_UTF8, TF_CHARSET_UTF16, 0},
        {TF_FILE_UNICODE, 0, 0, TF_CHARSET_UTF16_LE, TF_CHARSET_UTF16, kLe},
        {TF_FILE_EBCDIC_TEXT, TF_CHARSET_GB, 0, TF_CHARSET_EBCDIC_37, TF_CHARSET_EBCDIC_37,
         TF_ENCODING_EBCDIC},
        {TF_FILE_UNIDENTIFIED, 0, TF_CHARSET_EBCDIC_500, TF_CHARSET_EBCDIC_500,
         TF_CHARSET_EBCDIC_500, TF_ENCODING_EBCDIC},
        {TF_FILE_UNIDENTIFIED, TF_CHARSET_GB, TF_CHARSET_EBCDIC_500, TF_CHARSET_GB, TF_CHARSET_GB,
         0},
        {TF_FILE_JAPANESE_SHIFTJIS, TF_CHARSET_GB, 0, TF_CHARSET_GB, TF_CHARSET_GB, 0},
    };
    for (const Case &c : cases) {
        Harness h(B("text without a mark"));
        ASSERT_EQ(h.Open(c.requested, c.type, c.reportedIn), 0);
        EXPECT_EQ(h.Info.Requested, c.requestedOut) << c.type;
        EXPECT_EQ(h.Info.Reported, c.reportedOut) << c.type;
        EXPECT_EQ(h.Proc->Save.EncodingFlags, c.flags) << c.type;
    }
    // A mark leaves the request as it was.
    Harness marked(B("\xEF\xBB\xBFtext"));
    // The same type without a mark would have turned the request into EBCDIC 37. Here the mark
    // settles the stream first, so the request stays at 500 and no EBCDIC flag is set.
    ASSERT_EQ(marked.Open(TF_CHARSET_EBCDIC_500, TF_FILE_EBCDIC_TEXT), 0);
    EXPECT_EQ(marked.Info.Requested, TF_CHARSET_EBCDIC_500);
    EXPECT_EQ(marked.Proc->StreamCharSet, TF_CHARSET_UTF8);
    EXPECT_EQ(marked.Proc->Save.EncodingFlags, 0);
    EXPECT_EQ(OpenedPosition(marked), 3u);
}

TEST(Open, HostFileCallsInOrder)
{
    {
        Harness h(B("0123456789abcdefghij"));
        ASSERT_EQ(h.OpenWithoutRecord(), 0);
        // With no record there is nothing to report, and the open does not read from the file at
        // all.
        EXPECT_EQ(h.File.Calls(), "info 4, seek 0");
        EXPECT_EQ(h.Proc->StreamCharSet, 0u);
        EXPECT_EQ(h.Proc->Save.EncodingFlags, 0);
        EXPECT_EQ(OpenedPosition(h), 0u);
    }
    {
        Harness h(B("0123456789abcdefghij"));
        // Answering 0 to code 4 makes the open ask code 10 for the object; with no object given,
        // it goes on with the file it was passed.
        h.File.InfoAnswers[TF_FILE_INFO_HAS_STREAM_OBJECT] = 0;
        ASSERT_EQ(h.OpenWithoutRecord(), 0);
        EXPECT_EQ(h.File.Calls(), "info 4, info 10, seek 0");
    }
    {
        Harness h(B("0123456789abcdefghij"));
        ASSERT_EQ(h.Open(0), 0);
        // With a record the open also reads the start of the file. The size asked for is 2048
        // although the file has only 20 bytes.
        EXPECT_EQ(h.File.Calls(), "info 4, seek 0, seek 0, info 24, tell64, read 2048");
    }
}

TEST(Open, StreamObjectHandedOutByTheHostIsTheOneRead)
{
    Harness h(B("never read"));
    MemoryFile other(B("other\r\n"));
    h.File.InfoAnswers[TF_FILE_INFO_HAS_STREAM_OBJECT] = 0;
    h.File.InfoAnswers[TF_FILE_INFO_STREAM_OBJECT] = 0;
    h.File.StreamObject = other.Host();
    ASSERT_EQ(h.Open(0), 0);
    EXPECT_EQ(h.ReadAll(), "r c6f c74 c68 c65 c72 b1 b2");
    // The file passed in sees the two questions only; the reads and seeks go to the object it
    // handed out.
    EXPECT_EQ(h.File.Calls(), "info 4, info 10");
    EXPECT_NE(other.Calls().find("read"), std::string::npos);
}

TEST(Open, CodeTenAnsweredWithoutAnObjectLeavesTheObjectPassed)
{
    Harness h(B("mine\r\n"));
    h.File.InfoAnswers[TF_FILE_INFO_HAS_STREAM_OBJECT] = 0;
    h.File.InfoAnswers[TF_FILE_INFO_STREAM_OBJECT] = 0;
    h.File.StreamObject = nullptr;  // "0" to code 10, and nothing written
    ASSERT_EQ(h.Open(0), 0);
    EXPECT_EQ(h.ReadAll(), "r c6d c69 c6e c65 b1 b2");
}

TEST(Open, SecondOpenReleasesTheFirstReader)
{
    Harness h(B("abc"));
    ASSERT_EQ(h.Open(0), 0);
    // Opened again with no close between. The first open had already read from the file, so
    // getting the text from its first letter also shows that the second one goes back to the
    // start.
    ASSERT_EQ(h.Open(TF_CHARSET_UTF8), 0);  // the sanitizers report a leak if not
    EXPECT_EQ(h.Proc->Save.Input.Reader, h.Proc->Reader);
    EXPECT_EQ(h.ReadAll(), "r c61 c62 c63 b2");
}

TEST(Open, RefusedMemoryLeavesNoStreamOpen)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#else
    // The option counts in KiB: 65536 times 1024 is 64 MiB, four times the 16 MiB limit set below.
    // It has to be in place before the open, which allocates the buffer.
    BufferSizeOption option(65536);  // a 64 MiB buffer, refused below
    Harness h(B("abc"));
    // Three different values, so that a write to any field of the record by the failed open shows.
    h.Info = {1, 2, 3};
    const int failures = InChildWithAddressSpaceLimit(16 << 20, [&] {
        // Failures are counted and handed back as a number, since an EXPECT that failed in the
        // child process would not be recorded in this one.
        int count = 0;
        count += VwStreamOpen(h.File.Host(), TF_FILE_ASCII_8BIT, nullptr, &h.Info, h.Proc) !=
                 TF_STATUS_FAILED;
        count += h.Proc->Reader != nullptr || h.Proc->Save.Input.Reader != nullptr;
        count += h.Info.First != 1 || h.Info.Reported != 2 || h.Info.Requested != 3;
        // Cleared after the open, so the last check sees only what the read, tell and seek do:
        // with no stream open they must fail without touching the file or the output.
        h.File.ClearLog();
        h.Output.Clear();
        count += VwStreamRead(nullptr, h.Proc) != TF_STATUS_FAILED;
        count += VwStreamTell(nullptr, h.Proc) != TF_STATUS_FAILED;
        count += VwStreamSeek(nullptr, h.Proc) != TF_STATUS_FAILED;
        count += !h.Output.Events.empty() || !h.File.Log.empty();
        return count;
    });
    EXPECT_EQ(failures, 0);
#endif
}

}  // namespace
