// The resolver of character-set names (charset_resolver.h). The names come from three
// places, in this order of precedence: the rows' own names and aliases (charsets.def);
// ICU's alias table and glibc iconv's module list (gconv-modules), where a converter of
// theirs is the one a row maps through; and the converters of ICU and glibc beyond the
// rows. Each set beyond the rows is classified the first time it is resolved: whether the
// filter's handling of some request leaves its bytes as they are, and if so which request.
#include "charset_resolver.h"

#include <dirent.h>
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "last_error.h"
#include "registry.h"
#include "textfilter/textfilter-host.h"

namespace {

// ---- Data ---------------------------------------------------------------

// Rows whose converter reads more than the row's lead bytes let through: the names of the
// converter (GBK, code page 949) go to the faithful set, not to the row.
constexpr CharSetId kNarrowRows[] = {TF_CHARSET_GB, TF_CHARSET_KOREAN};

// The faithful sets of the narrow rows and of the rows that read a subset of a set's
// repertoire, by converter: a file type named by one of them is the type of that row.
struct NarrowRowOfSet {
    const char *Converter;
    CharSetId Row;
};
constexpr NarrowRowOfSet kNarrowRowOfSet[] = {
    {"GBK", TF_CHARSET_GB},       {"gb18030", TF_CHARSET_GB},      {"EUC-CN", TF_CHARSET_GB},
    {"UHC", TF_CHARSET_KOREAN},   {"EUC-KR", TF_CHARSET_KOREAN},   {"EUC-JP", TF_CHARSET_EUC_JP},
    {"BIG5HKSCS", TF_CHARSET_BIG5},
};

// The ICU converter of the Unicode rows, whose mapping is no converter's.
struct UnicodeRowName {
    CharSetId Row;
    const char *Icu;
};
constexpr UnicodeRowName kUnicodeRows[] = {
    {TF_CHARSET_UTF8, "UTF-8"},
    {TF_CHARSET_UTF16, "UTF-16"},
    {TF_CHARSET_UTF16_BE, "UTF-16BE"},
    {TF_CHARSET_UTF16_LE, "UTF-16LE"},
};

// Sets whose ICU converter decodes as Python's codec of the name and glibc's does not:
// glibc's GB18030 refuses four-byte codes that ICU and Python decode (82 35 90 37 is
// U+9FB4). Every other set that both know is decoded as glibc decodes it.
constexpr const char *kIcuPreferred[] = {"GB18030"};

// The requests the filter is given in place of a set beyond the rows.
constexpr CharSetId kSingleByteRequest = 0x14E40100;  // cp1252: traits 0, no lead bytes
// A single-byte set of Hebrew or Arabic letters: ISO 8859-8's row, whose one trait has the
// filter announce the text right-to-left, as it does for the rows of such sets.
constexpr CharSetId kRightToLeftRequest = TF_CHARSET_ISO_8859_8;
constexpr CharSetId kEbcdicRequest = TF_CHARSET_EBCDIC_37;
constexpr CharSetId kStreamRequest = TF_CHARSET_DOUBLE_BYTE;  // Johab: every byte alone

// The bytes the filter acts on outside EBCDIC: NUL, CR and LF end lines (NUL is dropped),
// tab and form feed become specials, ESC may begin a JIS escape, and backspace is dropped
// while a double-byte set is in force.
constexpr uint8_t kActedOn[] = {0x00, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1B};

constexpr const char *kGconvDirectories[] = {
    "/usr/lib/x86_64-linux-gnu/gconv", "/usr/lib/aarch64-linux-gnu/gconv",
    "/usr/lib64/gconv", "/usr/lib/gconv",
};

// ---- The registry -------------------------------------------------------

struct Target {
    int Row = -1;
    int Extra = -1;
};

struct Extra {
    ExtraCharSet Set{};
    std::string Name;
    std::string Aliases;
    std::string Description;
    std::string Converter;
    ExtraEngine Engine = kEngineIcu;
    std::vector<std::string> Names;

    std::once_flag ClassifyOnce;
    bool Accepted = false;
    std::string Refusal;
    char32_t Bytes[256] = {};

