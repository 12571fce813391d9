/*
 * Turns the command line into an Options structure and a verdict: run, exit, or bad usage.
 * ParseOptions walks the arguments once with getopt_long and hands a value that needs checking to
 * a small parser, which fills its field or reports on standard error and gives false; the first
 * false ends the parsing. Character set and type names are resolved by the UT library, output
 * encodings by iconv itself. Lists are printed only after the whole line has been read.
 * Combinations that make no sense together are refused next, and the inputs are gathered last: the
 * operands, then the paths from a list file.
 */
#include "options.h"

#include <getopt.h>
#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// Printed with fputs, not as a format, so a percent sign here would need no doubling. The options,
// defaults and ranges named in it are kept in step by hand with kLongOptions, the short-option
// string and the limits in ParseOptions.
const char kUsage[] =
    "Usage: textfilter [OPTION]... [FILE]...\n"
    "Convert text files of any announced type to UTF-8, or through iconv to another\n"
    "encoding (no FILE, or -, is standard input).\n"
    "\n"
    "  -f, --from-code=NAME   the source character set: name (sjis, cp1252) or number\n"
    "      --charset=NAME     (0x13A40000); default the type's own; an unidentified file\n"
    "                         with no -f is guessed from its content, with a warning when\n"
    "                         the guess is unsure. The types unicode, utf8-text and\n"
    "                         ebcdic-text keep their own: a request for another set is an\n"
    "                         error. A byte-order mark or UTF-16's zero-byte pattern wins\n"
    "                         over any request\n"
    "  -t, --to-code=NAME     the output's encoding, any that iconv writes, with iconv's\n"
    "                         //TRANSLIT and //IGNORE (default UTF-8)\n"
    "  -c                     omit what the source set does not define (instead of\n"
    "                         U+FFFD) and what the output's encoding lacks\n"
    "  -T, --type=TYPE        file type: number or name (default: unidentified)\n"
    "      --format=FMT       text (default), json (one object a segment), or trace (one\n"
    "                         line a call the filter makes, host file calls included)\n"
    "  -o, --output=PATH      output file; with several inputs, a directory that gets one\n"
    "                         output each (without -o, outputs follow each other on\n"
    "                         standard output)\n"
    "  -j, --jobs=N           files at once (default: one a processor)\n"
    "      --files-from=LIST  read the paths to convert from LIST, one a line (- for\n"
    "                         standard input)\n"
    "      --info             show what the open decided instead of the text\n"
    "      --detect           show the guess for each file (set, type, confidence)\n"
    "                         instead of the text\n"
    "      --strict           a value the source set does not define, an ill-formed\n"
    "                         UTF-8 or UTF-16 sequence, or an unsure guess is an error\n"
    "      --buffer-kb=N      the filter's read buffer in KB (default 64)\n"
    "      --filter=PATH      load this filter library instead of the installed one\n"
    "  -l, --list             list the character set names, one a line, and exit\n"
    "      --list-types       list the file types and exit\n"
    "      --list-charsets    list the character sets with their details and exit\n"
    "  -q, -s, --quiet, --silent\n"
    "                         no progress line and no warnings\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was converted, 1 when any was not, 2 for bad usage.\n";

// Codes for options that have no letter of their own. They start at 256, past every character
// value, so that in ParseOptions' switch none can equal a short option's letter.
enum LongOnly {
    kFilesFrom = 256,
    kInfo,
    kDetect,
    kStrict,
    kBufferKb,
    kFilter,
    kListTypes,
    kListCharSets,
    kVersion,
    kFormat,
    kCharSet,
};

