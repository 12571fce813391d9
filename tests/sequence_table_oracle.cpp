/*
 * Checks the snapshot's sequence tables against glibc's own converters. SequenceTableSets gathers,
 * once, each converter name that has a table. CompareSequenceTable then maps the same bytes
 * through iconv and twice through the table, each time with a fresh mapper, and compares the
 * summaries that Map writes. An empty answer means they agree; otherwise the text says what
 * differed.
 */
#include "sequence_table_oracle.h"

#include <iconv.h>

#include <algorithm>
#include <random>

#include "name_registry.h"
#include "registry_snapshot.h"
#include "value_mapper.h"

namespace {

// The destructor also runs on the early returns of CompareSequenceTable, including the one where
// Stream holds iconv_open's failure value.
struct Mapping {
    ValueMapper Mapper;
    TextBuffer Text;
    ~Mapping()
    {
        CloseValueMapper(&Mapper);
        ReleaseText(&Text);
    }
};

// The bytes through one mapper in random runs, then ended: the text, the replacements and
// what waited before the end, as one string to compare.
std::string Map(Mapping &m, const std::string &bytes, uint32_t runSeed)
{
    std::mt19937 random(runSeed);
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    for (size_t at = 0; at < bytes.size();) {
        // Runs are 1 to 64 bytes long, so sequences get cut at arbitrary places; the seed makes
        // the cuts repeatable.
        const size_t run = std::min<size_t>(1 + random() % 64, bytes.size() - at);
        MapStreamBytes(&m.Mapper, data + at, run, &m.Text);
        at += run;
    }
    const MapperCarry carry = SaveCarry(&m.Mapper);
    EndPending(&m.Mapper, &m.Text);
    return std::to_string(m.Mapper.Replacements) + " replaced, waiting \"" +
           std::string(reinterpret_cast<const char *>(carry.Pending), carry.PendingCount) + "\", text: " +
           std::string(m.Text.Data == nullptr ? "" : m.Text.Data, m.Text.Size);
}

}  // namespace

const std::vector<SequenceTableSet> &SequenceTableSets()
{
    static const std::vector<SequenceTableSet> sets = [] {
        std::vector<SequenceTableSet> found;
        const RegistrySnapshot &snapshot = kRegistrySnapshot;
        // Zero is tested by itself because MachineFingerprint can also answer 0, and two zeros
        // must not count as a match. The list then stays empty for the whole process.
        if (snapshot.Machine == 0 || snapshot.Machine != name_registry::MachineFingerprint()) {
            return found;
        }
        for (size_t i = 0; i < snapshot.ExtraCount; ++i) {
            if (snapshot.Extras[i].Sequences != kSnapshotNoSequences) {
                found.push_back({snapshot.Text + snapshot.Extras[i].Converter,
                                 snapshot.Sequences + snapshot.Extras[i].Sequences});
            }
        }
        for (size_t i = 0; i < snapshot.RowCount; ++i) {
            if (snapshot.RowSequences[i] != kSnapshotNoSequences) {
                // Rows carry no converter name in the snapshot, so index i must mean the same row
                // in RowSequences and kCharSetRows.
                found.push_back({kCharSetRows[i].Converter, snapshot.Sequences + snapshot.RowSequences[i]});
            }
        }
        return found;
    }();
    return sets;
}

std::string CompareSequenceTable(const SequenceTableSet &set, const std::string &bytes, uint32_t runSeed)
{
    Mapping converter;
    converter.Mapper.Kind = kMapStream;
    converter.Mapper.StreamTakesRuns = true;
    converter.Mapper.Stream = iconv_open("WCHAR_T", set.Converter);
    if (converter.Mapper.Stream == reinterpret_cast<iconv_t>(-1)) {
        return std::string("glibc has no converter ") + set.Converter;
    }
    const std::string expected = Map(converter, bytes, runSeed);
    // The table as a small file's stream reads it, and packed, as a large one's does once it
    // has looked up enough.
    for (const bool packed : {false, true}) {
        Mapping table;
        table.Mapper.Kind = kMapStream;
        table.Mapper.StreamTakesRuns = true;
        table.Mapper.Sequences = set.Table;
        // Starting the count at the threshold brings on packing without feeding that many bytes
        // first. The check below keeps this pass from quietly testing the unpacked table again.
        table.Mapper.SequenceBytes = packed ? kPackSequencesAfter : 0;
        // The multiplication wraps at 32 bits and never gives runSeed itself (0 becomes 1), so the
        // table's runs are drawn from another seed than the converter's. Agreement then also shows
        // that the cuts do not matter.
        const std::string got = Map(table, bytes, runSeed * 2654435761u + 1);
        if (packed && table.Mapper.PackedSequences == nullptr && !bytes.empty()) {
            return std::string(set.Converter) + ": the table was not packed";
        }
        if (got == expected) {
            continue;
        }
        // If one summary is the start of the other, this is the shorter one's length. The excerpts
        // run 16 characters past the difference but stop at 200: a difference at 10 shows up to 26
        // characters.
        const size_t differ = static_cast<size_t>(
            std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin());
        return std::string(set.Converter) + ": the " + (packed ? "packed " : "") +
               "table's mapping differs from the converter's at character " + std::to_string(differ) +
               " of the summary (table: " + got.substr(0, std::min<size_t>(differ + 16, 200)) +
               "; converter: " + expected.substr(0, std::min<size_t>(differ + 16, 200)) + ")";
    }
    return "";
}