    std::once_flag TableOnce;
    ValueTable Table{nullptr};
    bool TableBuilt = false;
};

struct Registry {
    std::unordered_map<std::string, Target> ByName;
    std::vector<std::unique_ptr<Extra>> Extras;  // sorted by name
    std::unordered_map<CharSetId, size_t> ById;
    std::vector<std::string> RowAliases;
    std::vector<const Extra *> Accepted;  // filled by the first enumeration
    std::once_flag EnumerateOnce;
};

std::string Normal(std::string_view name)
{
    char buffer[128];
    if (NormalName(name, buffer, sizeof buffer) == std::string_view::npos) {
        return std::string();
    }
    return buffer;
}

std::string Upper(std::string text)
{
    for (char &c : text) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return text;
}

// Names a user may type: printable ASCII without spaces ("ISO_2022,locale=ko,version=0"
// and "ISO-10646/UTF8" are names too), and not a number (a number is an identifier: "437"
// is never code page 437's name).
bool Typeable(const std::string &name)
{
    if (name.empty() || name.size() > 60 ||
        name.find_first_not_of("0123456789") == std::string::npos) {
        return false;
    }
    for (const char c : name) {
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

// ---- glibc's modules --------------------------------------------------

struct GlibcSet {
    std::string Module;               // as gconv-modules names it, without "//"
    std::vector<std::string> Aliases;
};

std::string StripSlashes(std::string name)
{
    while (!name.empty() && name.back() == '/') {
        name.pop_back();
    }
    return name;
}

void ReadGconvFile(const std::string &path, std::map<std::string, GlibcSet> *sets,
                   std::vector<std::pair<std::string, std::string>> *aliases)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, from, to;
        if (!(words >> kind >> from >> to)) {
            continue;
        }
        if (kind == "alias") {
            aliases->emplace_back(StripSlashes(from), StripSlashes(to));
        } else if (kind == "module" && to == "INTERNAL") {
            const std::string module = StripSlashes(from);
            if (Typeable(module)) {
                (*sets)[Upper(module)].Module = module;
            }
        }
    }
}

// Every set of glibc's modules with its aliases, by upper-case module name.
std::map<std::string, GlibcSet> GlibcSets()
{
    std::map<std::string, GlibcSet> sets;
    std::vector<std::pair<std::string, std::string>> aliases;
    for (const char *directory : kGconvDirectories) {
        const std::string base(directory);
        std::ifstream probe(base + "/gconv-modules");
        if (!probe) {
            continue;
        }
        ReadGconvFile(base + "/gconv-modules", &sets, &aliases);
        if (DIR *extra = opendir((base + "/gconv-modules.d").c_str())) {
            std::vector<std::string> files;
            while (const dirent *entry = readdir(extra)) {
                const std::string file = entry->d_name;
                if (file.size() > 5 && file.compare(file.size() - 5, 5, ".conf") == 0) {
                    files.push_back(base + "/gconv-modules.d/" + file);
                }
            }
            closedir(extra);
            std::sort(files.begin(), files.end());
            for (const std::string &file : files) {
                ReadGconvFile(file, &sets, &aliases);
            }
        }
        break;
    }
    for (const auto &[alias, target] : aliases) {
        const auto found = sets.find(Upper(target));
        if (found != sets.end() && Typeable(alias)) {
            found->second.Aliases.push_back(alias);
        }
    }
    return sets;
}

// ---- ICU ---------------------------------------------------------------

// ICU's converter for a name, or "" when it knows none.
std::string IcuCanonical(const char *name)
{
    UErrorCode status = U_ZERO_ERROR;
    const char *canonical = ucnv_getAlias(name, 0, &status);
    return U_SUCCESS(status) && canonical != nullptr ? canonical : "";
}

std::vector<std::string> IcuAliases(const char *canonical)
{
    std::vector<std::string> names;
    UErrorCode status = U_ZERO_ERROR;
    const uint16_t count = ucnv_countAliases(canonical, &status);
    for (uint16_t i = 0; i < count && U_SUCCESS(status); ++i) {
        const char *alias = ucnv_getAlias(canonical, i, &status);
        if (U_SUCCESS(status) && alias != nullptr && Typeable(alias)) {
            names.emplace_back(alias);
        }
    }
    return names;
}

// The name to show: IANA's, MIME's, Windows', Java's, or the converter's own.
std::string IcuDisplayName(const char *canonical)
{
    for (const char *standard : {"IANA", "MIME", "WINDOWS", "JAVA"}) {
        UErrorCode status = U_ZERO_ERROR;
        const char *name = ucnv_getStandardName(canonical, standard, &status);
        if (U_SUCCESS(status) && name != nullptr && Typeable(name)) {
            return name;
        }
    }
    return canonical;
}

// ---- Building --------------------------------------------------------

// Adds the name for the target unless a name of higher precedence has it; true if added.
bool Claim(Registry &registry, const std::string &name, Target target)
{
    const std::string key = Normal(name);
    if (key.empty()) {
        return false;
    }
    return registry.ByName.emplace(key, target).second;
}

void ClaimForRow(Registry &registry, int row, const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        if (Claim(registry, name, Target{row, -1})) {
            registry.RowAliases[static_cast<size_t>(row)] += " " + name;
        }
    }
}

