// The host library's name resolver and guess on random names and bytes, against their
// contracts: a found character set or file type is found again, the same, by its Id, its
// Name, each of its aliases and its number, and by the name written in another case (the
// match ignores case); the list by index and the look-up by Id agree; a value's Unicode is
// a scalar value, or U+FFFD when undefined; a guess is the same twice, its fields within
// their ranges and its sets known to the registry.
//
// Input: mode (1 byte), then a name up to its first zero byte, then the bytes guessed at.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_host.h"
#include "textfilter/textfilter-host.h"

namespace {

// Tests the ASCII range directly, so the answer does not depend on the locale. Names uses it to
// leave out names that may be numbers before it swaps their case.
bool HasDigit(const std::string &name)
{
    for (const char c : name) {
        if (c >= '0' && c <= '9') {
            return true;
        }
    }
    return false;
}

// Swaps the case of ASCII letters and leaves every other byte as it is, so "Ab-1" becomes "aB-1"
// and a name without letters comes back unchanged. Swapping both ways makes any name with a letter
// differ from the original.
std::string OtherCase(const std::string &name)
{
    std::string other = name;
    for (char &c : other) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return other;
}

// Each space-separated word of a list.
template <typename Each>
void ForEachWord(const char *list, Each each)
{
    std::string word;
    // The loop has no end condition because the terminating zero must be handled as a separator
    // first: that hands over the last word before the return. Runs of spaces give no empty words,
    // so "a  b" yields "a" and "b", and an empty list yields nothing. The list must not be null.
    for (const char *p = list;; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!word.empty()) {
                each(word);
            }
            word.clear();
            if (*p == '\0') {
                return;
            }
        } else {
            word += *p;
        }
    }
}

// Compares only the Id, so a name that resolves to a different set is reported just like one that
// is not found. The text in how becomes the finding and the name its detail.
void ExpectCharSet(const char *name, CharSetId id, const char *how)
{
    UTCharSetInfo again{};
    if (UTFindCharSet(name, &again) != UT_OK || again.Id != id) {
        FuzzFinding(how, name);
    }
}

void CheckCharSet(const UTCharSetInfo &info)
{
    // The null tests stand before the look-ups below, which pass Name to strcmp and to a
    // std::string. The empty-name test comes last because it reads through the pointer.
    if (info.Name == nullptr || info.Aliases == nullptr || info.Description == nullptr ||
        info.Converter == nullptr || info.Name[0] == '\0') {
        FuzzFinding("a character set with a missing string");
    }
    if (info.Mapping < UT_MAPPING_NONE || info.Mapping > UT_MAPPING_STREAM ||
        (info.RightToLeft != 0 && info.RightToLeft != 1)) {
        FuzzFinding("a character set's fields out of range", info.Name);
    }
    UTCharSetInfo byId{};
    // The names are compared by content, since two look-ups need not return the same pointer.
    if (UTFindCharSetId(info.Id, &byId) != UT_OK || byId.Id != info.Id ||
        std::strcmp(byId.Name, info.Name) != 0) {
        FuzzFinding("a character set not found again by its Id", info.Name);
    }
    ExpectCharSet(info.Name, info.Id, "a character set not found again by its Name");
    // The temporary string lives until the call returns, so its c_str() stays valid for the whole
    // look-up.
    ExpectCharSet(OtherCase(info.Name).c_str(), info.Id, "a character set's Name in another case");
    // Room enough for either form of a 32-bit Id: "0x" with eight digits, or at most ten decimal
    // digits, each with its terminator. Id 31 is tried as "0x0000001F" and then as "31".
    char number[16];
    std::snprintf(number, sizeof number, "0x%08X", info.Id);
    ExpectCharSet(number, info.Id, "a character set not found by its number");
    std::snprintf(number, sizeof number, "%u", info.Id);
    ExpectCharSet(number, info.Id, "a character set not found by its decimal number");
}

void ExpectFileType(const char *name, FileTypeId id, const char *how)
{
    UTFileTypeInfo again{};
    if (UTFindFileType(name, &again) != UT_OK || again.Id != id) {
        FuzzFinding(how, name);
    }
}

