// The filter against what a host could do instead, on the same text held in memory, with
// the same routine called once per delivered unit:
//   filter  the filter over an in-memory host file (64 KB read buffer), routines that count;
//   iconv   glibc iconv to UTF-16, then one call of the routine per unit;
//   ICU     ucnv_toUnicode to UTF-16, likewise;
//   limit   a loop making one indirect call of the routine per unit the filter delivers.
// The four run interleaved, in rounds; each figure is the best round.
// Usage: compare DIRECTORY [ROUNDS]   (DIRECTORY as bench/make_texts.py writes it)
//        compare DIRECTORY --only METHOD FAMILY   one run of one method on one family,
//        printing the bytes and the units, for an instruction counter to measure
//        (METHOD: filter, iconv, icu, limit, or none: only the loading)
#include <iconv.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "span_host_file.h"
#include "textfilter/textfilter-host.h"

namespace {

using CharRoutine = void (*)(uint16_t value, void *user1, void *user2);

struct Sink {
    uint64_t Sum = 0;
    uint64_t Units = 0;
    bool Ended = false;
};

void Count(uint16_t value, void *user1, void *)
{
    Sink *sink = static_cast<Sink *>(user1);
    sink->Sum += value;
    ++sink->Units;
}

void CountSpecial(uint16_t code, void *user1, void *user2)
{
    Count(code, user1, user2);
}

uint16_t Break(uint16_t type, uint32_t, void *user1, void *)
{
    if (type == TF_BREAK_END_OF_INPUT) {
        static_cast<Sink *>(user1)->Ended = true;
        return TF_BREAK_ANSWER_STOP;
    }
    return 0;
}

// Kept in memory the compiler cannot see through, so that every call is a real indirect one.
CharRoutine volatile gRoutine = Count;

uint64_t RunFilter(const std::string &bytes, FileTypeId type, Sink *sink)
{
    SpanHostFile file = MakeSpanHostFile(bytes.data(), bytes.size());
    FilterProc *proc = VwAllocProc();
    FilterProc *address = nullptr;
    VwLocalUp(proc, &address, proc);
    VwSetSoRtn(TF_OUT_CHAR, reinterpret_cast<VwRoutine>(&Count), proc);
    VwSetSoRtn(TF_OUT_SPECIAL_CHAR, reinterpret_cast<VwRoutine>(&CountSpecial), proc);
    VwSetSoRtn(TF_OUT_BREAK, reinterpret_cast<VwRoutine>(&Break), proc);
    VwSetUser(sink, nullptr, proc);
    OpenCharSetInfo info{0, 0, UTCharSetFromFileID(type)};
    VwStreamOpen(&file.Base, type, nullptr, &info, proc);
    while (!sink->Ended) {
        VwStreamRead(nullptr, proc);
    }
    VwStreamClose(nullptr, proc);
    VwFreeProc(proc);
    return sink->Units;
}

void RunIconv(const std::string &bytes, const char *name, Sink *sink)
{
    iconv_t converter = iconv_open("UTF-16LE", name);
    std::vector<char16_t> out(32768);
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = bytes.size();
    const CharRoutine routine = gRoutine;
    while (inLeft > 0) {
        char *outAt = reinterpret_cast<char *>(out.data());
        size_t outLeft = out.size() * sizeof(char16_t);
        const size_t result = iconv(converter, &in, &inLeft, &outAt, &outLeft);
        const size_t units = (out.size() * sizeof(char16_t) - outLeft) / sizeof(char16_t);
        for (size_t i = 0; i < units; ++i) {
            routine(out[i], sink, nullptr);
        }
        if (result == static_cast<size_t>(-1) && errno != E2BIG) {
            ++in;  // skip what the converter refuses, as a host would
            --inLeft;
        }
    }
    iconv_close(converter);
}

void RunIcu(const std::string &bytes, const char *name, Sink *sink)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(name, &status);
    std::vector<UChar> out(32768);
    const char *in = bytes.data();
    const char *const end = bytes.data() + bytes.size();
    const CharRoutine routine = gRoutine;
    for (;;) {
        UChar *outAt = out.data();
        status = U_ZERO_ERROR;
        ucnv_toUnicode(converter, &outAt, out.data() + out.size(), &in, end, nullptr, true, &status);
        for (UChar *unit = out.data(); unit < outAt; ++unit) {
            routine(*unit, sink, nullptr);
        }
        if (status != U_BUFFER_OVERFLOW_ERROR) {
            break;
        }
    }
    ucnv_close(converter);
}

