// The registry of names compiled in against the registry built on this machine: every name
// leads where it leads there, every set beyond the rows has the same names, converter and
// identifier, glibc's sets the verdict their converters earn here, and each name resolves
// through the library as through the registry built here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "charset_probe.h"
#include "name_registry.h"
#include "textfilter/textfilter-host.h"

namespace {

using namespace name_registry;

bool SnapshotFitsThisMachine()
{
    return kRegistrySnapshot.Machine != 0 && kRegistrySnapshot.Machine == MachineFingerprint();
}

struct LiveRegistry {
    Registry Built;
    LiveRegistry()
    {
        BuildRows(Built);
        BuildExtras(Built);
    }
};

const LiveRegistry &Live()
{
    static const LiveRegistry live;
    return live;
}

TEST(RegistrySnapshot, HoldsTheRegistryThisMachineBuilds)
{
    if (!SnapshotFitsThisMachine()) {
        GTEST_SKIP() << "the registry of names was written on a machine unlike this one";
    }
    const Registry &live = Live().Built;
    const RegistrySnapshot &snapshot = kRegistrySnapshot;
    const char *text = snapshot.Text;

    EXPECT_EQ(snapshot.NameCount, live.ByName.size() + live.ExtraByName.size());
    for (const auto &[key, target] : live.ByName) {
        const SnapshotName *known = FindSnapshotName(snapshot, key.c_str());
        ASSERT_NE(known, nullptr) << key;
        EXPECT_EQ(known->Row, target.Row) << key;
        EXPECT_EQ(known->Extra, kSnapshotNoExtra) << key;
    }
    for (const auto &[key, target] : live.ExtraByName) {
        const SnapshotName *known = FindSnapshotName(snapshot, key.c_str());
        ASSERT_NE(known, nullptr) << key;
        EXPECT_EQ(known->Row, -1) << key;
        EXPECT_EQ(known->Extra, static_cast<uint32_t>(target.Extra)) << key;
    }
    EXPECT_EQ(FindSnapshotName(snapshot, "nosuchcharset"), nullptr);

    ASSERT_EQ(snapshot.ExtraCount, live.Extras.size());
    for (size_t i = 0; i < live.Extras.size(); ++i) {
        const Extra &extra = *live.Extras[i];
        const SnapshotExtra &known = snapshot.Extras[i];
        EXPECT_EQ(text + known.Name, extra.Name);
        EXPECT_EQ(text + known.Aliases, extra.Aliases) << extra.Name;
        EXPECT_EQ(text + known.Converter, extra.Converter) << extra.Name;
        EXPECT_EQ(known.Engine, extra.Engine) << extra.Name;
        EXPECT_EQ(known.Id, extra.Set.Id) << extra.Name;
        if (i > 0) {
            EXPECT_LT(snapshot.Extras[snapshot.ExtrasById[i - 1]].Id,
                      snapshot.Extras[snapshot.ExtrasById[i]].Id);
        }
        if (extra.Engine != kEngineGlibc) {
            EXPECT_EQ(known.Verdict, kVerdictUnknown) << extra.Name;
            continue;
        }
        ConverterVerdict verdict;
        JudgeConverter(extra.Converter.c_str(), extra.Engine, &verdict);
        EXPECT_EQ(known.Verdict, verdict.Readable ? kVerdictReadable : kVerdictRefused) << extra.Name;
        if (verdict.Readable) {
            EXPECT_EQ(known.Kind, verdict.Kind) << extra.Name;
            EXPECT_EQ(known.FilterRequest, verdict.FilterRequest) << extra.Name;
            EXPECT_EQ(known.HoldsBack, verdict.HoldsBack) << extra.Name;
        } else {
            EXPECT_EQ(text + known.Refusal, verdict.Refusal) << extra.Name;
        }
    }

    ASSERT_EQ(snapshot.RowCount, live.RowAliases.size());
    for (size_t i = 0; i < live.RowAliases.size(); ++i) {
        EXPECT_EQ(text + snapshot.RowAliases[i], live.RowAliases[i]) << kCharSetRows[i].Name;
        EXPECT_EQ(snapshot.RowStreamRuns[i] != 0, RowStreamTakesRunsHere(kCharSetRows[i])) << kCharSetRows[i].Name;
    }
}

// Through the library (which answers from the snapshot on this machine, and from a registry
// of its own when GCONV_PATH is set), each name the registry built here knows: its row, or
// its set's identifier and the verdict its converter earns here.
TEST(RegistrySnapshot, EveryNameResolvesAsTheRegistryBuiltHereSays)
{
    const Registry &live = Live().Built;
    for (const auto &[key, target] : live.ByName) {
        const CharSetRow *row = nullptr;
        const ExtraCharSet *set = nullptr;
        ASSERT_EQ(ResolveCharSetName(key, &row, &set), UT_OK) << key << ": " << UTLastError();
        EXPECT_EQ(row, &kCharSetRows[target.Row]) << key;
    }
    for (const auto &[key, target] : live.ExtraByName) {
        const Extra &extra = *live.Extras[static_cast<size_t>(target.Extra)];
        ConverterVerdict verdict;
        if (extra.Engine == kEngineGlibc) {
            JudgeConverter(extra.Converter.c_str(), extra.Engine, &verdict);
        } else {
            verdict.Readable = true;  // judged as ever, when resolved: only the identifier is compared
        }
        const CharSetRow *row = nullptr;
        const ExtraCharSet *resolved = nullptr;
        const int32_t status = ResolveCharSetName(key, &row, &resolved);
        if (extra.Engine == kEngineIcu && status != UT_OK) {
            continue;  // refused by its converter: the same examination either way
        }
        if (!verdict.Readable) {
            EXPECT_EQ(status, UT_ERR_CHARSET) << key;
            EXPECT_NE(std::string(UTLastError()).find(verdict.Refusal), std::string::npos) << key;
            continue;
        }
        ASSERT_EQ(status, UT_OK) << key << ": " << UTLastError();
        ASSERT_NE(resolved, nullptr) << key;
        EXPECT_EQ(resolved->Id, extra.Set.Id) << key;
        if (extra.Engine == kEngineGlibc) {
            const ExtraCharSet *set = FindExtraCharSet(resolved->Id);
            ASSERT_NE(set, nullptr) << key;
            EXPECT_EQ(set->Kind, verdict.Kind) << key;
            EXPECT_EQ(set->FilterRequest, verdict.FilterRequest) << key;
            EXPECT_STREQ(set->Converter, extra.Converter.c_str()) << key;
            EXPECT_STREQ(set->Aliases, extra.Aliases.c_str()) << key;
            EXPECT_EQ(set->DecodesRunsWhole, verdict.Kind == kExtraStream && !verdict.HoldsBack) << key;
        }
    }
    for (size_t i = 0; i < kCharSetRowCount; ++i) {
        EXPECT_STREQ(RowAliases(kCharSetRows[i]), live.RowAliases[i].c_str()) << kCharSetRows[i].Name;
    }
}

TEST(RegistrySnapshot, IsNotUsedWhereGlibcLooksForFurtherModules)
{
    const uint64_t here = MachineFingerprint();
    EXPECT_EQ(here, MachineFingerprint());
    const char *before = std::getenv("GCONV_PATH");
    const std::string kept = before != nullptr ? before : "";
    setenv("GCONV_PATH", "/nonexistent", 1);
    EXPECT_EQ(MachineFingerprint(), 0u);
    if (before != nullptr) {
        setenv("GCONV_PATH", kept.c_str(), 1);
    } else {
        unsetenv("GCONV_PATH");
        EXPECT_NE(here, 0u);  // a C library with a build identifier, as Debian's
    }
}

}  // namespace
