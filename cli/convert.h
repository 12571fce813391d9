// One file converted: opened through the host library's text reader, written to a sink in
// the chosen format.
#pragma once

#include <string>

#include "options.h"
#include "output_sink.h"

struct Conversion {
    bool Converted = false;   // false: Message says why, and the output must not be kept
    std::string Message;      // for standard error, without the program name; may be a note
    unsigned long long Replacements = 0;
};

// Converts input ("-" for standard input) into sink. The filter is loaded from filterPath,
// or from beside the host library when it is empty.
Conversion ConvertFile(const std::string &input, const Options &options,
                       const std::string &filterPath, OutputSink *sink);
