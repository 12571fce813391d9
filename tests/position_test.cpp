// Recording and restoring positions, the section start and the close.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "filter/filter_proc.h"
#include "test_host.h"

using namespace std::string_view_literals;

namespace {

// Reads `skip` chunks (one segment each), records the position, reads the next chunk,
// reads on to the end, restores and reads that chunk again: the two must be the same.
void ExpectRestoredChunkRepeats(std::string_view bytes, CharSetId request, int skip,
                                const char *expectedChunk)
{
    Harness h(B(bytes));
    ASSERT_EQ(h.Open(request), 0);
    h.Output.StopAtEveryBreak = true;
    for (int i = 0; i < skip; ++i) {
        h.Read();
    }
    ASSERT_EQ(VwStreamTell(nullptr, h.Proc), 0);
    const Bytes saved = h.Save();
    const std::string first = h.Read();
    EXPECT_EQ(first, expectedChunk) << request;
    for (int i = 0; i < 20; ++i) {
        h.Read();
    }
    h.Restore(saved);
    ASSERT_EQ(VwStreamSeek(nullptr, h.Proc), 0);
    EXPECT_EQ(h.Read(), first) << request;
}

TEST(Position, RestoredChunkRepeatsWithTheDecoderState)
{
    // A CR ending one chunk pairs with the LF that starts the next.
    ExpectRestoredChunkRepeats("a\0\r\0\n\0b\0"sv, TF_CHARSET_UTF16_LE, 1, "r c62 b2");
    ExpectRestoredChunkRepeats("a\r\nb"sv, TF_CHARSET_UTF8, 1, "r c62 b2");
    ExpectRestoredChunkRepeats("\xC1\x0D\x25\x25\xC2"sv, TF_CHARSET_EBCDIC_37, 1, "r b1");
    // The two-byte mode of JIS text is in force at the saved point.
    ExpectRestoredChunkRepeats("\x1B$B\x30\x21\r\n\x30\x22\r\n"sv, 0, 1, "r c3022 b1");
    // The open's double-byte set, switched off before the saved point, stays off.
    ExpectRestoredChunkRepeats("\x1B(B\r\n\x82\xA0"sv, TF_CHARSET_SHIFT_JIS, 1, "r c82 ca0 b2");
    // An end of input already reached by a line decoder.
    ExpectRestoredChunkRepeats("a"sv, 0, 1, "r b2");
    // A save taken before the end brings the text back.
    ExpectRestoredChunkRepeats("a\r\nb"sv, 0, 1, "r c62 b2");
}

TEST(Position, TellRecordsWhereDecodingStarts)
{
    Harness h(B("\xFF\xFE" "a\0"sv));
    ASSERT_EQ(h.Open(0), 0);
    ASSERT_EQ(VwStreamTell(nullptr, h.Proc), 0);
    EXPECT_EQ(h.Proc->Save.Position, 2u);
    EXPECT_EQ(h.Proc->Save.PositionHigh, 0u);
}

TEST(Position, SeekInsideTheBufferCallsNothingAndOutsideOnce)
{
    Harness h(B("abcdef\r\nghijkl\r\n"));
    ASSERT_EQ(h.Open(0), 0);
    h.Output.StopAtEveryBreak = true;
    h.Read();
    VwStreamTell(nullptr, h.Proc);
    const Bytes inside = h.Save();
    h.File.ClearLog();
    ASSERT_EQ(VwStreamSeek(nullptr, h.Proc), 0);
    EXPECT_EQ(h.File.Calls(), "");

    Bytes past = inside;
    const uint32_t end = 16;  // the first position past the buffered bytes
    std::memcpy(&past[0], &end, 4);
    h.Restore(past);
    ASSERT_EQ(VwStreamSeek(nullptr, h.Proc), 0);
    EXPECT_EQ(h.File.Calls(), "seek 16");
}

TEST(Position, RefusedSeekFailsAndLeavesTheSaveBlock)
{
    Harness h(B("abc"));
    ASSERT_EQ(h.Open(0), 0);
    Bytes block = h.Save();
    const uint32_t far = 5000;
    std::memcpy(&block[0], &far, 4);
    h.Restore(block);
    h.File.FailSeek = true;
    EXPECT_EQ(VwStreamSeek(nullptr, h.Proc), TF_STATUS_FAILED);
    EXPECT_EQ(h.Save(), block);
}

TEST(Position, PositionsBeyondFourGiBKeepTheirHighHalf)
{
    const uint64_t base = 5ull << 30;
    Harness h(B(""));
    h.File.Data = B("0123456789\r\n");
    h.File.DataOffset = base;
    ASSERT_EQ(h.OpenWithoutRecord(), 0);
    Bytes block = h.Save();
    const uint32_t low = static_cast<uint32_t>(base + 4);
    const uint32_t high = static_cast<uint32_t>((base + 4) >> 32);
    std::memcpy(&block[0], &low, 4);
    std::memcpy(&block[36], &high, 4);
    h.Restore(block);
    h.File.ClearLog();
    ASSERT_EQ(VwStreamSeek(nullptr, h.Proc), 0);
    EXPECT_EQ(h.File.Calls(), "info 24, seek64 5368709124");
    h.Output.StopAtEveryBreak = true;
    EXPECT_EQ(h.Read(), "r c34 c35 c36 c37 c38 c39 b1");
    ASSERT_EQ(VwStreamTell(nullptr, h.Proc), 0);
    EXPECT_EQ(SavedPosition(h.Proc->Save), base + 12);
    EXPECT_EQ(h.Proc->Save.PositionHigh, 1u);
    // Back inside the buffer: found there, with no host call.
    h.Restore(block);
    h.File.ClearLog();
    ASSERT_EQ(VwStreamSeek(nullptr, h.Proc), 0);
    EXPECT_EQ(h.File.Calls(), "");
    EXPECT_EQ(h.Read(), "r c34 c35 c36 c37 c38 c39 b1");
}

// Text placed far into a file (nothing before it is stored), read from its start to its end
// one segment a read, then every recorded position restored, last first: each read again
// delivers what it delivered the first time. With the 64-bit pair every position restores,
// across 2 GiB and 4 GiB. Without it the filter cannot step back past 4 GiB (a right-to-left
// sample or a line end's look-ahead may need to), so there the text stays below 4 GiB and a
// position beyond it is refused.
TEST(Position, PositionsBeyondTwoAndFourGiBRestoreWhatTheyFirstRead)
{
    std::string sjis;
    std::vector<uint16_t> units;
    for (int i = 0; i < 1500; ++i) {
        sjis += "\x82\xA0\x93\xFA line " + std::to_string(i) + "\r\n";
        for (const char c : "a\xE9 line " + std::to_string(i)) {
            units.push_back(static_cast<uint8_t>(c));
        }
        units.push_back(0x3042);
        units.push_back(0x000D);
        units.push_back(0x000A);
    }
    const Bytes utf16 = Utf16Bytes(units, false);
    struct Family {
        const char *Name;
        Bytes Text;
        CharSetId Request;
    };
    const Family families[] = {{"Shift-JIS", B(sjis), TF_CHARSET_SHIFT_JIS},
                               {"UTF-16LE", utf16, TF_CHARSET_UTF16_LE}};
    for (const Family &family : families) {
        const uint64_t size = family.Text.size();
        for (const uint64_t base : {(1ull << 31) - size / 2, (1ull << 32) - size / 2, (1ull << 32) + 4096}) {
            for (const bool use64 : {true, false}) {
                if (!use64 && base < (1ull << 32) && base + size > (1ull << 32)) {
                    continue;
                }
                const std::string name = std::string(family.Name) + " at " + std::to_string(base) +
                                         (use64 ? "" : " without the 64-bit pair");
                Harness h(B(""));
                h.File.Data = family.Text;
                h.File.DataOffset = base;
                h.File.InfoAnswers[TF_FILE_INFO_USE_64BIT] = use64 ? 0 : 1;
                ASSERT_EQ(h.Open(family.Request), 0) << name;
                Bytes block = h.Save();
                const auto low = static_cast<uint32_t>(base);
                const auto high = static_cast<uint32_t>(base >> 32);
                std::memcpy(&block[0], &low, 4);
                std::memcpy(&block[36], &high, 4);
                h.Restore(block);
                const bool reachable = use64 || base <= UINT32_MAX;
                ASSERT_EQ(VwStreamSeek(nullptr, h.Proc), reachable ? 0 : TF_STATUS_FAILED) << name;
                if (!reachable) {
                    continue;
                }
                h.Output.StopAtEveryBreak = true;
                std::vector<std::pair<Bytes, std::string>> reads;
                for (int read = 0; read < 5000; ++read) {
                    ASSERT_EQ(VwStreamTell(nullptr, h.Proc), 0);
                    const Bytes saved = h.Save();
                    const std::string events = h.Read();
                    reads.emplace_back(saved, events);
                    if (events.size() >= 2 && events.compare(events.size() - 2, 2, "b2") == 0) {
                        break;
                    }
                }
                ASSERT_EQ(reads.size(), 1501u) << name;  // 1500 lines, then the end
                for (size_t i = reads.size(); i-- > 0;) {
                    const uint64_t at = SavedPosition(*reinterpret_cast<const StreamSave *>(reads[i].first.data()));
                    h.Restore(reads[i].first);
                    const bool restorable = use64 || at <= UINT32_MAX;
                    ASSERT_EQ(VwStreamSeek(nullptr, h.Proc), restorable ? 0 : TF_STATUS_FAILED)
                        << name << " read " << i;
                    if (restorable) {
                        ASSERT_EQ(h.Read(), reads[i].second) << name << " read " << i;
                    }
                }
            }
        }
    }
}

TEST(Section, CallsSectionBeginOnceAndReturnsZero)
{
    Harness h(B(""));
    EXPECT_EQ(VwStreamSection(nullptr, h.Proc), 0);
    EXPECT_EQ(h.Output.Text(), "s");
    VwSetSoRtn(TF_OUT_SECTION_BEGIN, nullptr, h.Proc);
    EXPECT_EQ(VwStreamSection(nullptr, h.Proc), 0);
    EXPECT_EQ(h.Output.Text(), "s");
}

TEST(Close, LeavesTheHostFileOpenAndUsable)
{
    Harness h(B("abc"));
    ASSERT_EQ(h.Open(0), 0);
    VwStreamClose(nullptr, h.Proc);
    EXPECT_EQ(h.File.Calls().find("close"), std::string::npos);
    char buffer[3];
    uint32_t delivered = 0;
    h.File.Base.Seek(h.File.Host(), 0, 0);
    EXPECT_EQ(h.File.Base.Read(h.File.Host(), buffer, 3, &delivered), 0);
    EXPECT_EQ(delivered, 3u);
}

}  // namespace
