// A guess at the character set of unidentified text, in layers, each surer than the next:
//
//   1. a byte-order mark (UTF-8, UTF-16, UTF-32);
//   2. UTF-32 and UTF-16 without a mark, by where their zero bytes fall;
//   3. ASCII alone (and ISO-2022-JP, whose escapes are ASCII), then valid UTF-8;
//   4. EBCDIC, by byte statistics (0x40 the space, the letters in 0x81-0xA9 and 0xC1-0xE9),
//      the page by its national characters and by common words of its languages;
//   5. uchardet, its answer weighed against the other sets of its script, each scored by how
//      its reading of the sample looks as text: letters beside letters, no undefined values,
//      no controls, no symbols inside words, no case changes inside words;
//   6. the winner read by the reader itself when it is a multi-byte set, the next candidate
//      tried when it does not decode cleanly: a wider set of its family that the resolver
//      names (GB18030 beyond the GB row), then the other families. A set beyond the rows
//      gives way to its row where the row reads the sample to the same text.
//
// The guess keeps no names of its own: the detector's names resolve as every name does
// (UTFindCharSet), and the sets beyond the rows are the resolver's.
//
// Each answer carries a confidence (0-100) and whether it is sure enough to use without a
// warning, and the runner-up: the next candidate whose reading of the sample differs.
#include "charset_guess.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <uchardet/uchardet.h>

#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "charset_resolver.h"
#include "decode/utf8_sequence.h"
#include "filter_library.h"
#include "last_error.h"
#include "reading_score.h"
#include "registry.h"
#include "textfilter/textfilter-host.h"

