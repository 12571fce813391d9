// ICU's converters, loaded the first time one of its functions is called: a run that reads
// only the registry's rows (whose tables are built in) never loads ICU, nor the C++ runtime
// that ICU needs. The functions the host library calls are defined here under ICU's own
// (versioned) names, kept inside the library by its version script, and each forwards to
// the library of the ICU the build was made with (libicuuc.so.MAJOR). Where that library
// cannot be loaded, each reports what ICU reports for a converter it lacks: a null
// converter with U_FILE_ACCESS_ERROR, no available names, no aliases.
//
// The questions about names that the resolver asks are answered from the build's ICU
// (icu_names.h) where they are among those asked at build time, so that resolving a name
// loads nothing.
#include <dlfcn.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/uscript.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "icu_names.h"

namespace {

#define TEXTFILTER_STRINGIFY_NOW(x) #x
#define TEXTFILTER_STRINGIFY(x) TEXTFILTER_STRINGIFY_NOW(x)

// Each function's address in ICU, under its versioned name; null when ICU is absent.
#define TEXTFILTER_ICU_FUNCTIONS(X)                                                        \
    X(ucnv_open) X(ucnv_close) X(ucnv_reset) X(ucnv_toUChars) X(ucnv_setToUCallBack)        \
    X(ucnv_toUnicode) X(ucnv_getInvalidChars)                                               \
    X(UCNV_TO_U_CALLBACK_STOP) X(u_errorName) X(ucnv_getType) X(ucnv_getMaxCharSize)        \
    X(u_charType) X(u_charDirection) X(ucnv_getAlias) X(ucnv_countAliases)                  \
    X(ucnv_getStandardName) X(ucnv_countAvailable) X(ucnv_getAvailableName)                \
    X(u_isalpha) X(u_isUUppercase) X(u_isULowercase) X(uscript_getScript)

struct IcuFunctions {
#define TEXTFILTER_ICU_MEMBER(f) decltype(&::f) f##_ = nullptr;
    TEXTFILTER_ICU_FUNCTIONS(TEXTFILTER_ICU_MEMBER)
#undef TEXTFILTER_ICU_MEMBER
    bool Loaded = false;
    char Failure[256] = "";  // why ICU could not be loaded
};

constexpr const char *kIcuLibrary = "libicuuc.so." TEXTFILTER_STRINGIFY(U_ICU_VERSION_MAJOR_NUM);

IcuFunctions Load()
{
    IcuFunctions icu;
    void *library = dlopen(kIcuLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::snprintf(icu.Failure, sizeof icu.Failure, "ICU cannot be loaded: %s", dlerror());
        return icu;
    }
    bool complete = true;
#define TEXTFILTER_ICU_LOOK_UP(f)                                                               \
    icu.f##_ = reinterpret_cast<decltype(icu.f##_)>(dlsym(library, TEXTFILTER_STRINGIFY(f))); \
    complete = complete && icu.f##_ != nullptr;
    TEXTFILTER_ICU_FUNCTIONS(TEXTFILTER_ICU_LOOK_UP)
#undef TEXTFILTER_ICU_LOOK_UP
    if (!complete) {
        std::snprintf(icu.Failure, sizeof icu.Failure, "%s lacks a function the library needs",
                      kIcuLibrary);
        return IcuFunctions{};  // the library stays loaded: it may be in use elsewhere
    }
    icu.Loaded = true;
    return icu;
}

// Loaded once a process, on the first call; only read after that.
const IcuFunctions &Icu()
{
    static const IcuFunctions icu = Load();
    return icu;
}

// The build's answers about a converter's own name, or null.
const IcuConverterNames *KnownConverter(const char *canonical)
{
    if (canonical == nullptr) {
        return nullptr;
    }
    const IcuConverterNames *end = kIcuConverters + kIcuConverterCount;
    const IcuConverterNames *found = std::lower_bound(
        kIcuConverters, end, canonical,
        [](const IcuConverterNames &a, const char *b) {
            return std::strcmp(IcuNameAt(a.Canonical), b) < 0;
        });
    return found != end && std::strcmp(IcuNameAt(found->Canonical), canonical) == 0 ? found
                                                                                      : nullptr;
}

// The build's answer to ucnv_getAlias(name, 0), or null.
const IcuNameAnswer *KnownName(const char *name)
{
    if (name == nullptr) {
        return nullptr;
    }
    const IcuNameAnswer *end = kIcuNameAnswers + kIcuNameAnswerCount;
    const IcuNameAnswer *found = std::lower_bound(
        kIcuNameAnswers, end, name,
        [](const IcuNameAnswer &a, const char *b) { return std::strcmp(IcuNameAt(a.Name), b) < 0; });
    return found != end && std::strcmp(IcuNameAt(found->Name), name) == 0 ? found : nullptr;
}

// As ICU reports a status: an error or a warning replaces the caller's, success leaves it.
void Report(int32_t status, UErrorCode *err)
{
    if (status != U_ZERO_ERROR) {
        *err = static_cast<UErrorCode>(status);
    }
}

}  // namespace

