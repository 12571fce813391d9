// Writes the mapping tables of the registry's rows (charsets.def) as a C++ source of
// constant data that the host library compiles in, so that a run makes no ICU call for a
// row: run at build time, linked to the build's ICU.
//
// Each single byte, and every lead × 256 + trail that the set's lead rule pairs, is decoded
// once through ICU. What ICU refuses, or decodes to more or less than one character, is
// undefined. Where ICU's data (IBM's tables) departs from the set's published mapping, the
// published one is taken (kCorrections). The library's own tables (own_tables.cpp) are
// written the same way.
//
// A table is 256 entries for the single bytes, a lead index of 256 bytes (0 for a byte
// that leads no defined pair) and the rows of 256 entries that the index names, row 0 being
// all undefined; a single-byte set shares one empty index and row. Each entry is the UTF-8
// of the value packed as unicode_tables.h says.
//
// It also writes ICU's names as icu_names.h describes them, so that resolving a name asks
// ICU nothing at run time.
//
// Usage: textfilter-table-generator TABLES.cpp NAMES.cpp (exit status 1, with a message,
// when a converter is missing or a file cannot be written).
#include <unicode/ucnv.h>
#include <unicode/uversion.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "icu_names.h"
#include "text_buffer.h"
#include "unicode_tables.h"

namespace {

constexpr uint32_t kSingleByteSize = 256;
constexpr uint32_t kTwoByteSize = 65536;
constexpr uint8_t kSingleShift2 = 0x8E;  // EUC-JP: the half-width katakana that follows
constexpr uint8_t kSingleShift3 = 0x8F;  // EUC-JP: JIS X 0212, which the filter does not pair

// Codes whose published mapping ICU's converter does not give: Microsoft's code page
// files for the DOS pages, JIS X 0208 (JIS0208.TXT) for EUC-JP. bytes is the code as the
// converter reads it, high byte first for two bytes.
struct Correction {
    const char *Converter;
    uint16_t Bytes;
    char32_t Value;
};

constexpr Correction kCorrections[] = {
    {"ibm-437", 0xE6, 0x00B5},              // MICRO SIGN, not GREEK SMALL LETTER MU
    {"ibm-862", 0xE6, 0x00B5},
    {"ibm-852", 0xAA, 0x00AC},              // NOT SIGN, which ICU leaves undefined
    {"ibm-954_P101-2007", 0xA1BD, 0x2015},  // HORIZONTAL BAR, not EM DASH
    {"ibm-954_P101-2007", 0xA1F1, 0x00A2},  // CENT SIGN, not its full-width form
    {"ibm-954_P101-2007", 0xA1F2, 0x00A3},  // POUND SIGN
    {"ibm-954_P101-2007", 0xA2CC, 0x00AC},  // NOT SIGN
};

struct Decoder {
    UConverter *Converter;
    const char *Name;
    bool AsciiBased;  // its bytes below 0x80 are ASCII's (not EBCDIC)

    // The published mapping where ICU's departs from it; kUndefinedValue where it does not.
    char32_t Corrected(uint16_t bytes) const
    {
        for (const Correction &correction : kCorrections) {
            if (correction.Bytes == bytes && std::strcmp(correction.Converter, Name) == 0) {
                return correction.Value;
            }
        }
        // IBM's tables for the DOS pages move three ASCII controls about (0x1A, 0x1C and
        // 0x7F); in every ASCII-based set an ASCII control is itself.
        if (AsciiBased && (bytes < 0x20 || bytes == 0x7F)) {
            return bytes;
        }
        return kUndefinedValue;
    }

    // The one character the bytes decode to, or kUndefinedValue.
    char32_t Decode(const char *bytes, int32_t count) const
    {
        ucnv_reset(Converter);
        UChar out[8];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = ucnv_toUChars(Converter, out, 8, bytes, count, &status);
        if (U_FAILURE(status) || length <= 0 || length > 2) {
            return kUndefinedValue;
        }
        int32_t at = 0;
        UChar32 c = 0;
        U16_NEXT(out, at, length, c);
        return at == length && c >= 0 ? static_cast<char32_t>(c) : kUndefinedValue;
    }