void CheckFileType(const UTFileTypeInfo &info)
{
    if (info.Name == nullptr || info.Aliases == nullptr || info.Description == nullptr ||
        info.Name[0] == '\0') {
        FuzzFinding("a file type with a missing string");
    }
    ExpectFileType(info.Name, info.Id, "a file type not found again by its Name");
    ExpectFileType(OtherCase(info.Name).c_str(), info.Id, "a file type's Name in another case");
    char number[16];
    std::snprintf(number, sizeof number, "%u", info.Id);
    ExpectFileType(number, info.Id, "a file type not found by its number");
    // A Request of 0 names no set and is exempt; any other value must be an Id the registry knows.
    if (info.Request != 0) {
        UTCharSetInfo set{};
        if (UTFindCharSetId(info.Request, &set) != UT_OK) {
            FuzzFinding("a file type requests an unknown character set", info.Name);
        }
    }
    if (UTFileTypeCoverage(info.Id) == nullptr) {
        FuzzFinding("a null coverage note", info.Name);
    }
}

void Names(const std::string &name, uint8_t mode)
{
    UTCharSetInfo set{};
    // The answer must be a hit or exactly UT_ERR_CHARSET; any other code is a finding. A hit is
    // checked in full through CheckCharSet, however odd the name that led to it.
    const int32_t foundSet = UTFindCharSet(name.c_str(), &set);
    if (foundSet == UT_OK) {
        CheckCharSet(set);
        // A name with a digit may be a number such as "0x0000001F", where swapping the case would
        // also change the prefix to "0X". Only names without digits must therefore be found in the
        // other case.
        if (!HasDigit(name)) {
            ExpectCharSet(OtherCase(name).c_str(), set.Id, "a name found in one case only");
        }
    } else if (foundSet != UT_ERR_CHARSET) {
        FuzzFinding("a character set look-up's answer out of range", name);
    }
    UTFileTypeInfo type{};
    const int32_t foundType = UTFindFileType(name.c_str(), &type);
    if (foundType == UT_OK) {
        CheckFileType(type);
        if (!HasDigit(name)) {
            ExpectFileType(OtherCase(name).c_str(), type.Id, "a file type found in one case only");
        }
    } else if (foundType != UT_ERR_TYPE) {
        FuzzFinding("a file type look-up's answer out of range", name);
    }
    // One row of each list, by index: its names, aliases and number find it.
    const uint32_t sets = UTCharSetCount();
    UTCharSetInfo row{};
    // The count itself is the first index past the end, so it must be refused; with an empty list
    // that is index 0.
    if (UTCharSetAt(sets, &row) != UT_ERR_ARGUMENT) {
        FuzzFinding("a character set past the end of the list");
    }
    // Testing sets first keeps the remainder from dividing by zero. With 150 sets, a mode of 200
    // picks row 50.
    if (sets > 0 && UTCharSetAt(mode % sets, &row) == UT_OK) {
        CheckCharSet(row);
        ForEachWord(row.Aliases, [&](const std::string &alias) {
            ExpectCharSet(alias.c_str(), row.Id, "a character set not found by an alias");
        });
        // A value through the set's table.
        uint32_t codePoint = 0;
        // The first two bytes form the value, low byte first, so "AB" gives 0x4241; a shorter name
        // gives its length, 0 or 1. The casts to uint8_t keep bytes of 0x80 and above from being
        // sign-extended into the high half.
        const auto value = static_cast<uint16_t>(name.size() > 1 ? static_cast<uint8_t>(name[0]) | static_cast<uint8_t>(name[1]) << 8
                                                                 : name.size());
        const int32_t mapped = UTMapValue(row.Id, value, &codePoint);
        // An answer of 1 needs a scalar value, so no surrogate and nothing past U+10FFFF; 0 needs
        // U+FFFD; the only negative answer allowed is UT_ERR_CHARSET. Anything above 1 is a
        // finding.
        if ((mapped == 1 && (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))) ||
            (mapped == 0 && codePoint != 0xFFFD) || (mapped < 0 && mapped != UT_ERR_CHARSET) || mapped > 1) {
            FuzzFinding("a mapped value out of range", row.Name);
        }
    }
    const uint32_t types = UTFileTypeCount();
    UTFileTypeInfo typeRow{};
    if (UTFileTypeAt(types, &typeRow) != UT_ERR_ARGUMENT) {
        FuzzFinding("a file type past the end of the list");
    }
    if (types > 0 && UTFileTypeAt(mode % types, &typeRow) == UT_OK) {
        CheckFileType(typeRow);
        ForEachWord(typeRow.Aliases, [&](const std::string &alias) {
            ExpectFileType(alias.c_str(), typeRow.Id, "a file type not found by an alias");
        });
    }
}