U_CAPI UConverter *U_EXPORT2 ucnv_open(const char *converterName, UErrorCode *err)
{
    if (err == nullptr || U_FAILURE(*err)) {
        return nullptr;
    }
    if (!Icu().Loaded) {
        *err = U_FILE_ACCESS_ERROR;
        return nullptr;
    }
    return Icu().ucnv_open_(converterName, err);
}

U_CAPI void U_EXPORT2 ucnv_close(UConverter *converter)
{
    if (converter != nullptr && Icu().Loaded) {
        Icu().ucnv_close_(converter);
    }
}

U_CAPI void U_EXPORT2 ucnv_reset(UConverter *converter)
{
    if (Icu().Loaded) {
        Icu().ucnv_reset_(converter);
    }
}

U_CAPI int32_t U_EXPORT2 ucnv_toUChars(UConverter *cnv, UChar *dest, int32_t destCapacity,
                                       const char *src, int32_t srcLength, UErrorCode *pErrorCode)
{
    if (!Icu().Loaded) {
        *pErrorCode = U_FILE_ACCESS_ERROR;
        return 0;
    }
    return Icu().ucnv_toUChars_(cnv, dest, destCapacity, src, srcLength, pErrorCode);
}

U_CAPI void U_EXPORT2 ucnv_toUnicode(UConverter *converter, UChar **target, const UChar *targetLimit,
                                     const char **source, const char *sourceLimit, int32_t *offsets,
                                     UBool flush, UErrorCode *err)
{
    if (!Icu().Loaded) {
        *err = U_FILE_ACCESS_ERROR;
        return;
    }
    Icu().ucnv_toUnicode_(converter, target, targetLimit, source, sourceLimit, offsets, flush, err);
}

U_CAPI void U_EXPORT2 ucnv_getInvalidChars(const UConverter *converter, char *errBytes, int8_t *len,
                                           UErrorCode *err)
{
    if (!Icu().Loaded) {
        *err = U_FILE_ACCESS_ERROR;
        return;
    }
    Icu().ucnv_getInvalidChars_(converter, errBytes, len, err);
}

U_CAPI void U_EXPORT2 UCNV_TO_U_CALLBACK_STOP(const void *context,
                                               UConverterToUnicodeArgs *toUArgs,
                                               const char *codeUnits, int32_t length,
                                               UConverterCallbackReason reason, UErrorCode *err)
{
    Icu().UCNV_TO_U_CALLBACK_STOP_(context, toUArgs, codeUnits, length, reason, err);
}

U_CAPI void U_EXPORT2 ucnv_setToUCallBack(UConverter *converter, UConverterToUCallback newAction,
                                          const void *newContext, UConverterToUCallback *oldAction,
                                          const void **oldContext, UErrorCode *err)
{
    if (!Icu().Loaded) {
        *err = U_FILE_ACCESS_ERROR;
        return;
    }
    // ICU's own stop, not the forwarder above: ICU tells it apart from other callbacks.
    if (newAction == &UCNV_TO_U_CALLBACK_STOP) {
        newAction = Icu().UCNV_TO_U_CALLBACK_STOP_;
    }
    Icu().ucnv_setToUCallBack_(converter, newAction, newContext, oldAction, oldContext, err);
}

U_CAPI const char *U_EXPORT2 u_errorName(UErrorCode code)
{
    if (!Icu().Loaded) {
        return Icu().Failure;
    }
    return Icu().u_errorName_(code);
}

U_CAPI UConverterType U_EXPORT2 ucnv_getType(const UConverter *converter)
{
    return Icu().Loaded ? Icu().ucnv_getType_(converter) : UCNV_UNSUPPORTED_CONVERTER;
}

U_CAPI int8_t U_EXPORT2 ucnv_getMaxCharSize(const UConverter *converter)
{
    return Icu().Loaded ? Icu().ucnv_getMaxCharSize_(converter) : 0;
}