    char32_t Byte(int b) const
    {
        const char32_t corrected = Corrected(static_cast<uint16_t>(b));
        if (corrected != kUndefinedValue) {
            return corrected;
        }
        const char one = static_cast<char>(b);
        const char32_t decoded = Decode(&one, 1);
        // A byte from 0x80 to 0x9F that an ASCII-based set leaves unassigned is the C1
        // control of its value, as Windows and ISO 2022 read it.
        if (decoded == kUndefinedValue && AsciiBased && b >= 0x80 && b <= 0x9F) {
            return static_cast<char32_t>(b);
        }
        return decoded;
    }

    char32_t Pair(int lead, int trail) const
    {
        const char32_t corrected = Corrected(static_cast<uint16_t>(lead << 8 | trail));
        const char two[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        return corrected != kUndefinedValue ? corrected : Decode(two, 2);
    }
};

bool IsLead(const CharSetRow &row, int byte)
{
    for (int i = 0; i < row.LeadRangeCount; ++i) {
        if (byte >= row.LeadRanges[i].First && byte <= row.LeadRanges[i].Last) {
            return true;
        }
    }
    return false;
}

// Single bytes that are not lead bytes, and each lead with every trail (a trail of 0 is
// never delivered).
void FillDoubleByte(const CharSetRow &row, const Decoder &decoder, char32_t *values)
{
    for (int b = 0; b < 0x100; ++b) {
        if (!IsLead(row, b)) {
            values[b] = decoder.Byte(b);
            continue;
        }
        for (int trail = 1; trail < 0x100; ++trail) {
            values[b << 8 | trail] = decoder.Pair(b, trail);
        }
    }
}

// A lone 0xA1-0xDF is what the filter delivers for 0x8E and a half-width katakana.
void FillHalfWidthKatakana(const Decoder &decoder, char32_t *values)
{
    for (int b = 0xA1; b <= 0xDF; ++b) {
        values[b] = decoder.Pair(kSingleShift2, b);
    }
}

void FillEucJp(const CharSetRow &row, const Decoder &decoder, char32_t *values)
{
    for (int b = 0; b < 0xA0; ++b) {
        if (b != kSingleShift2 && b != kSingleShift3) {
            values[b] = decoder.Byte(b);
        }
    }
    FillHalfWidthKatakana(decoder, values);
    for (int lead = 0; lead < 0x100; ++lead) {
        if (IsLead(row, lead)) {
            for (int trail = 1; trail < 0x100; ++trail) {
                values[lead << 8 | trail] = decoder.Pair(lead, trail);
            }
        }
    }
}

// ISO-2022-JP: ASCII and half-width katakana bytes, and JIS X 0208 codes of two bytes from
// 0x21 to 0x7E, which are EUC-JP's with the high bits set.
void FillJis(const Decoder &decoder, char32_t *values)
{
    for (int b = 0; b < 0x80; ++b) {
        values[b] = decoder.Byte(b);
    }
    FillHalfWidthKatakana(decoder, values);
    for (int row = 0x21; row <= 0x7E; ++row) {
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            values[row << 8 | cell] = decoder.Pair(row | 0x80, cell | 0x80);
        }
    }
}

bool TwoByteValues(const CharSetRow &row)
{
    return row.LeadRangeCount > 0 || row.Mapping == kMapIcuEucJp || row.Mapping == kMapIcuJis;
}

// Every value's code point (kUndefinedValue where undefined), 65,536 of them; false with a
// message when the row's converter cannot be opened.
bool Values(const CharSetRow &row, std::vector<char32_t> *values)
{
    values->assign(kTwoByteSize, kUndefinedValue);
    if (row.Mapping == kMapOwnTable) {
        const char32_t *own = OwnTable(row.Converter);
        if (own == nullptr) {
            std::fprintf(stderr, "no table of our own named '%s' for %s\n", row.Converter, row.Name);
            return false;
        }
        std::copy(own, own + kSingleByteSize, values->begin());
        return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(row.Converter, &status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "ICU has no converter '%s' for %s (%s)\n", row.Converter, row.Name,
                     u_errorName(status));
        return false;
    }
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const Decoder decoder{converter, row.Converter, (row.Traits & kTraitEbcdic) == 0};
    char32_t *at = values->data();
    switch (row.Mapping) {
    case kMapIcuEucJp: FillEucJp(row, decoder, at); break;
    case kMapIcuJis: FillJis(decoder, at); break;
    default:
        if (TwoByteValues(row)) {
            FillDoubleByte(row, decoder, at);
        } else {
            for (uint32_t b = 0; b < kSingleByteSize; ++b) {
                at[b] = decoder.Byte(static_cast<int>(b));
            }
        }
        break;
    }
    ucnv_close(converter);
    return true;
}

bool IsTableRow(const CharSetRow &row)
{
    return row.Mapping == kMapIcu || row.Mapping == kMapIcuEucJp || row.Mapping == kMapIcuJis ||
           row.Mapping == kMapOwnTable;
}

void WriteEntries(std::string *out, const uint32_t *entries, size_t count)
{
    char number[32];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(number, sizeof number, "%s0x%08X,", i % 8 == 0 ? "\n    " : " ",
                      entries[i]);
        out->append(number);
    }
}

