// The text reader's direct path (the decoders it holds, over its own sink) against the
// plugin path (the filter module beside the fuzzer, loaded by path and read through the
// routine table), side by side on the same bytes. The input chooses the file type and the
// request (every type the filter announces, every set the registry and the resolver list,
// or a guess), the filter's read buffer, the host's read sizes (a cycle of them, so that the
// buffer refills anywhere), batched or not, and a mix of calls: UTTextNext, UTTextNextMany,
// UTTextReadText, UTTextNextText, UTTextGetInfo and restores of the positions either reader handed out,
// crossed between the readers, and changed ones. After every call the two readers must have
// answered the same, handed out the same bytes, and made the same calls to their host files
// (but for UTF-8 and UTF-16 text, where the plugin's filter samples 200 characters ahead at
// every read to answer whether the text is right-to-left, and the direct path only at the
// first read, the one answer the reader keeps: there the reads differ, and with them the
// sizes the host hands out); any difference is a finding, with both sides printed. A direct
// reader may read ahead (UT_TEXT_READ_AHEAD, which the plugin, loaded by path, leaves
// alone): it then reads its file, and counts replacements, ahead of what it hands out, and
// only what the two hand out and answer is compared.
//
// Input: type (1 byte), request (2), flags (1), buffer (1), read sizes (4), call count (1),
// calls (count bytes, each maybe followed by an argument byte); the rest is the file.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "textfilter/textfilter-host.h"

namespace {

// The bytes a Read delivers at most, picked by the input, cycled Read by Read.
const uint32_t kReadSizes[16] = {1, 2, 3, 5, 7, 16, 64, 511, 1023, 1024, 1025, 2047, 2049, 4096, 65536, UINT32_MAX};
const size_t kTextCapacities[8] = {1, 2, 5, 61, 300, 997, 4096, 65536};
const size_t kRecordCapacities[4] = {1, 2, 3, 509};
constexpr size_t kMostSegments = 4000;

// A file over the input's bytes that logs every call the filter makes of it.
struct PatternFile {
    HostFile Base;  // first, so that a HostFile * is a PatternFile *
    const uint8_t *Data;
    size_t Size;
    uint64_t At;
    uint8_t Sizes[4];
    uint32_t Reads;
    bool Use64;
    std::string Log;

    static PatternFile *Self(HostFile *file) { return reinterpret_cast<PatternFile *>(file); }
    void Note(char kind, unsigned long long a, unsigned long long b = 0)
    {
        Log += kind;
        Log += std::to_string(a);
        Log += ':';
        Log += std::to_string(b);
        Log += ' ';
    }
    static int32_t Read(HostFile *file, void *buffer, uint32_t count, uint32_t *delivered)
    {
        PatternFile *f = Self(file);
        uint64_t n = f->At < f->Size ? f->Size - f->At : 0;
        n = std::min<uint64_t>({n, count, kReadSizes[f->Sizes[f->Reads++ % 4] % 16]});
        if (n > 0) {
            std::memcpy(buffer, f->Data + f->At, n);
        }
        f->At += n;
        *delivered = static_cast<uint32_t>(n);
        f->Note('R', count, n);
        return 0;
    }
    static int32_t Seek(HostFile *file, uint16_t, uint32_t offset)
    {
        Self(file)->At = offset;
        Self(file)->Note('S', offset);
        return 0;
    }
    static int32_t Tell(HostFile *file, uint32_t *position)
    {
        *position = static_cast<uint32_t>(Self(file)->At);
        Self(file)->Note('T', *position);
        return 0;
    }
    static int32_t GetInfo(HostFile *file, uint32_t code, void *)
    {
        Self(file)->Note('I', code);
        return code == TF_FILE_INFO_USE_64BIT && Self(file)->Use64 ? 0 : 1;
    }
    static int32_t Seek64(HostFile *file, uint16_t, int64_t offset)
    {
        if (offset < 0) {
            return 1;
        }
        Self(file)->At = static_cast<uint64_t>(offset);
        Self(file)->Note('s', static_cast<unsigned long long>(offset));
        return 0;
    }
    static int32_t Tell64(HostFile *file, uint64_t *position)
    {
        *position = Self(file)->At;
        Self(file)->Note('t', *position);
        return 0;
    }
};

PatternFile MakePatternFile(const std::vector<uint8_t> &bytes, const uint8_t sizes[4], bool use64)
{
    PatternFile f{{nullptr, PatternFile::Read, nullptr, PatternFile::Seek, PatternFile::Tell, PatternFile::GetInfo,
                   nullptr, PatternFile::Seek64, PatternFile::Tell64},
                  bytes.data(), bytes.size(), 0, {sizes[0], sizes[1], sizes[2], sizes[3]}, 0, use64, {}};
    return f;
}

// The filter module beside the fuzzer, held open for the whole run: each reader's unload
// then leaves it (and the coverage counters it registered) in place.
const std::string &PluginPath()
{
    static const std::string path = [] {
        char self[4096];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string p = length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string();
        p = p.substr(0, p.rfind('/') + 1) + "libtextfilter_fuzz_filter.so";
        if (dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
            FuzzFinding("cannot load the filter module", dlerror());
        }
        return p;
    }();
    return path;
}

void AppendNumber(std::string &to, const char *name, unsigned long long value)
{
    to += ' ';
    to += name;
    to += ' ';
    to += std::to_string(value);
}

void AppendPosition(std::string &to, uint16_t hasPosition, uint64_t offset, const UTTextPosition &position)
{
    AppendNumber(to, "has", hasPosition);
    if (hasPosition != 0) {
        AppendNumber(to, "at", offset);
        to += " pos ";
        to.append(reinterpret_cast<const char *>(position.Bytes), sizeof position.Bytes);
    }
}

// One reader and what it has handed out so far, as text that the other's must equal.
struct Side {
    PatternFile File{};
    UTTextReader *Reader = nullptr;
    int32_t Opened = 0;
    std::string Said;  // what the last call answered and handed out
    std::vector<UTTextPosition> Positions;
    bool Unsealed = false;  // UTTextNextMany's records come without their checks
    bool Replacements = true;  // the info's count of replacements is compared

