// What the fuzzers share: a reader of the input's leading bytes, the file types, and output
// routines that record every call compactly and answer breaks by a rule that depends only on
// where a break falls within its read, so that a read restored later meets the same answers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "textfilter/textfilter-host.h"
#include "textfilter/textfilter.h"

// Takes values from the front of the fuzzer's input; past its end every value is 0.
struct FuzzBytes {
    const uint8_t *At;
    size_t Left;

    uint8_t Byte()
    {
        if (Left == 0) {
            return 0;
        }
        --Left;
        return *At++;
    }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
    std::vector<uint8_t> Take(size_t n)
    {
        n = n < Left ? n : Left;
        std::vector<uint8_t> taken(At, At + n);
        At += n;
        Left -= n;
        return taken;
    }
    std::vector<uint8_t> Rest() { return Take(Left); }
};

// For the fuzzers over the host library: a file type of its list and a request, one of its
// character sets or, one value past the list, 0 (the type's own).
struct FuzzOpenRequest {
    UTFileTypeInfo Type;
    CharSetId Request;
};

inline FuzzOpenRequest FuzzTypeAndRequest(FuzzBytes &in)
{
    FuzzOpenRequest open{};
    UTFileTypeAt(in.Byte() % UTFileTypeCount(), &open.Type);
    const uint16_t which = in.U16();
    const uint32_t sets = UTCharSetCount();
    UTCharSetInfo set{};
    if (which % (sets + 1) < sets && UTCharSetAt(which % (sets + 1), &set) == UT_OK) {
        open.Request = set.Id;
    }
    return open;
}

// The 73 file types, as the filter lists them.
inline const std::vector<uint16_t> &FuzzFileTypes()
{
    static const std::vector<uint16_t> types = [] {
        uint16_t count = 0;
        VwGetInfo(&count, TF_INFO_FILE_TYPE_COUNT);
        std::vector<uint16_t> list(count);
        VwGetInfo(list.data(), TF_INFO_FILE_TYPES);
        return list;
    }();
    return types;
}

// The file type a value names; a value that names none picks one of the list.
inline uint16_t FuzzFileType(uint16_t value)
{
    const std::vector<uint16_t> &types = FuzzFileTypes();
    for (const uint16_t type : types) {
        if (type == value) {
            return type;
        }
    }
    return types[value % types.size()];
}

// Reports a finding, bytes other than printable ASCII shown as \xHH, and aborts.
[[noreturn]] inline void FuzzFinding(const char *what, const std::string &detail = "")
{
    std::string shown;
    for (const char c : detail) {
        char hex[8];
        std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02x", static_cast<uint8_t>(c));
        shown += hex;
    }
    std::fprintf(stderr, "finding: %s %s\n", what, shown.c_str());
    std::abort();
}

// Records every output call as three bytes: a kind and a 16-bit value (OutChar 'c',
// OutSpecialChar 's', OutBreak 'b', OutReadBegin 'r', OutProperty 'p', OutSectionBegin 'S').
// A break stops the read when bit (k mod 32) of StopPattern is set, k counting the breaks
// of the read; the end-of-input break stops it, or goes on at most EndGoOns times in a row.
struct FuzzOutput {
    // One call as it is recorded: its kind, then its value, low byte first.
    static void Append(std::string &events, char kind, uint16_t value)
    {
        events += kind;
        events += static_cast<char>(value & 0xFF);
        events += static_cast<char>(value >> 8);
    }

    std::string Events;   // every call, unless Record is false
    bool Record = true;
    uint64_t Hash = 14695981039346656037ull;  // FNV-1a of every call, recorded or not
    bool AtEnd = false;   // the last call was the end-of-input break
    uint32_t StopPattern = ~0u;
    int EndGoOns = 0;
    int BreakInRead = 0;
    int EndsInRow = 0;
    uint64_t CallsInRead = 0;
    uint64_t MostCallsPerRead = 0;  // a read making more calls than this never ends: a finding

    void Note(char kind, uint16_t value)
    {
        for (const uint8_t byte : {static_cast<uint8_t>(kind), static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}) {
            Hash = (Hash ^ byte) * 1099511628211ull;
        }
        AtEnd = kind == 'b' && value == TF_BREAK_END_OF_INPUT;
        if (Record) {
            Append(Events, kind, value);
        }
        if (MostCallsPerRead != 0 && ++CallsInRead > MostCallsPerRead) {
            FuzzFinding("a read that does not end");
        }
    }

    // The events without the marks of reads (read begins and the right-to-left property).
    std::string Text() const
    {
        std::string text;
        for (size_t i = 0; i + 3 <= Events.size(); i += 3) {
            if (Events[i] != 'r' && Events[i] != 'p') {
                text.append(Events, i, 3);
            }
        }
        return text;
    }

    bool Ended() const { return AtEnd; }