// The declarations of one table's arrays, named by prefix; the initializer of its
// ValueTable.
std::string WriteTable(const std::vector<char32_t> &values, const std::string &prefix,
                       std::string *out)
{
    std::vector<uint32_t> packed(kTwoByteSize);
    for (uint32_t i = 0; i < kTwoByteSize; ++i) {
        packed[i] = PackUtf8(values[i]);
    }
    out->append("constexpr uint32_t " + prefix + "Single[256] = {");
    WriteEntries(out, packed.data(), kSingleByteSize);
    out->append("\n};\n");
    uint8_t leadRow[256] = {};
    std::vector<uint32_t> rows(kSingleByteSize, kUndefinedUtf8);
    int rowCount = 1;
    for (uint32_t lead = 1; lead < 0x100; ++lead) {
        const uint32_t *row = packed.data() + (lead << 8);
        bool defined = false;
        for (uint32_t trail = 0; trail < 0x100; ++trail) {
            defined = defined || row[trail] != kUndefinedUtf8;
        }
        if (defined) {
            leadRow[lead] = static_cast<uint8_t>(rowCount++);
            rows.insert(rows.end(), row, row + 0x100);
        }
    }
    if (rowCount == 1) {
        return "{" + prefix + "Single, kNoLeadRows, kUndefinedRow}";
    }
    out->append("constexpr uint8_t " + prefix + "LeadRow[256] = {");
    char number[32];
    for (int i = 0; i < 256; ++i) {
        std::snprintf(number, sizeof number, "%s%d,", i % 16 == 0 ? "\n    " : " ", leadRow[i]);
        out->append(number);
    }
    out->append("\n};\n");
    out->append("constexpr uint32_t " + prefix + "Rows[" + std::to_string(rows.size()) + "] = {");
    WriteEntries(out, rows.data(), rows.size());
    out->append("\n};\n");
    return "{" + prefix + "Single, " + prefix + "LeadRow, " + prefix + "Rows}";
}


// ---- ICU's names -----------------------------------------------------------

// The module names of the build machine's glibc (what the resolver asks ICU about).
void AddGlibcModules(std::set<std::string> *names)
{
    static const char *const directories[] = {
        "/usr/lib/x86_64-linux-gnu/gconv", "/usr/lib/aarch64-linux-gnu/gconv",
        "/usr/lib64/gconv", "/usr/lib/gconv",
    };
    for (const char *directory : directories) {
        std::vector<std::string> files{std::string(directory) + "/gconv-modules"};
        if (!std::ifstream(files.front())) {
            continue;
        }
        if (DIR *extra = opendir((std::string(directory) + "/gconv-modules.d").c_str())) {
            while (const dirent *entry = readdir(extra)) {
                const std::string file = entry->d_name;
                if (file.size() > 5 && file.compare(file.size() - 5, 5, ".conf") == 0) {
                    files.push_back(std::string(directory) + "/gconv-modules.d/" + file);
                }
            }
            closedir(extra);
        }
        for (const std::string &file : files) {
            std::ifstream in(file);
            std::string line;
            while (std::getline(in, line)) {
                std::istringstream words(line);
                std::string kind, from, to;
                if (words >> kind >> from >> to && kind == "module") {
                    while (!from.empty() && from.back() == '/') {
                        from.pop_back();
                    }
                    names->insert(from);
                }
            }
        }
        break;
    }
}