    void Segment(const UTTextSegment &s)
    {
        Said += " [";
        Said.append(s.Text, s.Length);
        Said += "]";
        AppendNumber(Said, "break", s.Break);
        AppendPosition(Said, s.HasPosition, s.Offset, s.Position);
        if (s.HasPosition != 0) {
            Positions.push_back(s.Position);
        }
    }

    // Segments through UTTextNext, up to most; false once the reader answers anything but 1.
    bool Next(size_t most)
    {
        for (size_t i = 0; i < most; ++i) {
            UTTextSegment segment{};
            const int32_t status = UTTextNext(Reader, &segment);
            AppendNumber(Said, "next", static_cast<unsigned long long>(status));
            if (status != 1) {
                return false;
            }
            Segment(segment);
        }
        return true;
    }

    void NextMany(size_t capacity, size_t rooms)
    {
        std::vector<char> text(capacity);
        std::vector<UTTextSegmentRecord> records(rooms);
        size_t length = 0;
        size_t count = 0;
        const int32_t status = UTTextNextMany(Reader, text.data(), capacity, &length, records.data(), rooms, &count);
        AppendNumber(Said, "many", static_cast<unsigned long long>(status));
        AppendNumber(Said, "length", length);
        AppendNumber(Said, "count", count);
        if (status != 1) {
            return;
        }
        UTTextPositionKey key{};
        if (Unsealed && UTTextGetPositionKey(Reader, &key) != UT_OK) {
            FuzzFinding("no key for an open reader's positions");
        }
        for (size_t i = 0; i < count && i < rooms; ++i) {
            UTTextSegmentRecord &r = records[i];
            if (Unsealed && r.HasPosition != 0) {
                static const uint8_t kNoCheck[16] = {};
                if (std::memcmp(r.Position.Bytes + 48, kNoCheck, 16) != 0) {
                    FuzzFinding("a record's position has a check that was not asked for");
                }
                UTTextSealPosition(&key, &r.Position);
            }
            if (r.TextOffset + r.TextLength > length) {
                FuzzFinding("a record past the text it fills");
            }
            Said += " [";
            Said.append(text.data() + r.TextOffset, r.TextLength);
            Said += "]";
            AppendNumber(Said, "chars", r.CharOffset);
            AppendNumber(Said, "+", r.CharLength);
            AppendNumber(Said, "break", r.Break);
            AppendNumber(Said, "reserved", r.Reserved);
            AppendPosition(Said, r.HasPosition, r.Offset, r.Position);
            if (r.HasPosition != 0) {
                Positions.push_back(r.Position);
            }
        }
    }

