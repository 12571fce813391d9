// The resolver of character-set names (charset_resolver.h). The names come from three
// places, in this order of precedence: the rows' own names and aliases (charsets.def);
// ICU's alias table and glibc iconv's module list (gconv-modules), where a converter of
// theirs is the one a row maps through; and the converters of ICU and glibc beyond the
// rows. Each set beyond the rows is classified the first time it is resolved: whether the
// filter's handling of some request leaves its bytes as they are, and if so which request.
#include "charset_resolver.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <iconv.h>
#include <unistd.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "charset_probe.h"
#include "last_error.h"
#include "name_registry.h"
#include "registry.h"
#include "textfilter/textfilter-host.h"

using namespace name_registry;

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

constexpr const char *kGconvDirectories[] = {
    "/usr/lib/x86_64-linux-gnu/gconv", "/usr/lib/aarch64-linux-gnu/gconv",
    "/usr/lib64/gconv", "/usr/lib/gconv",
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

std::string StripSlashes(std::string name)
{
    while (!name.empty() && name.back() == '/') {
        name.pop_back();
    }
    return name;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first three words of a line (split at white space), fewer when it has fewer; none
// for a line that is not an alias or a module (a comment, mostly).
int Words(std::string_view line, std::string_view words[3])
{
    size_t at = 0;
    while (at < line.size() && IsSpace(line[at])) {
        ++at;
    }
    if (line.compare(at, 5, "alias") != 0 && line.compare(at, 6, "module") != 0) {
        return 0;
    }
    int count = 0;
    while (count < 3 && at < line.size()) {
        const size_t start = at;
        while (at < line.size() && !IsSpace(line[at])) {
            ++at;
        }
        words[count++] = line.substr(start, at - start);
        while (at < line.size() && IsSpace(line[at])) {
            ++at;
        }
    }
    return count;
}

// Hands each block of a file's bytes to take, in order; none where it cannot be read. Read,
// not mapped: a file that another process cuts short while it is mapped faults the reader.
template <class Take>
void ReadBlocks(const std::string &path, Take take)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return;
    }
    char block[4096];
    ssize_t got;
    while ((got = ::read(descriptor, block, sizeof block)) > 0) {
        take(block, static_cast<size_t>(got));
    }
    ::close(descriptor);
}

void ReadGconvFile(const std::string &path, std::map<std::string, GlibcSet> *sets,
                   std::vector<std::pair<std::string, std::string>> *aliases)
{
    // Read whole and split by hand: the files are a few tens of KB, and a stream a line
    // costs a run more than the rest of the registry.
    std::string text;
    ReadBlocks(path, [&text](const char *block, size_t size) { text.append(block, size); });
    const std::string_view all(text);
    for (size_t at = 0; at < all.size();) {
        const size_t end = std::min(all.find('\n', at), all.size());
        std::string_view words[3];
        if (Words(all.substr(at, end - at), words) == 3) {
            if (words[0] == "alias") {
                aliases->emplace_back(StripSlashes(std::string(words[1])),
                                      StripSlashes(std::string(words[2])));
            } else if (words[0] == "module" && words[2] == "INTERNAL") {
                const std::string module = StripSlashes(std::string(words[1]));
                if (Typeable(module)) {
                    (*sets)[Upper(module)].Module = module;
                }
            }
        }
        at = end + 1;
    }
}

// The configuration files glibc's modules are listed in, in the order they are read: the
// first directory's gconv-modules, then its gconv-modules.d/*.conf by name.
std::vector<std::string> GconvFiles()
{
    std::vector<std::string> files;
    for (const char *directory : kGconvDirectories) {
        const std::string base(directory);
        if (access((base + "/gconv-modules").c_str(), R_OK) != 0) {
            continue;
        }
        files.push_back(base + "/gconv-modules");
        if (DIR *extra = opendir((base + "/gconv-modules.d").c_str())) {
            std::vector<std::string> more;
            while (const dirent *entry = readdir(extra)) {
                const std::string file = entry->d_name;
                if (file.size() > 5 && file.compare(file.size() - 5, 5, ".conf") == 0) {
                    more.push_back(base + "/gconv-modules.d/" + file);
                }
            }
            closedir(extra);
            std::sort(more.begin(), more.end());
            files.insert(files.end(), more.begin(), more.end());
        }
        break;
    }
    return files;
}