namespace {

// Bytes of the sample the reader decodes to check a multi-byte candidate.
constexpr size_t kCheckBytes = 32 * 1024;
// Bytes uchardet sees, and the scores read.
constexpr size_t kScoreBytes = 64 * 1024;

constexpr CharSetId kIso2022Jp = 0xD42C0000;

// The sets that compete with each other, by script: the registry's rows. Single-byte sets
// are scored from their tables; the multi-byte ones are read, each with the sets beyond the
// rows that the resolver names as wider readings of it (GBK and GB18030 of the GB row).
constexpr CharSetId kLatinSets[] = {
    0x14E40100, 0x00080101, 0x0008010F, 0x11B50100, 0x13520100, 0x37100100,  // Western
    0x14E20100, 0x00080102, 0x13540100, 0x372D0100,                          // Central Europe
    0x14E60100, 0x00080109, 0x13590100, 0x37610100,                          // Turkish
    0x14E90100, 0x00080104, 0x14EA0100,                                      // Baltic, Vietnamese
};
// Common words of the languages of the Latin sets' groups (Western, Central European,
// Turkish, Baltic), which tell the group when the detector has not.
struct LatinGroup {
    size_t First;
    size_t Count;
    const char *Words;
};
constexpr LatinGroup kLatinGroups[] = {
    {0, 6, " the and of to is in for that with this are not und der die das nicht ist mit den ein eine sie "
           "le les des est une pour dans pas qui que de la el los las del una por para con il che di della "
           "non per sono de da do dos das em um uma os com het een van niet og ikke och inte att "},
    {6, 4, " nie jest lub jak je se nebo jsou pro nem egy hogy az vagy nincs ali ni za este sau pentru care "},
    {10, 4, " ve bir bu ile olarak daha veya yok ya da "},
    {14, 2, " ir yra kad arba nuo un ar nav vai tiek ja on ei see kui voi ning "},
};
constexpr CharSetId kCyrillic[] = {0x14E30100, 0x61820100, 0x13620100, 0x00080105, 0x37170100, 0x13570100};
constexpr CharSetId kGreek[] = {0x14E50100, 0x00080107, 0x37160100};
constexpr CharSetId kHebrew[] = {TF_CHARSET_CP1255, TF_CHARSET_ISO_8859_8, TF_CHARSET_CP862};
constexpr CharSetId kArabic[] = {TF_CHARSET_CP1256, TF_CHARSET_ISO_8859_6, TF_CHARSET_CP720,
                                 TF_CHARSET_RTL_SINGLE_A, TF_CHARSET_CP708};
constexpr CharSetId kThai[] = {0x136A0100};
constexpr CharSetId kMultiByte[] = {TF_CHARSET_SHIFT_JIS, TF_CHARSET_EUC_JP, kIso2022Jp, TF_CHARSET_GB,
                                    TF_CHARSET_BIG5, TF_CHARSET_KOREAN, TF_CHARSET_DOUBLE_BYTE};

struct Family {
    const CharSetId *Sets;
    size_t Count;
};

template <size_t N>
constexpr Family FamilyOf(const CharSetId (&sets)[N])
{
    return Family{sets, N};
}

constexpr Family kSingleByteFamilies[] = {FamilyOf(kLatinSets), FamilyOf(kCyrillic), FamilyOf(kGreek),
                                          FamilyOf(kHebrew), FamilyOf(kArabic), FamilyOf(kThai)};

// The twelve EBCDIC pages, in the order a tie is settled, with common words of the
// languages each is used for (the words are in letters every page places alike).
struct EbcdicPage {
    CharSetId Id;
    const char *Words;
};
constexpr EbcdicPage kEbcdicPages[] = {
    {TF_CHARSET_EBCDIC_37, " the and of to is in for that with this are be not file "},
    {TF_CHARSET_EBCDIC_500, " le les des est une pour dans pas qui du sur ne et au aux und der die das nicht ist mit den ein eine sie werden kann auf wird von "},
    {TF_CHARSET_EBCDIC_273, " und der die das nicht ist mit den ein eine sie werden kann auf wird von "},
    {TF_CHARSET_EBCDIC_277, " og ikke af av jeg skal til hvis ved vil eller kunne "},
    {TF_CHARSET_EBCDIC_278, " och inte att jag till ett finns kunde ja on ei tai jos ole voi tiedosto "},
    {TF_CHARSET_EBCDIC_280, " il che di della non per sono gli questo essere nel "},
    {TF_CHARSET_EBCDIC_284, " el los las del una por para con es se y al como "},
    {TF_CHARSET_EBCDIC_297, " le les des est une pour dans pas qui du sur ne et au aux "},
    {TF_CHARSET_EBCDIC_285, " "},
    {TF_CHARSET_EBCDIC_871, " og ekki er um fyrir sem vera hefur "},
    {TF_CHARSET_EBCDIC_1026, " ve bir bu ile olarak daha veya yok "},
    {TF_CHARSET_EBCDIC_870, " nie jest na do je se nebo az nem egy hogy "},
};

// ---- Reading a multi-byte candidate ---------------------------------------------------------

struct Cleanness {
    bool Read = false;
    uint64_t Characters = 0;
    uint64_t Bad = 0;  // U+FFFD, private-use characters, controls other than tab, line and page ends
    uint64_t Hash = 0;  // of the text read (FNV-1a), to tell whether two sets read it alike
};

// The row a set is read by or widens: the set itself for a row, the row that reads part of
// a set beyond the rows (the GB row of GBK), else 0.
CharSetId RowOf(CharSetId id)
{
    if (FindCharSetRow(id) != nullptr) {
        return id;
    }
    const ExtraCharSet *extra = FindExtraCharSet(id);
    const CharSetRow *row = extra != nullptr ? NarrowRowOf(*extra) : nullptr;
    return row != nullptr ? row->Id : 0;
}

// The type a set is opened as: the first type whose request it is (an EBCDIC page's own
// type, not ebcdic-text; the Unicode type for UTF-16LE); for a set beyond the rows, the
// type of the row that reads part of it (GBK is Chinese GB text). UTF-16BE stays
// unidentified, since the Unicode type keeps its own little-endian request.
FileTypeId TypeFor(CharSetId id)
{
    if (id == TF_CHARSET_UTF16_BE || id == TF_CHARSET_UTF16) {
        return TF_FILE_UNIDENTIFIED;
    }
    if (FindCharSetRow(id) == nullptr) {
        id = RowOf(id);
        if (id == 0) {
            return TF_FILE_UNIDENTIFIED;
        }
    }
    const uint32_t count = UTFileTypeCount();
    for (uint32_t i = 0; i < count; ++i) {
        UTFileTypeInfo info{};
        if (UTFileTypeAt(i, &info) == UT_OK && info.Request == id && info.Id != TF_FILE_UNIDENTIFIED &&
            info.Id != TF_FILE_EBCDIC_TEXT) {
            return info.Id;
        }
    }
    return TF_FILE_UNIDENTIFIED;
}

// The C0 controls that text does not hold (all but tab, line feed, carriage return and
// form feed), as bytes of UTF-8.
constexpr std::array<bool, 256> MakeControlBytes()
{
    std::array<bool, 256> control{};
    for (int b = 0; b < 0x20; ++b) {
        control[b] = b != '\t' && b != '\n' && b != '\r' && b != '\f';
    }
    return control;
}
constexpr std::array<bool, 256> kControlByte = MakeControlBytes();

Cleanness ReadClean(const uint8_t *sample, size_t size, CharSetId id, const char *filterPath)
{
    Cleanness result;
    // Whole lines only: a character cut at the end of the sample is not the set's fault.
    size_t end = size < kCheckBytes ? size : kCheckBytes;
    if (end < size) {
        while (end > 0 && sample[end - 1] != '\n') {
            --end;
        }
        if (end == 0) {
            end = size < kCheckBytes ? size : kCheckBytes;
        }
    }
    HostFile *file = UTOpenMemoryHost(sample, end, nullptr);
    if (file == nullptr) {
        return result;
    }
    UTTextOptions options{UT_TEXT_BATCH | UT_TEXT_OWN_FILE, filterPath, nullptr, nullptr};
    UTTextReader *reader = nullptr;
    const FileTypeId type = TypeFor(id);
    if (UTTextOpen(file, type, id, &options, &reader) != UT_OK) {
        return result;
    }
    char buffer[8192];
    size_t length = 0;
    uint8_t previous = 0;
    uint8_t before = 0;
    uint64_t hash = 0xCBF29CE484222325u;
    while (UTTextReadText(reader, buffer, sizeof buffer, &length) == 1) {
        for (size_t i = 0; i < length; ++i) {
            const auto byte = static_cast<uint8_t>(buffer[i]);
            hash = (hash ^ byte) * 0x100000001B3u;
            if ((byte & 0xC0) != 0x80) {
                ++result.Characters;
            }
            if (kControlByte[byte]) {
                ++result.Bad;
            } else if (previous == 0xC2 && byte >= 0x80 && byte <= 0x9F && byte != 0x85) {
                ++result.Bad;
            } else if (previous == 0xBF && byte == 0xBD && before == 0xEF) {
                ++result.Bad;
            } else if (byte == 0xEE || (previous == 0xEF && byte >= 0x80 && byte <= 0xA3)) {
                ++result.Bad;  // U+E000-U+F8FF: a set's own characters, not text
            }
            before = previous;
            previous = byte;
        }
    }
    result.Hash = hash;
    UTTextClose(reader);
    result.Read = true;
    return result;
}

bool IsClean(const Cleanness &c)
{
    return c.Read && c.Characters > 0 && c.Bad * 500 <= c.Characters;
}

// ---- Layers ---------------------------------------------------------------------------------

const char *NameOf(CharSetId id)
{
    if (const CharSetRow *row = FindCharSetRow(id); row != nullptr) {
        return row->Name;  // no description: a row's aliases would gather every name
    }
    const ExtraCharSet *extra = FindExtraCharSet(id);
    return extra != nullptr && extra->Name != nullptr ? extra->Name : "";
}

void Answer(UTGuess *guess, CharSetId id, int32_t confidence, bool sure, const char *method)
{
    guess->CharSet = id;
    guess->FileType = TypeFor(id);
    guess->Confidence = confidence < 0 ? 0 : confidence > 100 ? 100 : confidence;
    guess->Sure = sure ? 1 : 0;
    guess->Name = NameOf(id);
    guess->Method = method;
}

void RunnerUp(UTGuess *guess, CharSetId id, int32_t confidence)
{
    guess->RunnerUp = id;
    guess->RunnerUpConfidence = confidence < 0 ? 0 : confidence > 100 ? 100 : confidence;
    guess->RunnerUpName = id != 0 ? NameOf(id) : "";
}

bool ByteOrderMark(const uint8_t *s, size_t size, UTGuess *guess)
{
    if (size >= 4 && s[0] == 0xFF && s[1] == 0xFE && s[2] == 0 && s[3] == 0) {
        // No reader for UTF-32: the filter reads the mark as UTF-16LE's.
        Answer(guess, TF_CHARSET_UTF16_LE, 100, false, "UTF-32LE byte-order mark (no reader for UTF-32)");
        guess->Name = "UTF-32LE";
        return true;
    }
    if (size >= 4 && s[0] == 0 && s[1] == 0 && s[2] == 0xFE && s[3] == 0xFF) {
        Answer(guess, TF_CHARSET_UTF16_BE, 100, false, "UTF-32BE byte-order mark (no reader for UTF-32)");
        guess->Name = "UTF-32BE";
        return true;
    }
    if (size >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) {
        Answer(guess, TF_CHARSET_UTF8, 100, true, "UTF-8 byte-order mark");
        return true;
    }
    if (size >= 2 && s[0] == 0xFE && s[1] == 0xFF) {
        Answer(guess, TF_CHARSET_UTF16_BE, 100, true, "UTF-16BE byte-order mark");
        guess->FileType = TF_FILE_UNICODE;  // the mark decides over the type's request
        return true;
    }
    if (size >= 2 && s[0] == 0xFF && s[1] == 0xFE) {
        Answer(guess, TF_CHARSET_UTF16_LE, 100, true, "UTF-16LE byte-order mark");
        return true;
    }
    return false;
}

// The high bytes of UTF-16 units that text is made of: Latin, Greek, Cyrillic, Hebrew,
// Arabic, Thai, general punctuation, CJK punctuation and kana, CJK ideographs, Hangul,
// full-width forms.
constexpr std::array<bool, 256> MakeTextHighBytes()
{
    std::array<bool, 256> text{};
    for (int b : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0E, 0x20, 0x30, 0xFF}) {
        text[b] = true;
    }
    for (int b = 0x4E; b <= 0x9F; ++b) {
        text[b] = true;
    }
    for (int b = 0xAC; b <= 0xD7; ++b) {
        text[b] = true;
    }
    return text;
}
constexpr std::array<bool, 256> kTextHighBytes = MakeTextHighBytes();

