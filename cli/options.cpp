#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {

const char kUsage[] =
    "Usage: textfilter [OPTION]... [FILE]...\n"
    "Convert text files of any announced type to UTF-8 (no FILE, or -, is standard input).\n"
    "\n"
    "  -t, --type=TYPE        file type: number or name (default: unidentified)\n"
    "  -c, --charset=CS       character set to request: number (0x13A40000) or name;\n"
    "                         default the type's own; an unidentified file with no -c is\n"
    "                         guessed from its content, UTF-8 where the guess is not\n"
    "                         confident. The types unicode, utf8-text and ebcdic-text\n"
    "                         always keep their own; a byte-order mark or UTF-16's\n"
    "                         zero-byte pattern wins over any request\n"
    "  -f, --format=FMT       text (default), json (one object a segment), or trace (one\n"
    "                         line a call the filter makes, host file calls included)\n"
    "  -o, --output=PATH      output file; with several inputs, a directory that gets one\n"
    "                         output each (without -o, outputs follow each other on\n"
    "                         standard output)\n"
    "  -j, --jobs=N           files at once (default: one a processor)\n"
    "      --files-from=LIST  read the paths to convert from LIST, one a line (- for\n"
    "                         standard input)\n"
    "      --info             show what the open decided instead of the text\n"
    "      --strict           a value its character set does not define is an error\n"
    "      --buffer-kb=N      the filter's read buffer in KB (default 64)\n"
    "      --filter=PATH      load this filter library instead of the installed one\n"
    "      --list-types       list the file types and exit\n"
    "      --list-charsets    list the character sets and exit\n"
    "  -q, --quiet            no progress line and no notes on replacements\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was converted, 1 when any was not, 2 for bad usage.\n";

enum LongOnly {
    kFilesFrom = 256,
    kInfo,
    kStrict,
    kBufferKb,
    kFilter,
    kListTypes,
    kListCharSets,
    kVersion,
};

const option kLongOptions[] = {
    {"type", required_argument, nullptr, 't'},
    {"charset", required_argument, nullptr, 'c'},
    {"format", required_argument, nullptr, 'f'},
    {"output", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"info", no_argument, nullptr, kInfo},
    {"strict", no_argument, nullptr, kStrict},
    {"buffer-kb", required_argument, nullptr, kBufferKb},
    {"filter", required_argument, nullptr, kFilter},
    {"list-types", no_argument, nullptr, kListTypes},
    {"list-charsets", no_argument, nullptr, kListCharSets},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

bool Bad(const char *format, const char *value)
{
    std::fprintf(stderr, "textfilter: ");
    std::fprintf(stderr, format, value);
    std::fprintf(stderr, "\nTry 'textfilter --help' for more information.\n");
    return false;
}

bool ParseCount(const char *text, unsigned most, unsigned *value)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed == 0 || parsed > most) {
        return false;
    }
    *value = static_cast<unsigned>(parsed);
    return true;
}

// A type by number or name; failing that, the first type whose own character set has
// that name ("-t shift_jis" is a Shift-JIS file).
bool ParseType(const char *text, FileTypeId *type)
{
    UTFileTypeInfo info{};
    if (UTFindFileType(text, &info) == UT_OK) {
        *type = info.Id;
        return true;
    }
    UTCharSetInfo charset{};
    if (UTFindCharSet(text, &charset) == UT_OK) {
        for (uint32_t i = 0; UTFileTypeAt(i, &info) == UT_OK; ++i) {
            if (info.Request == charset.Id) {
                *type = info.Id;
                return true;
            }
        }
    }
    return Bad("unknown file type '%s' (see --list-types)", text);
}

bool ParseCharSet(const char *text, CharSetId *charset)
{
    UTCharSetInfo info{};
    if (UTFindCharSet(text, &info) != UT_OK) {
        return Bad("%s (see --list-charsets)", UTLastError());  // unknown, or refused and why
    }
    if (info.Mapping == UT_MAPPING_NONE) {
        return Bad("no mapping to Unicode is known for character set '%s'", text);
    }
    *charset = info.Id;
    return true;
}

const char *MappingName(int32_t mapping)
{
    switch (mapping) {
    case UT_MAPPING_UNICODE: return "unicode";
    case UT_MAPPING_TABLE: return "table";
    case UT_MAPPING_STREAM: return "stream";
    default: return "none";
    }
}

