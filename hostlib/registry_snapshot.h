// The registry of character-set names as the build machine builds it, written at build time
// (registry_snapshot_writer.cpp) so that resolving a name beyond the rows' own, on a machine
// whose glibc and gconv configuration are the build's, neither reads glibc's configuration,
// nor gathers every name, nor examines glibc's converters:
//   - every name the registry knows, by its normal form, and what it leads to (a row, or a
//     set beyond the rows by its place in the registry);
//   - the sets beyond the rows in the registry's order, with their names, converter,
//     engine and identifier, and for each of glibc's the verdict of its examination;
//   - each row's aliases as the registry gives them, and whether its streaming converter
//     takes runs;
//   - the sequence table (sequence_table.h) of each multi-byte set of glibc's whose
//     converter takes runs, as the build machine's converter answers.
// Machine is the fingerprint of what the registry was built from (MachineFingerprint in
// charset_resolver.cpp): where the running machine's differs, the registry is built as
// ever. Every string is an offset into Text, where it ends with a NUL, so that the tables
// are constant data that the loader need not relocate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "charset_resolver.h"

inline constexpr uint32_t kSnapshotNoExtra = 0xFFFFFFFF;
inline constexpr uint32_t kSnapshotNoSequences = 0xFFFFFFFF;

struct SnapshotName {
    uint32_t Key;    // the normal form of the name (NormalName)
    int32_t Row;     // the row it leads to, or -1
    uint32_t Extra;  // the set beyond the rows it leads to, or kSnapshotNoExtra
};

enum SnapshotVerdict : uint8_t {
    kVerdictUnknown,   // not examined at build time (ICU's sets): examined when resolved
    kVerdictReadable,  // Kind and FilterRequest say how
    kVerdictRefused,   // Refusal says why
};

struct SnapshotExtra {
    uint32_t Name;
    uint32_t Aliases;
    uint32_t Converter;
    ExtraEngine Engine;
    CharSetId Id;
    SnapshotVerdict Verdict;
    ExtraKind Kind;
    CharSetId FilterRequest;
    bool HoldsBack;
    uint32_t Refusal;
    uint32_t Sequences;  // where its sequence table begins in Sequences, or kSnapshotNoSequences
};

struct RegistrySnapshot {
    uint64_t Machine;  // 0: none, never used
    const char *Text;
    const SnapshotName *Names;  // sorted by key (strcmp)
    size_t NameCount;
    const SnapshotExtra *Extras;  // the registry's order
    size_t ExtraCount;
    const uint32_t *ExtrasById;  // indexes into Extras, sorted by Id
    const uint32_t *RowAliases;  // one a row, in the rows' order
    // One a row: 1 where the row maps through a streaming converter that gives each
    // character as its bytes complete (examined as a set beyond the rows is), so that a run
    // may go through it at once.
    const uint8_t *RowStreamRuns;
    size_t RowCount;
    const uint32_t *RowSequences;  // one a row: as SnapshotExtra::Sequences
    const uint16_t *Sequences;
};

extern const RegistrySnapshot kRegistrySnapshot;
