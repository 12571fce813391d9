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

// Every name is an offset into kIcuNameText, where it ends with a NUL (kIcuNoName: none),
// so that the tables are constant data that the loader need not relocate.
inline constexpr uint32_t kIcuNoName = 0xFFFFFFFF;

struct IcuConverterNames {
    uint32_t Canonical;
    uint32_t FirstAlias;   // ucnv_getAlias(Canonical, n) is kIcuAliasNames[FirstAlias + n]
    uint16_t AliasCount;   // ucnv_countAliases(Canonical)
    int32_t CountStatus;
    uint32_t Standard[kIcuNameStandards];  // ucnv_getStandardName(Canonical, standard)
    int32_t StandardStatus[kIcuNameStandards];
};

struct IcuNameAnswer {
    uint32_t Name;
    uint32_t Canonical;  // ucnv_getAlias(Name, 0), kIcuNoName where it failed
    int32_t Status;
};

extern const char kIcuNameText[];
// The aliases of every converter, one after the other, with each one's status.
extern const uint32_t kIcuAliasNames[];
extern const int32_t kIcuAliasStatus[];
// Sorted by canonical name (strcmp).
extern const IcuConverterNames kIcuConverters[];
extern const size_t kIcuConverterCount;
// ucnv_getAvailableName(i): an index into kIcuConverters, in ICU's order.
extern const uint16_t kIcuAvailable[];
extern const size_t kIcuAvailableCount;
// Sorted by name (strcmp).
extern const IcuNameAnswer kIcuNameAnswers[];
extern const size_t kIcuNameAnswerCount;

inline const char *IcuNameAt(uint32_t offset)
{
    return offset == kIcuNoName ? nullptr : kIcuNameText + offset;
}
