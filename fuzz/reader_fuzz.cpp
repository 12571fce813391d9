// The host library's text reader over any host file: every file type and every request
// the registry lists (new character sets join by themselves), random bytes, short,
// failing and over-reporting Reads, failing Seeks and Tells, either answer to GetInfo code
// 24, a second object behind code 10, batched or not. Every segment is UTF-8. Positions
// are saved, restored, forged (bits flipped) and re-made with forged fields and a valid
// check: when the host behaves, a restored position reads exactly what followed it the
// first time, and a changed one is refused or reads exactly what the unchanged one reads.
//
// The host file is the tests' in-memory object with its faults, or one of the library's
// own: over memory, over a memory file's descriptor, or over a pipe; traced or not.
//
// Input: type (1 byte), request (2), host flags (1), sizes (1), failing Read (1), failing
// call (1), mode (1), host (1), forgeries (16); the rest is the file.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../hostlib/position_codec.h"
#include "fuzz_host.h"
#include "test_host.h"
#include "textfilter/textfilter-host.h"

namespace {

struct Seen {
    std::string Text;
    uint16_t Break;
    uint64_t Offset;
    bool HasPosition;
    UTTextPosition Position;
};

const uint32_t kMostPerRead[] = {0, 0, 1, 2, 7, 100, 4095, 0};
const uint32_t kOverReport[] = {0, 0, 0, 1, 7, 5000, 0, 0};
constexpr size_t kMostSegments = 3000;
constexpr size_t kCompared = 3;

// A valid UTF-8 string: no overlong form, no surrogate, nothing past U+10FFFF.
bool IsUtf8(const std::string &text)
{
    size_t i = 0;
    const auto *b = reinterpret_cast<const uint8_t *>(text.data());
    const size_t n = text.size();
    while (i < n) {
        const uint8_t c = b[i];
        size_t length = 0;
        uint32_t low = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2; low = 0x80; cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3; low = 0x800; cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4; low = 0x10000; cp = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) {
                return false;
            }
            cp = cp << 6 | (b[i + k] & 0x3F);
        }
        if (cp < low || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string FilterPath()
{
    // The filter module lies beside the fuzzer.
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string();
    path = path.substr(0, path.rfind('/') + 1) + "libtextfilter_fuzz_filter.so";
    return path;
}

const std::string &TheFilter()
{
    // Held open for the whole run, so that each reader's load and unload is a count.
    static const std::string path = [] {
        std::string p = FilterPath();
        if (dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
            FuzzFinding("cannot load the filter module", dlerror());
        }
        return p;
    }();
    return path;
}

struct Case {
    FileTypeId Type;
    CharSetId Request;
    uint8_t Flags;   // bit 0 batch, 1 code 24 answers 1 (32-bit pair), 2 a second object behind
                     // code 10, 3 Seeks fail, 4 Tells fail, 5 code 24 answers -1, 6 read by
                     // UTTextReadText as well, 7 guess (type 1170, no request)
    uint8_t Sizes;   // bits 0-2 the bytes a Read delivers, 3-5 over-reporting
    uint8_t FailRead;
    uint8_t FailCall;
    uint8_t Mode;    // bits 0-3: how many saved positions are restored; 4-7 forgeries
    uint8_t Host;    // bits 0-1: the tests' object, the library's over memory, over a
                     // descriptor, over a pipe; bit 2 traced; bit 3 many segments a call
    std::vector<uint8_t> Forgeries;
    Bytes File;
};

// Sets up the host's object as the case says.
void Configure(MemoryFile &file, const Case &c)
{
    file.InfoAnswers[TF_FILE_INFO_USE_64BIT] = (c.Flags & 0x20) != 0 ? -1 : (c.Flags & 2) != 0 ? 1 : 0;
    file.MostPerRead = kMostPerRead[c.Sizes & 7];
    file.OverReport = kOverReport[(c.Sizes >> 3) & 7];
    if (c.FailRead != 0) {
        file.FailReads.insert(c.FailRead % 16 + 1);
    }
    file.FailSeek = (c.Flags & 8) != 0;
    file.FailTell = (c.Flags & 0x10) != 0;
    file.FailCall = c.FailCall % 64;
}

bool WellBehaved(const Case &c)
{
    if ((c.Host & 3) != 0) {
        return (c.Host & 3) != 3;  // the library's own objects; a pipe may not seek back
    }
    return (c.Flags & (4 | 8 | 0x10)) == 0 && kOverReport[(c.Sizes >> 3) & 7] == 0 && c.FailRead == 0 &&
           c.FailCall % 64 == 0;
}

// Reads the segments that follow, up to most, checking each is UTF-8.
// The host objects of the case, whose logs are dropped as the reading goes.
MemoryFile *gFiles[2] = {};

// Host bit 3: segments fetched many a call (UTTextNextMany) into a small buffer, grown for
// a segment longer than it; never more than most, so that the reader stands where
// UTTextNext would have left it.
bool gMany = false;

std::vector<Seen> ReadOnMany(UTTextReader *reader, size_t most, int32_t *status)
{
    std::vector<Seen> seen;
    std::vector<char> text(61);
    UTTextSegmentRecord records[3];
    *status = 1;
    while (seen.size() < most) {
        size_t length = 0;
        size_t count = 0;
        const size_t rooms = std::min<size_t>(3, most - seen.size());
        *status = UTTextNextMany(reader, text.data(), text.size(), &length, records, rooms, &count);
        if (*status == UT_ERR_ARGUMENT && count == 0 && length > text.size()) {
            text.resize(length);
            continue;
        }
        if (*status != 1) {
            break;
        }
        if (count == 0 || count > rooms || length > text.size()) {
            FuzzFinding("UTTextNextMany's count or length out of range");
        }
        uint64_t characters = 0;
        for (size_t i = 0; i < count; ++i) {
            const UTTextSegmentRecord &r = records[i];
            if (r.TextOffset + r.TextLength > length || r.CharOffset != characters || r.HasPosition > 1 ||
                r.Break == 0) {
                FuzzFinding("a record's fields out of range");
            }
            characters += r.CharLength;
            Seen s{std::string(text.data() + r.TextOffset, r.TextLength), r.Break, r.Offset,
                   r.HasPosition != 0, r.Position};
            if (!IsUtf8(s.Text)) {
                FuzzFinding("a segment that is not UTF-8", s.Text);
            }
            seen.push_back(s);
        }
        for (MemoryFile *file : gFiles) {
            file->Log.clear();
        }
    }
    return seen;
}

std::vector<Seen> ReadOn(UTTextReader *reader, size_t most, int32_t *status)
{
    if (gMany) {
        return ReadOnMany(reader, most, status);
    }
    std::vector<Seen> seen;
    *status = 1;
    while (seen.size() < most) {
        UTTextSegment segment;
        *status = UTTextNext(reader, &segment);
        if (*status != 1) {
            break;
        }
        Seen s{std::string(segment.Text, segment.Length), segment.Break, segment.Offset,
               segment.HasPosition != 0, segment.Position};
        if (!IsUtf8(s.Text)) {
            FuzzFinding("a segment that is not UTF-8", s.Text);
        }
        if (segment.HasPosition > 1 || segment.Break == 0) {
            FuzzFinding("a segment's fields out of range");
        }
        seen.push_back(s);
        for (MemoryFile *file : gFiles) {
            file->Log.clear();
        }
    }
    return seen;
}

void ExpectSame(const std::vector<Seen> &first, size_t from, const std::vector<Seen> &again,
                const char *what)
{
    for (size_t k = 0; k < again.size() && from + k < first.size(); ++k) {
        const Seen &a = first[from + k];
        const Seen &b = again[k];
        if (a.Text != b.Text || a.Break != b.Break || a.HasPosition != b.HasPosition ||
            (a.HasPosition && (a.Offset != b.Offset ||
                               std::memcmp(a.Position.Bytes, b.Position.Bytes, 64) != 0))) {
            FuzzFinding(what, a.Text + " / " + b.Text);
        }
    }
    const size_t expected = first.size() - from < kCompared ? first.size() - from : kCompared;
    if (again.size() < expected) {
        FuzzFinding(what, "fewer segments");
    }
}

// The key the reader checks its positions with, as any reader of the file computes it.
PositionKey KeyOf(UTTextReader *reader, const Case &c)
{
    UTTextInfo info{};
    UTTextGetInfo(reader, &info);
    const uint32_t count = c.File.size() < kIdentityBytes ? static_cast<uint32_t>(c.File.size()) : kIdentityBytes;
    return MakePositionKey(FileIdentity(c.File.data(), count), info.FileType, info.Requested);
}

void Discard(const char *line, void *)
{
    if (line == nullptr) {
        FuzzFinding("a null trace line");
    }
}

// One of the library's own host objects over the case's bytes; null when the system
// refuses (no finding).
HostFile *LibraryHost(const Case &c)
{
    int32_t error = 0;
    if ((c.Host & 3) == 1) {
        return UTOpenMemoryHost(c.File.data(), c.File.size(), &error);
    }
    int descriptors[2] = {-1, -1};
    if ((c.Host & 3) == 2) {
        descriptors[0] = memfd_create("reader_fuzz", MFD_CLOEXEC);
        if (descriptors[0] < 0 || write(descriptors[0], c.File.data(), c.File.size()) != static_cast<ssize_t>(c.File.size())) {
            close(descriptors[0]);
            return nullptr;
        }
    } else {
        // The input fits a pipe's buffer (max_len is below 64 KB).
        if (c.File.size() > 60000 || pipe(descriptors) != 0) {
            return nullptr;
        }
        const bool written = write(descriptors[1], c.File.data(), c.File.size()) == static_cast<ssize_t>(c.File.size());
        close(descriptors[1]);
        if (!written) {
            close(descriptors[0]);
            return nullptr;
        }
    }
    HostFile *file = UTOpenDescriptorHost(descriptors[0], 1, &error);
    if (file == nullptr) {
        close(descriptors[0]);
    }
    return file;
}

void Run(const Case &c)
{
    MemoryFile file(c.File);
    MemoryFile other(c.File);
    Configure(file, c);
    gFiles[0] = &file;
    gFiles[1] = &other;
    gMany = (c.Host & 8) != 0;
    if ((c.Flags & 4) != 0) {
        file.InfoAnswers[TF_FILE_INFO_STREAM_OBJECT] = 0;
        file.StreamObject = other.Host();
    }
    UTTextOptions options{};
    options.Flags = (c.Flags & 1) != 0 ? UT_TEXT_BATCH : 0;
    options.FilterPath = TheFilter().c_str();
    if ((c.Host & 4) != 0) {
        options.Trace = Discard;
    }
    HostFile *host = file.Host();
    if ((c.Host & 3) != 0) {
        host = LibraryHost(c);
        if (host == nullptr) {
            return;
        }
        options.Flags |= UT_TEXT_OWN_FILE;
    }
    UTTextReader *reader = nullptr;
    const int32_t opened = UTTextOpen(host, c.Type, c.Request, &options, &reader);
    if (opened != UT_OK) {
        if (reader != nullptr) {
            FuzzFinding("a failed open that hands out a reader");
        }
        return;
    }
    int32_t status = 0;
    const std::vector<Seen> first = ReadOn(reader, kMostSegments, &status);
    const bool exact = WellBehaved(c) && status >= 0;
    if (WellBehaved(c) && status < 0) {
        FuzzFinding("a well-behaved host's file failed", UTLastError());
    }
    std::vector<size_t> positioned;
    for (size_t i = 0; i < first.size(); ++i) {
        if (first[i].HasPosition) {
            positioned.push_back(i);
        }
    }
    const PositionKey key = KeyOf(reader, c);
    size_t f = 0;
    const auto forgery = [&]() -> uint8_t { return f < c.Forgeries.size() ? c.Forgeries[f++] : 0; };
    const int restores = (c.Mode & 15) + 1;
    for (int r = 0; r < restores && !positioned.empty(); ++r) {
        const size_t at = positioned[(forgery() * 7u + static_cast<unsigned>(r) * 13u) % positioned.size()];
        const UTTextPosition &saved = first[at].Position;
        int32_t sought = UTTextSeek(reader, &saved);
        if (exact && sought != UT_OK) {
            FuzzFinding("a saved position refused", UTLastError());
        }
        if (sought == UT_OK) {
            const std::vector<Seen> again = ReadOn(reader, kCompared, &status);
            if (exact) {
                ExpectSame(first, at, again, "a restored position reads other text");
            }
        }
        // Bits flipped: refused, or it reads what the unchanged position reads.
        UTTextPosition flipped = saved;
        const int flips = (c.Mode >> 4) % 4;
        for (int k = 0; k <= flips; ++k) {
            const uint8_t bit = forgery();
            flipped.Bytes[bit % 64] ^= static_cast<uint8_t>(1u << (bit / 64 + k) % 8);
        }
        sought = UTTextSeek(reader, &flipped);
        if (sought == UT_OK && std::memcmp(&flipped, &saved, sizeof saved) != 0) {
            const std::vector<Seen> again = ReadOn(reader, kCompared, &status);
            if (exact) {
                ExpectSame(first, at, again, "a changed position reads other text");
            }
        } else if (sought != UT_OK && sought != UT_ERR_ARGUMENT && sought != UT_ERR_SEEK &&
                   sought != UT_ERR_CLOSED) {
            FuzzFinding("a seek's answer out of range");
        }
        // Fields forged under a valid check: range-checked, never a fault.
        PositionFields fields{};
        if (DecodePosition(key, saved, &fields)) {
            const uint8_t what = forgery();
            const uint8_t value = forgery();
            switch (what % 6) {
            case 0: fields.Carry.PendingCount = value % 8; break;
            case 1: fields.Carry.HighSurrogate = static_cast<uint16_t>(0xD700 + value * 8); break;
            case 2: fields.Carry.Pending[value % 4] = forgery(); fields.Carry.PendingCount = value / 64 + 1; break;
            case 3: fields.Block[value % kSaveBlockSize] = forgery(); break;
            case 4: fields.Block[36 + value % 4] = forgery(); break;  // the offset's high half
            default: fields.Block[value % 4] = forgery(); break;      // and its low half
            }
            UTTextPosition forged{};
            EncodePosition(key, fields.Block, fields.Carry, &forged);
            sought = UTTextSeek(reader, &forged);
            if (sought == UT_OK) {
                ReadOn(reader, kCompared, &status);
                if (std::memcmp(&forged, &saved, sizeof saved) == 0 && exact) {
                    // The forgery changed nothing: it is the saved position.
                    UTTextSeek(reader, &forged);
                    ExpectSame(first, at, ReadOn(reader, kCompared, &status), "a re-made position");
                }
            }
        }
    }
    // Bytes of the input as a position.
    UTTextPosition raw{};
    for (uint8_t &b : raw.Bytes) {
        b = forgery();
    }
    if (UTTextSeek(reader, &raw) == UT_OK) {
        ReadOn(reader, kCompared, &status);
    }
    if ((c.Flags & 0x40) != 0) {
        char buffer[97];
        size_t length = 0;
        for (int k = 0; k < 64 && UTTextReadText(reader, buffer, sizeof buffer, &length) == 1; ++k) {
            if (length == 0 || length > sizeof buffer) {
                FuzzFinding("UTTextReadText's length out of range");
            }
        }
    }
    UTTextClose(reader);
    UTTextClose(reader);  // a second close is ignored
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzBytes in{data, size};
    const FuzzOpenRequest open = FuzzTypeAndRequest(in);
    const UTFileTypeInfo type = open.Type;
    const CharSetId request = open.Request;
    Case c{type.Id, request, in.Byte(), in.Byte(), in.Byte(), in.Byte(), in.Byte(), in.Byte(), {}, {}};
    if ((c.Flags & 0x80) != 0) {
        c.Type = TF_FILE_UNIDENTIFIED;
        c.Request = 0;
    }
    c.Forgeries = in.Take(16);
    c.File = in.Rest();
    Run(c);
    return 0;
}