struct ConverterAnswers {
    std::vector<std::pair<std::string, int32_t>> Aliases;  // the alias, or "\x01" for null
    uint16_t AliasCount = 0;
    int32_t CountStatus = 0;
    std::vector<std::pair<std::string, int32_t>> Standard;
};

constexpr const char *kNull = "\x01";

ConverterAnswers AskAbout(const std::string &canonical, std::set<std::string> *queries)
{
    ConverterAnswers answers;
    UErrorCode countStatus = U_ZERO_ERROR;
    answers.AliasCount = ucnv_countAliases(canonical.c_str(), &countStatus);
    answers.CountStatus = countStatus;
    for (uint16_t n = 0; n < answers.AliasCount; ++n) {
        UErrorCode status = U_ZERO_ERROR;
        const char *alias = ucnv_getAlias(canonical.c_str(), n, &status);
        const bool given = U_SUCCESS(status) && alias != nullptr;
        answers.Aliases.emplace_back(given ? alias : kNull, status);
        if (given) {
            queries->insert(alias);
        }
    }
    for (const char *standard : kIcuNameStandard) {
        UErrorCode status = U_ZERO_ERROR;
        const char *name = ucnv_getStandardName(canonical.c_str(), standard, &status);
        answers.Standard.emplace_back(U_SUCCESS(status) && name != nullptr ? name : kNull, status);
    }
    return answers;
}