// The share (of 1000) of a sample's units that read as text in one byte order.
size_t TextUnits(const uint8_t *s, size_t size, bool big)
{
    size_t text = 0;
    const size_t units = size / 2;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t high = big ? s[i] : s[i + 1];
        const uint8_t low = big ? s[i + 1] : s[i];
        const bool control = high == 0 && ((low < 0x20 && low != '\t' && low != '\n' && low != '\r') ||
                                           (low >= 0x7F && low < 0xA0));
        text += kTextHighBytes[high] && !control ? 1 : 0;
    }
    return units == 0 ? 0 : text * 1000 / units;
}

// UTF-16 with few zero bytes (CJK text, say): nearly every unit reads as text in one byte
// order, and many do not in the other.
bool WithoutZeros(const uint8_t *s, size_t size, UTGuess *guess)
{
    if (size < 16) {
        return false;
    }
    const size_t le = TextUnits(s, size, false);
    const size_t be = TextUnits(s, size, true);
    const size_t most = le > be ? le : be;
    const size_t least = le > be ? be : le;
    if (most < 980 || least > 700) {
        return false;
    }
    const bool big = be > le;
    const bool sure = size >= 64 && least <= 500;
    Answer(guess, big ? TF_CHARSET_UTF16_BE : TF_CHARSET_UTF16_LE, sure ? 85 : 60, sure,
           big ? "UTF-16BE units that read as text" : "UTF-16LE units that read as text");
    return true;
}

