// ICU's names as the build's ICU answers them, generated at build time (table_generator.cpp)
// so that resolving a name needs no ICU at run time: the available converters in ICU's
// order, each with its aliases and its IANA, MIME, WINDOWS and JAVA names, and the
// converter that each name queried at build time leads to (every alias and converter
// name, the rows' converters, and the build machine's glibc module names). icu_loader.cpp
// answers from these where the question is one of them, and asks ICU otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kIcuNameStandards = 4;  // IANA, MIME, WINDOWS, JAVA, in that order
inline constexpr const char *kIcuNameStandard[kIcuNameStandards] = {"IANA", "MIME", "WINDOWS",
                                                                    "JAVA"};

struct IcuConverterNames {
    const char *Canonical;
    const char *const *Aliases;  // ucnv_getAlias(Canonical, n) for each n below AliasCount
    const int32_t *AliasStatus;  // its status
    uint16_t AliasCount;         // ucnv_countAliases(Canonical)
    int32_t CountStatus;
    const char *Standard[kIcuNameStandards];  // ucnv_getStandardName(Canonical, standard)
    int32_t StandardStatus[kIcuNameStandards];
};

struct IcuNameAnswer {
    const char *Name;
    const char *Canonical;  // ucnv_getAlias(Name, 0), null where it failed
    int32_t Status;
};

// Sorted by Canonical (strcmp).
extern const IcuConverterNames kIcuConverters[];
extern const size_t kIcuConverterCount;
// ucnv_getAvailableName(i): an index into kIcuConverters, in ICU's order.
extern const uint16_t kIcuAvailable[];
extern const size_t kIcuAvailableCount;
// Sorted by Name (strcmp).
extern const IcuNameAnswer kIcuNameAnswers[];
extern const size_t kIcuNameAnswerCount;
