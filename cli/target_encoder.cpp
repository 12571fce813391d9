#include "target_encoder.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The length of the UTF-8 character a lead byte starts (the reader hands out well-formed
// UTF-8 only), by the lead byte's top four bits.
constexpr unsigned char kCharacterLength[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 4};

size_t CharacterLength(const char *at)
{
    return kCharacterLength[static_cast<unsigned char>(*at) >> 4];
}

char32_t CodePointAt(const char *at, size_t left)
{
    const auto *b = reinterpret_cast<const unsigned char *>(at);
    const size_t length = CharacterLength(at) <= left ? CharacterLength(at) : 1;
    switch (length) {
    case 2: return (b[0] & 0x1Fu) << 6 | (b[1] & 0x3Fu);
    case 3: return (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu);
    case 4: return (b[0] & 0x07u) << 18 | (b[1] & 0x3Fu) << 12 | (b[2] & 0x3Fu) << 6 | (b[3] & 0x3Fu);
    default: return b[0];
    }
}

// Splits iconv's suffixes off a name: "ASCII//TRANSLIT//IGNORE" opens as
// "ASCII//TRANSLIT", the dropping being done here (glibc's own //IGNORE answers EILSEQ at
// the end of a buffer it skipped in, which cannot be told from a character it stopped at).
std::string WithoutIgnore(const std::string &toCode, bool *ignore)
{
    const size_t suffix = toCode.find("//");
    if (suffix == std::string::npos) {
        return toCode;
    }
    std::string kept = toCode.substr(0, suffix);
    std::string token;
    for (size_t at = suffix; at <= toCode.size(); ++at) {
        const char c = at < toCode.size() ? toCode[at] : '/';
        if (c != '/' && c != ',') {
            token.push_back(c);
            continue;
        }
        if (strcasecmp(token.c_str(), "IGNORE") == 0) {
            *ignore = true;
        } else if (!token.empty()) {
            kept += "//" + token;
        }
        token.clear();
    }
    return kept;
}

}  // namespace

TargetEncoder::~TargetEncoder()
{
    if (Converter_ != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(Converter_);
    }
}

bool TargetEncoder::Open(const std::string &toCode, bool omit)
{
    Omit_ = omit;
    Converter_ = iconv_open(WithoutIgnore(toCode, &Omit_).c_str(), "UTF-8");
    ToCode_ = toCode.substr(0, toCode.find("//"));
    return Converter_ != reinterpret_cast<iconv_t>(-1);
}

bool TargetEncoder::Convert(char **in, size_t *left, OutputSink *sink)
{
    char out[16384];
    while (*left > 0) {
        char *outAt = out;
        size_t outLeft = sizeof out;
        const size_t result = iconv(Converter_, in, left, &outAt, &outLeft);
        const int error = errno;
        sink->Write(out, sizeof out - outLeft);
        if (result != static_cast<size_t>(-1) || error == E2BIG) {
            continue;
        }
        if (error == EINVAL) {
            Carry_.assign(*in, *left);  // the start of a character; its rest comes next
            *left = 0;
            return true;
        }
        if (error != EILSEQ) {
            Failure_ = std::string("conversion to ") + ToCode_ + " failed: " + std::strerror(error);
            return false;
        }
        if (!Omit_) {
            char words[96];
            std::snprintf(words, sizeof words, "U+%04X cannot be written in %s",
                          static_cast<unsigned>(CodePointAt(*in, *left)), ToCode_.c_str());
            Failure_ = words;
            return false;
        }
        const size_t skip = CharacterLength(*in) <= *left ? CharacterLength(*in) : *left;
        *in += skip;
        *left -= skip;
        ++Omitted_;
    }
    return true;
}

bool TargetEncoder::Write(const char *text, size_t length, OutputSink *sink)
{
    if (!Carry_.empty()) {
        std::string joined = Carry_;
        Carry_.clear();
        joined.append(text, length);
        char *in = joined.data();
        size_t left = joined.size();
        return Convert(&in, &left, sink);
    }
    char *in = const_cast<char *>(text);  // iconv's signature; it only reads the input
    size_t left = length;
    return Convert(&in, &left, sink);
}

bool TargetEncoder::Finish(OutputSink *sink)
{
    if (!Carry_.empty()) {
        Failure_ = "the text ends inside a character";
        return false;
    }
    char out[64];
    char *outAt = out;
    size_t outLeft = sizeof out;
    iconv(Converter_, nullptr, nullptr, &outAt, &outLeft);
    sink->Write(out, sizeof out - outLeft);
    return true;
}
