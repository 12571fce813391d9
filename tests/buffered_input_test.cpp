// The buffered reader over the host's file object.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "input/buffered_input.h"
#include "test_host.h"

namespace {

// Owns a buffered reader for the length of a test and releases it on every way out, including a
// failed ASSERT. It reads through the host object of the MemoryFile it is given, so that file is
// declared first in each test and is destroyed after the reader.
struct Reader {
    BufferedInput *In;
    explicit Reader(MemoryFile &file) : In(CreateBufferedInput(file.Host())) {}
    ~Reader() { ReleaseBufferedInput(In); }
    // A copy would hold the same pointer, and the reader would be released twice.
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
};

// Makes data whose neighbouring bytes differ, so a skipped or repeated byte shows up. The values
// run 1, 8, 15 and wrap at 256: index 36 gives 253 and index 37 gives 4. The pattern repeats after
// 256 bytes.
Bytes Counting(size_t size)
{
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    return data;
}

TEST(BufferedInput, RefillAsksTheHostInAFixedOrder)
{
    struct Case {
        int32_t use64Answer;
        uint64_t startAt;  // where the host's file stands before the first refill
        const char *calls;
    };
    // An answer of 0 selects the 64-bit pair and 1 the 32-bit pair. The seek appears just where
    // the host's position, 9, differs from the reader's own, 0; when they agree the refill goes
    // straight to the read.
    const Case cases[] = {
        {0, 0, "info 24, tell64, read 2048"},
        {0, 9, "info 24, tell64, seek64 0, read 2048"},
        {1, 0, "info 24, tell, read 2048"},
        {1, 9, "info 24, tell, seek 0, read 2048"},
    };
    for (const Case &c : cases) {
        MemoryFile file(Counting(10));
        file.InfoAnswers[TF_FILE_INFO_USE_64BIT] = c.use64Answer;
        file.At = c.startAt;
        Reader reader(file);
        EXPECT_EQ(file.Calls(), "");  // creating reads nothing
        EXPECT_EQ(NextByte(reader.In), 1);
        EXPECT_EQ(file.Calls(), c.calls);
    }
}

TEST(BufferedInput, FailedTellLeavesZeroSoTheRefillSeeks)
{
    MemoryFile file(Counting(3000));
    file.FailTell = true;
    file.InfoAnswers[TF_FILE_INFO_USE_64BIT] = 1;
    Reader reader(file);
    NextByte(reader.In);
    EXPECT_EQ(file.Calls(), "info 24, tell, read 2048");  // at offset 0: no seek
    // With the byte read above this makes 2049 reads, one more than the buffer holds, so the last
    // one forces a second refill.
    for (int i = 1; i < 2049; ++i) {
        NextByte(reader.In);
    }
    // The failed tell counts as position 0. That happens to match the first refill, but at the
    // second the reader stands at 2048, so it seeks there before it reads.
    EXPECT_EQ(file.Calls(), "info 24, tell, read 2048, info 24, tell, seek 2048, read 2048");
}

TEST(BufferedInput, GivesEveryByteThenTheEndAndStaysOnePastIt)
{
    const Bytes data = Counting(5000);  // more than two buffers
    MemoryFile file(data);
    Reader reader(file);
    for (size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(NextByte(reader.In), data[i]) << i;
    }
    // The data came in blocks of 2048, 2048 and 904 bytes. The reader has not met the end yet, so
    // its position is exactly the size.
    EXPECT_EQ(ReaderPosition(reader.In), 5000u);
    file.ClearLog();
    EXPECT_EQ(NextByte(reader.In), kEndOfInput);
    // Reporting the end moves the position one further, as reading a byte would, but a repeated
    // end does not move it again.
    EXPECT_EQ(ReaderPosition(reader.In), 5001u);
    EXPECT_EQ(file.Calls(), "info 24, tell64, read 2048");
    file.ClearLog();
    EXPECT_EQ(NextByte(reader.In), kEndOfInput);
    EXPECT_EQ(ReaderPosition(reader.In), 5001u);
    // There is no seek in this log: the host, at 5000, is still where the reader expects it,
    // although the reader's reported position is 5001.
    EXPECT_EQ(file.Calls(), "info 24, tell64, read 2048");  // asks the host again
}

TEST(BufferedInput, EmptyFileAndByteFF)
{
    MemoryFile empty;
    Reader atEnd(empty);
    EXPECT_EQ(NextByte(atEnd.In), kEndOfInput);
    EXPECT_EQ(ReaderPosition(atEnd.In), 1u);

    MemoryFile ff(Bytes{0xFF, 0xFF});
    Reader reader(ff);
    // A data byte of 0xFF must stay distinct from kEndOfInput, so the result of NextByte cannot be
    // narrowed to a byte before it is compared.
    EXPECT_EQ(NextByte(reader.In), 0xFF);
    EXPECT_EQ(NextByte(reader.In), 0xFF);
    EXPECT_EQ(NextByte(reader.In), kEndOfInput);
}

TEST(BufferedInput, SeekInsideTheBufferCallsNothing)
{
    const Bytes data = Counting(100);
    MemoryFile file(data);
    Reader reader(file);
    // This first read fills the buffer with all 100 bytes, which puts every target below inside
    // it.
    NextByte(reader.In);
    file.ClearLog();
    // The targets go forward and back, and include the first and the last buffered byte. Reading a
    // byte after each seek proves that the position also governs what comes next.
    for (uint64_t target : {0u, 50u, 99u, 3u}) {
        EXPECT_EQ(SeekBufferedInput(reader.In, target), 0);
        EXPECT_EQ(ReaderPosition(reader.In), target);
        EXPECT_EQ(NextByte(reader.In), data[target]);
    }
    EXPECT_EQ(file.Calls(), "");
}

TEST(BufferedInput, SeekPastTheBufferedBytesGoesToTheHostOnce)
{
    const Bytes data = Counting(100);
    MemoryFile file(data);
    Reader reader(file);
    NextByte(reader.In);
    file.ClearLog();
    EXPECT_EQ(SeekBufferedInput(reader.In, 100), 0);  // first position past the data
    EXPECT_EQ(file.Calls(), "seek 100");
    EXPECT_EQ(NextByte(reader.In), kEndOfInput);
    // The refill finds the host already at 100, so the seek is not repeated.
    EXPECT_EQ(file.Calls(), "seek 100, info 24, tell64, read 2048");

    file.ClearLog();
    // Byte 10 was buffered earlier, but the refill that met the end replaced those contents, so
    // going back needs the host again.
    EXPECT_EQ(SeekBufferedInput(reader.In, 10), 0);
    EXPECT_EQ(NextByte(reader.In), data[10]);
    EXPECT_EQ(file.Calls(), "seek 10, info 24, tell64, read 2048");
}

TEST(BufferedInput, RefusedSeekFailsAndTheNextRefillTriesAgain)
{
    const Bytes data = Counting(100);
    MemoryFile file(data);
    Reader reader(file);
    file.FailSeek = true;
    // Puts the host's file away from both the reader's start and the target, so the later refill
    // can be seen to correct it.
    file.At = 77;
    EXPECT_EQ(SeekBufferedInput(reader.In, 10), TF_STATUS_FAILED);
    // The reader takes the new position even though the host refused. The next refill compares 10
    // with the host's 77 and seeks by itself, which is how the failed move is made good.
    EXPECT_EQ(ReaderPosition(reader.In), 10u);
    file.FailSeek = false;
    file.ClearLog();
    EXPECT_EQ(NextByte(reader.In), data[10]);
    EXPECT_EQ(file.Calls(), "info 24, tell64, seek64 10, read 2048");
}

TEST(BufferedInput, FailedReadIsOneEndThenTheBlockIsReadAgain)
{
    const Bytes data = Counting(3000);
    MemoryFile file(data);
    // The second read is the one that fails: the first has delivered bytes 0 to 2047, so the
    // failure falls on the block that starts at 2048.
    file.FailReads = {2};
    Reader reader(file);
    for (int i = 0; i < 2048; ++i) {
        ASSERT_EQ(NextByte(reader.In), data[i]);
    }
    // A failed read looks like the end to the caller, but it is not remembered. The next call asks
    // the host again and goes on at byte 2048, with nothing lost.
    EXPECT_EQ(NextByte(reader.In), kEndOfInput);
    for (size_t i = 2048; i < data.size(); ++i) {
        ASSERT_EQ(NextByte(reader.In), data[i]) << i;
    }
}

TEST(BufferedInput, ShortReadsAreServedAsTheyCome)
{
    const Bytes data = Counting(50);
    MemoryFile file(data);
    file.MostPerRead = 7;
    Reader reader(file);
    for (size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(NextByte(reader.In), data[i]);
    }
    EXPECT_EQ(NextByte(reader.In), kEndOfInput);
    // A read shorter than asked does not mean the end: 50 bytes at 7 a time take seven full reads
    // and one of a single byte, and only the ninth, empty read ends the data.
    EXPECT_EQ(file.Reads, 9);  // 8 reads of data and one of nothing
}

TEST(BufferedInput, ReadThatClaimsMoreThanAskedIsTakenAsTheCountAsked)
{
    const Bytes data = Counting(4096);
    MemoryFile file(data);
    // The host claims 100 bytes more than it delivered, 2148 for a read of 2048. Taken at its
    // word, it would have the reader serve bytes from beyond its buffer.
    file.OverReport = 100;
    Reader reader(file);
    for (size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(NextByte(reader.In), data[i]) << i;
    }
    // Two reads of 2048 cover the 4096 bytes, so each claim was cut to the count asked.
    EXPECT_EQ(file.Reads, 2);
}

// A host that claims bytes it never wrote: they read as zeros, never as what the heap
// held before (another document's text, in a host that reads many).
TEST(BufferedInput, BytesAHostClaimedButNeverWroteReadAsZeros)
{
    const Bytes data = Counting(10);
    MemoryFile file(data);
    file.OverReport = 10;
    // The reader's record and buffer are likely to be these two blocks again.
    const size_t block = kKeptCapacity + (kDefaultBufferKb << 10);
    void *record = std::malloc(sizeof(BufferedInput));
    void *earlier = std::malloc(block);
    // A pattern that is not zero, so that leftover heap contents would show as 0xAB in the check
    // for zeros below.
    std::memset(earlier, 0xAB, block);
    std::free(record);
    std::free(earlier);
    Reader reader(file);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(NextByte(reader.In), data[i]);
    }
    // The host claimed 20 bytes and wrote 10. The claim is within the 2048 asked, so it is
    // accepted, and the other 10 are served as zeros.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(NextByte(reader.In), 0) << i;
    }
    EXPECT_EQ(NextByte(reader.In), kEndOfInput);
}

