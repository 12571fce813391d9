// The registry of file types and character sets, as hosts see it.
#include "registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "charset_resolver.h"
#include "last_error.h"
#include "textfilter/textfilter-host.h"

namespace {

// Answers a host's questions about file types and character sets by scanning tables, with an
// index, a number or a name as the key. Names are compared in a normal form, so case and
// separators don't matter. Character sets come from two places, the rows and the sets beyond them,
// so a look-up fills a pair of pointers, and whichever one is set is then turned into the host's
// structure or mapping value. Text that doesn't parse as a number is tried as a name.
constexpr size_t kLongestName = 64;

bool IsIgnored(char c)
{
    return c == '-' || c == '_' || c == '.' || c == ' ';
}

// A number in decimal or after 0x in hexadecimal, up to most.
bool ParseNumber(const char *text, unsigned long long most, unsigned long long *value)
{
    // strtoull itself would take leading blanks and a sign, turning "-1" into a huge value, so the
    // first character must be a digit. This also rejects empty text.
    if (text[0] < '0' || text[0] > '9') {
        return false;
    }
    char *end = nullptr;
    // strtoull sets errno on overflow but never clears it, so a stale value would look like a
    // failure.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 0);
    // The whole text must be used: "8859-1" stops at the '-' and is refused here, which lets the
    // caller try it as a name.
    if (errno != 0 || *end != '\0' || parsed > most) {
        return false;
    }
    *value = parsed;
    return true;
}

void Describe(const FileTypeEntry &entry, UTFileTypeInfo *info)
{
    *info = UTFileTypeInfo{entry.Id, entry.Name, entry.Aliases, entry.Description,
                           entry.HostRequest};
}

int32_t MappingOf(const CharSetRow &row)
{
    switch (row.Mapping) {
    case kMapUnicode: return UT_MAPPING_UNICODE;
    case kMapIcu:
    case kMapIcuEucJp:
    case kMapIcuJis:
    case kMapOwnTable: return UT_MAPPING_TABLE;
    case kMapStream: return UT_MAPPING_STREAM;
    case kMapNone: break;
    }
    // Reached for kMapNone and for any value the switch doesn't list.
    return UT_MAPPING_NONE;
}

void Describe(const CharSetRow &row, UTCharSetInfo *info)
{
    *info = UTCharSetInfo{row.Id,
                          row.Name,
                          RowAliases(row),
                          row.Description,
                          (row.Traits & kTraitRightToLeft) != 0 ? 1 : 0,
                          MappingOf(row),
                          row.Converter};
}

// An identifier without a row has no traits, which Describe then reports as not right-to-left.
uint16_t CharSetTraitsOf(CharSetId id)
{
    const CharSetRow *row = FindCharSetRow(id);
    return row != nullptr ? row->Traits : 0;
}

int32_t MappingOf(const ExtraCharSet &set)
{
    return set.Kind == kExtraStream ? UT_MAPPING_STREAM : UT_MAPPING_TABLE;
}

// The direction is taken from the row that FilterRequest names, not from the set itself.
void Describe(const ExtraCharSet &set, UTCharSetInfo *info)
{
    *info = UTCharSetInfo{set.Id,
                          set.Name,
                          set.Aliases,
                          set.Description,
                          (CharSetTraitsOf(set.FilterRequest) & kTraitRightToLeft) != 0 ? 1 : 0,
                          MappingOf(set),
                          set.Converter};
}

// The row's description, or else the set beyond the rows'.
void Describe(const CharSetRow *row, const ExtraCharSet *extra, UTCharSetInfo *info)
{
    // The row wins when both are given; extra is dereferenced unchecked, so it must be non-null
    // whenever row is null.
    if (row != nullptr) {
        Describe(*row, info);
    } else {
        Describe(*extra, info);
    }
}

// The coverage note of each row that reads less than the peers read under its names.
struct CoverageNote {
    CharSetId Row;
    const char *Note;
};

// Each TEXTFILTER_COVERAGE entry of the included list becomes one element, keyed by a character
// set and not by a file type.
constexpr CoverageNote kCoverageNotes[] = {
#define TEXTFILTER_COVERAGE(row, note) {row, note},
#include "coverage_notes.def"
#undef TEXTFILTER_COVERAGE
};

}  // namespace