// Every set of glibc's modules with its aliases, by upper-case module name.
std::map<std::string, GlibcSet> GlibcSets()
{
    std::map<std::string, GlibcSet> sets;
    std::vector<std::pair<std::string, std::string>> aliases;
    for (const std::string &file : GconvFiles()) {
        ReadGconvFile(file, &sets, &aliases);
    }
    for (const auto &[alias, target] : aliases) {
        const auto found = sets.find(Upper(target));
        if (found != sets.end() && Typeable(alias)) {
            found->second.Aliases.push_back(alias);
        }
    }
    return sets;
}

// ---- The machine's fingerprint -----------------------------------------

// Bytes folded into a hash eight at a time (a multiply and a rotation a word): a change
// detector for files of tens of KB, read on every run that resolves a name beyond the rows.
uint64_t Fold(uint64_t hash, const void *data, size_t size)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    const auto step = [&hash](uint64_t word) {
        hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
        hash = (hash << 29) | (hash >> 35);
    };
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        step(word);
    }
    uint64_t last = 0;
    std::memcpy(&last, bytes + at, size - at);
    step(last ^ (static_cast<uint64_t>(size) << 56));
    return hash;
}

struct BuildId {
    unsigned char Bytes[64];
    size_t Size = 0;
};

// The GNU build identifier of the loaded C library, from its notes in memory.
int FindCLibraryBuildId(dl_phdr_info *info, size_t, void *data)
{
    const char *name = info->dlpi_name != nullptr ? std::strrchr(info->dlpi_name, '/') : nullptr;
    if (name == nullptr || std::strcmp(name, "/libc.so.6") != 0) {
        return 0;
    }
    auto *id = static_cast<BuildId *>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE) {
            continue;
        }
        const auto *at = reinterpret_cast<const unsigned char *>(info->dlpi_addr + header.p_vaddr);
        const unsigned char *end = at + header.p_memsz;
        const size_t align = header.p_align == 8 ? 8 : 4;  // a note and its fields are padded to it
        const auto padded = [align](size_t size) { return (size + align - 1) & ~(align - 1); };
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) note;
            std::memcpy(&note, at, sizeof note);
            const unsigned char *noteName = at + sizeof note;
            const unsigned char *description = at + padded(sizeof note + note.n_namesz);
            at = at + padded(padded(sizeof note + note.n_namesz) + note.n_descsz);
            if (at > end) {
                break;
            }
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(noteName, "GNU", 4) == 0 && note.n_descsz <= sizeof id->Bytes) {
                std::memcpy(id->Bytes, description, note.n_descsz);
                id->Size = note.n_descsz;
                return 1;
            }
        }
    }
    return 1;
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

}  // namespace

namespace name_registry {

void BuildRows(Registry &registry)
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
    std::map<std::string, int> &rowOfIcu = registry.RowOfIcu;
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

    registry.Glibc = GlibcSets();
    const std::map<std::string, GlibcSet> &glibc = registry.Glibc;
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
    for (std::string &aliases : registry.RowAliases) {
        if (!aliases.empty() && aliases.front() == ' ') {
            aliases.erase(0, 1);
        }
    }
}