std::string WriteNames()
{
    std::vector<std::string> available;
    const int32_t count = ucnv_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
        const char *name = ucnv_getAvailableName(i);
        available.emplace_back(name != nullptr ? name : "");
    }
    std::set<std::string> queries(available.begin(), available.end());
    for (const CharSetRow &row : kCharSetRows) {
        if (row.Converter[0] != '\0') {
            queries.insert(row.Converter);
        }
    }
    for (const char *name : {"UTF-8", "UTF-16", "UTF-16BE", "UTF-16LE", "GB18030"}) {
        queries.insert(name);
    }
    AddGlibcModules(&queries);
    // Every converter that is available or that a name leads to, with its aliases, until
    // no name leads to a converter not yet asked about.
    std::map<std::string, ConverterAnswers> converters;
    std::map<std::string, std::pair<std::string, int32_t>> names;
    std::vector<std::string> pending(available.begin(), available.end());
    while (!pending.empty()) {
        for (const std::string &canonical : pending) {
            if (converters.count(canonical) == 0) {
                converters.emplace(canonical, AskAbout(canonical, &queries));
            }
        }
        pending.clear();
        for (const std::string &query : queries) {
            if (names.count(query) != 0) {
                continue;
            }
            UErrorCode status = U_ZERO_ERROR;
            const char *canonical = ucnv_getAlias(query.c_str(), 0, &status);
            const bool given = U_SUCCESS(status) && canonical != nullptr;
            names.emplace(query, std::make_pair(given ? canonical : kNull, status));
            if (given && converters.count(canonical) == 0) {
                pending.emplace_back(canonical);
            }
        }
    }

    // One text of every name, each once.
    std::string text;
    std::map<std::string, uint32_t> offsets;
    auto offsetOf = [&](const std::string &name) -> std::string {
        if (name == kNull) {
            return "kIcuNoName";
        }
        auto found = offsets.find(name);
        if (found == offsets.end()) {
            found = offsets.emplace(name, static_cast<uint32_t>(text.size())).first;
            text += name;
            text += '\0';
        }
        return std::to_string(found->second);
    };
    std::string aliasNames = "extern const uint32_t kIcuAliasNames[] = {\n";
    std::string aliasStatus = "extern const int32_t kIcuAliasStatus[] = {\n";
    std::string table = "extern const IcuConverterNames kIcuConverters[] = {\n";
    std::map<std::string, size_t> indexOf;
    size_t firstAlias = 0;
    for (const auto &[canonical, answers] : converters) {
        indexOf[canonical] = indexOf.size();
        for (const auto &[alias, status] : answers.Aliases) {
            aliasNames += "    " + offsetOf(alias) + ",\n";
            aliasStatus += "    " + std::to_string(status) + ",\n";
        }
        table += "    {" + offsetOf(canonical) + ", " + std::to_string(firstAlias) + ", " +
                 std::to_string(answers.AliasCount) + ", " + std::to_string(answers.CountStatus) +
                 ", {";
        firstAlias += answers.Aliases.size();
        std::string standardStatus;
        for (const auto &[name, status] : answers.Standard) {
            table += offsetOf(name) + ", ";
            standardStatus += std::to_string(status) + ", ";
        }
        table += "}, {" + standardStatus + "}},\n";
    }
    std::string out = table + "};\nextern const size_t kIcuConverterCount = " +
                      std::to_string(converters.size()) + ";\n\n" + aliasNames + "    0};\n" +
                      aliasStatus + "    0};\n\nextern const uint16_t kIcuAvailable[] = {";
    for (const std::string &name : available) {
        out += std::to_string(indexOf[name]) + ", ";
    }
    out += "0};\nextern const size_t kIcuAvailableCount = " + std::to_string(available.size()) +
           ";\n\nextern const IcuNameAnswer kIcuNameAnswers[] = {\n";
    for (const auto &[query, answer] : names) {
        const std::string name = offsetOf(query);
        out += "    {" + name + ", " + offsetOf(answer.first) + ", " +
               std::to_string(answer.second) + "},\n";
    }
    out += "};\nextern const size_t kIcuNameAnswerCount = " + std::to_string(names.size()) + ";\n";
    std::string blob = "extern const char kIcuNameText[] = {\n";
    for (size_t i = 0; i < text.size(); ++i) {
        blob += std::to_string(static_cast<int>(static_cast<unsigned char>(text[i]))) +
                (i % 24 == 23 ? ",\n" : ",");
    }
    blob += "\n};\n\n";
    return "// Generated by hostlib/table_generator.cpp: ICU's names (icu_names.h).\n"
           "#include \"icu_names.h\"\n\n" + blob + out;
}

bool WriteFile(const char *path, const std::string &text)
{
    FILE *file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TABLES.cpp NAMES.cpp\n", argv[0]);
        return 1;
    }
    UVersionInfo version;
    u_getVersion(version);
    char versionText[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, versionText);
    std::string out = std::string("// Generated by hostlib/table_generator.cpp from ICU ") +
                      versionText + ": the mapping tables of charsets.def's rows.\n" +
                      "#include \"unicode_tables.h\"\n\nnamespace {\n\n";
    // Rows with the same values (one converter for several rows) share their arrays.
    std::map<std::vector<char32_t>, std::string> written;
    std::string initializers;
    for (size_t i = 0; i < kCharSetRowCount; ++i) {
        const CharSetRow &row = kCharSetRows[i];
        if (!IsTableRow(row)) {
            initializers += "    {nullptr, nullptr, nullptr},  // " + std::string(row.Name) + "\n";
            continue;
        }
        std::vector<char32_t> values;
        if (!Values(row, &values)) {
            return 1;
        }
        auto found = written.find(values);
        if (found == written.end()) {
            out += "// " + std::string(row.Name) + " (" + row.Converter + ")\n";
            const std::string prefix = "kTable" + std::to_string(i);
            found = written.emplace(values, WriteTable(values, prefix, &out)).first;
        }
        initializers += "    " + found->second + ",  // " + row.Name + "\n";
    }
    out += "\n}  // namespace\n\nextern const ValueTable kRowTables[kCharSetRowCount] = {\n" +
           initializers + "};\n";
    return WriteFile(argv[1], out) && WriteFile(argv[2], WriteNames()) ? 0 : 1;
}
