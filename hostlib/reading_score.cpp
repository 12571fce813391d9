// How a single-byte set's reading of a sample looks as text, for the guess at its set.
#include "reading_score.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <cstring>

namespace {

uint8_t Classify(uint32_t c, bool defined)
{
    if (!defined) {
        return kUndefined;
    }
    if (c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ' ' || c == 0x85 || c == 0xA0) {
        return kSpace;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
        return kControl;
    }
    if (c == 0xAA || c == 0xBA || c == 0xB5) {
        return kOrdinal;  // ª º µ: letters to Unicode, but they end a word ("nº") or stand alone
    }
    const int8_t type = u_charType(static_cast<UChar32>(c));
    if (u_isalpha(static_cast<UChar32>(c)) || type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK) {
        UErrorCode status = U_ZERO_ERROR;
        const bool latin = uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_LATIN;
        return static_cast<uint8_t>(kLetter | (latin ? kLatin : 0) |
                                    (u_isUUppercase(static_cast<UChar32>(c)) ? kUpper : 0) |
                                    (u_isULowercase(static_cast<UChar32>(c)) ? kLower : 0));
    }
    if (type == U_DECIMAL_DIGIT_NUMBER && c < 0x80) {
        return kDigit;
    }
    switch (c) {
    case '.': case ',': case ';': case ':': case '!': case '?': case '\'': case '"': case '(':
    case ')': case '-': case '/': case 0xAB: case 0xBB: case 0xA1: case 0xBF: case 0x2013:
    case 0x2014: case 0x2018: case 0x2019: case 0x201A: case 0x201C: case 0x201D: case 0x201E:
    case 0x2026: case 0x037E: case 0x0387: case 0x060C: case 0x061B: case 0x061F: case 0x05BE:
    case 0x05F3: case 0x05F4: case 0x0E2F: case 0x0E46:
        return kPunct;
    default:
        return kSymbol;
    }
}

}  // namespace

bool ReadTable(CharSetId id, Reading *reading)
{
    reading->Id = id;
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t c = 0;
        const int32_t found = UTMapValue(id, static_cast<uint16_t>(b), &c);
        if (found < 0) {
            reading->Mapped = false;
            return false;
        }
        reading->Point[b] = found == 1 ? c : 0xFFFFFFFF;
        reading->Class[b] = Classify(c, found == 1);
    }
    reading->Mapped = true;
    return true;
}

Histogram Count(const uint8_t *sample, size_t size)
{
    Histogram h;
    for (size_t i = 0; i < size; ++i) {
        ++h.Count[sample[i]];
    }
    for (int b = 0x80; b < 256; ++b) {
        h.High += h.Count[b];
    }
    return h;
}

// Whether two readings give the same text for every byte the sample holds.
bool SameText(const Reading &a, const Reading &b, const Histogram &h)
{
    for (int i = 0; i < 256; ++i) {
        if (h.Count[i] != 0 && a.Point[i] != b.Point[i]) {
            return false;
        }
    }
    return true;
}

// The score of a reading: what each scored byte adds, from its class and its neighbours'.
// scored[b] marks the bytes whose reading differs between candidates (the high half for
// ASCII-based sets, every byte for EBCDIC); the rest only serve as context.
int64_t Score(const uint8_t *sample, size_t size, const Reading &reading, const bool *scored)
{
    const uint8_t *cls = reading.Class.data();
    int64_t score = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = sample[i];
        if (!scored[byte]) {
            continue;
        }
        const uint8_t c = cls[byte];
        const uint8_t p = i > 0 ? cls[sample[i - 1]] : kSpace;
        const uint8_t n = i + 1 < size ? cls[sample[i + 1]] : kSpace;
        if (c == kUndefined) {
            score -= 20;
        } else if (c == kControl) {
            score -= 10;
        } else if (IsLetter(c)) {
            score += 1;
            if (((c & kUpper) != 0 && IsLetter(p) && (p & kLower) != 0) ||
                ((c & kLower) != 0 && IsLetter(n) && (n & kUpper) != 0)) {
                score -= 3;  // a capital after a small letter, inside a word
            } else if ((c & kUpper) != 0 && (p & kUpper) != 0) {
                score -= 1;  // words in capitals are rare in prose
            }
            if (IsLetter(p) && ((p ^ c) & kLatin) != 0) {
                score -= 2;  // two scripts in one word
            }
            if ((c & kLatin) != 0 && i > 0 && i + 1 < size && scored[sample[i - 1]] && scored[sample[i + 1]] &&
                (p & kLatin) != 0 && (n & kLatin) != 0) {
                score -= 2;  // three accented Latin letters in a row
            }
        } else if (c == kOrdinal) {
            if (IsLetter(n)) {
                score -= 4;  // a letter after it: it stands for a letter of another set
            } else if (IsLetter(p) || p == kDigit) {
                score += 1;  // where it belongs, as a letter would be
            }
        } else if (c == kSymbol || c == kDigit) {
            if (IsLetter(p) && IsLetter(n)) {
                score -= 4;
            } else if (IsLetter(p) || IsLetter(n)) {
                score -= 2;
            } else {
                score -= 1;
            }
        }
    }
    return score;
}


// Hits of words (" the and ... ") in the first 16 KB of the sample, read by a skeleton.
int64_t WordHits(const uint8_t *s, size_t size, const char *words, const Skeleton &skeleton)
{
    const size_t limit = size < 16384 ? size : 16384;
    int64_t hits = 0;
    char word[10];  // " " + up to six letters + " " + NUL
    size_t length = 0;
    bool tooLong = false;
    for (size_t i = 0; i <= limit; ++i) {
        const char c = i < limit ? skeleton[s[i]] : ' ';
        if (c != ' ') {
            if (length < 6) {
                word[1 + length] = c;
            }
            ++length;
            tooLong = tooLong || length > 6;
            continue;
        }
        if (length >= 2 && !tooLong) {
            word[0] = ' ';
            word[1 + length] = ' ';
            word[2 + length] = '\0';
            if (std::strstr(words, word) != nullptr) {
                ++hits;
            }
        }
        length = 0;
        tooLong = false;
    }
    return hits;
}