void ListTypes()
{
    std::printf("%-5s  %-26s  %-15s  %s\n", "TYPE", "NAME", "CHARSET", "DESCRIPTION");
    UTFileTypeInfo info{};
    for (uint32_t i = 0; UTFileTypeAt(i, &info) == UT_OK; ++i) {
        UTCharSetInfo charset{};
        const char *charsetName = info.Request == 0                             ? "(guessed)"
                                  : UTFindCharSetId(info.Request, &charset) == UT_OK ? charset.Name
                                                                                : "?";
        std::printf("%-5u  %-26s  %-15s  %s\n", info.Id, info.Name, charsetName, info.Description);
    }
}

void ListCharSets()
{
    std::printf("%-10s  %-18s  %-3s  %-7s  %-40s  %s\n", "CHARSET", "NAME", "RTL", "MAPPING",
                "DESCRIPTION", "ALIASES");
    UTCharSetInfo info{};
    for (uint32_t i = 0; UTCharSetAt(i, &info) == UT_OK; ++i) {
        std::printf("0x%08X  %-18s  %-3s  %-7s  %-40s  %s\n", info.Id, info.Name,
                    info.RightToLeft ? "yes" : "no", MappingName(info.Mapping), info.Description,
                    info.Aliases);
    }
}

}  // namespace

ParseResult ParseOptions(int argc, char **argv, Options *options)
{
    opterr = 0;  // the messages below name the option themselves
    bool listTypes = false;
    bool listCharSets = false;
    for (;;) {
        const int c = getopt_long(argc, argv, ":t:c:f:o:j:qh", kLongOptions, nullptr);
        if (c == -1) {
            break;
        }
        bool good = true;
        switch (c) {
        case 't': good = ParseType(optarg, &options->Type); break;
        case 'c': good = ParseCharSet(optarg, &options->CharSet); break;
        case 'f':
            if (std::strcmp(optarg, "text") == 0) {
                options->OutputFormat = Format::Text;
            } else if (std::strcmp(optarg, "json") == 0) {
                options->OutputFormat = Format::Json;
            } else if (std::strcmp(optarg, "trace") == 0) {
                options->OutputFormat = Format::Trace;
            } else {
                good = Bad("unknown format '%s' (text, json or trace)", optarg);
            }
            break;
        case 'o': options->Output = optarg; break;
        case 'j':
            good = ParseCount(optarg, 1024, &options->Jobs) ||
                   Bad("invalid number of jobs '%s' (1 to 1024)", optarg);
            break;
        case kFilesFrom: options->FilesFrom = optarg; break;
        case kInfo: options->Info = true; break;
        case kStrict: options->Strict = true; break;
        case kBufferKb:
            good = ParseCount(optarg, 65536, &options->BufferKb) ||
                   Bad("invalid buffer size '%s' (1 to 65536 KB)", optarg);
            break;
        case kFilter: options->FilterPath = optarg; break;
        case kListTypes: listTypes = true; break;
        case kListCharSets: listCharSets = true; break;
        case 'q': options->Quiet = true; break;
        case 'h': std::fputs(kUsage, stdout); return ParseResult::Exit;
        case kVersion:
            std::printf("textfilter %s\n", TEXTFILTER_VERSION_STRING);
            return ParseResult::Exit;
        case ':':
        case '?': {
            // A short option is named by optopt; a long one only by its argument.
            char shortName[3] = {'-', static_cast<char>(optopt), '\0'};
            const char *name = optopt != 0 ? shortName : argv[optind - 1];
            good = Bad(c == ':' ? "option '%s' needs a value" : "unknown option '%s'", name);
            break;
        }
        }
        if (!good) {
            return ParseResult::Usage;
        }
    }
    if (listTypes || listCharSets) {
        if (listTypes) {
            ListTypes();
        }
        if (listCharSets) {
            if (listTypes) {
                std::printf("\n");
            }
            ListCharSets();
        }
        return ParseResult::Exit;
    }
    for (int i = optind; i < argc; ++i) {
        options->Inputs.emplace_back(argv[i]);
    }
    if (!options->FilesFrom.empty() && !ReadFileList(options->FilesFrom, &options->Inputs)) {
        return ParseResult::Usage;
    }
    if (options->Inputs.empty() && options->FilesFrom.empty()) {
        options->Inputs.emplace_back("-");
    }
    return ParseResult::Run;
}

bool ReadFileList(const std::string &list, std::vector<std::string> *paths)
{
    std::ifstream file;
    std::istream *in = &std::cin;
    if (list != "-") {
        file.open(list);
        if (!file) {
            std::fprintf(stderr, "textfilter: %s: %s\n", list.c_str(), std::strerror(errno));
            return false;
        }
        in = &file;
    }
    for (std::string line; std::getline(*in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            paths->push_back(line);
        }
    }
    return true;
}
