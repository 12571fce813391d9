// The output side of a conversion to an encoding other than UTF-8: the reader's UTF-8 text
// goes through a glibc iconv converter (UTF-8 to the target) into a sink.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>

#include "output_sink.h"

class TargetEncoder {
public:
    TargetEncoder() = default;
    TargetEncoder(const TargetEncoder &) = delete;
    TargetEncoder &operator=(const TargetEncoder &) = delete;
    ~TargetEncoder();

    // Opens a converter to toCode (iconv's name, with //TRANSLIT or //IGNORE if given).
    // omit: a character the target lacks is dropped, as with //IGNORE. False with errno set
    // when iconv has no such converter.
    bool Open(const std::string &toCode, bool omit);

    // Converts UTF-8 text (whole characters, or the start of one whose rest comes in the
    // next call) into sink. False at the first character the target lacks, unless such
    // characters are dropped: Failure() then names it. Nothing more may be written after.
    bool Write(const char *text, size_t length, OutputSink *sink);
    // Writes what ends the output (the shift back of a stateful encoding). False as Write.
    bool Finish(OutputSink *sink);

    // "U+00E9 cannot be written in ASCII", after a false answer.
    const std::string &Failure() const { return Failure_; }
    // Characters dropped because the target lacks them.
    unsigned long long Omitted() const { return Omitted_; }

private:
    bool Convert(char **in, size_t *left, OutputSink *sink);

    iconv_t Converter_ = reinterpret_cast<iconv_t>(-1);
    std::string ToCode_;
    bool Omit_ = false;
    std::string Carry_;  // the start of a character split between calls
    std::string Failure_;
    unsigned long long Omitted_ = 0;
};