Extra *NewExtra(std::vector<std::unique_ptr<Extra>> &extras, std::string name,
                std::string converter, ExtraEngine engine)
{
    auto extra = std::make_unique<Extra>();
    extra->Name = std::move(name);
    extra->Converter = std::move(converter);
    extra->Engine = engine;
    extras.push_back(std::move(extra));
    return extras.back().get();
}

bool IsNarrow(CharSetId id)
{
    return std::find(std::begin(kNarrowRows), std::end(kNarrowRows), id) != std::end(kNarrowRows);
}

// A stable identifier from the converter's name (FNV-1a), the next free one on a clash.
CharSetId IdentifierOf(const Extra &extra, const Registry &registry)
{
    uint32_t hash = 2166136261u;
    const std::string key = (extra.Engine == kEngineIcu ? "icu:" : "glibc:") + extra.Converter;
    for (const char c : key) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    CharSetId id = kExtraCharSetBase | (hash & 0x00FFFFFFu);
    while (registry.ById.count(id) != 0) {
        id = kExtraCharSetBase | ((id + 1) & 0x00FFFFFFu);
    }
    return id;
}

void Build(Registry &registry)
{
    // The rows' own names.
    registry.RowAliases.assign(kCharSetRowCount, std::string());
    for (size_t i = 0; i < kCharSetRowCount; ++i) {
        const CharSetRow &row = kCharSetRows[i];
        registry.RowAliases[i] = row.Aliases;
        Claim(registry, row.Name, Target{static_cast<int>(i), -1});
        const std::string_view all(row.Aliases);
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find(' ', at);
            end = end == std::string_view::npos ? all.size() : end;
            if (end > at) {
                Claim(registry, std::string(all.substr(at, end - at)), Target{static_cast<int>(i), -1});
            }
            at = end + 1;
        }
    }

    // The converters the rows map through, and their names in ICU and glibc. Of rows that
    // share a converter, the one whose own name is among its names takes them.
    std::map<std::string, int> rowOfIcu;
    std::map<std::string, int> rowOfGlibc;
    for (size_t i = 0; i < kCharSetRowCount; ++i) {
        const CharSetRow &row = kCharSetRows[i];
        std::string icu;
        if (row.Mapping == kMapIcu && !IsNarrow(row.Id)) {
            icu = IcuCanonical(row.Converter);
        }
        for (const UnicodeRowName &unicode : kUnicodeRows) {
            if (unicode.Row == row.Id) {
                icu = IcuCanonical(unicode.Icu);
            }
        }
        if (row.Mapping == kMapStream) {
            rowOfGlibc[Upper(row.Converter)] = static_cast<int>(i);
        }
        if (icu.empty()) {
            continue;
        }
        const auto taken = rowOfIcu.find(icu);
        if (taken == rowOfIcu.end()) {
            rowOfIcu[icu] = static_cast<int>(i);
            continue;
        }
        for (const std::string &alias : IcuAliases(icu.c_str())) {
            if (Normal(alias) == Normal(row.Name)) {
                taken->second = static_cast<int>(i);
            }
        }
    }
    for (const auto &[icu, row] : rowOfIcu) {
        ClaimForRow(registry, row, IcuAliases(icu.c_str()));
    }

    const std::map<std::string, GlibcSet> glibc = GlibcSets();
    for (const auto &[upper, set] : glibc) {
        std::vector<std::string> names{set.Module};
        names.insert(names.end(), set.Aliases.begin(), set.Aliases.end());
        auto row = rowOfGlibc.find(upper);
        if (row != rowOfGlibc.end()) {
            ClaimForRow(registry, row->second, names);
            continue;
        }
        const auto icuRow = rowOfIcu.find(IcuCanonical(set.Module.c_str()));
        if (icuRow != rowOfIcu.end()) {
            ClaimForRow(registry, icuRow->second, names);
        }
    }

    // The sets beyond the rows: ICU's preferred ones, then glibc's, then ICU's.
    std::vector<std::unique_ptr<Extra>> extras;
    std::vector<std::pair<Extra *, std::vector<std::string>>> pending;
    std::vector<std::string> icuTaken;
    for (const char *name : kIcuPreferred) {
        const std::string canonical = IcuCanonical(name);
        if (!canonical.empty()) {
            Extra *extra = NewExtra(extras, IcuDisplayName(canonical.c_str()), canonical, kEngineIcu);
            pending.emplace_back(extra, IcuAliases(canonical.c_str()));
            icuTaken.push_back(canonical);
        }
    }
    for (const auto &[upper, set] : glibc) {
        std::vector<std::string> names{set.Module};
        names.insert(names.end(), set.Aliases.begin(), set.Aliases.end());
        // ICU's standard spelling when it is the same name ("BIG5HKSCS" is Big5-HKSCS).
        const std::string canonical = IcuCanonical(set.Module.c_str());
        std::string shown = canonical.empty() ? set.Module : IcuDisplayName(canonical.c_str());
        if (Normal(shown) != Normal(set.Module)) {
            shown = set.Module;
        }
        Extra *extra = NewExtra(extras, shown, set.Module, kEngineGlibc);
        pending.emplace_back(extra, names);
    }
    const int32_t available = ucnv_countAvailable();
    for (int32_t i = 0; i < available; ++i) {
        const char *canonical = ucnv_getAvailableName(i);
        if (canonical == nullptr || rowOfIcu.count(canonical) != 0 ||
            std::find(icuTaken.begin(), icuTaken.end(), canonical) != icuTaken.end()) {
            continue;
        }
        std::vector<std::string> names = IcuAliases(canonical);
        names.insert(names.begin(), IcuDisplayName(canonical));
        Extra *extra = NewExtra(extras, IcuDisplayName(canonical), canonical, kEngineIcu);
        pending.emplace_back(extra, names);
    }
    // Claims in precedence order; a set left without a name of its own is dropped.
    std::vector<std::unique_ptr<Extra>> kept;
    for (auto &[extra, names] : pending) {
        const std::string key = Normal(extra->Name);
        std::vector<std::string> claimed;
        for (const std::string &name : names) {
            const std::string normal = Normal(name);
            if (!normal.empty() && registry.ByName.count(normal) == 0) {
                registry.ByName[normal] = Target{-1, -2};  // placeholder, fixed below
                claimed.push_back(name);
            }
        }
        if (claimed.empty()) {
            continue;
        }
        // The display name must be one of its own.
        if (std::none_of(claimed.begin(), claimed.end(),
                         [&](const std::string &n) { return Normal(n) == key; })) {
            extra->Name = claimed.front();
        }
        extra->Names = std::move(claimed);
    }
    for (auto &owned : extras) {
        if (!owned->Names.empty()) {
            kept.push_back(std::move(owned));
        }
    }
    std::sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) {
        return Normal(a->Name) < Normal(b->Name);
    });
    registry.Extras = std::move(kept);
    for (size_t i = 0; i < registry.Extras.size(); ++i) {
        Extra &extra = *registry.Extras[i];
        for (const std::string &name : extra.Names) {
            registry.ByName[Normal(name)] = Target{-1, static_cast<int>(i)};
            if (Normal(name) != Normal(extra.Name)) {
                extra.Aliases += (extra.Aliases.empty() ? "" : " ") + name;
            }
        }
        extra.Set.Id = IdentifierOf(extra, registry);
        registry.ById[extra.Set.Id] = i;
    }
    for (std::string &aliases : registry.RowAliases) {
        if (!aliases.empty() && aliases.front() == ' ') {
            aliases.erase(0, 1);
        }
    }
}

