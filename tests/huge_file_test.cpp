// Files larger than 4 GiB, from a host file whose bytes are computed from their offset, so
// that nothing is stored: Shift-JIS and UTF-16 lines that carry their own number. Windows
// around 2 GiB, 4 GiB and the end are reached through a saved position, with and without
// the 64-bit pair; every line must come once, in order, and every position saved must
// read again as it first did. The whole 5 GiB read runs with TEXTFILTER_SOAK=1 (make soak).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter/filter_proc.h"
#include "span_host_file.h"
#include "test_host.h"

namespace {

constexpr uint64_t kGiB = 1ull << 30;
constexpr uint64_t kSize = 5 * kGiB;

// A family of lines: the bytes of line n, and the values the filter delivers for them
// (the line end aside). Each line has the same length, which divides 2^31 and 2^32.
struct LineFamily {
    const char *Name;
    CharSetId Request;
    size_t Length;
    void (*Bytes)(uint64_t line, uint8_t *out);
    std::vector<uint16_t> (*Values)(uint64_t line);
};

void Hex(uint64_t n, char *out)
{
    for (int i = 15; i >= 0; --i, n >>= 4) {
        out[i] = "0123456789abcdef"[n & 15];
    }
}

// Shift-JIS: two double-byte characters, the number, a space, two more, " abc" and CR LF.
void SjisLineBytes(uint64_t line, uint8_t *out)
{
    char hex[16];
    Hex(line, hex);
    std::memcpy(out, "\x82\xA0\x93\xFA", 4);
    std::memcpy(out + 4, hex, 16);
    std::memcpy(out + 20, " \x82\xA2\x82\xA4 abcd\r\n", 12);
}

std::vector<uint16_t> SjisValues(uint64_t line)
{
    char hex[16];
    Hex(line, hex);
    std::vector<uint16_t> values{0x82A0, 0x93FA};
    values.insert(values.end(), hex, hex + 16);
    for (const uint16_t v : {0x20, 0x82A2, 0x82A4, 0x20, 0x61, 0x62, 0x63, 0x64}) {
        values.push_back(v);
    }
    return values;
}

// UTF-16LE: U+3042, the number, a space, two CJK characters, a surrogate pair, "abcdefgh",
// CR LF: 32 units.
std::vector<uint16_t> Utf16Values(uint64_t line)
{
    char hex[16];
    Hex(line, hex);
    std::vector<uint16_t> values{0x3042};
    values.insert(values.end(), hex, hex + 16);
    for (const uint16_t v : {0x20, 0x65E5, 0x672C, 0xD83D, 0xDE00}) {
        values.push_back(v);
    }
    for (const char c : std::string("abcdefgh")) {
        values.push_back(static_cast<uint8_t>(c));
    }
    return values;
}

void Utf16LineBytes(uint64_t line, uint8_t *out)
{
    std::vector<uint16_t> units = Utf16Values(line);
    units.push_back('\r');
    units.push_back('\n');
    for (size_t i = 0; i < units.size(); ++i) {
        out[2 * i] = static_cast<uint8_t>(units[i]);
        out[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
}

const LineFamily kFamilies[] = {
    {"Shift-JIS", TF_CHARSET_SHIFT_JIS, 32, SjisLineBytes, SjisValues},
    {"UTF-16LE", TF_CHARSET_UTF16_LE, 64, Utf16LineBytes, Utf16Values},
};

// The host file: kSize bytes of a family's lines. Positions as any in-memory file keeps
// them; only Read computes the bytes.
struct ProceduralFile {
    SpanHostFile Span;  // first, so that a HostFile * is a ProceduralFile *
    const LineFamily *Family;

    static int32_t Read(HostFile *f, void *buffer, uint32_t count, uint32_t *delivered)
    {
        ProceduralFile *p = reinterpret_cast<ProceduralFile *>(f);
        uint64_t &at = p->Span.At;
        const uint64_t n = at < kSize ? std::min<uint64_t>(count, kSize - at) : 0;
        auto *out = static_cast<uint8_t *>(buffer);
        uint8_t line[64];
        for (uint64_t done = 0; done < n;) {
            const uint64_t offset = at + done;
            const size_t within = offset % p->Family->Length;
            p->Family->Bytes(offset / p->Family->Length, line);
            const size_t take = std::min<uint64_t>(p->Family->Length - within, n - done);
            std::memcpy(out + done, line + within, take);
            done += take;
        }
        at += n;
        *delivered = static_cast<uint32_t>(n);
        return 0;
    }

    ProceduralFile(const LineFamily &family, bool use64) : Span(MakeSpanHostFile(nullptr, kSize, use64)), Family(&family)
    {
        Span.Base.Read = Read;
    }
    HostFile *Host() { return &Span.Base; }
    bool Use64() const { return Span.Use64; }
};

// Checks each line as it comes: the values of the line expected next, then its break.
// Stops the read every StopEvery lines, and before each line numbered in StopBefore.
struct LineChecker {
    const LineFamily *Family = nullptr;
    uint64_t Next = 0;  // the number of the line expected next
    uint64_t Lines = 0;
    uint64_t StopEvery = 4096;
    std::vector<uint64_t> StopBefore;
    std::vector<uint16_t> Line;
    bool Ended = false;
    std::string Fault;

    static LineChecker *Of(void *u) { return static_cast<LineChecker *>(u); }
    static void Char(uint16_t value, void *u, void *) { Of(u)->Line.push_back(value); }
    static uint16_t Break(uint16_t type, uint32_t, void *u, void *)
    {
        LineChecker *c = Of(u);
        if (type == TF_BREAK_END_OF_INPUT) {
            c->Ended = true;
            if (!c->Line.empty() && c->Fault.empty()) {
                c->Fault = "a part of a line at the end, after line " + std::to_string(c->Next);
            }
            return TF_BREAK_ANSWER_STOP;
        }
        if (c->Line != c->Family->Values(c->Next) && c->Fault.empty()) {
            c->Fault = "line " + std::to_string(c->Next) + " wrong (break " + std::to_string(type) + ")";
        }
        c->Line.clear();
        ++c->Next;
        ++c->Lines;
        for (const uint64_t line : c->StopBefore) {
            if (line == c->Next) {
                return TF_BREAK_ANSWER_STOP;
            }
        }
        return c->Lines % c->StopEvery == 0 ? TF_BREAK_ANSWER_STOP : 0;
    }
};

struct Saved {
    uint64_t Line;
    uint8_t Block[40];
};

struct HugeReading {
    ProceduralFile File;
    LineChecker Check;
    FilterProc *Proc;

    HugeReading(const LineFamily &family, bool use64) : File(family, use64)
    {
        Check.Family = &family;
        Proc = VwAllocProc();
        FilterProc *address = nullptr;
        VwLocalUp(Proc, &address, Proc);
        VwSetUser(&Check, nullptr, Proc);
        VwSetSoRtn(TF_OUT_CHAR, reinterpret_cast<VwRoutine>(LineChecker::Char), Proc);
        VwSetSoRtn(TF_OUT_BREAK, reinterpret_cast<VwRoutine>(LineChecker::Break), Proc);
        OpenCharSetInfo info{0, 0, family.Request};
        EXPECT_EQ(VwStreamOpen(File.Host(), TF_FILE_ASCII_8BIT, nullptr, &info, Proc), 0);
    }
    ~HugeReading() { VwFreeProc(Proc); }

    Saved Save()
    {
        Saved s{Check.Next, {}};
        EXPECT_EQ(VwStreamTell(nullptr, Proc), 0);
        VwGetData(s.Block, Proc);
        return s;
    }

    // Moves to a line through a save block, as a host that kept the position would.
    uint16_t PlaceAtLine(uint64_t line)
    {
        uint8_t block[40];
        VwStreamTell(nullptr, Proc);
        VwGetData(block, Proc);
        StreamSave save;
        std::memcpy(&save, block, sizeof save);
        SetSavedPosition(save, line * Check.Family->Length);
        VwSetData(&save, Proc);
        Check.Next = line;
        return VwStreamSeek(nullptr, Proc);
    }

    // Reads until a line at or past `until` has come, or the end; saves before each read
    // whose next line is in `saveAt`.
    void ReadTo(uint64_t until, const std::vector<uint64_t> &saveAt, std::vector<Saved> *saves)
    {
        Check.StopBefore = saveAt;
        while (!Check.Ended && Check.Next < until && Check.Fault.empty()) {
            for (const uint64_t line : saveAt) {
                if (line == Check.Next && saves != nullptr) {
                    saves->push_back(Save());
                }
            }
            VwStreamRead(nullptr, Proc);
        }
    }

    // Each saved position read again: the lines from there come as they first did. A host
    // without the 64-bit pair cannot seek beyond 4 GiB: there a restore may be refused
    // (unless the reader still holds the bytes), but never reads anything else.
    void Replay(const std::vector<Saved> &saves)
    {
        for (size_t i = saves.size(); i-- > 0;) {
            VwSetData(saves[i].Block, Proc);
            const uint64_t offset = saves[i].Line * Check.Family->Length;
            if (VwStreamSeek(nullptr, Proc) != 0) {
                ASSERT_TRUE(!File.Use64() && offset > UINT32_MAX) << "line " << saves[i].Line;
                continue;
            }
            Check.Next = saves[i].Line;
            Check.Ended = false;
            Check.Line.clear();
            const uint64_t stop = saves[i].Line + 3000;
            ReadTo(stop, {}, nullptr);
            ASSERT_EQ(Check.Fault, "") << "restored to line " << saves[i].Line;
            EXPECT_TRUE(Check.Next >= stop || Check.Ended) << "line " << saves[i].Line;
        }
    }
};

std::string Label(const LineFamily &family, bool use64)
{
    return std::string(family.Name) + (use64 ? "" : " without the 64-bit pair");
}

// Lines around a point: the line just before, at and after it.
std::vector<uint64_t> Around(uint64_t offset, size_t length)
{
    const uint64_t line = offset / length;
    return {line - 40, line - 1, line, line + 1, line + 40};
}

TEST(HugeFile, WindowsAroundTwoAndFourGiBAndTheEnd)
{
    BufferSizeOption option(2);
    for (const LineFamily &family : kFamilies) {
        for (const bool use64 : {true, false}) {
            const std::string name = Label(family, use64);
            for (const uint64_t point : {2 * kGiB, 4 * kGiB, kSize}) {
                HugeReading r(family, use64);
                r.Check.StopEvery = 7;  // reads begin at every place within the buffer
                const std::vector<uint64_t> lines = Around(point, family.Length);
                const uint64_t first = lines.front() - 100;
                const bool reachable = use64 || first * family.Length <= UINT32_MAX;
                ASSERT_EQ(r.PlaceAtLine(first), reachable ? 0 : TF_STATUS_FAILED) << name;
                if (!reachable) {
                    continue;  // beyond 4 GiB a 32-bit host cannot seek
                }
                // A window of a few thousand lines, or to the end.
                std::vector<Saved> saves;
                r.ReadTo(lines.back() + 3000, lines, &saves);
                ASSERT_EQ(r.Check.Fault, "") << name << " near " << point;
                if (point == kSize) {
                    // Read on in order, also past 4 GiB without the 64-bit pair.
                    EXPECT_TRUE(r.Check.Ended) << name;
                    EXPECT_EQ(r.Check.Next, kSize / family.Length) << name;
                }
                EXPECT_EQ(saves.size(), point == kSize ? 3u : 5u) << name << " near " << point;
                r.Replay(saves);
            }
        }
    }
}

long PeakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(HugeFile, WholeFiveGiBReadInConstantMemory)
{
    if (std::getenv("TEXTFILTER_SOAK") == nullptr) {
        GTEST_SKIP() << "the whole read runs with TEXTFILTER_SOAK=1 (make soak)";
    }
    BufferSizeOption option(64);
    for (const LineFamily &family : kFamilies) {
        for (const bool use64 : {true, false}) {
            const std::string name = Label(family, use64);
            const long before = PeakKb();
            HugeReading r(family, use64);
            std::vector<uint64_t> saveAt;
            for (const uint64_t point : {2 * kGiB, 4 * kGiB, kSize - 64 * 1024}) {
                const std::vector<uint64_t> lines = Around(point, family.Length);
                saveAt.insert(saveAt.end(), lines.begin(), lines.end());
            }
            std::vector<Saved> saves;
            r.ReadTo(UINT64_MAX, saveAt, &saves);
            ASSERT_EQ(r.Check.Fault, "") << name;
            ASSERT_TRUE(r.Check.Ended) << name;
            EXPECT_EQ(r.Check.Next, kSize / family.Length) << name;
            EXPECT_EQ(saves.size(), saveAt.size()) << name;
            EXPECT_LT(PeakKb() - before, 16 * 1024) << name << ": memory grew";
            r.Replay(saves);
        }
    }
}

}  // namespace

namespace {

// A host with the 64-bit pair whose GetInfo code 24 fails at the first refill at or past
// From, and then again Times - 1 times: that refill has only the 32-bit pair, which cannot
// bring back the bytes before its buffer that a decoder puts back.
struct FailingSixtyFourBitAnswer {
    static inline uint64_t From = 0;
    static inline int Times = 0;
    static inline int Failed = 0;
    static int32_t GetInfo(HostFile *file, uint32_t code, void *buffer)
    {
        if (code == TF_FILE_INFO_USE_64BIT && Failed < Times && reinterpret_cast<SpanHostFile *>(file)->At >= From) {
            ++Failed;
            return 1;
        }
        return span_host_file::GetInfo(file, code, buffer);
    }
};

TEST(HugeFile, AFailedSixtyFourBitAnswerPastFourGiBReadsOnOrEndsTheInputNeverOtherText)
{
    BufferSizeOption option(2);
    for (const LineFamily &family : kFamilies) {
        for (const int times : {1, 1000000}) {
            for (const uint64_t from : {4 * kGiB, 4 * kGiB + 2048, 4 * kGiB + 4096 + 64}) {
                const std::string name = std::string(family.Name) + " from " + std::to_string(from) +
                                         (times == 1 ? ", once" : ", from then on");
                HugeReading r(family, true);
                r.File.Span.Base.GetInfo = FailingSixtyFourBitAnswer::GetInfo;
                FailingSixtyFourBitAnswer::From = from;
                FailingSixtyFourBitAnswer::Times = times;
                FailingSixtyFourBitAnswer::Failed = 0;
                const uint64_t first = (4 * kGiB - 4096) / family.Length;
                ASSERT_EQ(r.PlaceAtLine(first), 0) << name;
                r.Check.StopEvery = 7;
                r.ReadTo(first + 400, {}, nullptr);
                EXPECT_GE(FailingSixtyFourBitAnswer::Failed, 1) << name;
                if (times == 1) {
                    // The next refill has the 64-bit pair again: every line comes, in order.
                    EXPECT_EQ(r.Check.Fault, "") << name;
                    EXPECT_GE(r.Check.Next, first + 400) << name;
                } else {
                    // Every line up to where the input ends is right; it may end mid-line.
                    EXPECT_EQ(r.Check.Fault.rfind("line ", 0), std::string::npos) << name << ": " << r.Check.Fault;
                }
            }
        }
    }
}

}  // namespace
