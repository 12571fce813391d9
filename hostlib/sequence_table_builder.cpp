#include "sequence_table_builder.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "sequence_table.h"
#include "text_buffer.h"

namespace {

// The entry for one sequence decoded alone, from the initial state; false where no entry
// says what the converter gives.
enum class Answer { Character, Incomplete, Invalid, Other };

Answer Decode(iconv_t converter, const std::vector<uint8_t> &bytes, char32_t *character)
{
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char in[16];
    std::memcpy(in, bytes.data(), bytes.size());
    char *inAt = in;
    size_t inLeft = bytes.size();
    char32_t out[4];
    char *outAt = reinterpret_cast<char *>(out);
    size_t outLeft = sizeof out;
    const size_t result = iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
    const int error = errno;
    const size_t converted = (sizeof out - outLeft) / sizeof out[0];
    if (result == static_cast<size_t>(-1)) {
        if (converted != 0) {
            return Answer::Other;  // part of the bytes a character: not one character's answer
        }
        // A refusal is of the sequence from its first byte, wherever the converter leaves the
        // input (as a run reads it, value_mapper.cpp); bytes awaited are awaited from there.
        if (error == EILSEQ) {
            return Answer::Invalid;
        }
        return error == EINVAL && inLeft == bytes.size() ? Answer::Incomplete : Answer::Other;
    }
    // Nothing may be held back for the bytes that follow, nor given only when flushed.
    if (iconv(converter, nullptr, nullptr, &outAt, &outLeft) == static_cast<size_t>(-1) ||
        (sizeof out - outLeft) / sizeof out[0] != converted || converted != 1) {
        return Answer::Other;
    }
    *character = out[0];
    return Answer::Character;
}

}  // namespace

bool BuildSequenceTable(const char *converter, uint16_t maxStates, std::vector<uint16_t> *table)
{
    table->clear();
    if (maxStates > kSequenceMaxStates) {
        maxStates = kSequenceMaxStates;
    }
    const iconv_t open = iconv_open("WCHAR_T", converter);
    if (open == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::vector<std::vector<uint8_t>> prefixes{{}};  // each state's bytes so far
    bool built = true;
    for (size_t state = 0; built && state < prefixes.size(); ++state) {
        table->resize((state + 1) * 256);
        for (unsigned b = 0; built && b < 256; ++b) {
            std::vector<uint8_t> bytes = prefixes[state];
            bytes.push_back(static_cast<uint8_t>(b));
            char32_t c = 0;
            uint16_t entry = kSequenceInvalid;
            switch (Decode(open, bytes, &c)) {
            case Answer::Character:
                // glibc's own code points: what UTF-8 cannot carry is refused, as a run of
                // the converter's refuses it.
                if (IsUnicodeCharacter(c) && c > 0xFFFF) {
                    built = false;
                } else if (IsUnicodeCharacter(c)) {
                    entry = static_cast<uint16_t>(c);
                }
                break;
            case Answer::Incomplete:
                if (prefixes.size() >= maxStates || bytes.size() >= 16) {
                    built = false;
                } else {
                    entry = static_cast<uint16_t>(kSequenceNext + prefixes.size());
                    prefixes.push_back(bytes);
                }
                break;
            case Answer::Invalid: break;
            case Answer::Other: built = false; break;
            }
            (*table)[state * 256 + b] = entry;
        }
    }
    iconv_close(open);
    if (!built) {
        table->clear();
    }
    return built;
}
