// No snapshot of the registry of names (registry_snapshot.h): what the snapshot's writer
// links, so that the registry it writes is built from the machine, as a run without a
// fitting snapshot builds it.
#include "registry_snapshot.h"

namespace {

constexpr char kText[] = "";
constexpr SnapshotName kNames[] = {{0, -1, kSnapshotNoExtra}};
constexpr SnapshotExtra kExtras[] = {{0, 0, 0, kEngineIcu, 0, kVerdictUnknown, kExtraSingleByte, 0, true, 0, kSnapshotNoSequences}};
constexpr uint32_t kNone[] = {0};
constexpr uint8_t kNoRuns[] = {0};
constexpr uint16_t kNoSequences[] = {0};

}  // namespace

extern const RegistrySnapshot kRegistrySnapshot = {0, kText, kNames, 0, kExtras, 0, kNone, kNone, kNoRuns, 0, kNone, kNoSequences};