U_CAPI int8_t U_EXPORT2 u_charType(UChar32 c)
{
    return Icu().Loaded ? Icu().u_charType_(c) : static_cast<int8_t>(U_UNASSIGNED);
}

U_CAPI UCharDirection U_EXPORT2 u_charDirection(UChar32 c)
{
    return Icu().Loaded ? Icu().u_charDirection_(c) : U_LEFT_TO_RIGHT;
}

// The character properties the guess scores a reading by; without ICU, nothing is a letter.
U_CAPI UBool U_EXPORT2 u_isalpha(UChar32 c)
{
    return Icu().Loaded ? Icu().u_isalpha_(c) : false;
}

U_CAPI UBool U_EXPORT2 u_isUUppercase(UChar32 c)
{
    return Icu().Loaded ? Icu().u_isUUppercase_(c) : false;
}

U_CAPI UBool U_EXPORT2 u_isULowercase(UChar32 c)
{
    return Icu().Loaded ? Icu().u_isULowercase_(c) : false;
}

U_CAPI UScriptCode U_EXPORT2 uscript_getScript(UChar32 c, UErrorCode *err)
{
    if (err == nullptr || U_FAILURE(*err)) {
        return USCRIPT_INVALID_CODE;
    }
    if (!Icu().Loaded) {
        *err = U_FILE_ACCESS_ERROR;
        return USCRIPT_INVALID_CODE;
    }
    return Icu().uscript_getScript_(c, err);
}

U_CAPI const char *U_EXPORT2 ucnv_getAlias(const char *alias, uint16_t n, UErrorCode *pErrorCode)
{
    if (pErrorCode == nullptr || U_FAILURE(*pErrorCode)) {
        return nullptr;
    }
    if (n == 0) {
        if (const IcuNameAnswer *known = KnownName(alias)) {
            Report(known->Status, pErrorCode);
            return IcuNameAt(known->Canonical);
        }
    } else if (const IcuConverterNames *known = KnownConverter(alias)) {
        if (n < known->AliasCount) {
            Report(kIcuAliasStatus[known->FirstAlias + n], pErrorCode);
            return IcuNameAt(kIcuAliasNames[known->FirstAlias + n]);
        }
    }
    if (!Icu().Loaded) {
        *pErrorCode = U_FILE_ACCESS_ERROR;
        return nullptr;
    }
    return Icu().ucnv_getAlias_(alias, n, pErrorCode);
}

U_CAPI uint16_t U_EXPORT2 ucnv_countAliases(const char *alias, UErrorCode *pErrorCode)
{
    if (pErrorCode == nullptr || U_FAILURE(*pErrorCode)) {
        return 0;
    }
    if (const IcuConverterNames *known = KnownConverter(alias)) {
        Report(known->CountStatus, pErrorCode);
        return known->AliasCount;
    }
    if (!Icu().Loaded) {
        *pErrorCode = U_FILE_ACCESS_ERROR;
        return 0;
    }
    return Icu().ucnv_countAliases_(alias, pErrorCode);
}

U_CAPI const char *U_EXPORT2 ucnv_getStandardName(const char *name, const char *standard,
                                                  UErrorCode *pErrorCode)
{
    if (pErrorCode == nullptr || U_FAILURE(*pErrorCode)) {
        return nullptr;
    }
    if (const IcuConverterNames *known = KnownConverter(name); known != nullptr && standard != nullptr) {
        for (int i = 0; i < kIcuNameStandards; ++i) {
            if (std::strcmp(standard, kIcuNameStandard[i]) == 0) {
                Report(known->StandardStatus[i], pErrorCode);
                return IcuNameAt(known->Standard[i]);
            }
        }
    }
    if (!Icu().Loaded) {
        *pErrorCode = U_FILE_ACCESS_ERROR;
        return nullptr;
    }
    return Icu().ucnv_getStandardName_(name, standard, pErrorCode);
}

U_CAPI int32_t U_EXPORT2 ucnv_countAvailable()
{
    return static_cast<int32_t>(kIcuAvailableCount);
}

U_CAPI const char *U_EXPORT2 ucnv_getAvailableName(int32_t n)
{
    return n >= 0 && static_cast<size_t>(n) < kIcuAvailableCount
               ? IcuNameAt(kIcuConverters[kIcuAvailable[n]].Canonical)
               : nullptr;
}