// UTF-32 and UTF-16 without a mark: text in them puts its zero bytes in fixed places.
bool ZeroBytes(const uint8_t *s, size_t size, UTGuess *guess)
{
    if (size >= 8 && size % 4 == 0) {
        bool le = true;
        bool be = true;
        for (size_t i = 0; i + 3 < size && (le || be); i += 4) {
            le = le && s[i + 3] == 0 && s[i + 2] <= 0x10 && (s[i] | s[i + 1]) != 0;
            be = be && s[i] == 0 && s[i + 1] <= 0x10 && (s[i + 2] | s[i + 3]) != 0;
        }
        if (le || be) {
            Answer(guess, le ? TF_CHARSET_UTF16_LE : TF_CHARSET_UTF16_BE, 90, false,
                   le ? "UTF-32LE zero-byte pattern (no reader for UTF-32)"
                      : "UTF-32BE zero-byte pattern (no reader for UTF-32)");
            guess->Name = le ? "UTF-32LE" : "UTF-32BE";
            return true;
        }
    }
    const size_t units = size / 2;
    if (units < 2) {
        return false;
    }
    size_t zeroEven = 0;
    size_t zeroOdd = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        zeroEven += s[i] == 0 ? 1 : 0;
        zeroOdd += s[i + 1] == 0 ? 1 : 0;
    }
    const size_t most = zeroEven > zeroOdd ? zeroEven : zeroOdd;
    const size_t least = zeroEven > zeroOdd ? zeroOdd : zeroEven;
    if (most == 0 || least * 4 > most || most * 200 < units) {
        return WithoutZeros(s, size, guess);
    }
    const bool big = zeroEven > zeroOdd;
    // The units must read as text: surrogates paired, few controls.
    size_t bad = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint32_t unit = big ? (s[i] << 8 | s[i + 1]) : (s[i + 1] << 8 | s[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const size_t j = i + 2;
            const uint32_t next = j + 1 < size ? (big ? (s[j] << 8 | s[j + 1]) : (s[j + 1] << 8 | s[j])) : 0;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                i += 2;
                continue;
            }
            ++bad;
        } else if ((unit >= 0xDC00 && unit <= 0xDFFF) || unit == 0xFFFE || unit == 0xFFFF ||
                   (unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r' && unit != '\f') ||
                   (unit >= 0x80 && unit < 0xA0)) {
            ++bad;
        }
    }
    if (bad * 50 > units) {
        return WithoutZeros(s, size, guess);
    }
    const bool strong = most * 10 >= units && bad * 500 <= units;
    Answer(guess, big ? TF_CHARSET_UTF16_BE : TF_CHARSET_UTF16_LE, strong ? 95 : 70, strong,
           big ? "UTF-16BE zero-byte pattern" : "UTF-16LE zero-byte pattern");
    return true;
}

// Well-formed UTF-8 (the filter's own table of sequences): the count of multi-byte
// characters, or -1 when a sequence is broken. A sequence cut by the end of the sample
// counts as whole.
int64_t Utf8Characters(const uint8_t *s, size_t size)
{
    int64_t multi = 0;
    size_t i = 0;
    while (i < size) {
        const uint8_t b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        const Utf8Lead lead = Utf8Leads[b - 0x80];
        const size_t length = lead.Length;
        if (length == 0) {
            return -1;
        }
        const ByteRange second = lead.Second;
        for (size_t k = 1; k < length; ++k) {
            if (i + k >= size) {
                return multi + 1;
            }
            const uint8_t t = s[i + k];
            const uint8_t first = k == 1 ? second.First : 0x80;
            const uint8_t last = k == 1 ? second.Last : 0xBF;
            if (t < first || t > last) {
                return -1;
            }
        }
        ++multi;
        i += length;
    }
    return multi;
}

bool HasJisEscape(const uint8_t *s, size_t size)
{
    for (size_t i = 0; i + 2 < size; ++i) {
        if (s[i] == 0x1B && s[i + 1] == '$' && (s[i + 2] == 'B' || s[i + 2] == '@')) {
            return true;
        }
    }
    return false;
}

