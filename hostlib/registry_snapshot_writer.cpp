// Writes the registry of character-set names as this machine builds it, as a C++ source of
// constant data that the host library compiles in (registry_snapshot.h): run at build time,
// linked with the host library's own sources and an empty snapshot, so that the registry
// it writes is the one a run builds. Each of glibc's sets beyond the rows is examined here,
// as a run would examine it when resolved; ICU's are left to the run.
//
// Usage: textfilter-registry-writer SNAPSHOT.cpp (exit status 1, with a message, when the
// registry cannot be built or the file cannot be written).
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "charset_probe.h"
#include "name_registry.h"
#include "sequence_table_builder.h"

namespace {

using namespace name_registry;

// The strings, each once, as offsets into one text.
class Text {
public:
    uint32_t Offset(const std::string &text)
    {
        const auto [found, added] = Offsets.emplace(text, static_cast<uint32_t>(Bytes.size()));
        if (added) {
            Bytes += text;
            Bytes += '\0';
        }
        return found->second;
    }

    // As C string literals, one string a literal.
    std::string Source() const
    {
        std::string out;
        for (size_t at = 0; at < Bytes.size();) {
            const size_t end = Bytes.find('\0', at);
            out += "    \"";
            for (size_t i = at; i < end; ++i) {
                const unsigned char c = static_cast<unsigned char>(Bytes[i]);
                if (c == '"' || c == '\\') {
                    out += '\\';
                    out += static_cast<char>(c);
                } else if (c < 0x20 || c >= 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\%03o", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
            }
            out += "\\0\"\n";
            at = end + 1;
        }
        return out;
    }

private:
    std::string Bytes;
    std::map<std::string, uint32_t> Offsets;
};

// The sequence tables of the multi-byte sets that have one, one after the other.
class SequenceTables {
public:
    // Where the converter's table begins, or "kSnapshotNoSequences" where it has none.
    std::string Offset(const char *converter)
    {
        std::vector<uint16_t> table;
        if (!BuildSequenceTable(converter, kMaxStates, &table)) {
            return "kSnapshotNoSequences";
        }
        const size_t offset = Entries.size();
        Entries.insert(Entries.end(), table.begin(), table.end());
        return std::to_string(offset);
    }

