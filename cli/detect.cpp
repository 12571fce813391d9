/*
 * Guesses the character set and type of each input from its opening bytes and prints one line per
 * guess. DetectFiles reads a sample, passes it to the host library and has Line word the answer as
 * plain text or JSON. A file that fails gets a message on standard error, and the loop goes on to
 * the next.
 */
#include "detect.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "json_string.h"

namespace {

constexpr size_t kSample = 64 * 1024;

// Up to kSample bytes from the start of a path ("-": standard input); false with errno.
bool ReadSample(const std::string &input, std::vector<char> *bytes)
{
    const int descriptor = input == "-" ? 0 : open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    bytes->resize(kSample);
    size_t have = 0;
    bool good = true;
    // One read may deliver less than asked, as from a pipe, so this repeats until the sample is
    // full or the input ends.
    while (have < kSample) {
        const ssize_t got = read(descriptor, bytes->data() + have, kSample - have);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // Zero is the end of the input, so a short or empty file is still a good sample; a
            // negative result is an error.
            good = got == 0;
            break;
        }
        have += static_cast<size_t>(got);
    }
    // DetectFiles prints errno after a failure, and close could change it, so it is kept across
    // the call. Standard input is left open.
    const int error = errno;
    if (descriptor != 0) {
        close(descriptor);
    }
    errno = error;
    bytes->resize(have);
    return good;
}

// Falls back to the number as text when the type is not found.
std::string TypeName(FileTypeId id)
{
    UTFileTypeInfo type{};
    return UTFindFileType(std::to_string(id).c_str(), &type) == UT_OK ? type.Name : std::to_string(id);
}

// Any format but JSON gets the plain line, which leaves out the method and the runner-up.
std::string Line(const std::string &input, const UTGuess &guess, Format format)
{
    if (format != Format::Json) {
        return input + ": " + guess.Name + "; type=" + TypeName(guess.FileType) +
               "; confidence=" + std::to_string(guess.Confidence) + (guess.Sure ? "" : "; unsure") + "\n";
    }
    std::string line = "{\"file\":" + JsonString(input) + ",\"charset\":" + JsonString(guess.Name) +
                       ",\"charset_id\":" + std::to_string(guess.CharSet) + ",\"type\":" +
                       JsonString(TypeName(guess.FileType)) + ",\"type_id\":" + std::to_string(guess.FileType) +
                       ",\"confidence\":" + std::to_string(guess.Confidence) +
                       ",\"sure\":" + (guess.Sure ? "true" : "false") +
                       ",\"method\":" + JsonString(guess.Method != nullptr ? guess.Method : "") + ",\"runner_up\":";
    if (guess.RunnerUp == 0) {
        line += "null";
    } else {
        line += "{\"charset\":" + JsonString(guess.RunnerUpName) + ",\"charset_id\":" +
                std::to_string(guess.RunnerUp) + ",\"confidence\":" + std::to_string(guess.RunnerUpConfidence) + "}";
    }
    return line + "}\n";
}

}  // namespace

int DetectFiles(const Options &options)
{
    // Once set to 1 it stays so, whatever the later files give.
    int status = 0;
    std::vector<char> bytes;
    for (const std::string &input : options.Inputs) {
        UTGuess guess{};
        if (!ReadSample(input, &bytes)) {
            std::fprintf(stderr, "textfilter: %s: %s\n", input.c_str(), std::strerror(errno));
            status = 1;
            continue;
        }
        if (UTGuessText(bytes.data(), bytes.size(), &guess) != UT_OK) {
            std::fprintf(stderr, "textfilter: %s: %s\n", input.c_str(), UTLastError());
            status = 1;
            continue;
        }
        const std::string line = Line(input, guess, options.OutputFormat);
        std::fwrite(line.data(), 1, line.size(), stdout);
        if (!guess.Sure && options.Strict) {
            // Pushes the guess out first, so that it comes before the warning when both streams go
            // to one place.
            std::fflush(stdout);
            std::fprintf(stderr, "textfilter: %s: unsure guess: %s, confidence %d\n", input.c_str(),
                         guess.Name, guess.Confidence);
            status = 1;
        }
    }
    return status;
}