void RunLimit(uint64_t units, Sink *sink)
{
    const CharRoutine routine = gRoutine;
    for (uint64_t i = 0; i < units; ++i) {
        routine(static_cast<uint16_t>(i), sink, nullptr);
    }
}

template <typename Body>
double Seconds(Body body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Family {
    std::string Name;
    std::string Type;
    std::string Iconv;
    std::string Icu;
    std::string Bytes;
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: compare DIRECTORY [ROUNDS]\n");
        return 2;
    }
    const std::string directory = argv[1];
    const bool only = argc > 4 && std::strcmp(argv[2], "--only") == 0;
    const int rounds = argc > 2 && !only ? std::atoi(argv[2]) : 5;
    const uint32_t bufferKb = 64;
    UTSetGlobalOption(TF_OPTION_READ_BUFFER_KB, &bufferKb, sizeof bufferKb);

    std::vector<Family> families;
    std::ifstream list(directory + "/families");
    for (std::string line; std::getline(list, line);) {
        Family family;
        std::istringstream fields(line);
        fields >> family.Name >> family.Type >> family.Iconv >> family.Icu;
        if (only && family.Name != argv[4]) {
            continue;
        }
        std::ifstream file(directory + "/" + family.Name + ".txt", std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        family.Bytes = content.str().substr(0, 8 << 20);
        families.push_back(family);
    }
    if (only) {
        for (const Family &family : families) {
            if (family.Name != argv[4]) {
                continue;
            }
            UTFileTypeInfo info{};
            UTFindFileType(family.Type.c_str(), &info);
            Sink sink;
            const std::string method = argv[3];
            uint64_t units = 0;
            if (method == "filter" || method == "limit") {
                units = RunFilter(family.Bytes, info.Id, &sink);
            }
            if (method == "limit") {
                RunLimit(units, &sink);
            } else if (method == "iconv") {
                RunIconv(family.Bytes, family.Iconv.c_str(), &sink);
            } else if (method == "icu") {
                RunIcu(family.Bytes, family.Icu.c_str(), &sink);
            }
            std::printf("%zu %llu\n", family.Bytes.size(), static_cast<unsigned long long>(units));
            return 0;
        }
        std::fprintf(stderr, "compare: no family %s\n", argv[4]);
        return 1;
    }
    std::printf("%-12s %6s %9s %9s %9s %9s %12s %12s\n", "family", "MB", "filter", "iconv", "ICU",
                "limit", "filter/peer", "filter/limit");
    for (const Family &family : families) {
        FileTypeId type = 0;
        UTFileTypeInfo info{};
        if (UTFindFileType(family.Type.c_str(), &info) != 0) {
            std::fprintf(stderr, "compare: unknown type %s\n", family.Type.c_str());
            return 1;
        }
        type = info.Id;
        double best[4] = {1e9, 1e9, 1e9, 1e9};
        uint64_t units = 0;
        for (int round = 0; round < rounds; ++round) {
            Sink a, b, c, d;
            best[0] = std::min(best[0], Seconds([&] { units = RunFilter(family.Bytes, type, &a); }));
            best[1] = std::min(best[1], Seconds([&] { RunIconv(family.Bytes, family.Iconv.c_str(), &b); }));
            best[2] = std::min(best[2], Seconds([&] { RunIcu(family.Bytes, family.Icu.c_str(), &c); }));
            best[3] = std::min(best[3], Seconds([&] { RunLimit(units, &d); }));
        }
        const double megabytes = static_cast<double>(family.Bytes.size()) / 1e6;
        const double peer = std::min(best[1], best[2]);
        std::printf("%-12s %6.1f %7.0f/s %7.0f/s %7.0f/s %7.0f/s %12.2f %12.2f\n", family.Name.c_str(),
                    megabytes, megabytes / best[0], megabytes / best[1], megabytes / best[2],
                    megabytes / best[3], peer / best[0], best[3] / best[0]);
    }
    return 0;
}