bool SevenBitOrUtf8(const uint8_t *s, size_t size, const Histogram &h, UTGuess *guess)
{
    if (h.High == 0) {
        if (HasJisEscape(s, size)) {
            Answer(guess, kIso2022Jp, 95, true, "ISO-2022-JP escapes");
            return true;
        }
        if (h.Count[0x1B] != 0) {
            return false;  // other escapes: the detector knows them
        }
        Answer(guess, TF_CHARSET_UTF8, 100, true, "ASCII only (read as UTF-8)");
        return true;
    }
    const int64_t multi = Utf8Characters(s, size);
    if (multi < 0) {
        return false;
    }
    Answer(guess, TF_CHARSET_UTF8, multi >= 4 ? 99 : multi >= 2 ? 85 : 60, multi >= 2, "valid UTF-8");
    return true;
}

// EBCDIC: 0x40 is its space and its letters fill 0x81-0xA9 and 0xC1-0xE9; in ASCII text
// 0x20 is the space and 0x00-0x3F hold no letters.
constexpr std::array<uint8_t, 256> MakeEbcdicKinds()
{
    // 1: an invariant letter, 2: the space, 3: a line end or tab, 4: a control
    std::array<uint8_t, 256> kinds{};
    for (int b = 0; b < 0x40; ++b) {
        kinds[b] = 4;
    }
    kinds[0x05] = kinds[0x0D] = kinds[0x15] = kinds[0x25] = 3;
    kinds[0x40] = 2;
    for (int b = 0x81; b <= 0x89; ++b) {
        kinds[b] = kinds[b + 0x10] = kinds[b + 0x40] = kinds[b + 0x50] = 1;
    }
    for (int b = 0xA2; b <= 0xA9; ++b) {
        kinds[b] = kinds[b + 0x40] = 1;
    }
    return kinds;
}
constexpr std::array<uint8_t, 256> kEbcdicKinds = MakeEbcdicKinds();

bool LooksEbcdic(const Histogram &h, size_t size)
{
    size_t letters = 0;
    size_t controls = 0;
    for (int b = 0; b < 256; ++b) {
        letters += kEbcdicKinds[b] == 1 ? h.Count[b] : 0;
        controls += kEbcdicKinds[b] == 4 ? h.Count[b] : 0;
    }
    const size_t spaces = h.Count[0x40];
    return size >= 16 && spaces * 25 >= size && spaces > 4 * h.Count[0x20] && (letters + spaces) * 10 >= size * 6 &&
           controls * 50 <= size;
}

bool Ebcdic(const uint8_t *s, size_t size, const Histogram &h, UTGuess *guess)
{
    if (!LooksEbcdic(h, size)) {
        return false;
    }
    bool scored[256];
    for (int b = 0; b < 256; ++b) {
        scored[b] = kEbcdicKinds[b] != 1 && kEbcdicKinds[b] != 2;
    }
    const size_t n = size < kScoreBytes ? size : kScoreBytes;
    // Each reading holds a table of 256 code points: on the heap, not on a thread's stack.
    const std::unique_ptr<Reading[]> readings(new (std::nothrow) Reading[std::size(kEbcdicPages)]);
    if (readings == nullptr) {
        return false;
    }
    int64_t scores[std::size(kEbcdicPages)];
    size_t best = 0;
    size_t count = 0;
    for (size_t i = 0; i < std::size(kEbcdicPages); ++i) {
        if (!ReadTable(kEbcdicPages[i].Id, &readings[i])) {
            scores[i] = INT64_MIN;
            continue;
        }
        ++count;
        scores[i] = Score(s, n, readings[i], scored) + 3 * WordHits(s, n, kEbcdicPages[i].Words, kEbcdicSkeleton);
        if (scores[i] > scores[best]) {
            best = i;
        }
    }
    if (count == 0) {
        return false;
    }
    // The runner-up: the best of the pages whose reading differs.
    size_t second = SIZE_MAX;
    for (size_t i = 0; i < std::size(kEbcdicPages); ++i) {
        if (i != best && scores[i] != INT64_MIN && !SameText(readings[i], readings[best], h) &&
            (second == SIZE_MAX || scores[i] > scores[second])) {
            second = i;
        }
    }
    const int64_t margin = second == SIZE_MAX ? INT64_MAX : scores[best] - scores[second];
    const bool sure = margin >= 6;
    const int32_t confidence = margin == INT64_MAX ? 95 : margin >= 30 ? 90 : margin >= 6 ? 80 : 50 + static_cast<int32_t>(margin) * 3;
    Answer(guess, kEbcdicPages[best].Id, confidence, sure, "EBCDIC byte statistics, the page by its national characters");
    if (second != SIZE_MAX) {
        RunnerUp(guess, kEbcdicPages[second].Id, confidence - 20);
    }
    return true;
}

// The family a set belongs to, or null.
const Family *FamilyContaining(CharSetId id)
{
    for (const Family &family : kSingleByteFamilies) {
        for (size_t i = 0; i < family.Count; ++i) {
            if (family.Sets[i] == id) {
                return &family;
            }
        }
    }
    return nullptr;
}

// A multi-byte row, or a set beyond the rows that a streaming converter reads.
bool IsMultiByte(CharSetId id)
{
    for (CharSetId m : kMultiByte) {
        if (m == id) {
            return true;
        }
    }
    const ExtraCharSet *extra = FindExtraCharSet(id);
    return extra != nullptr && extra->Kind == kExtraStream;
}