Registry *gRegistry = nullptr;
std::once_flag gBuildOnce;
std::mutex gGlibcOpenClose;

Registry *TheRegistry() noexcept
{
    try {
        std::call_once(gBuildOnce, [] {
            auto *registry = new Registry;
            Build(*registry);
            gRegistry = registry;
        });
    } catch (...) {
        SetLastError("could not build the registry of character-set names");
        return nullptr;
    }
    return gRegistry;
}

// ---- Classifying -------------------------------------------------------

enum class Probe { Char, Chars, Empty, Incomplete, Invalid };

struct Decoded {
    Probe Result;
    char32_t First;
};

// Decodes one sequence of bytes as a whole, through ICU or glibc.
struct Prober {
    UConverter *Icu = nullptr;
    iconv_t Glibc = reinterpret_cast<iconv_t>(-1);

    Decoded Decode(const uint8_t *bytes, size_t count)
    {
        char32_t out[8];
        size_t produced = 0;
        if (Icu != nullptr) {
            ucnv_reset(Icu);
            UChar units[16];
            UErrorCode status = U_ZERO_ERROR;
            const int32_t length = ucnv_toUChars(Icu, units, 16, reinterpret_cast<const char *>(bytes),
                                                 static_cast<int32_t>(count), &status);
            if (status == U_TRUNCATED_CHAR_FOUND) {
                return {Probe::Incomplete, 0};
            }
            if (U_FAILURE(status)) {
                return {Probe::Invalid, 0};
            }
            for (int32_t at = 0; at < length && produced < 8;) {
                UChar32 c = 0;
                U16_NEXT(units, at, length, c);
                out[produced++] = static_cast<char32_t>(c);
            }
        } else {
            iconv(Glibc, nullptr, nullptr, nullptr, nullptr);
            char in[8];
            std::memcpy(in, bytes, count);
            char *inAt = in;
            size_t inLeft = count;
            char32_t buffer[8];
            char *outAt = reinterpret_cast<char *>(buffer);
            size_t outLeft = sizeof buffer;
            const size_t result = iconv(Glibc, &inAt, &inLeft, &outAt, &outLeft);
            if (result == static_cast<size_t>(-1)) {
                return {errno == EINVAL ? Probe::Incomplete : Probe::Invalid, 0};
            }
            iconv(Glibc, nullptr, nullptr, &outAt, &outLeft);
            produced = (sizeof buffer - outLeft) / 4;
            std::memcpy(out, buffer, produced * 4);
        }
        if (produced == 0) {
            return {Probe::Empty, 0};
        }
        return {produced == 1 ? Probe::Char : Probe::Chars, out[0]};
    }