// Returns the length written, or npos when the name doesn't fit, in which case out has no
// terminating NUL and must not be read. "ISO-8859_1" gives "iso88591" and 8. outSize must be at
// least 1, since even an empty name writes its NUL.
std::string_view::size_type NormalName(std::string_view name, char *out, size_t outSize)
{
    size_t length = 0;
    for (const char c : name) {
        if (IsIgnored(c)) {
            continue;
        }
        // Keeps one place for the NUL: a buffer of 64 takes at most 63 characters, with ignored
        // ones not counted.
        if (length + 1 >= outSize) {
            return std::string_view::npos;
        }
        // Folds A-Z only, by hand, so the result doesn't depend on the locale.
        out[length++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    out[length] = '\0';
    return length;
}

namespace {

// True when name, normalized, is wanted (a normal name): compared as it is normalized, with
// no copy.
bool IsNormally(const char *wanted, std::string_view name)
{
    size_t at = 0;
    for (const char c : name) {
        if (IsIgnored(c)) {
            continue;
        }
        // When name is the longer one, wanted[at] is its NUL here and differs from c, so the scan
        // stops before reading past wanted.
        if (wanted[at] != (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c)) {
            return false;
        }
        ++at;
    }
    // All of wanted must be used up: "iso88591" against "ISO-8859" still has its '1' left and
    // fails.
    return wanted[at] == '\0';
}

}  // namespace

bool NormalNameMatches(const char *wanted, const char *rowName, const char *aliases)
{
    if (IsNormally(wanted, rowName)) {
        return true;
    }
    // Spaces separate the aliases, so a single alias can't contain one, although a row's own name
    // can.
    const std::string_view all(aliases);
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find(' ', at);
        end = end == std::string_view::npos ? all.size() : end;
        // An empty piece, as two spaces in a row leave, is skipped.
        if (end > at && IsNormally(wanted, all.substr(at, end - at))) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

const CharSetRow *FindCharSetRow(CharSetId id)
{
    for (const CharSetRow &row : kCharSetRows) {
        if (row.Id == id) {
            return &row;
        }
    }
    return nullptr;
}

namespace {

// The row or the set beyond the rows of an identifier; false for neither.
bool FindCharSetById(CharSetId id, const CharSetRow **row, const ExtraCharSet **extra)
{
    *row = FindCharSetRow(id);
    *extra = *row == nullptr ? FindExtraCharSet(id) : nullptr;
    // At most one of the two is non-null, because the sets beyond the rows are searched only after
    // the rows have missed.
    return *row != nullptr || *extra != nullptr;
}

// The row or the set beyond the rows that a number or a name gives; UT_ERR_ARGUMENT for
// none given, UT_ERR_CHARSET (with the message) for one unknown or refused.
int32_t FindCharSet(const char *nameOrNumber, const CharSetRow **row, const ExtraCharSet **extra)
{
    if (nameOrNumber == nullptr) {
        SetLastError("no character set given");
        return UT_ERR_ARGUMENT;
    }
    unsigned long long number = 0;
    // A number above 32 bits is not refused here; it goes on to be resolved as a name.
    if (!ParseNumber(nameOrNumber, 0xFFFFFFFF, &number)) {
        return ResolveCharSetName(nameOrNumber, row, extra);
    }
    if (!FindCharSetById(static_cast<CharSetId>(number), row, extra)) {
        SetLastError("unknown character set '%s'", nameOrNumber);
        return UT_ERR_CHARSET;
    }
    return UT_OK;
}

}  // namespace

extern "C" {

// Gives 0 for an unknown type and, unlike the look-ups that return a status, leaves the last error
// as it was.
uint32_t UTCharSetFromFileID(uint16_t fileType)
{
    const FileTypeEntry *entry = FindFileType(fileType);
    return entry != nullptr ? entry->HostRequest : 0;
}

uint32_t UTFileTypeCount(void)
{
    return kFileTypeCount;
}

int32_t UTFileTypeAt(uint32_t index, UTFileTypeInfo *info)
{
    if (info == nullptr || index >= static_cast<uint32_t>(kFileTypeCount)) {
        SetLastError("no such file type index");
        return UT_ERR_ARGUMENT;
    }
    Describe(kFileTypes[index], info);
    return UT_OK;
}

uint32_t UTCharSetCount(void)
{
    // The index space that UTCharSetAt takes: the rows first, then the sets beyond them.
    return static_cast<uint32_t>(kCharSetRowCount + ExtraCharSetCount());
}

int32_t UTCharSetAt(uint32_t index, UTCharSetInfo *info)
{
    // Indexes past the rows are rebased to start at 0: with 100 rows, index 103 would be the extra
    // set at 3. A null result there counts as out of range.
    const ExtraCharSet *extra = index >= kCharSetRowCount ? ExtraCharSetAt(index - kCharSetRowCount)
                                                          : nullptr;
    if (info == nullptr || (index >= kCharSetRowCount && extra == nullptr)) {
        SetLastError("no such character set index");
        return UT_ERR_ARGUMENT;
    }
    if (extra != nullptr) {
        Describe(*extra, info);
    } else {
        Describe(kCharSetRows[index], info);
    }
    return UT_OK;
}

// Tries the number or the type's own names first, and only then a character set's name, so a
// type's name takes precedence over a set's.
int32_t UTFindFileType(const char *nameOrNumber, UTFileTypeInfo *info)
{
    if (nameOrNumber == nullptr || info == nullptr) {
        SetLastError("no file type given");
        return UT_ERR_ARGUMENT;
    }
    unsigned long long number = 0;
    const bool numeric = ParseNumber(nameOrNumber, 0xFFFF, &number);
    char wanted[kLongestName];
    // The order matters: wanted is filled only when the text isn't a number, and is terminated
    // only when it fits. A name that is too long or made up only of separators leaves named false,
    // as NormalNameMatches needs a non-empty name.
    const bool named = !numeric && NormalName(nameOrNumber, wanted, sizeof wanted) != std::string_view::npos &&
                       wanted[0] != '\0';
    for (const FileTypeEntry &entry : kFileTypes) {
        // Text that parsed as a number is compared with identifiers only, never with names; wanted
        // is unset in that case.
        if (numeric ? entry.Id == number : named && NormalNameMatches(wanted, entry.Name, entry.Aliases)) {
            Describe(entry, info);
            return UT_OK;
        }
    }
    // A type named by its character set: the first type whose own set it is ("-T gbk" is
    // still a Chinese GB file).
    if (const CharSetRow *row = numeric ? nullptr : TypeRowOfCharSetName(nameOrNumber); row != nullptr) {
        // Several types may share a set; the first in table order is the answer.
        for (const FileTypeEntry &entry : kFileTypes) {
            if (entry.HostRequest == row->Id) {
                Describe(entry, info);
                return UT_OK;
            }
        }
    }
    SetLastError("unknown file type '%s'", nameOrNumber);
    return UT_ERR_TYPE;
}

int32_t UTFindCharSetId(CharSetId id, UTCharSetInfo *info)
{
    const CharSetRow *row = nullptr;
    const ExtraCharSet *extra = nullptr;
    // With info null the search is skipped; the return below then tells that case from an unknown
    // identifier.
    if (info == nullptr || !FindCharSetById(id, &row, &extra)) {
        SetLastError("unknown character set 0x%08X", id);
        return info == nullptr ? UT_ERR_ARGUMENT : UT_ERR_CHARSET;
    }
    Describe(row, extra, info);
    return UT_OK;
}

int32_t UTFindCharSet(const char *nameOrNumber, UTCharSetInfo *info)
{
    const CharSetRow *row = nullptr;
    const ExtraCharSet *extra = nullptr;
    if (info == nullptr) {
        SetLastError("no character set given");
        return UT_ERR_ARGUMENT;
    }
    // FindCharSet has already chosen the status, so it is passed on as it is, and *info stays
    // untouched on failure.
    if (const int32_t status = FindCharSet(nameOrNumber, &row, &extra); status != UT_OK) {
        return status;
    }
    Describe(row, extra, info);
    return UT_OK;
}

// Finds a set just as UTFindCharSet does, but hands back only its identifier and mapping; both are
// written only on success.
int32_t UTResolveCharSet(const char *nameOrNumber, CharSetId *id, int32_t *mapping)
{
    const CharSetRow *row = nullptr;
    const ExtraCharSet *extra = nullptr;
    if (id == nullptr || mapping == nullptr) {
        SetLastError("no character set given");
        return UT_ERR_ARGUMENT;
    }
    if (const int32_t status = FindCharSet(nameOrNumber, &row, &extra); status != UT_OK) {
        return status;
    }
    *id = row != nullptr ? row->Id : extra->Id;
    *mapping = row != nullptr ? MappingOf(*row) : MappingOf(*extra);
    return UT_OK;
}

}  // extern "C"

// Gives an empty string, not null, for an unknown type and for one without a note, and sets no
// error.
extern "C" const char *UTFileTypeCoverage(FileTypeId type)
{
    const FileTypeEntry *entry = FindFileType(type);
    if (entry == nullptr) {
        return "";
    }
    for (const CoverageNote &note : kCoverageNotes) {
        // Notes are matched through the type's own character set, so types that share a set share
        // its note.
        if (note.Row == entry->HostRequest) {
            return note.Note;
        }
    }
    return "";
}