    std::string Source() const
    {
        std::string out;
        for (size_t i = 0; i < Entries.size(); ++i) {
            out += std::to_string(Entries[i]) + (i % 16 == 15 ? ",\n" : ",");
        }
        return out;
    }

private:
    // A set whose table would take more (GB18030's and EUC-TW's four-byte characters) is
    // decoded through its converter.
    static constexpr uint16_t kMaxStates = 256;
    std::vector<uint16_t> Entries;
};

const char *EngineWord(ExtraEngine engine)
{
    return engine == kEngineIcu ? "kEngineIcu" : "kEngineGlibc";
}

const char *KindWord(ExtraKind kind)
{
    switch (kind) {
    case kExtraSingleByte: return "kExtraSingleByte";
    case kExtraEbcdic: return "kExtraEbcdic";
    case kExtraStream: return "kExtraStream";
    }
    return "kExtraSingleByte";
}

std::string Source(const Registry &registry, uint64_t machine)
{
    Text text;
    SequenceTables sequences;
    std::vector<std::pair<std::string, std::string>> names;  // key, entry
    for (const auto &[key, target] : registry.ByName) {
        names.emplace_back(key, std::to_string(target.Row) + ", kSnapshotNoExtra");
    }
    for (const auto &[key, target] : registry.ExtraByName) {
        if (target.Extra >= 0) {
            names.emplace_back(key, "-1, " + std::to_string(target.Extra));
        }
    }
    std::sort(names.begin(), names.end());
    std::string nameTable;
    for (const auto &[key, entry] : names) {
        nameTable += "    {" + std::to_string(text.Offset(key)) + ", " + entry + "},\n";
    }

    std::string extraTable;
    std::vector<uint32_t> byId;
    for (size_t i = 0; i < registry.Extras.size(); ++i) {
        const Extra &extra = *registry.Extras[i];
        std::string verdict = "kVerdictUnknown, kExtraSingleByte, 0, true, 0, kSnapshotNoSequences";
        if (extra.Engine == kEngineGlibc) {
            ConverterVerdict judged;
            JudgeConverter(extra.Converter.c_str(), extra.Engine, &judged);
            // A set whose runs the converter takes whole may be looked up instead.
            const bool runs = judged.Readable && judged.Kind == kExtraStream && !judged.HoldsBack;
            verdict = judged.Readable
                          ? std::string("kVerdictReadable, ") + KindWord(judged.Kind) + ", " +
                                std::to_string(judged.FilterRequest) + "u, " +
                                (judged.HoldsBack ? "true" : "false") + ", 0, " +
                                (runs ? sequences.Offset(extra.Converter.c_str()) : "kSnapshotNoSequences")
                          : "kVerdictRefused, kExtraSingleByte, 0, true, " +
                                std::to_string(text.Offset(judged.Refusal)) + ", kSnapshotNoSequences";
        }
        extraTable += "    {" + std::to_string(text.Offset(extra.Name)) + ", " +
                      std::to_string(text.Offset(extra.Aliases)) + ", " +
                      std::to_string(text.Offset(extra.Converter)) + ", " + EngineWord(extra.Engine) +
                      ", " + std::to_string(extra.Set.Id) + "u, " + verdict + "},\n";
        byId.push_back(static_cast<uint32_t>(i));
    }
    std::sort(byId.begin(), byId.end(), [&registry](uint32_t a, uint32_t b) {
        return registry.Extras[a]->Set.Id < registry.Extras[b]->Set.Id;
    });
    std::string byIdTable;
    for (size_t i = 0; i < byId.size(); ++i) {
        byIdTable += std::to_string(byId[i]) + (i % 16 == 15 ? ",\n" : ", ");
    }
    std::string rowAliases;
    for (const std::string &aliases : registry.RowAliases) {
        rowAliases += std::to_string(text.Offset(aliases)) + ", ";
    }
    std::string rowRuns;
    std::string rowSequences;
    for (size_t i = 0; i < kCharSetRowCount; ++i) {
        const bool runs = RowStreamTakesRunsHere(kCharSetRows[i]);
        rowRuns += runs ? "1, " : "0, ";
        rowSequences += (runs ? sequences.Offset(kCharSetRows[i].Converter) : "kSnapshotNoSequences") + ", ";
    }

    char machineText[32];
    std::snprintf(machineText, sizeof machineText, "0x%016llXull", static_cast<unsigned long long>(machine));
    return "// Generated by hostlib/registry_snapshot_writer.cpp: the registry of names as the build\n"
           "// machine builds it (registry_snapshot.h).\n"
           "#include \"registry_snapshot.h\"\n\nnamespace {\n\nconstexpr char kText[] =\n" +
           text.Source() + "    \"\";\n\nconstexpr SnapshotName kNames[] = {\n" + nameTable +
           "    {0, -1, kSnapshotNoExtra}};\n\nconstexpr SnapshotExtra kExtras[] = {\n" + extraTable +
           "    {0, 0, 0, kEngineIcu, 0, kVerdictUnknown, kExtraSingleByte, 0, true, 0, kSnapshotNoSequences}};\n\n"
           "constexpr uint32_t kExtrasById[] = {\n" + byIdTable + "0};\n\n"
           "constexpr uint32_t kRowAliases[] = {" + rowAliases + "0};\n\n"
           "constexpr uint8_t kRowStreamRuns[] = {" + rowRuns + "0};\n\n" +
           "constexpr uint32_t kRowSequences[] = {" + rowSequences + "0};\n\n" +
           "constexpr uint16_t kSequences[] = {\n" + sequences.Source() + "0};\n\n}  // namespace\n\n"
           "extern const RegistrySnapshot kRegistrySnapshot = {\n    " + machineText +
           ", kText, kNames, " + std::to_string(names.size()) + ", kExtras, " +
           std::to_string(registry.Extras.size()) + ", kExtrasById, kRowAliases, kRowStreamRuns, " +
           std::to_string(registry.RowAliases.size()) + ", kRowSequences, kSequences};\n";
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SNAPSHOT.cpp\n", argv[0]);
        return 1;
    }
    std::string source;
    try {
        Registry registry;
        BuildRows(registry);
        BuildExtras(registry);
        source = Source(registry, MachineFingerprint());
    } catch (...) {
        std::fprintf(stderr, "%s: cannot build the registry of names\n", argv[0]);
        return 1;
    }
    FILE *file = std::fopen(argv[1], "wb");
    const bool written = file != nullptr && std::fwrite(source.data(), 1, source.size(), file) == source.size();
    if (file == nullptr || std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