// The detector's name for the sample, copied for the calling thread ("" when none).
const char *Detect(const uint8_t *s, size_t size)
{
    static thread_local char name[64];
    name[0] = '\0';
    uchardet_t detector = uchardet_new();
    if (detector == nullptr) {
        return name;
    }
    if (size == 0 || uchardet_handle_data(detector, reinterpret_cast<const char *>(s), size) == 0) {
        uchardet_data_end(detector);
        const char *seen = uchardet_get_charset(detector);
        std::strncat(name, seen != nullptr ? seen : "", sizeof name - 1);
    }
    uchardet_delete(detector);
    return name;
}

// The filter held loaded while a guess reads its candidates, so that each reader's open
// and close find it mapped instead of loading and unloading it again.
struct FilterHold {
    FilterLibrary Library{};
    explicit FilterHold(const char *path)
    {
        if (LoadFilter(path, &Library) != UT_OK) {
            Library = FilterLibrary{};
        }
    }
    ~FilterHold()
    {
        UnloadFilter(&Library);
    }
    FilterHold(const FilterHold &) = delete;
    FilterHold &operator=(const FilterHold &) = delete;
};

// Multi-byte sets: the detector's pick when it reads cleanly (its row instead when the row
// reads the sample to the same text: EUC-KR text without UHC's added syllables is the
// Korean row's), else a wider set of its family that does (GB18030 for the GB row), else
// the one other family whose row or wider set does; when none does, the detector's pick if
// it reads with the fewest faults (under 5%), unsure. Answers false otherwise.
bool MultiByte(const uint8_t *s, size_t size, CharSetId detected, const char *filterPath, UTGuess *guess)
{
    const FilterHold hold(filterPath);
    Cleanness least{};
    CharSetId leastId = 0;
    const auto read = [&](CharSetId id) {
        const Cleanness c = ReadClean(s, size, id, filterPath);
        if (c.Read && c.Characters > 0 && (leastId == 0 || c.Bad * least.Characters < least.Bad * c.Characters)) {
            least = c;
            leastId = id;
        }
        return c;
    };
    // The set of a family that reads the sample with the fewest faults, of those that read
    // it cleanly: first, when the reading of `first` has any fault (one character beyond a
    // row can shift every pair after it), the row's wider sets that the resolver names.
    constexpr size_t kMostWider = 8;
    const auto fewestFaults = [&](CharSetId row, CharSetId first, const Cleanness &read0) {
        CharSetId best = IsClean(read0) ? first : 0;
        uint64_t faults = read0.Bad;
        if (read0.Bad == 0 || row == 0) {
            return best;
        }
        CharSetId wider[kMostWider];
        const CharSetRow *narrow = FindCharSetRow(row);
        const size_t count = narrow != nullptr ? WiderCharSets(*narrow, wider, kMostWider) : 0;
        for (size_t i = 0; i < count && faults > 0; ++i) {
            if (wider[i] == first) {
                continue;
            }
            const Cleanness c = read(wider[i]);
            if (IsClean(c) && (best == 0 || c.Bad < faults)) {
                best = wider[i];
                faults = c.Bad;
            }
        }
        return best;
    };
    const CharSetId family = detected != 0 ? RowOf(detected) : 0;
    if (detected != 0) {
        const Cleanness c = read(detected);
        const CharSetId best = fewestFaults(family, detected, c);
        if (best == detected) {
            if (family != 0 && family != detected) {
                const Cleanness row = read(family);
                if (IsClean(row) && row.Hash == c.Hash && row.Characters == c.Characters) {
                    Answer(guess, family, 90, true, "uchardet, read alike by the row its set widens");
                    return true;
                }
            }
            Answer(guess, detected, 90, true, "uchardet, read cleanly");
            return true;
        }
        if (best != 0) {
            Answer(guess, best, 85, true, "uchardet's family, read with fewer faults by a wider set");
            RunnerUp(guess, detected, 20);
            return true;
        }
    }
    // Every other family: its row, else, where the row reads all but a few characters
    // (under 1%: what a wider set adds are rare characters, and text of other scripts read
    // as pairs faults more), the wider set that reads it with the fewest faults.
    CharSetId clean[std::size(kMultiByte)];
    size_t cleanCount = 0;
    for (CharSetId id : kMultiByte) {
        if (id == family) {
            continue;
        }
        const Cleanness row = read(id);
        const bool widen = row.Read && row.Bad * 100 < row.Characters;
        const CharSetId best = widen ? fewestFaults(id, id, row) : IsClean(row) ? id : 0;
        if (best != 0) {
            clean[cleanCount++] = best;
        }
    }
    if (cleanCount == 0) {
        // Kept only when it is the detector's own pick: other sets read many bytes as
        // single characters (Shift-JIS its half-width katakana) and fault little on any text.
        if (detected == 0 || leastId != detected || least.Bad * 20 > least.Characters) {
            return false;
        }
        Answer(guess, detected, 30, false, "uchardet, though no multi-byte set reads cleanly");
        return true;
    }
    Answer(guess, clean[0], cleanCount == 1 ? 80 : 50, cleanCount == 1,
           detected != 0 ? "uchardet's pick did not read cleanly; the one multi-byte set that does"
                         : "the multi-byte set that reads cleanly");
    if (cleanCount > 1) {
        RunnerUp(guess, clean[1], 40);
    } else if (detected != 0) {
        RunnerUp(guess, detected, 10);
    }
    return true;
}