// ICU's preferred sets, then glibc's, then ICU's.
void BuildExtras(Registry &registry)
{
    const std::map<std::string, int> &rowOfIcu = registry.RowOfIcu;
    const std::map<std::string, GlibcSet> &glibc = registry.Glibc;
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
            if (!normal.empty() && registry.ByName.count(normal) == 0 &&
                registry.ExtraByName.count(normal) == 0) {
                registry.ExtraByName[normal] = Target{-1, -2};  // placeholder, fixed below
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
    // Sorted by normal name, each normalised once.
    std::vector<std::pair<std::string, std::unique_ptr<Extra>>> byName;
    byName.reserve(kept.size());
    for (auto &owned : kept) {
        std::string key = Normal(owned->Name);
        byName.emplace_back(std::move(key), std::move(owned));
    }
    std::stable_sort(byName.begin(), byName.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    kept.clear();
    for (auto &[key, owned] : byName) {
        kept.push_back(std::move(owned));
    }
    registry.Extras = std::move(kept);
    for (size_t i = 0; i < registry.Extras.size(); ++i) {
        Extra &extra = *registry.Extras[i];
        for (const std::string &name : extra.Names) {
            registry.ExtraByName[Normal(name)] = Target{-1, static_cast<int>(i)};
            if (Normal(name) != Normal(extra.Name)) {
                extra.Aliases += (extra.Aliases.empty() ? "" : " ") + name;
            }
        }
        extra.Set.Id = IdentifierOf(extra, registry);
        registry.ById[extra.Set.Id] = i;
    }
}

uint64_t MachineFingerprint() noexcept
{
    if (std::getenv("GCONV_PATH") != nullptr) {
        return 0;  // glibc looks for modules there first: what they are is not known here
    }
    BuildId library;
    dl_iterate_phdr(FindCLibraryBuildId, &library);
    if (library.Size == 0) {
        return 0;
    }
    try {
        uint64_t hash = Fold(0x74657874ull, library.Bytes, library.Size);
        for (const std::string &path : GconvFiles()) {
            hash = Fold(hash, path.data(), path.size() + 1);
            ReadBlocks(path, [&hash](const char *block, size_t size) { hash = Fold(hash, block, size); });
        }
        return hash == 0 ? 1 : hash;
    } catch (...) {
        return 0;
    }
}

bool RowStreamTakesRunsHere(const CharSetRow &row) noexcept
{
    if (row.Mapping != kMapStream) {
        return false;
    }
    ConverterVerdict verdict;
    JudgeConverter(row.Converter, kEngineGlibc, &verdict);
    return verdict.Readable && verdict.Kind == kExtraStream && !verdict.HoldsBack;
}

const SnapshotName *FindSnapshotName(const RegistrySnapshot &snapshot, const char *key) noexcept
{
    const SnapshotName *end = snapshot.Names + snapshot.NameCount;
    const SnapshotName *found = std::lower_bound(
        snapshot.Names, end, key,
        [&snapshot](const SnapshotName &name, const char *wanted) {
            return std::strcmp(snapshot.Text + name.Key, wanted) < 0;
        });
    return found != end && std::strcmp(snapshot.Text + found->Key, key) == 0 ? found : nullptr;
}

}  // namespace name_registry

namespace {

Registry *gRegistry = nullptr;
std::once_flag gBuildOnce;
std::mutex gGlibcOpenClose;

// The snapshot when it was taken on a machine like this one, or null.
const RegistrySnapshot *FittingSnapshot() noexcept
{
    const uint64_t machine = kRegistrySnapshot.Machine;
    return machine != 0 && machine == MachineFingerprint() ? &kRegistrySnapshot : nullptr;
}

Registry *TheRegistry() noexcept
{
    try {
        std::call_once(gBuildOnce, [] {
            auto registry = std::make_unique<Registry>();
            registry->Snapshot = FittingSnapshot();
            if (registry->Snapshot == nullptr) {
                BuildRows(*registry);
            }
            gRegistry = registry.release();
        });
    } catch (...) {
        SetLastError("could not build the registry of character-set names");
        return nullptr;
    }
    return gRegistry;
}

// The registry with the sets beyond the rows (from a snapshot: a slot for each, to be made
// when asked for).
Registry *TheFullRegistry() noexcept
{
    Registry *registry = TheRegistry();
    if (registry == nullptr) {
        return nullptr;
    }
    try {
        std::call_once(registry->ExtrasOnce, [registry] {
            if (registry->Snapshot != nullptr) {
                registry->Extras.resize(registry->Snapshot->ExtraCount);
            } else {
                BuildExtras(*registry);
            }
            registry->ExtrasBuilt = true;
        });
    } catch (...) {
        SetLastError("could not build the registry of character-set names");
        return nullptr;
    }
    return registry->ExtrasBuilt ? registry : nullptr;
}

// The set at index of the full registry, made from the snapshot the first time; null when
// there is no memory to make it.
Extra *ExtraAt(Registry &registry, size_t index) noexcept
{
    if (registry.Snapshot == nullptr) {
        return registry.Extras[index].get();
    }
    try {
        const std::lock_guard<std::mutex> hold(registry.ExtrasMade);
        std::unique_ptr<Extra> &slot = registry.Extras[index];
        if (slot == nullptr) {
            const RegistrySnapshot &snapshot = *registry.Snapshot;
            const SnapshotExtra &known = snapshot.Extras[index];
            auto extra = std::make_unique<Extra>();
            extra->Name = snapshot.Text + known.Name;
            extra->Aliases = snapshot.Text + known.Aliases;
            extra->Converter = snapshot.Text + known.Converter;
            extra->Engine = known.Engine;
            extra->Set.Id = known.Id;
            extra->Known = &known;
            slot = std::move(extra);
        }
        return slot.get();
    } catch (...) {
        SetLastError("no memory for the registry of character-set names");
        return nullptr;
    }
}

// The converter of the set at index, without making it.
const char *ConverterAt(const Registry &registry, size_t index) noexcept
{
    return registry.Snapshot != nullptr
               ? registry.Snapshot->Text + registry.Snapshot->Extras[index].Converter
               : registry.Extras[index]->Converter.c_str();
}

// The index of the set with identifier id in the full registry, or -1.
ptrdiff_t IndexOfId(const Registry &registry, CharSetId id) noexcept
{
    if (registry.Snapshot == nullptr) {
        const auto found = registry.ById.find(id);
        return found == registry.ById.end() ? -1 : static_cast<ptrdiff_t>(found->second);
    }
    const RegistrySnapshot &snapshot = *registry.Snapshot;
    const uint32_t *end = snapshot.ExtrasById + snapshot.ExtraCount;
    const uint32_t *found = std::lower_bound(
        snapshot.ExtrasById, end, id,
        [&snapshot](uint32_t index, CharSetId wanted) { return snapshot.Extras[index].Id < wanted; });
    return found != end && snapshot.Extras[*found].Id == id ? static_cast<ptrdiff_t>(*found) : -1;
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

// The verdict on a set's converter: the snapshot's for one of glibc's, examined otherwise.
// A single-byte set's bytes are not in the snapshot: its converter is decoded a byte at a
// time again, without asking ICU whether it is stateful (the snapshot says it is not).
ConverterVerdict VerdictOf(const Extra &extra)
{
    ConverterVerdict verdict;
    const SnapshotExtra *known = extra.Known;
    if (known != nullptr && known->Verdict == kVerdictRefused) {
        verdict.Refusal = kRegistrySnapshot.Text + known->Refusal;
    } else if (known != nullptr && known->Verdict == kVerdictReadable && known->Kind == kExtraStream) {
        verdict.Readable = true;
        verdict.Kind = known->Kind;
        verdict.FilterRequest = known->FilterRequest;
        verdict.HoldsBack = known->HoldsBack;
    } else {
        const bool stateless = known != nullptr && known->Verdict == kVerdictReadable;
        JudgeConverter(extra.Converter.c_str(), extra.Engine, &verdict, stateless);
    }
    return verdict;
}

bool ClassifyNow(Extra &extra)
{
    const ConverterVerdict verdict = VerdictOf(extra);
    if (!verdict.Readable) {
        extra.Refusal = verdict.Refusal;
        return false;
    }
    std::memcpy(extra.Bytes, verdict.Bytes, sizeof extra.Bytes);
    extra.Set.Kind = verdict.Kind;
    extra.Set.FilterRequest = verdict.FilterRequest;
    // ICU's converters give each character as its bytes complete (its stateful ones are
    // refused); glibc's where the examination saw none held back.
    extra.Set.DecodesRunsWhole =
        verdict.Kind == kExtraStream && (extra.Engine == kEngineIcu || !verdict.HoldsBack);
    const SnapshotExtra *known = extra.Known;
    extra.Set.Sequences = known != nullptr && extra.Set.DecodesRunsWhole && known->Sequences != kSnapshotNoSequences
                              ? kRegistrySnapshot.Sequences + known->Sequences
                              : nullptr;
    extra.Description = std::string(KindWord(extra.Set.Kind)) + ", as " +
                        (extra.Engine == kEngineIcu ? "ICU's converter " : "glibc iconv's ") +
                        extra.Converter;
    extra.Set.Name = extra.Name.c_str();
    extra.Set.Aliases = extra.Aliases.c_str();
    extra.Set.Description = extra.Description.c_str();
    extra.Set.Converter = extra.Converter.c_str();
    extra.Set.Engine = extra.Engine;
    return true;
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
        for (size_t i = 0; i < registry.Extras.size(); ++i) {
            Extra *extra = ExtraAt(registry, i);
            if (extra != nullptr && Classify(*extra)) {
                registry.Accepted.push_back(extra);
            }
        }
    });
}

// The row that owns name among the rows' own names and aliases, in the rows' order, or
// null: what the registry resolves such a name to (they are claimed first, and the first
// claim of a name holds), found without building it (a command's start, where reading
// glibc's configuration and gathering ICU's aliases cost ten times the conversion of a
// small file).
const CharSetRow *RowOfOwnName(std::string_view name) noexcept
{
    char wanted[128];
    if (NormalName(name, wanted, sizeof wanted) == std::string_view::npos || wanted[0] == '\0') {
        return nullptr;
    }
    for (const CharSetRow &row : kCharSetRows) {
        if (NormalNameMatches(wanted, row.Name, row.Aliases)) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

namespace {

const CharSetRow *NarrowRowOfConverter(const char *converter) noexcept
{
    for (const NarrowRowOfSet &narrow : kNarrowRowOfSet) {
        if (std::strcmp(narrow.Converter, converter) == 0) {
            return FindCharSetRow(narrow.Row);
        }
    }
    return nullptr;
}

// What a name names, a row or a set beyond the rows (not yet judged), as ResolveCharSetName
// answers but for the judgement: UT_OK with one of *row and *extra set, or UT_ERR_CHARSET
// with the message of an unknown name.
int32_t LookUpCharSetName(std::string_view name, const CharSetRow **row, Extra **extra) noexcept
{
    *row = nullptr;
    *extra = nullptr;
    if (const CharSetRow *own = RowOfOwnName(name); own != nullptr) {
        *row = own;
        return UT_OK;
    }
    Registry *registry = TheRegistry();
    if (registry == nullptr) {
        return UT_ERR_CHARSET;
    }
    std::string key;
    try {
        key = Normal(name);
    } catch (...) {
        return UT_ERR_CHARSET;
    }
    const std::string shown(name.substr(0, 200));
    if (key.empty()) {
        SetLastError("unknown character set '%s'", shown.c_str());
        return UT_ERR_CHARSET;
    }
    // What the name leads to: from the snapshot, or from the rows' names and then (built
    // only now) the sets' names.
    Target target;
    if (registry->Snapshot != nullptr) {
        if (const SnapshotName *known = FindSnapshotName(*registry->Snapshot, key.c_str())) {
            target.Row = known->Row;
            target.Extra = known->Extra == kSnapshotNoExtra ? -1 : static_cast<int>(known->Extra);
        }
    } else if (const auto rowName = registry->ByName.find(key); rowName != registry->ByName.end()) {
        target = rowName->second;
    }
    if (target.Row >= 0) {
        *row = &kCharSetRows[target.Row];
        return UT_OK;
    }
    registry = TheFullRegistry();
    if (registry == nullptr) {
        return UT_ERR_CHARSET;
    }
    if (registry->Snapshot == nullptr) {
        if (const auto found = registry->ExtraByName.find(key); found != registry->ExtraByName.end()) {
            target = found->second;
        }
    }
    if (target.Extra < 0) {
        SetLastError("unknown character set '%s'", shown.c_str());
        return UT_ERR_CHARSET;
    }
    *extra = ExtraAt(*registry, static_cast<size_t>(target.Extra));
    return *extra != nullptr ? UT_OK : UT_ERR_CHARSET;
}

}  // namespace

int32_t ResolveCharSetName(std::string_view name, const CharSetRow **row,
                           const ExtraCharSet **extra) noexcept
{
    *extra = nullptr;
    Extra *set = nullptr;
    if (const int32_t status = LookUpCharSetName(name, row, &set); status != UT_OK || set == nullptr) {
        return status;
    }
    if (!Classify(*set)) {
        const std::string shown(name.substr(0, 200));
        SetLastError("character set '%s' cannot be read faithfully: %s", shown.c_str(), set->Refusal.c_str());
        return UT_ERR_CHARSET;
    }
    *extra = &set->Set;
    return UT_OK;
}

const CharSetRow *TypeRowOfCharSetName(std::string_view name) noexcept
{
    const CharSetRow *row = nullptr;
    Extra *set = nullptr;
    if (LookUpCharSetName(name, &row, &set) != UT_OK) {
        return nullptr;
    }
    return set != nullptr ? NarrowRowOfConverter(set->Converter.c_str()) : row;
}

const ExtraCharSet *FindExtraCharSet(CharSetId id) noexcept
{
    if ((id & kExtraCharSetMask) != kExtraCharSetBase) {
        return nullptr;
    }
    Registry *registry = TheFullRegistry();
    if (registry == nullptr) {
        return nullptr;
    }
    const ptrdiff_t index = IndexOfId(*registry, id);
    Extra *set = index < 0 ? nullptr : ExtraAt(*registry, static_cast<size_t>(index));
    return set != nullptr && Classify(*set) ? &set->Set : nullptr;
}

size_t ExtraCharSetCount() noexcept
{
    Registry *registry = TheFullRegistry();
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
    return NarrowRowOfConverter(set.Converter);
}

size_t WiderCharSets(const CharSetRow &row, CharSetId *wider, size_t capacity) noexcept
{
    const auto narrows = [&row](const NarrowRowOfSet &narrow) { return narrow.Row == row.Id; };
    if (std::none_of(std::begin(kNarrowRowOfSet), std::end(kNarrowRowOfSet), narrows)) {
        return 0;  // no set beyond the rows reads more than this row: none examined
    }
    Registry *registry = TheFullRegistry();
    size_t count = 0;
    for (size_t i = 0; registry != nullptr && i < registry->Extras.size() && count < capacity; ++i) {
        if (NarrowRowOfConverter(ConverterAt(*registry, i)) != &row) {
            continue;
        }
        Extra *extra = ExtraAt(*registry, i);
        if (extra != nullptr && Classify(*extra) && extra->Set.Kind == kExtraStream) {
            wider[count++] = extra->Set.Id;
        }
    }
    return count;
}

bool RowStreamTakesRuns(const CharSetRow &row) noexcept
{
    const Registry *registry = row.Mapping == kMapStream ? TheRegistry() : nullptr;
    const size_t index = static_cast<size_t>(&row - kCharSetRows);
    return registry != nullptr && registry->Snapshot != nullptr && index < registry->Snapshot->RowCount &&
           registry->Snapshot->RowStreamRuns[index] != 0;
}

const uint16_t *RowSequences(const CharSetRow &row) noexcept
{
    const Registry *registry = row.Mapping == kMapStream ? TheRegistry() : nullptr;
    const size_t index = static_cast<size_t>(&row - kCharSetRows);
    if (registry == nullptr || registry->Snapshot == nullptr || index >= registry->Snapshot->RowCount) {
        return nullptr;
    }
    const uint32_t first = registry->Snapshot->RowSequences[index];
    return first == kSnapshotNoSequences ? nullptr : registry->Snapshot->Sequences + first;
}

const char *RowAliases(const CharSetRow &row) noexcept
{
    Registry *registry = TheRegistry();
    if (registry == nullptr) {
        return row.Aliases;
    }
    const size_t index = static_cast<size_t>(&row - kCharSetRows);
    if (registry->Snapshot != nullptr) {
        return index < registry->Snapshot->RowCount
                   ? registry->Snapshot->Text + registry->Snapshot->RowAliases[index]
                   : row.Aliases;
    }
    return registry->RowAliases[index].c_str();
}

const ValueTable *ExtraTable(const ExtraCharSet &set) noexcept
{
    if (set.Kind == kExtraStream) {
        SetLastError("%s is not mapped by a table", set.Name);
        return nullptr;
    }
    Registry *registry = TheFullRegistry();
    const ptrdiff_t index = registry == nullptr ? -1 : IndexOfId(*registry, set.Id);
    Extra *made = index < 0 ? nullptr : ExtraAt(*registry, static_cast<size_t>(index));
    if (made == nullptr) {
        SetLastError("unknown character set 0x%08X", set.Id);
        return nullptr;
    }
    Extra &extra = *made;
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