// Compares field by field, with strings by content, because a memcmp would also compare pointers
// and padding. The strings must not be null.
bool SameGuess(const UTGuess &a, const UTGuess &b)
{
    return a.CharSet == b.CharSet && a.FileType == b.FileType && a.Confidence == b.Confidence &&
           a.Sure == b.Sure && std::strcmp(a.Name, b.Name) == 0 && std::strcmp(a.Method, b.Method) == 0 &&
           a.RunnerUp == b.RunnerUp && a.RunnerUpConfidence == b.RunnerUpConfidence &&
           std::strcmp(a.RunnerUpName, b.RunnerUpName) == 0;
}

void Guesses(const uint8_t *bytes, size_t size)
{
    UTGuess guess{};
    if (UTGuessText(bytes, size, &guess) != UT_OK) {
        FuzzFinding("a guess refused");
    }
    // The null tests come first, as RunnerUpName is read at the end of the condition. A RunnerUp
    // of 0 means there is none, and its name must then be empty.
    if (guess.Name == nullptr || guess.Method == nullptr || guess.RunnerUpName == nullptr ||
        guess.Confidence < 0 || guess.Confidence > 100 || (guess.Sure != 0 && guess.Sure != 1) ||
        guess.RunnerUpConfidence < 0 || guess.RunnerUpConfidence > 100 ||
        (guess.RunnerUp == 0 && guess.RunnerUpName[0] != '\0')) {
        FuzzFinding("a guess's fields out of range");
    }
    UTCharSetInfo set{};
    if (UTFindCharSetId(guess.CharSet, &set) != UT_OK) {
        FuzzFinding("a guess of an unknown character set");
    }
    if (guess.RunnerUp != 0 && UTFindCharSetId(guess.RunnerUp, &set) != UT_OK) {
        FuzzFinding("a runner-up of an unknown character set");
    }
    // The guessed type is looked up through its decimal number, which the name resolver accepts as
    // a name.
    char number[16];
    std::snprintf(number, sizeof number, "%u", guess.FileType);
    UTFileTypeInfo type{};
    if (UTFindFileType(number, &type) != UT_OK) {
        FuzzFinding("a guess of an unknown file type");
    }
    UTGuess again{};
    UTGuessText(bytes, size, &again);
    if (!SameGuess(guess, again)) {
        FuzzFinding("a guess that changes");
    }
    CharSetId id = 0;
    const char *detected = nullptr;
    // The shorter call must agree with the full guess on the same bytes: its return value equals
    // Sure and its Id equals CharSet.
    const int32_t sure = UTGuessCharSet(bytes, size, &id, &detected);
    if (sure != guess.Sure || detected == nullptr || id != guess.CharSet ||
        UTFindCharSetId(id, &set) != UT_OK) {
        FuzzFinding("UTGuessCharSet out of its contract");
    }
    // These calls may overwrite guess, so they come after every comparison that uses it. Null
    // bytes are valid with size 0 and refused with size 1, and a null result is refused whatever
    // the bytes.
    if (UTGuessText(nullptr, 0, &guess) != UT_OK || UTGuessText(nullptr, 1, &guess) != UT_ERR_ARGUMENT ||
        UTGuessText(bytes, size, nullptr) != UT_ERR_ARGUMENT) {
        FuzzFinding("a guess's arguments unchecked");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzBytes in{data, size};
    const uint8_t mode = in.Byte();
    std::string name;
    // The zero byte is consumed but not stored, so the name never holds one and c_str() shows the
    // look-ups all of it. After the mode byte, 61 62 00 FF gives the name "ab" and one byte to
    // guess at; without a zero byte everything goes into the name.
    while (in.Left > 0) {
        const uint8_t byte = in.Byte();
        if (byte == 0) {
            break;
        }
        name += static_cast<char>(byte);
    }
    Names(name, mode);
    const std::vector<uint8_t> rest = in.Rest();
    // An empty vector's data() may or may not be null, so null is passed explicitly and the empty
    // guess always gets the same arguments.
    Guesses(rest.empty() ? nullptr : rest.data(), rest.size());
    return 0;
}