    static FuzzOutput *Of(void *user1) { return static_cast<FuzzOutput *>(user1); }
    static void Char(uint16_t value, void *user1, void *) { Of(user1)->Note('c', value); }
    static void Special(uint16_t code, void *user1, void *) { Of(user1)->Note('s', code); }
    static uint16_t Break(uint16_t type, uint32_t, void *user1, void *)
    {
        FuzzOutput *out = Of(user1);
        out->Note('b', type);
        if (type == TF_BREAK_END_OF_INPUT) {
            return out->EndsInRow++ < out->EndGoOns ? 0 : TF_BREAK_ANSWER_STOP;
        }
        out->EndsInRow = 0;
        return (out->StopPattern >> (out->BreakInRead++ % 32)) & 1 ? TF_BREAK_ANSWER_STOP : 0;
    }
    static void Section(uint32_t, uint32_t, uint32_t, void *user1, void *) { Of(user1)->Note('S', 0); }
    static void ReadBegin(uint32_t, uint32_t, void *user1, void *)
    {
        FuzzOutput *out = Of(user1);
        out->BreakInRead = 0;
        out->CallsInRead = 0;
        out->EndsInRow = 0;
        out->Note('r', 0);
    }
    static void Property(uint32_t a, uint32_t, uint32_t, uint32_t, void *user1, void *)
    {
        Of(user1)->Note('p', static_cast<uint16_t>(a));
    }

    // The routine for an identifier (null for those it has none for).
    static VwRoutine For(int id)
    {
        switch (id) {
        case TF_OUT_CHAR: return reinterpret_cast<VwRoutine>(Char);
        case TF_OUT_SPECIAL_CHAR: return reinterpret_cast<VwRoutine>(Special);
        case TF_OUT_BREAK: return reinterpret_cast<VwRoutine>(Break);
        case TF_OUT_SECTION_BEGIN: return reinterpret_cast<VwRoutine>(Section);
        case TF_OUT_READ_BEGIN: return reinterpret_cast<VwRoutine>(ReadBegin);
        case TF_OUT_PROPERTY: return reinterpret_cast<VwRoutine>(Property);
        default: return nullptr;
        }
    }

    void Register(FilterProc *proc)
    {
        VwSetUser(this, nullptr, proc);
        for (const int id : {TF_OUT_CHAR, TF_OUT_SPECIAL_CHAR, TF_OUT_BREAK, TF_OUT_SECTION_BEGIN,
                             TF_OUT_READ_BEGIN, TF_OUT_PROPERTY}) {
            VwSetSoRtn(static_cast<int16_t>(id), For(id), proc);
        }
    }
};

// An instance ready for a stream, with the output registered.
inline FilterProc *FuzzInstance(FuzzOutput &out)
{
    FilterProc *proc = VwAllocProc();
    FilterProc *address = nullptr;
    VwLocalUp(proc, &address, proc);
    out.Register(proc);
    return proc;
}

// Moves an open stream to a file offset through its save block, as a host that placed the
// data beyond 2 or 4 GiB would find it. False when the seek is refused.
inline bool FuzzPlaceAt(FilterProc *proc, uint64_t offset)
{
    uint8_t block[40];
    VwStreamTell(nullptr, proc);
    VwGetData(block, proc);
    const auto low = static_cast<uint32_t>(offset);
    const auto high = static_cast<uint32_t>(offset >> 32);
    std::memcpy(block + 0, &low, 4);    // the position's low half
    std::memcpy(block + 36, &high, 4);  // and its high half
    VwSetData(block, proc);
    return VwStreamSeek(nullptr, proc) == 0;
}

// Where the data of a file begins: 0, just below 2 GiB, just below 4 GiB (so that it
// crosses the boundary) or beyond 4 GiB; `choice` picks, `shift` moves it by up to the size.
inline uint64_t FuzzOrigin(uint8_t choice, uint16_t shift, size_t size)
{
    const uint64_t k = shift % (size + 1);
    switch (choice % 4) {
    case 1: return (1ull << 31) - k;
    case 2: return (1ull << 32) - k;
    case 3: return (1ull << 32) + k;
    default: return 0;
    }
}

// The events the Unicode rules give for the units: CR, LF and the pairs CR LF and LF CR
// end a paragraph, as U+2029 does; a tab and U+2028 are special characters; U+FEFF is
// dropped; every other unit is delivered. The oracle of the fuzzers that read UTF-8 and
// UTF-16 against ICU.
inline std::string UnicodeEvents(const std::u16string &units)
{
    std::string events;
    char16_t previous = 0;
    for (const char16_t unit : units) {
        if ((unit == u'\r' && previous == u'\n') || (unit == u'\n' && previous == u'\r')) {
            previous = 0;
            continue;
        }
        if (unit == u'\r' || unit == u'\n' || unit == 0x2029) {
            FuzzOutput::Append(events, 'b', TF_BREAK_PARAGRAPH);
        } else if (unit == u'\t') {
            FuzzOutput::Append(events, 's', TF_SPECIAL_TAB);
        } else if (unit == 0x2028) {
            FuzzOutput::Append(events, 's', TF_SPECIAL_LINE_BREAK);
        } else if (unit != 0xFEFF) {
            FuzzOutput::Append(events, 'c', unit);
        }
        previous = unit;
    }
    return events;
}

// The filter's events without the segment limits, the end, and (for single-byte text,
// whose line ends are not compared) the paragraph breaks.
inline std::string Delivered(const std::string &events, bool keepParagraphs)
{
    std::string kept;
    for (size_t i = 0; i + 3 <= events.size(); i += 3) {
        const bool isBreak = events[i] == 'b';
        const uint8_t type = static_cast<uint8_t>(events[i + 1]);
        if (isBreak && (type != TF_BREAK_PARAGRAPH || !keepParagraphs)) {
            continue;
        }
        kept.append(events, i, 3);
    }
    return kept;
}