TEST(BufferedInput, BufferSizeComesFromOption111WithinBounds)
{
    struct Case {
        std::optional<uint32_t> kb;
        const char *read;
    };
    // No option and a value of 0 both give the default of 2048 bytes. Other values count in units
    // of 1024 bytes, up to a limit of 64 MiB: 65536 reaches it exactly. 4194304 times 1024 is 2 to
    // the power 32, which would wrap to 0 in 32 bits, so the limit has to apply before or without
    // such a product.
    const Case cases[] = {
        {std::nullopt, "read 2048"},
        {0, "read 2048"},
        {1, "read 1024"},
        {64, "read 65536"},
        {65536, "read 67108864"},
        {4194304, "read 67108864"},  // would overflow a 32-bit byte count
        {UINT32_MAX, "read 67108864"},
    };
    for (const Case &c : cases) {
        // Left empty for the first case, so that no option is set at all. It is declared before
        // the file and the reader and therefore stays in force until both are gone.
        std::optional<BufferSizeOption> option;
        if (c.kb) {
            option.emplace(*c.kb);
        }
        MemoryFile file(Counting(10));
        Reader reader(file);
        NextByte(reader.In);
        // The read is the last call of a refill, and its size is the buffer's size.
        EXPECT_EQ(file.Log.back(), c.read);
    }
}