    void ReadText(size_t capacity)
    {
        std::vector<char> buffer(capacity);
        size_t length = 0;
        const int32_t status = UTTextReadText(Reader, buffer.data(), capacity, &length);
        AppendNumber(Said, "text", static_cast<unsigned long long>(status));
        if (status == 1) {
            Said += " [";
            Said.append(buffer.data(), std::min(length, capacity));
            Said += "]";
        }
    }

    void NextText()
    {
        const char *text = nullptr;
        size_t length = 0;
        const int32_t status = UTTextNextText(Reader, &text, &length);
        AppendNumber(Said, "nexttext", static_cast<unsigned long long>(status));
        AppendNumber(Said, "length", length);
        if (status == 1 && length > 0) {
            if (text == nullptr) {
                FuzzFinding("UTTextNextText's text is null with a length");
            }
            Said += " [";
            Said.append(text, length);
            Said += "]";
        }
    }

    void Seek(const UTTextPosition &position)
    {
        AppendNumber(Said, "seek", static_cast<unsigned long long>(UTTextSeek(Reader, &position)));
    }

    void Info()
    {
        UTTextInfo info{};
        const int32_t status = UTTextGetInfo(Reader, &info);
        char text[400];
        std::snprintf(text, sizeof text, " info %d type %u req %08x rep %08x guessed %d %s %s %s rtl %d segs %llu repl %llu",
                      status, info.FileType, info.Requested, info.Reported, info.Guessed,
                      info.GuessName != nullptr ? info.GuessName : "-", info.Decoder != nullptr ? info.Decoder : "-",
                      info.Detected != nullptr ? info.Detected : "-", info.RightToLeft,
                      static_cast<unsigned long long>(info.Segments),
                      Replacements ? static_cast<unsigned long long>(info.Replacements) : 0ull);
        Said += text;
    }
};

// Whether the reader's text is UTF-8 or UTF-16, which the plugin's filter samples at every
// read and the direct path at the first.
bool SampledAtEveryRead(UTTextReader *reader)
{
    UTTextInfo info{};
    return UTTextGetInfo(reader, &info) == UT_OK && info.Decoder != nullptr &&
           std::strncmp(info.Decoder, "UTF-", 4) == 0;
}

// Both sides must have said the same and, unless fileCalls is false, asked the same of their
// files.
void Compare(Side &direct, Side &plugin, const char *call, bool fileCalls)
{
    if (direct.Said != plugin.Said) {
        FuzzFinding(call, "\ndirect:" + direct.Said + "\nplugin:" + plugin.Said);
    }
    if (fileCalls && direct.File.Log != plugin.File.Log) {
        FuzzFinding(call, "\ndirect's host calls: " + direct.File.Log + "\nplugin's host calls: " + plugin.File.Log);
    }
    direct.Said.clear();
    plugin.Said.clear();
    direct.File.Log.clear();
    plugin.File.Log.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzBytes in{data, size};
    const FuzzOpenRequest open = FuzzTypeAndRequest(in);
    const UTFileTypeInfo type = open.Type;
    CharSetId request = open.Request;
    // bit 0 batch, 2 code 24 answers 1 (the 32-bit pair), 1 and 3 together a guess (the
    // host's own work, the same for both: not too often), 4 unsealed positions (each
    // record's checked to be without its check, then sealed with the reader's key), 5 the
    // direct reader reads ahead
    const uint8_t flags = in.Byte();
    const bool ahead = (flags & 32) != 0 && (flags & 1) == 0;
    FileTypeId fileType = type.Id;
    if ((flags & 0x0A) == 0x0A) {
        fileType = TF_FILE_UNIDENTIFIED;
        request = 0;
    }
    const uint32_t bufferKb = in.Byte() % 5;  // 0: the default
    UTSetGlobalOption(TF_OPTION_READ_BUFFER_KB, &bufferKb, sizeof bufferKb);
    uint8_t sizes[4];
    for (uint8_t &s : sizes) {
        s = in.Byte();
    }
    const std::vector<uint8_t> calls = in.Take(in.Byte() % 48);
    const std::vector<uint8_t> file = in.Rest();

    Side direct;
    Side plugin;
    direct.File = MakePatternFile(file, sizes, (flags & 4) == 0);
    plugin.File = MakePatternFile(file, sizes, (flags & 4) == 0);
    UTTextOptions options{};
    options.Flags = ((flags & 1) != 0 ? UT_TEXT_BATCH : 0) | ((flags & 16) != 0 ? UT_TEXT_UNSEALED_POSITIONS : 0);
    direct.Unsealed = plugin.Unsealed = (flags & 16) != 0;
    direct.Replacements = plugin.Replacements = !ahead;
    options.Flags |= ahead ? UT_TEXT_READ_AHEAD : 0;
    direct.Opened = UTTextOpen(&direct.File.Base, fileType, request, &options, &direct.Reader);
    options.FilterPath = PluginPath().c_str();
    plugin.Opened = UTTextOpen(&plugin.File.Base, fileType, request, &options, &plugin.Reader);
    if (direct.Opened != plugin.Opened) {
        FuzzFinding("the opens answer differently", std::to_string(direct.Opened) + " / " + std::to_string(plugin.Opened) +
                                                        " " + UTLastError());
    }
    if (direct.Opened == UT_ERR_FILTER) {
        FuzzFinding("the filter did not load", UTLastError());
    }
    if (direct.Opened != UT_OK) {
        return 0;
    }
    const bool fileCalls = !SampledAtEveryRead(direct.Reader) && !ahead;
    Compare(direct, plugin, "open", fileCalls);
    size_t c = 0;
    const auto argument = [&]() -> uint8_t { return c < calls.size() ? calls[c++] : 0; };
    while (c < calls.size()) {
        const uint8_t call = argument();
        switch (call % 8) {
        case 0:
            direct.Next(call / 8 % 8 + 1);
            plugin.Next(call / 8 % 8 + 1);
            Compare(direct, plugin, "UTTextNext", fileCalls);
            break;
        case 1:
            for (int k = 0; k <= call / 8 % 4; ++k) {
                direct.NextText();
                plugin.NextText();
            }
            Compare(direct, plugin, "UTTextNextText", fileCalls);
            break;
        case 2: {
            const size_t capacity = kTextCapacities[call / 8 % 8];
            const size_t rooms = kRecordCapacities[call / 64];
            direct.NextMany(capacity, rooms);
            plugin.NextMany(capacity, rooms);
            Compare(direct, plugin, "UTTextNextMany", fileCalls);
            break;
        }
        case 3:
            direct.ReadText(kTextCapacities[call / 8 % 8]);
            plugin.ReadText(kTextCapacities[call / 8 % 8]);
            Compare(direct, plugin, "UTTextReadText", fileCalls);
            break;
        case 4:
        case 5: {
            // A position either handed out, restored into both; call bit 3 crosses them.
            const uint8_t pick = argument();
            if (direct.Positions.empty()) {
                break;
            }
            const size_t at = pick % direct.Positions.size();
            const bool crossed = (call & 8) != 0;
            const UTTextPosition intoDirect = (crossed ? plugin : direct).Positions[at];
            const UTTextPosition intoPlugin = (crossed ? direct : plugin).Positions[at];
            direct.Seek(intoDirect);
            plugin.Seek(intoPlugin);
            Compare(direct, plugin, crossed ? "UTTextSeek (crossed)" : "UTTextSeek", fileCalls);
            break;
        }
        case 6: {
            // A changed position: both refuse it, or both read on alike.
            const uint8_t pick = argument();
            if (direct.Positions.empty()) {
                break;
            }
            UTTextPosition changed = direct.Positions[pick % direct.Positions.size()];
            changed.Bytes[argument() % 64] ^= static_cast<uint8_t>(1u << (call / 8 % 8));
            direct.Seek(changed);
            plugin.Seek(changed);
            Compare(direct, plugin, "UTTextSeek (changed)", fileCalls);
            break;
        }
        default:
            direct.Info();
            plugin.Info();
            Compare(direct, plugin, "UTTextGetInfo", fileCalls);
            break;
        }
        if (direct.Positions.size() > kMostSegments) {
            break;
        }
    }
    // Everything that is left, and the info at the end.
    for (size_t k = 0; k < kMostSegments / 64; ++k) {
        const bool more = direct.Next(64);
        plugin.Next(64);
        Compare(direct, plugin, "UTTextNext to the end", fileCalls);
        if (!more) {
            break;
        }
    }
    direct.Info();
    plugin.Info();
    Compare(direct, plugin, "UTTextGetInfo at the end", fileCalls);
    UTTextClose(direct.Reader);
    UTTextClose(plugin.Reader);
    return 0;
}