    Decoded Byte(int b)
    {
        const uint8_t one = static_cast<uint8_t>(b);
        return Decode(&one, 1);
    }
};

bool Refuse(Extra &extra, const char *format, ...) __attribute__((format(printf, 2, 3)));

bool Refuse(Extra &extra, const char *format, ...)
{
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    extra.Refusal = message;
    return false;
}

// Why ICU's kind of converter cannot be read faithfully; null when it can be tried.
const char *IcuTypeRefusal(UConverterType type)
{
    switch (type) {
    case UCNV_UTF32_BigEndian:
    case UCNV_UTF32_LittleEndian:
    case UCNV_UTF32:
        return "UTF-32 has zero bytes in every character, which the filter drops";
    case UCNV_UTF16_BigEndian:
    case UCNV_UTF16_LittleEndian:
    case UCNV_UTF16:
        return "this UTF-16 variant is not one the filter reads (use utf-16, utf-16be or utf-16le)";
    case UCNV_UTF7:
    case UCNV_IMAP_MAILBOX:
    case UCNV_SCSU:
    case UCNV_BOCU1:
    case UCNV_ISO_2022:
    case UCNV_HZ:
    case UCNV_LMBCS_1:
    case UCNV_LMBCS_2:
    case UCNV_LMBCS_3:
    case UCNV_LMBCS_4:
    case UCNV_LMBCS_5:
    case UCNV_LMBCS_6:
    case UCNV_LMBCS_8:
    case UCNV_LMBCS_11:
    case UCNV_LMBCS_16:
    case UCNV_LMBCS_17:
    case UCNV_LMBCS_18:
    case UCNV_LMBCS_19:
    case UCNV_EBCDIC_STATEFUL:
    case UCNV_ISCII:
    case UCNV_COMPOUND_TEXT:
        return "it is a stateful encoding (escapes or shifts change what later bytes mean), "
               "and the filter reads bytes line by line without that state";
    default:
        return nullptr;
    }
}

bool IsControl(char32_t c)
{
    return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR;
}