// A row of the families that reads every byte of the sample as the detector's pick beyond
// the rows does (ISO-8859-13's Lithuanian as code page 1257), or 0.
CharSetId RowReadingAlike(CharSetId detected, const Histogram &h)
{
    const std::unique_ptr<Reading[]> readings(new (std::nothrow) Reading[2]);
    if (readings == nullptr || !ReadTable(detected, &readings[0])) {
        return 0;
    }
    for (const Family &family : kSingleByteFamilies) {
        for (size_t i = 0; i < family.Count; ++i) {
            if (ReadTable(family.Sets[i], &readings[1]) && SameText(readings[0], readings[1], h)) {
                return family.Sets[i];
            }
        }
    }
    return 0;
}

// Single-byte sets: each candidate's reading scored, the detector's pick given a lead. A
// pick beyond the rows stands for the row that reads the sample alike; with none, it is
// one more candidate, last and without a lead, so that a row that reads the sample as well
// (ISO-8859-2's ş against ISO-8859-16's ș, the sample showing no difference in kind) is
// preferred, and the guess is not sure.
void SingleByte(const uint8_t *s, size_t size, const Histogram &h, CharSetId detected, UTGuess *guess)
{
    CharSetId candidates[64];
    size_t count = 0;
    CharSetId outsider = 0;
    if (detected != 0 && FamilyContaining(detected) == nullptr && FindCharSetRow(detected) == nullptr) {
        const CharSetId alike = RowReadingAlike(detected, h);
        outsider = alike == 0 ? detected : 0;
        detected = alike;
    }
    const Family *family = detected != 0 ? FamilyContaining(detected) : nullptr;
    if (family != nullptr) {
        for (size_t i = 0; i < family->Count; ++i) {
            candidates[count++] = family->Sets[i];
        }
    } else {
        if (detected != 0 && !IsMultiByte(detected)) {
            candidates[count++] = detected;
        }
        for (const Family &f : kSingleByteFamilies) {
            for (size_t i = 0; i < f.Count && count < std::size(candidates); ++i) {
                candidates[count++] = f.Sets[i];
            }
        }
        if (outsider != 0 && count < std::size(candidates)) {
            candidates[count++] = outsider;
        }
    }
    bool scored[256];
    for (int b = 0; b < 256; ++b) {
        scored[b] = b >= 0x80;
    }
    const size_t n = size < kScoreBytes ? size : kScoreBytes;
    const std::unique_ptr<Reading[]> readings(new (std::nothrow) Reading[count]);
    if (readings == nullptr) {
        Answer(guess, TF_CHARSET_UTF8, 0, false, "no memory to weigh the candidates");
        return;
    }
    int64_t scores[std::size(candidates)];
    int64_t raw[std::size(candidates)];  // the readings' own evidence, without the priors
    const int64_t lead = 2 + static_cast<int64_t>(h.High / 50);
    size_t best = SIZE_MAX;
    // Among the Latin sets, the words of the text tell the group (Western, Central
    // European...), and the detector's group shares half its lead.
    int64_t groupBonus[std::size(kLatinGroups)] = {};
    if (family == nullptr || family->Sets == kLatinSets) {
        for (size_t g = 0; g < std::size(kLatinGroups); ++g) {
            groupBonus[g] = 3 * WordHits(s, n, kLatinGroups[g].Words, kAsciiSkeleton);
            for (size_t k = 0; k < kLatinGroups[g].Count; ++k) {
                groupBonus[g] += kLatinSets[kLatinGroups[g].First + k] == detected ? lead / 2 : 0;
            }
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (!ReadTable(candidates[i], &readings[i])) {
            scores[i] = INT64_MIN;
            continue;
        }
        raw[i] = Score(s, n, readings[i], scored);
        scores[i] = raw[i] + (candidates[i] == detected ? lead : 0);
        for (size_t g = 0; g < std::size(kLatinGroups); ++g) {
            for (size_t k = 0; k < kLatinGroups[g].Count; ++k) {
                scores[i] += candidates[i] == kLatinSets[kLatinGroups[g].First + k] ? groupBonus[g] : 0;
            }
        }
        if (best == SIZE_MAX || scores[i] > scores[best]) {
            best = i;
        }
    }
    if (best == SIZE_MAX) {
        Answer(guess, TF_CHARSET_UTF8, 0, false, "nothing reads the sample");
        return;
    }
    size_t second = SIZE_MAX;
    for (size_t i = 0; i < count; ++i) {
        if (i != best && scores[i] != INT64_MIN && !SameText(readings[i], readings[best], h) &&
            (second == SIZE_MAX || scores[i] > scores[second])) {
            second = i;
        }
    }
    // Undefined values or controls in the winner's reading: not clean.
    bool clean = true;
    for (int b = 0x80; b < 256; ++b) {
        clean = clean && (h.Count[b] == 0 || readings[best].Class[b] > kControl);
    }
    const int64_t margin = second == SIZE_MAX ? INT64_MAX : scores[best] - scores[second];
    const bool agreed = detected == candidates[best] || (detected != 0 && family != nullptr && [&] {
                            for (size_t i = 0; i < count; ++i) {
                                if (candidates[i] == detected) {
                                    return SameText(readings[i], readings[best], h);
                                }
                            }
                            return false;
                        }());
    const int64_t needed = agreed ? 3 + static_cast<int64_t>(h.High / 100) : 6 + static_cast<int64_t>(h.High / 20);
    // The priors (the detector's lead, the words) must not carry a reading that looks less
    // like text than the runner-up's, nor, against the detector, one that looks no better.
    // Every candidate that reads the sample differently counts, not only the runner-up.
    bool contradicted = false;
    for (size_t i = 0; i < count; ++i) {
        if (i != best && scores[i] != INT64_MIN && !SameText(readings[i], readings[best], h) &&
            (raw[best] < raw[i] || (!agreed && raw[best] - raw[i] < needed))) {
            contradicted = true;
        }
    }
    // Against the detector, the winner's own reading must look like text throughout: most
    // of its high bytes letters where letters go, and enough of them to tell.
    const bool convincing = agreed || (h.High >= 32 && raw[best] * 4 >= static_cast<int64_t>(h.High) * 3);
    const bool sure = clean && family != nullptr && h.High >= 16 && margin >= needed && !contradicted && convincing;
    int32_t confidence = margin == INT64_MAX ? 90 : static_cast<int32_t>(50 + 40 * (margin > 2 * needed ? 2 * needed : margin) / (2 * needed));
    if (!clean) {
        confidence /= 2;
    }
    if (!sure && confidence > 60) {
        confidence = 60;
    }
    Answer(guess, candidates[best], confidence, sure,
           agreed ? "uchardet, weighed against its script's sets" : "the reading that looks most like text");
    if (second != SIZE_MAX) {
        RunnerUp(guess, candidates[second], confidence - 20);
    }
}

}  // namespace