// Each flag field is null, so getopt_long returns the last field as the option's code: a letter
// sends the long name to the same case as the short option, a LongOnly value to its own. The
// all-zero entry ends the table and must stay last.
const option kLongOptions[] = {
    {"from-code", required_argument, nullptr, 'f'},
    {"charset", required_argument, nullptr, kCharSet},
    {"to-code", required_argument, nullptr, 't'},
    {"type", required_argument, nullptr, 'T'},
    {"format", required_argument, nullptr, kFormat},
    {"output", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"info", no_argument, nullptr, kInfo},
    {"detect", no_argument, nullptr, kDetect},
    {"strict", no_argument, nullptr, kStrict},
    {"buffer-kb", required_argument, nullptr, kBufferKb},
    {"filter", required_argument, nullptr, kFilter},
    {"list", no_argument, nullptr, 'l'},
    {"list-types", no_argument, nullptr, kListTypes},
    {"list-charsets", no_argument, nullptr, kListCharSets},
    {"quiet", no_argument, nullptr, 'q'},
    {"silent", no_argument, nullptr, 's'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Reports bad usage on standard error as getopt does, with the pointer to --help; false.
bool UsageError(const char *format, const char *value)
{
    // format must hold exactly one %s, which value fills. Text the user typed goes in value and
    // not in format, so a percent sign in it is printed as it stands. The fixed result lets a
    // caller return the call directly or join it to a test with ||.
    std::fprintf(stderr, "textfilter: ");
    std::fprintf(stderr, format, value);
    std::fprintf(stderr, "\nTry 'textfilter --help' for more information.\n");
    return false;
}

// Accepts a decimal number from 1 to most and leaves *value untouched otherwise. It prints
// nothing: the caller knows what the number was for and reports it.
bool ParseCount(const char *text, unsigned most, unsigned *value)
{
    char *end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number fail.
    errno = 0;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    // end == text catches "" and "abc", *end catches "8x". "-1" wraps to the largest unsigned long
    // and fails against most. Zero is refused because main takes a Jobs of 0 to mean that no -j
    // was given.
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
    CharSetId charset = 0;
    int32_t mapping = UT_MAPPING_NONE;
    if (UTResolveCharSet(text, &charset, &mapping) == UT_OK) {
        // The walk ends at the first index the library refuses. When several types ask for the
        // same set, the lowest index wins; a set that no type asks for falls through to the error
        // below.
        for (uint32_t i = 0; UTFileTypeAt(i, &info) == UT_OK; ++i) {
            if (info.Request == charset) {
                *type = info.Id;
                return true;
            }
        }
    }
    return UsageError("unknown file type '%s' (see --list-types)", text);
}

// Cuts the name at the first "//", so "SJIS//" is looked up as "SJIS". *charset is written only on
// success.
bool ParseCharSet(const char *given, CharSetId *charset)
{
    // iconv's names may carry "//" and suffixes ("SJIS//", as iconv -l lists them).
    const std::string name(given, std::strstr(given, "//") != nullptr ? std::strstr(given, "//") - given
                                                                      : std::strlen(given));
    const char *text = name.c_str();
    CharSetId id = 0;
    int32_t mapping = UT_MAPPING_NONE;
    if (UTResolveCharSet(text, &id, &mapping) != UT_OK) {
        return UsageError("%s (see --list)", UTLastError());  // unknown, or refused and why
    }
    // The resolver can know a set and still have no way to map it to Unicode. Refusing it here
    // reports the problem once, before any file is opened.
    if (mapping == UT_MAPPING_NONE) {
        return UsageError("no mapping to Unicode is known for character set '%s'", given);
    }
    *charset = id;
    return true;
}

// ParseOptions runs before main calls setlocale, so this comparison is made in the "C" locale and
// does not vary with the user's settings.
bool EqualsIgnoringCase(const std::string &a, const char *b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// The output's encoding: "" for UTF-8 (the reader's own text, written as it is), else a
// name glibc iconv opens from UTF-8.
bool ParseToCode(const char *text, std::string *toCode)
{
    // The suffix is cut off only for the UTF-8 test; iconv_open and *toCode get the full text, so
    // //TRANSLIT and //IGNORE are kept. For UTF-8 itself the suffix is dropped: "utf8//IGNORE"
    // gives the same empty name as "UTF-8".
    const char *suffix = std::strstr(text, "//");
    const std::string base(text, suffix != nullptr ? suffix - text : std::strlen(text));
    if (EqualsIgnoringCase(base, "UTF-8") || EqualsIgnoringCase(base, "UTF8")) {
        // Clearing, rather than leaving the string alone, lets a later -t UTF-8 undo an earlier -t
        // with another encoding.
        toCode->clear();
        return true;
    }
    // A trial open, closed at once: it finds an encoding iconv cannot write while this is still a
    // usage error, not a failure repeated for each file.
    const iconv_t converter = iconv_open(text, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return UsageError("conversion to '%s' is not supported (see iconv -l)", text);
    }
    iconv_close(converter);
    *toCode = text;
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
    // The widths are minimums: a longer name pushes its row to the right but is not cut. The row
    // format below must keep the same widths.
    std::printf("%-5s  %-26s  %-15s  %s\n", "TYPE", "NAME", "CHARSET", "DESCRIPTION");
    UTFileTypeInfo info{};
    for (uint32_t i = 0; UTFileTypeAt(i, &info) == UT_OK; ++i) {
        UTCharSetInfo charset{};
        // A Request of 0 means the type names no set of its own. charset.Name is read only when
        // the lookup succeeded; an id the set table does not have shows as "?".
        const char *charsetName = info.Request == 0                             ? "(guessed)"
                                  : UTFindCharSetId(info.Request, &charset) == UT_OK ? charset.Name
                                                                                : "?";
        std::printf("%-5u  %-26s  %-15s  %s\n", info.Id, info.Name, charsetName, info.Description);
    }
}

// Sets without a mapping are listed too, marked "none", although ParseCharSet refuses them;
// ListNames leaves them out.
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

// Every name and alias the resolver accepts for a set it can read, as iconv -l lists
// its own: upper case, one a line, each followed by "//".
void ListNames()
{
    // The set sorts the names and drops repeats, such as an alias that differs from its set's name
    // only in case. That is why the upper-casing comes before the insert.
    std::set<std::string> names;
    UTCharSetInfo info{};
    for (uint32_t i = 0; UTCharSetAt(i, &info) == UT_OK; ++i) {
        if (info.Mapping == UT_MAPPING_NONE) {
            continue;
        }
        std::string all = std::string(info.Name) + " " + info.Aliases;
        size_t at = 0;
        // Splits at spaces. For "sjis shift_jis", 14 characters long, the first space is at 4,
        // giving "sjis" and at = 5; no further space is found, so end = 14 gives "shift_jis" and
        // at = 15 ends the loop. Two spaces in a row give an empty piece, which is skipped.
        while (at < all.size()) {
            size_t end = all.find(' ', at);
            end = end == std::string::npos ? all.size() : end;
            std::string name = all.substr(at, end - at);
            if (!name.empty()) {
                for (char &c : name) {
                    // Plain ASCII arithmetic, so that the result does not depend on the locale as
                    // toupper's would.
                    c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
                }
                names.insert(name);
            }
            at = end + 1;
        }
    }
    for (const std::string &name : names) {
        std::printf("%s//\n", name.c_str());
    }
}

}  // namespace

// On Usage the message is already on standard error; on Exit the requested text is in stdout,
// which main still has to flush and check. When an option with a value is repeated, the last one
// wins.
ParseResult ParseOptions(int argc, char **argv, Options *options)
{
    opterr = 0;  // the messages below name the option themselves
    bool listTypes = false;
    bool listCharSets = false;
    bool listNames = false;
    for (;;) {
        // The leading ':' makes getopt_long return ':' for a missing value and '?' for its other
        // errors, so the two can be worded differently. glibc moves operands behind the options as
        // it goes, so "a.txt -q" works like "-q a.txt".
        const int c = getopt_long(argc, argv, ":f:t:cT:o:j:lqsh", kLongOptions, nullptr);
        if (c == -1) {
            break;
        }
        bool good = true;
        switch (c) {
        case 'f':
        case kCharSet: good = ParseCharSet(optarg, &options->CharSet); break;
        case 't': good = ParseToCode(optarg, &options->ToCode); break;
        case 'c': options->Omit = true; break;
        case 'T': good = ParseType(optarg, &options->Type); break;
        case kFormat:
            if (std::strcmp(optarg, "text") == 0) {
                options->OutputFormat = Format::Text;
            } else if (std::strcmp(optarg, "json") == 0) {
                options->OutputFormat = Format::Json;
            } else if (std::strcmp(optarg, "trace") == 0) {
                options->OutputFormat = Format::Trace;
            } else {
                good = UsageError("unknown format '%s' (text, json or trace)", optarg);
            }
            break;
        case 'o': options->Output = optarg; break;
        case 'j':
            // UsageError runs only when ParseCount has failed, and its false then becomes the
            // value of good.
            good = ParseCount(optarg, 1024, &options->Jobs) ||
                   UsageError("invalid number of jobs '%s' (1 to 1024)", optarg);
            break;
        case kFilesFrom: options->FilesFrom = optarg; break;
        case kInfo: options->Info = true; break;
        case kDetect: options->Detect = true; break;
        case kStrict: options->Strict = true; break;
        case kBufferKb:
            good = ParseCount(optarg, 65536, &options->BufferKb) ||
                   UsageError("invalid buffer size '%s' (1 to 65536 KB)", optarg);
            // Tells ReadBufferKb in main to use the size as asked for, even for one small file,
            // where it would otherwise pick a smaller buffer.
            options->BufferKbGiven = true;
            break;
        case kFilter: options->FilterPath = optarg; break;
        case kListTypes: listTypes = true; break;
        case kListCharSets: listCharSets = true; break;
        case 'l': listNames = true; break;
        case 'q':
        case 's': options->Quiet = true; break;
        // Acts at once: arguments after it are not looked at, while a bad one before it has
        // already ended the parsing.
        case 'h': std::fputs(kUsage, stdout); return ParseResult::Exit;
        case kVersion:
            std::printf("textfilter %s\n", TEXTFILTER_VERSION_STRING);
            return ParseResult::Exit;
        case ':':
        case '?': {
            // A short option is named by optopt; a long one only by its argument.
            char shortName[3] = {'-', static_cast<char>(optopt), '\0'};
            const char *name = optopt != 0 ? shortName : argv[optind - 1];
            good = UsageError(c == ':' ? "option '%s' needs a value" : "unknown option '%s'", name);
            break;
        }
        }
        if (!good) {
            return ParseResult::Usage;
        }
    }
    // Printing waits until here so that a bad option anywhere gives a usage error and no list, and
    // so that the lists come in a fixed order whatever the order of the options.
    if (listNames || listTypes || listCharSets) {
        if (listNames) {
            ListNames();
            if (listTypes || listCharSets) {
                std::printf("\n");
            }
        }
        if (listTypes) {
            ListTypes();
        }
        if (listCharSets) {
            // Without the types, the blank line printed after the names already separates the two
            // lists.
            if (listTypes) {
                std::printf("\n");
            }
            ListCharSets();
        }
        return ParseResult::Exit;
    }
    // ToCode is empty for UTF-8 as well, so "-t UTF-8 --info" passes.
    if (!options->ToCode.empty() && (options->Info || options->Detect || options->OutputFormat != Format::Text)) {
        // Those outputs are UTF-8 by their nature: a -t there would be dropped in silence.
        UsageError("-t %s applies to the text only, not to --info, --detect or --format", options->ToCode.c_str());
        return ParseResult::Usage;
    }
    if (options->Detect && (options->Info || !options->Output.empty() || options->OutputFormat == Format::Trace)) {
        // The whole message goes in as the value, because UsageError's format needs its one %s.
        UsageError("%s", "--detect writes its lines to standard output, as text or json; not with --info, -o or trace");
        return ParseResult::Usage;
    }
    // optind is now the first operand. Order matters: outputs sent to standard output follow the
    // order of Inputs.
    for (int i = optind; i < argc; ++i) {
        options->Inputs.emplace_back(argv[i]);
    }
    if (!options->FilesFrom.empty() && !ReadFileList(options->FilesFrom, &options->Inputs)) {
        return ParseResult::Usage;
    }
    // Standard input is the fallback only when no list was named. An empty list leaves Inputs
    // empty, which means no work rather than a wait on standard input.
    if (options->Inputs.empty() && options->FilesFrom.empty()) {
        options->Inputs.emplace_back("-");
    }
    return ParseResult::Run;
}

// Appends to *paths without clearing it, so the operands already there stay in front. On failure
// it reports the library's message itself and *paths is unchanged.
bool ReadFileList(const std::string &list, std::vector<std::string> *paths)
{
    char *block = nullptr;
    size_t count = 0;
    if (UTReadFileList(list.c_str(), &block, &count) != UT_OK) {
        std::fprintf(stderr, "textfilter: %s\n", UTLastError());
        return false;
    }
    // The block holds count strings end to end, each closed by a NUL. With "a" and "bc", the first
    // copy has size 1, so at moves by 2 and lands on the "b".
    const char *at = block;
    for (size_t i = 0; i < count; ++i) {
        paths->emplace_back(at);
        at += paths->back().size() + 1;
    }
    // Each path was copied into its own std::string, so nothing points into the block any more
    // when it is released.
    UTFreeFileList(block);
    return true;
}