bool ClassifySingleByte(Extra &extra, Prober &prober)
{
    for (int b = 0; b < 256; ++b) {
        const Decoded d = prober.Byte(b);
        extra.Bytes[b] = d.Result == Probe::Char ? d.First : kUndefinedValue;
    }
    const char32_t *v = extra.Bytes;
    const bool ebcdic = v[0x40] == 0x20 && (v[0x25] == 0x0A || v[0x25] == 0x85);
    if (ebcdic) {
        // EBCDIC's line rules: 0x05 and 0x29 are tabs, 0x0C a page break, 0x15 and 0x25 line
        // ends, every other byte below 0x40 and 0xFF dropped as a control.
        if (v[0x05] != 0x09 || v[0x0C] != 0x0C || (v[0x15] != 0x85 && v[0x15] != 0x0A)) {
            return Refuse(extra, "its tab, form feed or new line is not where EBCDIC's line "
                                 "rules find them");
        }
        for (int b = 0; b < 0x100; ++b) {
            if ((b < 0x40 || b == 0xFF) && v[b] != kUndefinedValue && !IsControl(v[b])) {
                return Refuse(extra, "its byte 0x%02X is U+%04X, which the filter drops as an EBCDIC "
                                     "control", b, static_cast<unsigned>(v[b]));
            }
        }
        extra.Set.Kind = kExtraEbcdic;
        extra.Set.FilterRequest = kEbcdicRequest;
        return true;
    }
    for (const uint8_t b : kActedOn) {
        if (b != 0x08 && v[b] != b) {
            return Refuse(extra, "its byte 0x%02X is not the ASCII control the filter acts on", b);
        }
    }
    for (int b = 0; b < 0x100; ++b) {
        // As for the rows: an ASCII control is itself (IBM's tables move 0x1A, 0x1C and
        // 0x7F about), and an unassigned 0x80-0x9F is the C1 control of its value.
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F && v[b] == kUndefinedValue)) {
            extra.Bytes[b] = static_cast<char32_t>(b);
        }
    }
    int rightToLeft = 0;
    for (int b = 0x80; b < 0x100; ++b) {
        const UCharDirection direction = v[b] == kUndefinedValue
                                             ? U_OTHER_NEUTRAL
                                             : u_charDirection(static_cast<UChar32>(v[b]));
        rightToLeft += direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC;
    }
    extra.Set.Kind = kExtraSingleByte;
    extra.Set.FilterRequest = rightToLeft >= 16 ? kRightToLeftRequest : kSingleByteRequest;
    return true;
}

// Whether the bytes begin a character: they decode, or some further bytes (up to four in
// all) make them decode. A converter may call bytes incomplete before it looks at them.
bool CanComplete(Prober &prober, std::vector<uint8_t> bytes)
{
    const Probe result = prober.Decode(bytes.data(), bytes.size()).Result;
    if (result != Probe::Incomplete) {
        return result != Probe::Invalid;
    }
    if (bytes.size() >= 4) {
        return false;
    }
    bytes.push_back(0);
    for (int next = 0; next < 256; ++next) {
        bytes.back() = static_cast<uint8_t>(next);
        if (CanComplete(prober, bytes)) {
            return true;
        }
    }
    return false;
}

// A multi-byte set is read as single bytes joined on the host side: no byte after the first
// of a character may be one the filter acts on, and the single bytes it acts on must be
// ASCII's. Every two-byte prefix is tried; three-byte prefixes from a sample of them.
bool ClassifyMultiByte(Extra &extra, Prober &prober)
{
    for (const uint8_t b : kActedOn) {
        const Decoded d = prober.Byte(b);
        if (d.Result != Probe::Char || d.First != b) {
            return Refuse(extra, "its byte 0x%02X is not the ASCII control the filter acts on", b);
        }
    }
    std::vector<std::vector<uint8_t>> prefixes;
    for (int b = 0; b < 256; ++b) {
        const Decoded d = prober.Byte(b);
        if (d.Result == Probe::Empty) {
            return Refuse(extra, "it is a stateful encoding (byte 0x%02X decodes to nothing but "
                                 "changes what follows)", b);
        }
        if (d.Result == Probe::Incomplete) {
            prefixes.push_back({static_cast<uint8_t>(b)});
        }
    }
    constexpr size_t kMostPrefixes = 4096;
    constexpr size_t kSampledForDeeper = 32;
    for (size_t depth = 1; depth <= 3 && !prefixes.empty(); ++depth) {
        std::vector<std::vector<uint8_t>> deeper;
        size_t sampled = 0;
        for (const std::vector<uint8_t> &prefix : prefixes) {
            std::vector<uint8_t> bytes = prefix;
            bytes.push_back(0);
            for (const uint8_t c : kActedOn) {
                bytes.back() = c;
                if (CanComplete(prober, bytes)) {
                    return Refuse(extra, "byte 0x%02X can follow 0x%02X within a character, and the "
                                         "filter acts on it", c, prefix[0]);
                }
            }
            if (depth == 3 || (depth == 2 && sampled >= kSampledForDeeper) ||
                deeper.size() >= kMostPrefixes) {
                continue;
            }
            ++sampled;
            for (int t = 0; t < 256; ++t) {
                bytes.back() = static_cast<uint8_t>(t);
                if (prober.Decode(bytes.data(), bytes.size()).Result == Probe::Incomplete) {
                    deeper.push_back(bytes);
                }
            }
        }
        prefixes = std::move(deeper);
    }
    extra.Set.Kind = kExtraStream;
    extra.Set.FilterRequest = kStreamRequest;
    return true;
}

