// Throughput of each decoder over a file held in memory, as a host sees it: open, then
// read chunk by chunk to the end with output routines that only count.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "span_host_file.h"
#include "textfilter/textfilter.h"

namespace {

// Reaches both routines as user1. Ended is what stops the read loop in ReadWhole.
struct Counts {
    uint64_t Characters = 0;
    bool Ended = false;
};

void OnChar(uint16_t, void *user1, void *)
{
    ++static_cast<Counts *>(user1)->Characters;
}
// Answers 0 for the other breaks so that reading goes on; only the end of input sets Ended.
uint16_t OnBreak(uint16_t type, uint32_t, void *user1, void *)
{
    if (type == TF_BREAK_END_OF_INPUT) {
        static_cast<Counts *>(user1)->Ended = true;
        return TF_BREAK_ANSWER_STOP;
    }
    return 0;
}

// Appends whole lines, so no multi-byte character is cut and the result can run past size: the
// 20-byte UTF-16 line gives 209716 copies, 4194320 bytes for the 4194304 asked. The line must not
// be empty, or the loop would not end.
std::string Repeated(const std::string &line, size_t size)
{
    std::string text;
    while (text.size() < size) {
        text += line;
    }
    return text;
}

constexpr size_t kFileSize = 4 << 20;

// Allocates the proc and sets its routines once, outside the timed loop; each iteration then opens
// the stream again and reads it to the end.
void ReadWhole(benchmark::State &state, const std::string &data, CharSetId request)
{
    SpanHostFile file = MakeSpanHostFile(data.data(), data.size());
    FilterProc *proc = VwAllocProc();
    FilterProc *address = nullptr;
    VwLocalUp(proc, &address, proc);
    Counts counts;
    VwSetUser(&counts, nullptr, proc);
    VwSetSoRtn(TF_OUT_CHAR, reinterpret_cast<VwRoutine>(OnChar), proc);
    VwSetSoRtn(TF_OUT_BREAK, reinterpret_cast<VwRoutine>(OnBreak), proc);
    for (auto _ : state) {
        // Rewinds the shared file, and the next line clears Ended: left true from the previous
        // iteration, it would skip the read loop.
        file.At = 0;
        counts = Counts{};
        OpenCharSetInfo info{0, 0, request};
        VwStreamOpen(&file.Base, TF_FILE_ASCII_8BIT, nullptr, &info, proc);
        while (!counts.Ended) {
            VwStreamRead(nullptr, proc);
        }
        benchmark::DoNotOptimize(counts.Characters);
    }
    VwStreamClose(nullptr, proc);
    VwFreeProc(proc);
    // Uses the real data size, which can be a little over kFileSize.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void SingleByte(benchmark::State &state)
{
    static const std::string data =
        Repeated("The quick brown fox jumps over the lazy dog, caf\xE9 cr\xE8me.\r\n", kFileSize);
    ReadWhole(state, data, 0x14E40100);
}

void ShiftJis(benchmark::State &state)
{
    static const std::string data =
        Repeated("\x93\x8C\x8B\x9E\x82\xCD\x93\xFA\x96\x7B\x82\xCC\x8E\xF1\x93\x73 Tokyo\r\n",
                 kFileSize);
    ReadWhole(state, data, TF_CHARSET_SHIFT_JIS);
}

void Utf8(benchmark::State &state)
{
    // The literal is split after \x9F because the letter e would otherwise be read as another hex
    // digit.
    static const std::string data =
        Repeated("Gr\xC3\xBC\xC3\x9F" "e, \xE6\x9D\xB1\xE4\xBA\xAC, \xF0\x9F\x98\x80 text\n",
                 kFileSize);
    ReadWhole(state, data, TF_CHARSET_UTF8);
}

void Utf16(benchmark::State &state)
{
    // The length 20 is given because the text holds zero bytes, at which a plain literal would
    // end.
    static const std::string data = Repeated(std::string("H\0e\0l\0l\0o\0,\0 \0\xD0\x05\r\0\n\0", 20),
                                             kFileSize);
    ReadWhole(state, data, TF_CHARSET_UTF16_LE);
}

void Ebcdic(benchmark::State &state)
{
    static const std::string data =
        Repeated("\xC8\x85\x93\x93\x96\x6B\x40\xA6\x96\x99\x93\x84\x4B\x0D\x25", kFileSize);
    ReadWhole(state, data, TF_CHARSET_EBCDIC_37);
}

}  // namespace

BENCHMARK(SingleByte)->Unit(benchmark::kMillisecond);
BENCHMARK(ShiftJis)->Unit(benchmark::kMillisecond);
BENCHMARK(Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK(Utf16)->Unit(benchmark::kMillisecond);
BENCHMARK(Ebcdic)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
