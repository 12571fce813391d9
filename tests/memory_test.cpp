// What the filter takes from the heap, counted by an allocator of this test's own: three
// blocks a stream (the instance, the reader, its buffer), nothing while reading, the same
// for a small file and a large one.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "span_host_file.h"
#include "textfilter/textfilter.h"

extern "C" {
// glibc's own entry points. The replacements below must call these, since calling malloc from
// within malloc would recurse without end.
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);
}

namespace {

// The counts are plain integers, so only one thread may allocate while the counter is on.
struct Counter {
    bool On = false;
    int Allocations = 0;
    int Releases = 0;
    size_t Bytes = 0;
};

// Initialized before any code runs, so allocations made during startup already find the counter
// off.
Counter gCounter;

void Counted(size_t size)
{
    if (gCounter.On) {
        ++gCounter.Allocations;
        gCounter.Bytes += size;
    }
}

}  // namespace

// Every allocation of the process goes through these; they count while the counter is on.
extern "C" void *malloc(size_t size)
{
    Counted(size);
    return __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size)
{
    // The product serves the tally only; __libc_calloc gets both factors and checks for overflow
    // itself.
    Counted(count * size);
    return __libc_calloc(count, size);
}

extern "C" void *realloc(void *block, size_t size)
{
    // Growing a block counts as one more allocation with no release, so a buffer that grew while
    // reading would show in ReadAllocations.
    Counted(size);
    return __libc_realloc(block, size);
}

extern "C" void free(void *block)
{
    // Freeing null releases nothing, so it is left out to keep releases comparable with
    // allocations.
    if (gCounter.On && block != nullptr) {
        ++gCounter.Releases;
    }
    __libc_free(block);
}

namespace {

// Empty on purpose of the count: storing the characters would add the test's own allocations to
// the filter's.
void OnChar(uint16_t, void *, void *) {}
// Sets the flag that user1 points to, which is what ends the read loop in CountStream. Other
// breaks answer 0, so reading goes on past them.
uint16_t OnBreak(uint16_t type, uint32_t, void *user1, void *)
{
    if (type == TF_BREAK_END_OF_INPUT) {
        *static_cast<bool *>(user1) = true;
        return TF_BREAK_ANSWER_STOP;
    }
    return 0;
}

struct StreamCounts {
    int OpenAllocations;
    size_t OpenBytes;
    int ReadAllocations;
    int Releases;
};

// The host file is made before the counter goes on, so its memory is not counted, while the
// instance allocated next is. OpenAllocations therefore covers both the instance and the open, and
// the later reads are the difference from it.
StreamCounts CountStream(const std::string &text, CharSetId request)
{
    SpanHostFile file = MakeSpanHostFile(text.data(), text.size());
    StreamCounts counts{};
    gCounter = Counter{};
    gCounter.On = true;
    FilterProc *proc = VwAllocProc();
    FilterProc *address = nullptr;
    VwLocalUp(proc, &address, proc);
    bool ended = false;
    VwSetSoRtn(TF_OUT_CHAR, reinterpret_cast<VwRoutine>(&OnChar), proc);
    VwSetSoRtn(TF_OUT_BREAK, reinterpret_cast<VwRoutine>(&OnBreak), proc);
    VwSetUser(&ended, nullptr, proc);
    OpenCharSetInfo info{0, 0, request};
    VwStreamOpen(&file.Base, TF_FILE_UNIDENTIFIED, nullptr, &info, proc);
    counts.OpenAllocations = gCounter.Allocations;
    counts.OpenBytes = gCounter.Bytes;
    while (!ended) {
        VwStreamRead(nullptr, proc);
    }
    counts.ReadAllocations = gCounter.Allocations - counts.OpenAllocations;
    VwStreamClose(nullptr, proc);
    VwFreeProc(proc);
    counts.Releases = gCounter.Releases;
    gCounter.On = false;
    return counts;
}

TEST(Memory, ThreeBlocksAStreamAndNoneWhileReading)
{
    // Thirty bytes with no mark in front and no zero among them, so the request decides the set.
    // The loops stop at the first whole line past the limit: 2185 lines or 65550 bytes for the
    // small text, 559241 lines or 16777230 bytes for the large one.
    const std::string line = "\x82\xA0 some text of a line, caf\xE9\r\n";
    std::string small;
    std::string large;
    while (small.size() < (64 << 10)) {
        small += line;
    }
    while (large.size() < (16 << 20)) {
        large += line;
    }
    for (const CharSetId request : {TF_CHARSET_SHIFT_JIS, TF_CHARSET_UTF8, TF_CHARSET_UTF16_LE,
                                    TF_CHARSET_EBCDIC_37, TF_CHARSET_SEVEN_BIT}) {
        const StreamCounts few = CountStream(small, request);
        const StreamCounts many = CountStream(large, request);
        EXPECT_EQ(few.OpenAllocations, 3) << request;  // the instance, the reader, its buffer
        EXPECT_EQ(few.ReadAllocations, 0) << request;
        EXPECT_EQ(few.Releases, 3) << request;
        EXPECT_EQ(many.OpenAllocations, few.OpenAllocations) << request;
        EXPECT_EQ(many.OpenBytes, few.OpenBytes) << request;
        EXPECT_EQ(many.ReadAllocations, 0) << request;
    }
}

}  // namespace