const char *KindWord(ExtraKind kind)
{
    switch (kind) {
    case kExtraSingleByte: return "single-byte";
    case kExtraEbcdic: return "EBCDIC";
    case kExtraStream: return "multi-byte";
    }
    return "";
}

bool ClassifyNow(Extra &extra)
{
    Prober prober;
    bool accepted = false;
    if (extra.Engine == kEngineIcu) {
        UErrorCode status = U_ZERO_ERROR;
        prober.Icu = ucnv_open(extra.Converter.c_str(), &status);
        if (U_FAILURE(status)) {
            return Refuse(extra, "ICU cannot open its converter %s (%s)", extra.Converter.c_str(),
                          u_errorName(status));
        }
        ucnv_setToUCallBack(prober.Icu, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        const char *refusal = IcuTypeRefusal(ucnv_getType(prober.Icu));
        if (refusal != nullptr) {
            accepted = Refuse(extra, "%s", refusal);
        } else if (ucnv_getMaxCharSize(prober.Icu) == 1) {
            accepted = ClassifySingleByte(extra, prober);
        } else {
            accepted = ClassifyMultiByte(extra, prober);
        }
        ucnv_close(prober.Icu);
    } else {
        // What ICU knows of the same name says whether it is stateful.
        UErrorCode status = U_ZERO_ERROR;
        UConverter *icu = ucnv_open(extra.Converter.c_str(), &status);
        const char *refusal = U_SUCCESS(status) ? IcuTypeRefusal(ucnv_getType(icu)) : nullptr;
        if (icu != nullptr) {
            ucnv_close(icu);
        }
        if (refusal != nullptr) {
            return Refuse(extra, "%s", refusal);
        }
        prober.Glibc = OpenGlibcConverter("UTF-32LE", extra.Converter.c_str());
        if (prober.Glibc == reinterpret_cast<iconv_t>(-1)) {
            return Refuse(extra, "glibc iconv cannot open %s", extra.Converter.c_str());
        }
        bool single = true;
        for (int b = 0; b < 256 && single; ++b) {
            const Probe result = prober.Byte(b).Result;
            single = result == Probe::Char || result == Probe::Invalid;
        }
        accepted = single ? ClassifySingleByte(extra, prober) : ClassifyMultiByte(extra, prober);
        CloseGlibcConverter(prober.Glibc);
    }
    if (accepted) {
        extra.Description = std::string(KindWord(extra.Set.Kind)) + ", as " +
                            (extra.Engine == kEngineIcu ? "ICU's converter " : "glibc iconv's ") +
                            extra.Converter;
        extra.Set.Name = extra.Name.c_str();
        extra.Set.Aliases = extra.Aliases.c_str();
        extra.Set.Description = extra.Description.c_str();
        extra.Set.Converter = extra.Converter.c_str();
        extra.Set.Engine = extra.Engine;
    }
    return accepted;
}

bool Classify(Extra &extra) noexcept
{
    try {
        std::call_once(extra.ClassifyOnce, [&] { extra.Accepted = ClassifyNow(extra); });
    } catch (...) {
        return false;
    }
    return extra.Accepted;
}

void EnumerateAll(Registry &registry)
{
    std::call_once(registry.EnumerateOnce, [&] {
        for (const auto &extra : registry.Extras) {
            if (Classify(*extra)) {
                registry.Accepted.push_back(extra.get());
            }
        }
    });
}

}  // namespace