void GuessSample(const uint8_t *s, size_t size, const char *filterPath, UTGuess *guess)
{
    *guess = UTGuess{TF_CHARSET_UTF8, TF_FILE_UTF8, 100, 1, NameOf(TF_CHARSET_UTF8), "empty", 0, 0, ""};
    if (size == 0 || ByteOrderMark(s, size, guess) || ZeroBytes(s, size, guess)) {
        return;
    }
    const Histogram h = Count(s, size < kScoreBytes ? size : kScoreBytes);
    if (SevenBitOrUtf8(s, size, h, guess) || Ebcdic(s, size, h, guess)) {
        return;
    }
    const char *name = Detect(s, size < kScoreBytes ? size : kScoreBytes);
    CharSetId detected = 0;
    int32_t mapping = UT_MAPPING_NONE;
    if (name[0] == '\0' || UTResolveCharSet(name, &detected, &mapping) != UT_OK) {
        detected = 0;
    }
    if (detected == TF_CHARSET_SEVEN_BIT || detected == TF_CHARSET_UTF8 || detected == TF_CHARSET_UTF16 ||
        detected == TF_CHARSET_UTF16_LE || detected == TF_CHARSET_UTF16_BE) {
        detected = 0;  // already ruled out above
    }
    const bool multiFirst = detected == 0 ? h.High * 4 >= size : IsMultiByte(detected);
    if (multiFirst && MultiByte(s, size, IsMultiByte(detected) ? detected : 0, filterPath, guess)) {
        if (guess->Sure && detected == 0) {
            guess->Method = "the one multi-byte set that reads cleanly (uchardet named none)";
        }
        return;
    }
    SingleByte(s, size, h, IsMultiByte(detected) ? 0 : detected, guess);
    if (IsMultiByte(detected)) {
        guess->Sure = 0;
        if (guess->Confidence > 40) {
            guess->Confidence = 40;
        }
        RunnerUp(guess, detected, 20);
    }
}

extern "C" int32_t UTGuessText(const void *bytes, size_t size, UTGuess *guess)
{
    if (guess == nullptr || (bytes == nullptr && size > 0)) {
        SetLastError("no guess to fill, or no bytes");
        return UT_ERR_ARGUMENT;
    }
    GuessSample(static_cast<const uint8_t *>(bytes), size, nullptr, guess);
    return UT_OK;
}

extern "C" int32_t UTGuessCharSet(const void *bytes, size_t size, CharSetId *guess, const char **detected)
{
    static thread_local char name[64];
    name[0] = '\0';
    if (detected != nullptr) {
        *detected = name;
    }
    if (guess == nullptr) {
        return 0;
    }
    *guess = TF_CHARSET_UTF8;
    if (bytes == nullptr && size > 0) {
        return 0;
    }
    UTGuess full{};
    GuessSample(static_cast<const uint8_t *>(bytes), size, nullptr, &full);
    std::strncat(name, full.Name, sizeof name - 1);
    *guess = full.CharSet;
    return full.Sure;
}
