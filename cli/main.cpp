// textfilter: converts a plain-text file of any supported type to UTF-8.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "posix_host_file.h"
#include "textfilter/textfilter.h"
#include "utf8_writer.h"

namespace {

const char kUsage[] =
    "usage: textfilter [-t FILETYPE] [-c CHARSET] [-o OUTPUT] FILE\n"
    "       (long forms --type, --charset, --output; FILE - for standard input)\n"
    "Converts a plain-text file to UTF-8 on standard output (or OUTPUT).\n"
    "  -t FILETYPE  the file type identifier (default 4025, UTF-8, or 1170,\n"
    "               unidentified, when -c is given)\n"
    "  -c CHARSET   the character set to decode with, decimal or 0x hex\n"
    "               (default: the file type's own; types 1184, 4003 and 4025\n"
    "               always decode with their own)\n"
    "A byte-order mark or UTF-16's zero-byte pattern overrides both.\n";

struct Options {
    uint16_t FileType = TF_FILE_UTF8;
    bool FileTypeGiven = false;
    uint32_t CharSet = 0;
    bool CharSetGiven = false;
    const char *Input = nullptr;
    const char *Output = nullptr;
};

bool ParseNumber(const char *text, uint32_t most, uint32_t *value)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || parsed > most) {
        return false;
    }
    *value = static_cast<uint32_t>(parsed);
    return true;
}

bool ParseOptions(int argc, char **argv, Options *options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        uint32_t value = 0;
        if ((arg == "-t" || arg == "--type") && hasValue && ParseNumber(argv[i + 1], 0xFFFF, &value)) {
            options->FileType = static_cast<uint16_t>(value);
            options->FileTypeGiven = true;
            ++i;
        } else if ((arg == "-c" || arg == "--charset") && hasValue && ParseNumber(argv[i + 1], 0xFFFFFFFF, &value)) {
            options->CharSet = value;
            options->CharSetGiven = true;
            ++i;
        } else if ((arg == "-o" || arg == "--output") && hasValue) {
            options->Output = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (options->Input == nullptr && (arg == "-" || arg[0] != '-')) {
            options->Input = argv[i];
        } else {
            return false;
        }
    }
    if (options->CharSetGiven && !options->FileTypeGiven) {
        options->FileType = TF_FILE_UNIDENTIFIED;
    }
    return options->Input != nullptr;
}

// What the output routines write into.
struct Session {
    Utf8Writer Writer;
    bool Ended = false;
};

Session *Of(void *user1)
{
    return static_cast<Session *>(user1);
}

void OnChar(uint16_t value, void *user1, void *)
{
    WriteValue(&Of(user1)->Writer, value);
}

void OnSpecialChar(uint16_t code, void *user1, void *)
{
    switch (code) {
    case TF_SPECIAL_TAB: WriteText(&Of(user1)->Writer, "\t"); break;
    case TF_SPECIAL_PAGE_BREAK: WriteText(&Of(user1)->Writer, "\f"); break;
    case TF_SPECIAL_LINE_BREAK: WriteText(&Of(user1)->Writer, "\n"); break;
    default: break;
    }
}

uint16_t OnBreak(uint16_t type, uint32_t, void *user1, void *)
{
    Utf8Writer *writer = &Of(user1)->Writer;
    if (type == TF_BREAK_PARAGRAPH) {
        WriteText(writer, "\n");
    }
    FlushUtf8Writer(writer);
    if (type == TF_BREAK_END_OF_INPUT) {
        Of(user1)->Ended = true;
        return TF_BREAK_ANSWER_STOP;
    }
    return 0;
}

// The filter moves back and forth in its input; standard input that cannot seek (a
// pipe) is first copied to a temporary file. Gives the descriptor to read, or -1.
int SeekableStandardInput()
{
    if (lseek(0, 0, SEEK_CUR) >= 0) {
        return 0;
    }
    FILE *copy = std::tmpfile();
    if (copy == nullptr) {
        return -1;
    }
    char chunk[65536];
    size_t n;
    bool copied = true;
    while (copied && (n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
        copied = std::fwrite(chunk, 1, n, copy) == n;
    }
    copied = copied && !std::ferror(stdin) && std::fflush(copy) == 0;
    const int descriptor = copied ? dup(fileno(copy)) : -1;
    std::fclose(copy);
    return descriptor >= 0 && lseek(descriptor, 0, SEEK_SET) == 0 ? descriptor : -1;
}

template <typename Function>
VwRoutine Routine(Function *function)
{
    return reinterpret_cast<VwRoutine>(function);
}

}  // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const int descriptor = std::strcmp(options.Input, "-") == 0
                               ? SeekableStandardInput()
                               : open(options.Input, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        std::fprintf(stderr, "textfilter: %s: %s\n", options.Input, std::strerror(errno));
        return 1;
    }
    FILE *out = stdout;
    if (options.Output != nullptr && (out = std::fopen(options.Output, "wb")) == nullptr) {
        std::fprintf(stderr, "textfilter: %s: %s\n", options.Output, std::strerror(errno));
        return 1;
    }

    PosixHostFile file;
    InitPosixHostFile(&file, descriptor);
    FilterProc *proc = VwAllocProc();
    if (proc == nullptr) {
        std::fputs("textfilter: out of memory\n", stderr);
        return 1;
    }
    FilterProc *address = nullptr;
    VwLocalUp(proc, &address, proc);
    Session session;
    VwSetUser(&session, nullptr, proc);
    VwSetSoRtn(TF_OUT_CHAR, Routine(OnChar), proc);
    VwSetSoRtn(TF_OUT_SPECIAL_CHAR, Routine(OnSpecialChar), proc);
    VwSetSoRtn(TF_OUT_BREAK, Routine(OnBreak), proc);

    const uint32_t request =
        options.CharSetGiven ? options.CharSet : UTCharSetFromFileID(options.FileType);
    OpenCharSetInfo info{0, 0, request};
    if (VwStreamOpen(&file.Base, options.FileType, nullptr, &info, proc) != 0) {
        std::fputs("textfilter: out of memory\n", stderr);
        VwFreeProc(proc);
        return 1;
    }
    std::string tried;
    if (!OpenUtf8Writer(&session.Writer, info.Reported, out, &tried)) {
        std::fprintf(stderr,
                     "textfilter: no converter for character set 0x%08X (%s); "
                     "showing bytes as ISO-8859-1\n",
                     info.Reported, tried.c_str());
    }
    VwStreamSection(nullptr, proc);

    while (!session.Ended) {
        VwStreamRead(nullptr, proc);
    }
    CloseUtf8Writer(&session.Writer);
    VwStreamClose(nullptr, proc);
    VwFreeProc(proc);
    if (descriptor != 0) {
        close(descriptor);
    }
    const bool written = std::fflush(out) == 0 && !std::ferror(out);
    if (out != stdout) {
        std::fclose(out);
    }
    return written ? 0 : 1;
}
