// The command's options, as getopt_long reads them.
#pragma once

#include <string>
#include <vector>

#include "textfilter/textfilter-host.h"

enum class Format { Text, Json, Trace };

struct Options {
    FileTypeId Type = TF_FILE_UNIDENTIFIED;
    CharSetId CharSet = 0;  // 0: the type's own, or a guess for an unidentified file
    std::string ToCode;     // the output's encoding as iconv names it; "" for UTF-8
    bool Omit = false;      // -c: drop what the source set lacks, and what the target lacks
    bool Detect = false;    // --detect: one line a file with the guess, no conversion
    Format OutputFormat = Format::Text;
    std::string Output;     // "" for standard output
    unsigned Jobs = 0;      // 0: one a processor
    std::string FilesFrom;
    bool Info = false;
    bool Quiet = false;
    bool Strict = false;
    unsigned BufferKb = 64;  // the most: one small file takes a buffer its size (ReadBufferKb)
    bool BufferKbGiven = false;
    std::string FilterPath;
    std::vector<std::string> Inputs;
};

enum class ParseResult { Run, Exit, Usage };

// Reads argv into options. Exit: the command has done its work (help, version, lists);
// Usage: bad usage, already reported on standard error.
ParseResult ParseOptions(int argc, char **argv, Options *options);

// Adds the paths of a list, one a line ("-" for standard input). False with a message.
bool ReadFileList(const std::string &list, std::vector<std::string> *paths);