int32_t ResolveCharSetName(std::string_view name, const CharSetRow **row,
                           const ExtraCharSet **extra) noexcept
{
    *row = nullptr;
    *extra = nullptr;
    Registry *registry = TheRegistry();
    if (registry == nullptr) {
        return UT_ERR_CHARSET;
    }
    const std::string shown(name.substr(0, 200));
    std::string key;
    try {
        key = Normal(name);
    } catch (...) {
        return UT_ERR_CHARSET;
    }
    const auto found = key.empty() ? registry->ByName.end() : registry->ByName.find(key);
    if (found == registry->ByName.end()) {
        SetLastError("unknown character set '%s'", shown.c_str());
        return UT_ERR_CHARSET;
    }
    if (found->second.Row >= 0) {
        *row = &kCharSetRows[found->second.Row];
        return UT_OK;
    }
    Extra &set = *registry->Extras[static_cast<size_t>(found->second.Extra)];
    if (!Classify(set)) {
        SetLastError("character set '%s' cannot be read faithfully: %s", shown.c_str(),
                     set.Refusal.c_str());
        return UT_ERR_CHARSET;
    }
    *extra = &set.Set;
    return UT_OK;
}

const ExtraCharSet *FindExtraCharSet(CharSetId id) noexcept
{
    if ((id & kExtraCharSetMask) != kExtraCharSetBase) {
        return nullptr;
    }
    Registry *registry = TheRegistry();
    if (registry == nullptr) {
        return nullptr;
    }
    const auto found = registry->ById.find(id);
    if (found == registry->ById.end()) {
        return nullptr;
    }
    Extra &set = *registry->Extras[found->second];
    return Classify(set) ? &set.Set : nullptr;
}

size_t ExtraCharSetCount() noexcept
{
    Registry *registry = TheRegistry();
    if (registry == nullptr) {
        return 0;
    }
    try {
        EnumerateAll(*registry);
    } catch (...) {
        return 0;
    }
    return registry->Accepted.size();
}

const ExtraCharSet *ExtraCharSetAt(size_t index) noexcept
{
    const size_t count = ExtraCharSetCount();
    return index < count ? &gRegistry->Accepted[index]->Set : nullptr;
}

iconv_t OpenGlibcConverter(const char *to, const char *from) noexcept
{
    const std::lock_guard<std::mutex> hold(gGlibcOpenClose);
    return iconv_open(to, from);
}

void CloseGlibcConverter(iconv_t converter) noexcept
{
    const std::lock_guard<std::mutex> hold(gGlibcOpenClose);
    iconv_close(converter);
}

const CharSetRow *NarrowRowOf(const ExtraCharSet &set) noexcept
{
    for (const NarrowRowOfSet &narrow : kNarrowRowOfSet) {
        if (std::strcmp(narrow.Converter, set.Converter) == 0) {
            return FindCharSetRow(narrow.Row);
        }
    }
    return nullptr;
}

const char *RowAliases(const CharSetRow &row) noexcept
{
    Registry *registry = TheRegistry();
    if (registry == nullptr) {
        return row.Aliases;
    }
    return registry->RowAliases[static_cast<size_t>(&row - kCharSetRows)].c_str();
}

const ValueTable *ExtraTable(const ExtraCharSet &set) noexcept
{
    if (set.Kind == kExtraStream) {
        SetLastError("%s is not mapped by a table", set.Name);
        return nullptr;
    }
    Registry *registry = TheRegistry();
    if (registry == nullptr || registry->ById.count(set.Id) == 0) {
        SetLastError("unknown character set 0x%08X", set.Id);
        return nullptr;
    }
    Extra &extra = *registry->Extras[registry->ById.at(set.Id)];
    try {
        std::call_once(extra.TableOnce, [&] {
            extra.TableBuilt = PackSingleByteTable(extra.Bytes, extra.Name.c_str(), &extra.Table);
        });
    } catch (...) {
        SetLastError("could not build the table of %s", set.Name);
        return nullptr;
    }
    if (!extra.TableBuilt) {
        SetLastError("no memory for the table of %s", set.Name);
        return nullptr;
    }
    return &extra.Table;
}