TEST(BufferedInput, PositionsAreSixtyFourBitAndUnsigned)
{
    // A file of 5 GiB whose last bytes are known.
    const uint64_t base = 5ull << 30;
    const Bytes data = Counting(64);
    {
        MemoryFile file(data, base);
        Reader reader(file);
        EXPECT_EQ(SeekBufferedInput(reader.In, base + 3), 0);
        // A target that does not fit in 32 bits makes the reader ask for the 64-bit pair first;
        // smaller targets use the plain seek without asking.
        EXPECT_EQ(file.Calls(), "info 24, seek64 5368709123");
        EXPECT_EQ(NextByte(reader.In), data[3]);
        EXPECT_EQ(ReaderPosition(reader.In), base + 4);
    }
    {
        MemoryFile file(data, base);
        file.InfoAnswers[TF_FILE_INFO_USE_64BIT] = 1;
        Reader reader(file);
        EXPECT_EQ(SeekBufferedInput(reader.In, base + 3), TF_STATUS_FAILED);
        EXPECT_EQ(file.Calls(), "info 24");  // no seek without the 64-bit pair
        // The position stays at 0 here, unlike after a seek that the host itself refuses, where
        // the reader keeps the target.
        EXPECT_EQ(ReaderPosition(reader.In), 0u);
    }
    {
        // 2^31 and beyond are not sign-extended.
        MemoryFile file(data, 1ull << 31);
        Reader reader(file);
        EXPECT_EQ(SeekBufferedInput(reader.In, (1ull << 31) + 5), 0);
        EXPECT_EQ(file.Calls(), "seek 2147483653");
        EXPECT_EQ(NextByte(reader.In), data[5]);
        EXPECT_EQ(ReaderPosition(reader.In), (1ull << 31) + 6);
    }
}

