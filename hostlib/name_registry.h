// The registry of character-set names that charset_resolver.cpp answers from, open to the
// writer of its build-time snapshot (registry_snapshot_writer.cpp) and to the tests that
// compare the snapshot with a registry built on the running machine.
//
// A registry is built one of two ways, the first time a name is resolved:
//   - from the snapshot (registry_snapshot.h), when the machine's fingerprint is the
//     snapshot's: nothing is read or gathered, and each set beyond the rows is made from the
//     snapshot the first time it is asked for (ExtraAt);
//   - from the rows, ICU's names and glibc's configuration (BuildRows, then BuildExtras the
//     first time a set beyond the rows is needed), otherwise.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "charset_resolver.h"
#include "registry_snapshot.h"

namespace name_registry {

struct GlibcSet {
    std::string Module;               // as gconv-modules names it, without "//"
    std::vector<std::string> Aliases;
};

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
    const SnapshotExtra *Known = nullptr;  // what the snapshot says of it, when made from one

    std::once_flag ClassifyOnce;
    bool Accepted = false;
    std::string Refusal;
    char32_t Bytes[256] = {};  // what JudgeConverter found of each byte

    std::once_flag TableOnce;
    ValueTable Table{nullptr, nullptr, nullptr};
    bool TableBuilt = false;
};

struct Registry {
    // Made from a snapshot: every name and set is the snapshot's, and the maps below are
    // empty but for the sets made so far (Extras, a slot a set, null until made).
    const RegistrySnapshot *Snapshot = nullptr;
    // The rows' names, built first and alone: resolving a row's name needs no more.
    std::unordered_map<std::string, Target> ByName;
    std::map<std::string, int> RowOfIcu;   // the row that each ICU converter maps
    std::map<std::string, GlibcSet> Glibc;
    // The names of the sets beyond the rows, built the first time one is needed.
    std::once_flag ExtrasOnce;
    bool ExtrasBuilt = false;
    std::unordered_map<std::string, Target> ExtraByName;
    std::vector<std::unique_ptr<Extra>> Extras;  // sorted by name
    std::mutex ExtrasMade;                       // a snapshot's sets, made one at a time
    std::unordered_map<CharSetId, size_t> ById;
    std::vector<std::string> RowAliases;
    std::vector<const Extra *> Accepted;  // filled by the first enumeration
    std::once_flag EnumerateOnce;
};

// The rows' names: their own, their converters' in ICU, and glibc's that lead to them.
void BuildRows(Registry &registry);
// The sets beyond the rows, after the rows' names (which take precedence).
void BuildExtras(Registry &registry);

// What the registry is built from that may differ between machines, hashed: glibc's gconv
// configuration (the files BuildRows reads, path and contents) and the build of the C
// library that runs its converters. 0 when it cannot be known, or when GCONV_PATH sends
// glibc to further modules: no snapshot is then taken or used.
uint64_t MachineFingerprint() noexcept;

// Whether a row's streaming converter (kMapStream) gives each character as its bytes
// complete, examined on this machine (as the snapshot's writer and its test examine it).
bool RowStreamTakesRunsHere(const CharSetRow &row) noexcept;

// The snapshot's entry for a normal name, or null.
const SnapshotName *FindSnapshotName(const RegistrySnapshot &snapshot, const char *key) noexcept;

}  // namespace name_registry