TEST(BufferedInput, ReadsOnAcrossFourGiB)
{
    // Puts the end of the first 2048-byte block two bytes below 4 GiB, so the second block runs
    // across the boundary.
    const uint64_t base = (1ull << 32) - 2048 - 2;
    const Bytes data = Counting(4096);
    MemoryFile file(data, base);
    Reader reader(file);
    SeekBufferedInput(reader.In, base);
    for (size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(NextByte(reader.In), data[i]) << i;
    }
    EXPECT_EQ(ReaderPosition(reader.In), base + 4096);
    EXPECT_EQ(file.Calls(),
              "seek 4294965246, info 24, tell64, read 2048, info 24, tell64, read 2048");
    file.At = 0;  // the host moves its file between calls
    file.ClearLog();
    EXPECT_EQ(NextByte(reader.In), kEndOfInput);
    // The reader's position is base + 4096, or 4294969342. It does not fit in 32 bits, so the
    // refill restores it with the 64-bit seek.
    EXPECT_EQ(file.Calls(), "info 24, tell64, seek64 4294969342, read 2048");
}

TEST(BufferedInput, WithoutTheSixtyFourBitPairAFileBeyondFourGiBEnds)
{
    // The 32-bit pair compares low halves: a file read on from just below 4 GiB goes on past
    // it while the host's own position agrees, and ends (instead of starting again from
    // the low half) once only a 64-bit seek could put the file right.
    const uint64_t base = (1ull << 32) - 2048;
    const Bytes data = Counting(4096);
    MemoryFile file(data, base);
    file.InfoAnswers[TF_FILE_INFO_USE_64BIT] = 1;
    Reader reader(file);
    SeekBufferedInput(reader.In, base);
    for (size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(NextByte(reader.In), data[i]) << i;
    }
    // The second refill starts at exactly 4 GiB, whose low half is 0. The host's 32-bit tell gives
    // 0 as well, so they agree and no seek is needed.
    EXPECT_EQ(file.Calls(), "seek 4294965248, info 24, tell, read 2048, info 24, tell, read 2048");
    file.ClearLog();
    EXPECT_EQ(NextByte(reader.In), kEndOfInput);  // the file's true end
    EXPECT_EQ(file.Calls(), "info 24, tell, read 2048");

    file.At = 0;  // the host moves its file: no 32-bit seek can bring it back past 4 GiB
    file.ClearLog();
    // Taken after the end was reported once, so it is already one past the data, and the two
    // further ends must leave it there.
    const uint64_t end = ReaderPosition(reader.In);
    EXPECT_EQ(NextByte(reader.In), kEndOfInput);
    EXPECT_EQ(NextByte(reader.In), kEndOfInput);
    // No read follows the tell: the host's 0 does not match the low half, 2048, and the reader
    // gives up before it could read from the wrong place.
    EXPECT_EQ(file.Calls(), "info 24, tell, info 24, tell");
    EXPECT_EQ(ReaderPosition(reader.In), end);

    // Below 4 GiB the 32-bit seek still puts the file right.
    MemoryFile low(data, 0);
    low.InfoAnswers[TF_FILE_INFO_USE_64BIT] = 1;
    Reader lowReader(low);
    EXPECT_EQ(NextByte(lowReader.In), data[0]);
    low.At = 100;
    low.ClearLog();
    SeekBufferedInput(lowReader.In, 2048);
    low.ClearLog();
    // Moves the host after the seek to 2048 has succeeded, so the refill itself must notice the
    // difference and seek back.
    low.At = 7;
    EXPECT_EQ(NextByte(lowReader.In), data[2048]);
    EXPECT_EQ(low.Calls(), "info 24, tell, seek 2048, read 2048");
}

}  // namespace
