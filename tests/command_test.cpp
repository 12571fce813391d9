// The command, run as a user runs it: conversions of every family, the samples, bad input,
// options, many files at once.
#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "textfilter/textfilter-host.h"

namespace {

// Shell puts this path in single quotes when it sets T, and the test lines then expand $T
// unquoted, so the path must hold neither a quote nor white space. Both values are compiled in by
// the build.
const std::string kCommand = TEXTFILTER_COMMAND;
const std::string kSamples = TEXTFILTER_SAMPLES;

// Makes a test's input bytes: the literals in this source are UTF-8, and iconv writes them in the
// set named by to. An unknown set name or a character the set lacks fails the expectation, so a
// test's text has to fit its encoding.
std::string Convert(const std::string &text, const char *to)
{
    iconv_t converter = iconv_open(to, "UTF-8");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << to;
    std::string in = text;
    char *inPointer = in.data();
    size_t inLeft = in.size();
    // Four bytes for each UTF-8 byte, plus 16, leaves room for wider units, a byte-order mark and
    // escape sequences. A lone "a" gets 20 bytes and needs 4 as UTF-16 with a mark.
    std::string out(in.size() * 4 + 16, '\0');
    char *outPointer = out.data();
    size_t outLeft = out.size();
    EXPECT_NE(iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft), static_cast<size_t>(-1))
        << to;
    // A null input makes iconv write what a stateful set still owes. ISO-2022-JP text that ends in
    // kanji would otherwise lack the escape back to ASCII.
    iconv(converter, nullptr, nullptr, &outPointer, &outLeft);  // back to the initial state
    iconv_close(converter);
    // iconv has counted outLeft down to the unused rest, so the difference is the length written.
    // This has to follow the flush above, which may add bytes.
    out.resize(out.size() - outLeft);
    return out;
}

// A directory that lives as long as the object. Keep it a local and don't copy it: the destructor
// of a copy would remove the same directory while the other object still uses it.
struct TempDir {
    std::string Path;
    TempDir()
    {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/textfilter-command-XXXXXX";
        Path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + Path + "'").c_str()); }
    std::string operator/(const std::string &name) const { return Path + "/" + name; }
};

// Reads in binary, so carriage returns and zero bytes survive. A file that can't be opened reads
// as an empty string, so a test that must tell a missing file from an empty one asks Exists
// instead.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    // The stream is a temporary and closes at the end of this statement, so the bytes are in the
    // file before a command started afterwards reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string &path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

struct Outcome {
    int Status;  // the exit status, or -1 when the command did not exit
    std::string Out;
    std::string Err;
};

// Runs a shell command line with the command's path as $T; gives what it wrote.
Outcome Shell(const std::string &line)
{
    // Holds what the line writes. It must outlive the two ReadFile calls in the return statement,
    // as its destructor removes both files.
    TempDir dir;
    const std::string script = "T='" + kCommand + "'; " + line;
    // std::system hands the line to sh, which starts bash, since the tests use process
    // substitution and PIPESTATUS. The redirections belong to the outer bash, so they catch the
    // output of a whole pipeline, while a line with its own "> /dev/full" leaves Out empty.
    const std::string command = "bash -c '" + [&] {
        std::string quoted;
        for (const char c : script) {
            // Inside single quotes sh knows no escape, so each quote closes the string, adds an
            // escaped quote and opens it again: T='/x' travels as T='\''/x'\'' and reaches bash
            // unchanged.
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return quoted;
    }() + "' >'" + (dir / "out") + "' 2>'" + (dir / "err") + "'";
    const int status = std::system(command.c_str());
    return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir / "out"), ReadFile(dir / "err")};
}

// Gives the text the command is expected to write, which ends lines with a line feed alone. Each
// replacement shortens the text and the search starts again at the front, so "\r\r\n" ends as
// "\n". A carriage return with no line feed after it stays.
std::string WithLf(std::string text)
{
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) {
        text.replace(at, 2, "\n");
    }
    return text;
}

// Whether the host library is sure of the guess it makes for a file opened with no type
// and no request (the command warns when it is not).
bool GuessIsSure(const std::string &path)
{
    // The file is opened as the command opens it without -T or -f. A file that can't be opened, or
    // a reader that has no guess to give, counts as not sure.
    UTTextReader *reader = nullptr;
    if (UTTextOpenPath(path.c_str(), TF_FILE_UNIDENTIFIED, 0, nullptr, &reader) != UT_OK) {
        return false;
    }
    UTGuess guess{};
    const bool sure = UTTextGetGuess(reader, &guess) == UT_OK && guess.Sure != 0;
    UTTextClose(reader);
    return sure;
}

// The shell's own lookup decides, so name may be a bare command or an absolute path such as
// /usr/bin/python3. Tests that need an outside program skip themselves when this is false.
bool HasCommand(const char *name)
{
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Name is a stem: the input is Name.txt and its expected text Name.utf8, both in the samples
// directory. Type is handed as it stands to -T and to UTFindFileType.
struct Sample {
    std::string Name;
    std::string Type;
};

// Reads samples.list, one "name type" a line, skipping empty lines and those that start with #.
// The first space splits a line, so a name can't contain one and everything after it is the type.
// A list that can't be opened gives an empty vector.
std::vector<Sample> Samples()
{
    std::ifstream list(kSamples + "/samples.list");
    std::vector<Sample> samples;
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t space = line.find(' ');
        samples.push_back(Sample{line.substr(0, space), line.substr(space + 1)});
    }
    return samples;
}

// Each text goes from UTF-8 into its encoding, through the command, and must come back as the same
// text with line feeds. Standard error must stay empty too, so a warning or a replacement note
// fails a case whose text is right.
TEST(Command, ConvertsEveryFamilyToUtf8)
{
    struct Case {
        const char *name;
        const char *encoding;
        const char *arguments;
        std::string text;
    };
    // Half-width katakana take one byte each in Shift-JIS and two in EUC-JP. ISO-2022-JP as iconv
    // writes it can't hold them, which is why that case below has a text of its own.
    const std::string japanese = "日本語のテキスト ｶﾀｶﾅ\r\n二行目\tタブ";
    // The arguments go unquoted into the shell line, so one string can hold several options. An
    // empty string leaves the command to guess the set.
    const Case cases[] = {
        {"UTF-8", "UTF-8", "-T 4025", "Grüße, 東京 😀\r\nzweite Zeile"},
        {"UTF-16LE with mark", "UTF-16", "-T 4003", "Grüße, 東京 😀\r\nשלום"},
        {"UTF-16BE, no mark", "UTF-16BE", "-T 4000", "Grüße aus Köln 😀\r\nzwei"},
        {"Shift-JIS", "CP932", "-T 4009", japanese},
        {"EUC-JP", "EUC-JP", "-T 4014", japanese},
        {"ISO-2022-JP", "ISO-2022-JP", "-T 4023", "日本語のテキスト\r\n二行目 ABC"},
        {"GB", "GBK", "-T 4010", "中文文本\r\n第二行"},
        {"Big5", "BIG5", "-T 4012", "中文繁體\r\n第二行"},
        {"Korean", "CP949", "-T 4011", "한국어 텍스트\r\n둘째 줄"},
        {"Johab", "JOHAB", "-T 4082", "한국어 텍스트\r\n둘째 줄"},
        {"Windows 1252", "CP1252", "-T 4093", "Grüße, café — €5\r\nline 2"},
        {"KOI8-R", "KOI8-R", "-T 4072", "Привет, мир\r\nвторая строка"},
        {"ISO 8859-7", "ISO-8859-7", "-T 4075", "Καλημέρα κόσμε\r\nδεύτερη"},
        {"Hebrew 1255", "CP1255", "-T 4018", "שלום עולם\r\nשורה"},
        {"EBCDIC 37", "IBM037", "-T 4026", "Grüße aus Köln\r\nzweite Zeile"},
        {"EBCDIC text type", "IBM037", "-T 1184", "plain EBCDIC\r\ntext"},
        {"seven-bit", "ASCII", "-T 4000", "plain text\r\n\tline two"},
        {"request overrides the type", "CP1251", "-T 4093 -f 0x14E30100", "Привет"},
        {"request alone", "CP932", "-f 0x13A40000", "日本語\r\nテキスト"},
        {"names", "CP1253", "--type western-ansi-1252 --charset windows-1253", "Καλημέρα"},
        {"no type: guessed", "CP932", "", "日本語のテキストです。日本語のテキストです。\r\n二行目"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        WriteFile(dir / "in", Convert(c.text, c.encoding));
        const Outcome run = Shell("$T " + std::string(c.arguments) + " '" + (dir / "in") + "'");
        EXPECT_EQ(run.Status, 0) << c.name << ": " << run.Err;
        EXPECT_EQ(run.Out, WithLf(c.text)) << c.name;
        // Whether the guess earns a warning is asked of the library and not fixed here, so the
        // expectation follows the library's own judgement of these bytes.
        if (std::string(c.arguments).empty() && !GuessIsSure(dir / "in")) {
            EXPECT_NE(run.Err.find(dir / "in" + ": unsure guess: "), std::string::npos) << run.Err;
        } else {
            EXPECT_EQ(run.Err, "") << c.name;
        }
    }
}

TEST(Command, EverySampleConvertsToItsExpectedText)
{
    const std::vector<Sample> samples = Samples();
    // Without this bound a missing or emptied list would let the loop below pass with nothing
    // converted.
    EXPECT_GE(samples.size(), 20u);
    for (const Sample &sample : samples) {
        const std::string path = kSamples + "/" + sample.Name;
        const Outcome run = Shell("$T -T " + sample.Type + " '" + path + ".txt'");
        EXPECT_EQ(run.Status, 0) << sample.Name << ": " << run.Err;
        EXPECT_EQ(run.Out, ReadFile(path + ".utf8")) << sample.Name;

        // --info says right-to-left for the Hebrew and Arabic sets, as the registry has them.
        UTFileTypeInfo type{};
        // The registry is asked for the same facts the command prints: the type leads to the set
        // it requests, and that set says whether it runs right to left.
        ASSERT_EQ(UTFindFileType(sample.Type.c_str(), &type), UT_OK) << sample.Type;
        UTCharSetInfo charset{};
        ASSERT_EQ(UTFindCharSetId(type.Request, &charset), UT_OK);
        const bool unicode = charset.Mapping == UT_MAPPING_UNICODE;
        const Outcome info = Shell("$T --info -T " + sample.Type + " '" + path + ".txt'");
        EXPECT_EQ(info.Status, 0) << sample.Name;
        // A set mapped as Unicode has no direction of its own, so only the other sets are compared
        // with the registry.
        if (!unicode) {
            EXPECT_NE(info.Out.find(charset.RightToLeft ? "right-to-left: yes\n" : "right-to-left: no\n"),
                      std::string::npos)
                << sample.Name << "\n" << info.Out;
        }
        EXPECT_NE(info.Out.find("replacements: 0\n"), std::string::npos) << sample.Name;
    }
    // Unicode text is judged by its content.
    EXPECT_NE(Shell("printf '\\xd7\\xa9\\xd7\\x9c\\xd7\\x95\\xd7\\x9d' | $T --info -T utf8-text").Out.find(
                  "right-to-left: yes"),
              std::string::npos);
}

// One undefined pair, run four ways: converted with a note, silenced by -q and by -s, and refused
// by --strict. The two bytes must become a single U+FFFD, counted once.
TEST(Command, UndefinedValuesBecomeReplacementsAndStrictRefusesThem)
{
    TempDir dir;
    WriteFile(dir / "k.txt", "\xa2\xe8\n");  // a Korean code cp949 does not define
    const Outcome loose = Shell("$T -T 4011 '" + (dir / "k.txt") + "'");
    EXPECT_EQ(loose.Status, 0);
    EXPECT_EQ(loose.Out, "\xEF\xBF\xBD\n");
    EXPECT_NE(loose.Err.find("1 value not defined in euc-kr became U+FFFD"), std::string::npos) << loose.Err;
    EXPECT_EQ(Shell("$T -q -T 4011 '" + (dir / "k.txt") + "'").Err, "");
    EXPECT_EQ(Shell("$T -s -T 4011 '" + (dir / "k.txt") + "'").Err, "");

    const Outcome strict = Shell("$T --strict -T 4011 -o '" + (dir / "out") + "' '" + (dir / "k.txt") + "'");
    EXPECT_EQ(strict.Status, 1);
    // Exists and not ReadFile, because a file created and left empty would read the same as no
    // file at all.
    EXPECT_FALSE(Exists(dir / "out"));
    const Outcome strictToStandardOutput = Shell("$T --strict -T 4011 '" + (dir / "k.txt") + "'");
    EXPECT_EQ(strictToStandardOutput.Status, 1);
    EXPECT_EQ(strictToStandardOutput.Out, "");  // nothing half-written
}

TEST(Command, BadInputIsNamedAndTheOtherFilesAreStillConverted)
{
    TempDir dir;
    WriteFile(dir / "good.txt", "good\n");
    WriteFile(dir / "keep.txt", "keep me\n");
    // Each path is quoted for the inner bash. The file is added to nearly every case so that its
    // text in the output shows whether the run went on past the bad argument.
    const std::string good = "'" + (dir / "good.txt") + "'";
    struct Case {
        std::string arguments;
        int status;
        std::string message;  // a part of standard error
        std::string out;      // standard output
    };
    // Two kinds of failure are kept apart. Status 1 is for a file or an output that fails, and
    // with a bad input named first the good file must still be converted. Status 2 is for a
    // command line that can't be obeyed, and then nothing may reach standard output. /dev/full
    // refuses each write for lack of space, and >&- starts the command with standard output
    // closed.
    const Case cases[] = {
        {"'" + dir.Path + "' " + good, 1, dir.Path + ": Is a directory", "good\n"},
        {"/nonexistent/file " + good, 1, "/nonexistent/file: No such file or directory", "good\n"},
        {good + " > /dev/full", 1, "write error: standard output: No space left on device", ""},
        {good + " >&-", 1, "write error: standard output: Bad file descriptor", ""},
        {"-T bogus " + good, 2, "unknown file type 'bogus'", ""},
        {"-T 4001 " + good, 2, "unknown file type '4001'", ""},
        {"-f 0x12345678 " + good, 2, "unknown character set '0x12345678'", ""},
        {"-f cp710 " + good, 2, "no mapping to Unicode is known for character set 'cp710'", ""},
        {"--format=xml " + good, 2, "unknown format 'xml'", ""},
        {"-f NOPE " + good, 2, "unknown character set 'NOPE'", ""},
        {"-t NOPE " + good, 2, "conversion to 'NOPE' is not supported", ""},
        {"-t UTF-16 --format=json " + good, 2, "-t UTF-16 applies to the text only", ""},
        {"-t UTF-16 --info " + good, 2, "-t UTF-16 applies to the text only", ""},
        {"--detect -o '" + (dir / "out") + "' " + good, 2, "--detect writes its lines to standard output", ""},
        {"--bogus " + good, 2, "unknown option '--bogus'", ""},
        {"-x " + good, 2, "unknown option '-x'", ""},
        {"-T", 2, "option '-T' needs a value", ""},
        {"-j 0 " + good, 2, "invalid number of jobs '0'", ""},
        {"-o '" + (dir / "keep.txt") + "' '" + (dir / "keep.txt") + "'", 1, "is an input file", ""},
        {"-o /proc/no/such/dir/out " + good, 1, "/proc/no/such/dir/out: ", ""},
    };
    for (const Case &c : cases) {
        const Outcome run = Shell("$T " + c.arguments);
        EXPECT_EQ(run.Status, c.status) << c.arguments << "\n" << run.Err;
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << c.arguments << "\n" << run.Err;
        EXPECT_EQ(run.Out, c.out) << c.arguments;
    }
    // The case that names keep.txt as both input and output must be refused before the output is
    // opened for writing, or the text would be gone.
    EXPECT_EQ(ReadFile(dir / "keep.txt"), "keep me\n");
}

TEST(Command, InputsThatCannotSeekAreReadWhole)
{
    // Longer than a read buffer, with line ends that make the filter step back across it.
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += "\x82\xa0 line " + std::to_string(i) + "\r\n\r\n";
    }
    TempDir dir;
    WriteFile(dir / "sjis.txt", text);
    // Read by its path, the file can seek. This run is the reference for the four below, which
    // read the same bytes through a pipe.
    const Outcome expected = Shell("$T -T 4009 '" + (dir / "sjis.txt") + "'");
    ASSERT_EQ(expected.Status, 0);
    // The pipe is reached as /dev/stdin, as "-", with no file named, and as a process
    // substitution, where it has a path of its own but still can't seek.
    for (const std::string &line : {
             "cat '" + (dir / "sjis.txt") + "' | $T -T 4009 /dev/stdin",
             "cat '" + (dir / "sjis.txt") + "' | $T -T 4009 -",
             "cat '" + (dir / "sjis.txt") + "' | $T -T 4009",
             "$T -T 4009 <(cat '" + (dir / "sjis.txt") + "')",
         }) {
        const Outcome run = Shell(line);
        EXPECT_EQ(run.Status, 0) << line << run.Err;
        EXPECT_EQ(run.Out.size(), expected.Out.size()) << line;
        // The sizes are compared first and the texts only as a truth value, so a failure prints
        // two numbers and the line, not both texts in full.
        EXPECT_TRUE(run.Out == expected.Out) << line;
    }
    // The first read can return just "ab", since the rest comes 0.2 seconds later. A reader that
    // took a short read for the end of the file would lose "cdef".
    const Outcome slow = Shell("$T <(printf ab; sleep 0.2; printf 'cdef\\n')");
    EXPECT_EQ(slow.Status, 0);
    EXPECT_EQ(slow.Out, "abcdef\n");
}

// A file smaller than the default read buffer is read through a buffer of its own size:
// at the sizes where that buffer's size steps (4095, 4096 and 4097 bytes, a kilobyte past
// it, the default's size less one), with double-byte characters across every kilobyte, the
// text is what the default buffer and a 1 KB one give.
TEST(Command, ASmallFileReadsAsTheDefaultBufferReadsIt)
{
    TempDir dir;
    for (const size_t size : {size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{5121}, size_t{65535}}) {
        // The single byte puts each two-byte unit at an odd offset, so a character lies across a
        // kilobyte boundary: the lead byte at 1023, the trail byte at 1024.
        std::string text = "a";
        while (text.size() < size) {
            text += text.size() % 97 == 0 ? "\r\n" : "\x82\xa0";
        }
        // Units of two bytes overshoot an even size: for 4096 the text grows to 4097 and is cut
        // back, so that file ends in a lead byte with no trail. The odd sizes are met exactly, and
        // for size 1 the loop never runs.
        text.resize(size);
        const std::string file = "'" + (dir / ("small-" + std::to_string(size))) + "'";
        WriteFile(dir / ("small-" + std::to_string(size)), text);
        const Outcome small = Shell("$T -T 4009 " + file);
        ASSERT_EQ(small.Status, 0) << size << small.Err;
        // 64 KB is the 65536 bytes the command reads by default, and 1 KB forces a refill at each
        // kilobyte boundary.
        for (const char *buffer : {"64", "1"}) {
            const Outcome given = Shell(std::string("$T --buffer-kb ") + buffer + " -T 4009 " + file);
            EXPECT_TRUE(given.Out == small.Out) << size << " against --buffer-kb " << buffer;
        }
    }
}

TEST(Command, OptionsTakeTheirUsualForms)
{
    TempDir dir;
    WriteFile(dir / "-x.txt", Convert("日本語\r\n", "CP932"));
    const std::string file = "'" + (dir / "-x.txt") + "'";
    // Seven spellings of one request: the value joined by "=", attached or apart, a type's number
    // or name, a set's name given to -T, an alias given to -f, and "--" before the file. All must
    // decode the same Shift-JIS bytes.
    for (const std::string &arguments : {"--type=4009 " + file, "-T4009 " + file, "-T 4009 " + file,
                                         "-T japanese-shiftjis " + file, "-T shift_jis " + file,
                                         "-f sjis " + file, "-T 4009 -- " + file}) {
        const Outcome run = Shell("$T " + arguments);
        EXPECT_EQ(run.Status, 0) << arguments << run.Err;
        EXPECT_EQ(run.Out, "日本語\n") << arguments;
    }
    const Outcome version = Shell("$T --version");
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out, std::string("textfilter ") + TEXTFILTER_VERSION_STRING + "\n");
    EXPECT_EQ(Shell("$T --help").Status, 0);
    const Outcome types = Shell("$T --list-types");
    // The count is exact, so adding or removing a file type means changing it here.
    EXPECT_EQ(std::count(types.Out.begin(), types.Out.end(), '\n'), 74);  // a heading and 73 rows
    EXPECT_NE(types.Out.find("4009   japanese-shiftjis"), std::string::npos);
    const Outcome charsets = Shell("$T --list-charsets");
    EXPECT_NE(charsets.Out.find("0x13A40000  shift_jis"), std::string::npos);
    // A listing has to report a failed write as a conversion does, and /dev/full makes the write
    // fail.
    EXPECT_EQ(Shell("$T --list-types > /dev/full").Status, 1);
}

TEST(Command, JsonHasOneObjectASegmentAndTraceOneLineACall)
{
    // The second segment is at position 3 because "a", the carriage return and the line feed take
    // 0, 1 and 2. The tab comes out escaped, and the replacement count appears in the last object
    // alone.
    const Outcome json = Shell("printf 'a\\r\\n\\tb' | $T -T 4093 --format=json");
    EXPECT_EQ(json.Status, 0);
    EXPECT_EQ(json.Out,
              "{\"file\":\"-\",\"position\":0,\"break\":\"paragraph\",\"text\":\"a\"}\n"
              "{\"file\":\"-\",\"position\":3,\"break\":\"end\",\"text\":\"\\tb\",\"replacements\":0}\n");
    // The input is four bytes: a, carriage return, line feed, b. The line end must appear as one
    // OutBreak call after 0x0061, and the end of the text as another after 0x0062, directly before
    // the stream is closed.
    const Outcome trace = Shell("printf 'a\\r\\nb' | $T -T 4093 --format=trace");
    EXPECT_EQ(trace.Status, 0);
    EXPECT_NE(trace.Out.find("\nOutChar(0x0061)\nOutBreak(1, 0) = 1\n"), std::string::npos) << trace.Out;
    EXPECT_NE(trace.Out.find("\nOutChar(0x0062)\nOutBreak(2, 0) = 1\n> VwStreamClose\n"),
              std::string::npos)
        << trace.Out;
    EXPECT_NE(trace.Out.find("  Read(65536) = 0, 4 bytes\n"), std::string::npos) << trace.Out;
}

TEST(Command, NoInputCrashesTheCommand)
{
    // Every byte value, then bytes of a simple generator: lead bytes before line ends,
    // escape sequences, lone surrogates and byte-order marks all come up.
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    // A fixed seed makes the noise the same on each run, so a failure can be repeated. Unsigned
    // arithmetic wraps at 32 bits, which the generator relies on.
    uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state. The low bits of a generator with a power-of-two
        // modulus repeat after a short cycle and would make poor noise.
        bytes += static_cast<char>(state >> 16);
    }
    TempDir dir;
    WriteFile(dir / "noise", bytes);
    // Goes through the whole registry, so a newly added type is tried without a change here.
    // Status 0 is right for noise because, without --strict, undefined values are replaced and
    // don't fail the file.
    for (uint32_t i = 0; i < UTFileTypeCount(); ++i) {
        UTFileTypeInfo type{};
        ASSERT_EQ(UTFileTypeAt(i, &type), UT_OK);
        const Outcome run = Shell("$T -q -T " + std::to_string(type.Id) + " '" + (dir / "noise") + "'");
        EXPECT_EQ(run.Status, 0) << type.Name << ": " << run.Err;
    }
}

TEST(Command, ShowsProgressOnATerminalUnlessQuiet)
{
    // script runs a command on a pseudo-terminal. Under Shell alone standard error is a file, so
    // there would be no terminal to show progress on.
    if (std::system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no script(1) to give the command a terminal";
    }
    // An input that takes longer than two seconds to arrive, read on a terminal.
    TempDir dir;
    // $1 is the command and $2 an optional flag, left unquoted so that a missing one adds no empty
    // argument. Converted text goes to /dev/null, which leaves the progress line as what the
    // terminal shows.
    WriteFile(dir / "slow.sh", "\"$1\" $2 <(sleep 2.5; echo done) >/dev/null\n");
    // The double quote opened here is closed by the two callers below, which lets the second add
    // -q inside it. With -e script returns the command's own exit status, and its copy of the
    // terminal arrives in Out, not Err.
    const std::string run = "script -qec \"bash " + (dir / "slow.sh") + " " + kCommand;
    const Outcome shown = Shell(run + "\" /dev/null");
    EXPECT_EQ(shown.Status, 0) << shown.Out;
    EXPECT_NE(shown.Out.find("textfilter: 0/1 files"), std::string::npos) << shown.Out;
    const Outcome quiet = Shell(run + " -q\" /dev/null");
    EXPECT_EQ(quiet.Status, 0);
    EXPECT_EQ(quiet.Out.find("files"), std::string::npos) << quiet.Out;
}

TEST(Command, ManyFilesAtOnceGiveWhatOneAtATimeGives)
{
    TempDir dir;
    const std::vector<Sample> samples = Samples();
    std::string list;
    std::string expected;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        // The samples are reused in turn to fill 300 files, so the list must hold at least one.
        const Sample &sample = samples[i % samples.size()];
        // UTF-8 copies of the samples' texts, every seventh with a byte-order mark.
        std::string content = ReadFile(kSamples + "/" + sample.Name + ".utf8");
        content += "\nfile " + std::to_string(i) + "\n";
        const std::string name = "f" + std::to_string(i) + ".txt";
        // The mark goes into the file but not into the expected text, so the command has to drop
        // it in every file that has one, and not just in the first.
        WriteFile(dir / name, i % 7 == 0 ? "\xEF\xBB\xBF" + content : content);
        names.push_back(name);
        list += (dir / name) + "\n";
        // Appended in the order of the list. With eight jobs the files may finish in another
        // order, but their texts must still be written in this one.
        expected += content;
    }
    WriteFile(dir / "list", list);
    const std::string files = "--files-from '" + (dir / "list") + "'";
    const Outcome one = Shell("$T -T utf8-text -j 1 " + files);
    const Outcome eight = Shell("$T -T utf8-text -j 8 " + files);
    EXPECT_EQ(one.Status, 0) << one.Err;
    EXPECT_EQ(eight.Status, 0) << eight.Err;
    EXPECT_TRUE(one.Out == expected);
    EXPECT_TRUE(eight.Out == one.Out);

    // Run inside the directory so that the names are relative and each result lands at out/ plus
    // its name. The pattern f*.txt leaves out the file named list.
    const Outcome intoDirectory = Shell("cd '" + dir.Path + "' && $T -T utf8-text -j 8 -o out f*.txt");
    EXPECT_EQ(intoDirectory.Status, 0) << intoDirectory.Err;
    for (const std::string &name : names) {
        const std::string one = ReadFile(dir / ("out/" + name));
        // The last line identifies the file, so a result stored under the wrong name is caught.
        // For "f12.txt", 7 characters long, substr(1, 2) gives "12". rfind skips any earlier "file
        // " in the sample's own text.
        EXPECT_EQ(one.substr(one.rfind("file ")), "file " + name.substr(1, name.size() - 5) + "\n") << name;
    }
    // ../x would be written outside out, so the run must fail and say so.
    const Outcome climbing = Shell("cd '" + dir.Path + "' && $T -o out f1.txt ../x");
    EXPECT_EQ(climbing.Status, 1);
    EXPECT_NE(climbing.Err.find("has no place under out"), std::string::npos) << climbing.Err;
}

TEST(Command, SpeaksIconvAndGivesIconvsBytes)
{
    if (!HasCommand("iconv")) {
        GTEST_SKIP() << "no iconv(1) to compare with";
    }
    TempDir dir;
    // Line feeds only: the command's own line ends are not what is compared here.
    WriteFile(dir / "sj", Convert("日本語のテキスト ｶﾀｶﾅ\n二行目\tタブ\n", "SJIS"));
    WriteFile(dir / "euc", Convert("日本語のテキスト\n二行目\n", "EUC-JP"));
    WriteFile(dir / "w", Convert("Grüße, café — €5\nœuvre\n", "CP1252"));
    WriteFile(dir / "u8", "Grüße, café — €5 😀\n");
    // The literal is split because \xffb would be read as one longer hex escape. 0xFF can't start
    // a UTF-8 character, and 0xC3 needs a continuation byte but meets the line feed.
    WriteFile(dir / "bad", "a\xff" "b\xc3\n");
    struct Case {
        const char *name;
        std::string ours;    // the command's arguments and files, or a pipeline with $T
        std::string theirs;  // the same for iconv
    };
    const std::string sj = "'" + (dir / "sj") + "'";
    const std::string euc = "'" + (dir / "euc") + "'";
    const std::string w = "'" + (dir / "w") + "'";
    const std::string u8 = "'" + (dir / "u8") + "'";
    const std::string bad = "'" + (dir / "bad") + "'";
    // Each case gives both programs the same options and files. Some are meant to fail: ISO-8859-1
    // has no dash, euro sign or emoji for u8, and there the exit status and whatever was written
    // before the failure must agree too.
    const Case cases[] = {
        {"-f X -t UTF-8", "$T -f SJIS -t UTF-8 " + sj, "iconv -f SJIS -t UTF-8 " + sj},
        {"-f X alone", "$T -f SJIS " + sj, "iconv -f SJIS " + sj},
        {"long forms", "$T --from-code=EUC-JP --to-code=UTF-8 " + euc, "iconv --from-code=EUC-JP --to-code=UTF-8 " + euc},
        {"-t UTF-16LE", "$T -f SJIS -t UTF-16LE " + sj, "iconv -f SJIS -t UTF-16LE " + sj},
        {"-t UTF-16, a mark a file", "$T -f CP1252 -t UTF-16 " + w + " " + w, "iconv -f CP1252 -t UTF-16 " + w + " " + w},
        {"-t another double-byte set", "$T -f EUC-JP -t SHIFT_JIS " + euc, "iconv -f EUC-JP -t SHIFT_JIS " + euc},
        {"-t a stateful set", "$T -f SJIS -t ISO-2022-JP " + sj, "iconv -f SJIS -t ISO-2022-JP " + sj},
        {"-t ISO-8859-15", "$T -f CP1252 -t ISO-8859-15 " + w, "iconv -f CP1252 -t ISO-8859-15 " + w},
        {"//TRANSLIT", "$T -f CP1252 -t ASCII//TRANSLIT " + w, "iconv -f CP1252 -t ASCII//TRANSLIT " + w},
        {"a character the target lacks", "$T -f UTF-8 -t ISO-8859-1 " + u8, "iconv -f UTF-8 -t ISO-8859-1 " + u8},
        {"-c: the target lacks it", "$T -c -f UTF-8 -t ISO-8859-1 " + u8, "iconv -c -f UTF-8 -t ISO-8859-1 " + u8},
        {"-c: the source set lacks it", "$T -c -f UTF-8 " + bad, "iconv -c -f UTF-8 " + bad},
        {"-c with -t", "$T -c -f UTF-8 -t UTF-16BE " + bad, "iconv -c -f UTF-8 -t UTF-16BE " + bad},
        {"standard input", "cat " + sj + " | $T -f SJIS", "cat " + sj + " | iconv -f SJIS"},
        {"- for standard input", "$T -f SJIS - < " + sj, "iconv -f SJIS - < " + sj},
        {"several files", "$T -f SJIS " + sj + " " + sj, "iconv -f SJIS " + sj + " " + sj},
        {"several files, -t", "$T -f SJIS -t UTF-16LE " + sj + " - " + sj + " < " + sj,
         "iconv -f SJIS -t UTF-16LE " + sj + " - " + sj + " < " + sj},
    };
    for (const Case &c : cases) {
        const Outcome ours = Shell(c.ours);
        const Outcome theirs = Shell(c.theirs);
        EXPECT_EQ(ours.Status, theirs.Status) << c.name << "\n" << ours.Err << theirs.Err;
        // Compared as a truth value because the outputs may be UTF-16 or hold zero bytes. They are
        // printed only when they differ.
        EXPECT_TRUE(ours.Out == theirs.Out) << c.name << "\nours:   " << ours.Out << "\ntheirs: " << theirs.Out;
    }
    // A character the target lacks names the file and the character.
    const Outcome lacking = Shell("$T -f UTF-8 -t ISO-8859-1 " + u8);
    // The dash is the first character of the text that ISO-8859-1 lacks, as ü, ß and é are all in
    // it, so U+2014 is the one to be named.
    EXPECT_NE(lacking.Err.find(dir / "u8" + ": U+2014 cannot be written in ISO-8859-1"), std::string::npos)
        << lacking.Err;
    // //IGNORE drops it, as -c does, and the file counts as converted.
    const Outcome ignoring = Shell("$T -f UTF-8 -t ISO-8859-1//IGNORE " + u8);
    EXPECT_EQ(ignoring.Status, 0) << ignoring.Err;
    // Only the bytes are compared with iconv -c here. The status of 0 is this command's own rule,
    // checked above.
    EXPECT_EQ(ignoring.Out, Shell("iconv -c -f UTF-8 -t ISO-8859-1 " + u8).Out);
}

TEST(Command, ListsTheNamesItAcceptsAsIconvDoes)
{
    const Outcome list = Shell("$T -l");
    ASSERT_EQ(list.Status, 0);
    // The line feeds on both sides make this match a whole line. Without the first, a longer name
    // that ends in the same letters would do.
    EXPECT_NE(list.Out.find("\nSHIFT_JIS//\n"), std::string::npos);
    EXPECT_NE(list.Out.find("\nSJIS//\n"), std::string::npos);
    EXPECT_NE(list.Out.find("\nCP1252//\n"), std::string::npos);
    EXPECT_EQ(list.Out.find("\nCP710//\n"), std::string::npos);  // known, but not readable
    EXPECT_EQ(Shell("$T --list").Out, list.Out);
    // Every name listed is one -f takes, with the "//" as iconv -l prints it.
    const Outcome refused =
        Shell("$T -l | while read -r name; do $T -f \"$name\" /dev/null >/dev/null 2>&1 || echo \"$name\"; done");
    // The loop hands each listed name back to -f with an empty input and prints those refused. The
    // "//" is left on, so -f has to accept it as part of a name.
    EXPECT_EQ(refused.Out, "");
}

TEST(Command, StrictFailsOnIllFormedUtf8AndUtf16)
{
    TempDir dir;
    struct Case {
        const char *name;
        const char *arguments;
        std::string bytes;
        const char *words;  // the note, after the file's name
    };
    // The counts follow from where a sequence breaks off. E6 97 is the start of a three-byte
    // character and counts once. ED may be followed only by 80 to 9F, so in ED A0 80 each byte is
    // an error of its own and the count is 3. The UTF-16 strings are given a length of 6 because
    // they contain zero bytes, which would end a plain literal early.
    const Case cases[] = {
        {"UTF-8, a byte that starts nothing", "-f UTF-8", "a\xff" "b\n", "1 ill-formed UTF-8 sequence"},
        {"UTF-8, a truncated character", "-T utf8-text", "ab\xe6\x97\n", "1 ill-formed UTF-8 sequence"},
        {"UTF-8, an encoded surrogate", "-f utf-8", "a\xed\xa0\x80z\n", "3 ill-formed UTF-8 sequences"},
        {"UTF-16LE, a lone high surrogate", "-f utf-16le", std::string("a\0\0\xd8" "b\0", 6), "1 ill-formed UTF-16LE sequence"},
        {"UTF-16BE, a lone low surrogate", "-f utf-16be", std::string("\0a\xdc\0\0b", 6), "1 ill-formed UTF-16BE sequence"},
    };
    for (const Case &c : cases) {
        WriteFile(dir / "in", c.bytes);
        const std::string file = " '" + (dir / "in") + "'";
        const Outcome loose = Shell("$T " + std::string(c.arguments) + file);
        EXPECT_EQ(loose.Status, 0) << c.name << loose.Err;
        // Without --strict the same bytes convert with status 0 and show U+FFFD. With it the file
        // fails and standard output stays empty.
        EXPECT_NE(loose.Out.find("\xEF\xBF\xBD"), std::string::npos) << c.name;
        const Outcome strict = Shell("$T --strict " + std::string(c.arguments) + file);
        EXPECT_EQ(strict.Status, 1) << c.name;
        EXPECT_EQ(strict.Out, "") << c.name;
        EXPECT_NE(strict.Err.find(dir / "in" + ": " + c.words), std::string::npos) << c.name << "\n" << strict.Err;
    }
    // Well-formed text up to the last character of each length passes.
    WriteFile(dir / "good", "a\xc3\xa9\xef\xbf\xbc\xf4\x8f\xbf\xbf\n");
    // The four characters are U+0061, U+00E9, U+FFFC and U+10FFFF, one for each length from one
    // byte to four. U+FFFC is next to U+FFFD, so this also shows that strictness doesn't reject
    // its neighbour.
    const Outcome good = Shell("$T --strict -f UTF-8 '" + (dir / "good") + "'");
    EXPECT_EQ(good.Status, 0) << good.Err;
    EXPECT_EQ(good.Err, "");
    if (HasCommand("iconv")) {
        WriteFile(dir / "in", "a\xff" "b\n");
        EXPECT_EQ(Shell("iconv -f UTF-8 '" + (dir / "in") + "'").Status, 1);  // as iconv fails
    }
}

TEST(Command, ARequestTheTypeOverridesIsAnError)
{
    TempDir dir;
    WriteFile(dir / "in", "plain\n");
    const std::string file = " '" + (dir / "in") + "'";
    for (const char *type : {"utf8-text", "unicode", "ebcdic-text"}) {
        // The file is given twice, so the refusal has to hold for a second input as well and leave
        // the output empty.
        const Outcome run = Shell("$T -T " + std::string(type) + " -f cp1251" + file + file);
        EXPECT_EQ(run.Status, 1) << type;
        EXPECT_EQ(run.Out, "") << type;
        EXPECT_NE(run.Err.find(dir / "in" + ": type " + type + " reads its own set, "), std::string::npos)
            << run.Err;
        EXPECT_NE(run.Err.find("; the request for cp1251 cannot apply"), std::string::npos) << run.Err;
        // The type's own set, asked for, is no conflict.
        UTFileTypeInfo info{};
        ASSERT_EQ(UTFindFileType(type, &info), UT_OK);
        // -f takes the set's number in decimal here. Only the message is checked, because
        // "plain\n" isn't sensible text in each of these types' sets.
        const Outcome own = Shell("$T -T " + std::string(type) + " -f " + std::to_string(info.Request) + file);
        EXPECT_EQ(own.Err.find("cannot apply"), std::string::npos) << type << own.Err;
    }
}

TEST(Command, AClosedPipeEndsTheCommandQuietlyAsIconv)
{
    TempDir dir;
    std::string lines;
    // The lines come to about 1.3 million bytes, more than a pipe holds by default on Linux, so
    // the command is still writing when head has taken its byte and gone.
    for (int i = 0; i < 200000; ++i) {
        lines += std::to_string(i) + "\n";
    }
    WriteFile(dir / "big", lines);
    const std::string big = " '" + (dir / "big") + "'";
    // Each element is a std::string, the literal included, because the list's type is deduced and
    // can't mix the two.
    for (const std::string &command : {"$T -f UTF-8" + big, "$T -f UTF-8 -j 4" + big + big,
                                       "$T -f UTF-8 -t UTF-16LE" + big, std::string("$T -l"), "$T -f UTF-8 --detect" + big + big}) {
        const Outcome run = Shell(command + " | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}");
        // The output of these two may fit in the pipe before head closes it, and then the command
        // ends normally. The status is left unchecked for them, but they too must print no error.
        const bool small = command == "$T -l" || command.find("--detect") != std::string::npos;
        if (!small) {
            // The shell reports a process ended by a signal as 128 plus its number, and SIGPIPE is
            // 13.
            EXPECT_EQ(run.Out, "141\n") << command;  // ended by SIGPIPE, as iconv is
        }
        EXPECT_EQ(run.Err, "") << command;
    }
    if (HasCommand("iconv")) {
        EXPECT_EQ(Shell("iconv -f UTF-8" + big + " | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}").Out, "141\n");
    }
}

TEST(Command, JsonIsValidWhateverTheBytesOfAFileName)
{
    if (!HasCommand("/usr/bin/python3")) {
        GTEST_SKIP() << "no Python to parse the JSON";
    }
    TempDir dir;
    // A byte that is not UTF-8, a quote, a backslash, a well-formed é and an encoded
    // surrogate (three bytes, none of them UTF-8).
    const std::string name = dir / "n\xff" "m\"\\\xc3\xa9\xed\xa0\x80.txt";
    WriteFile(name, "one\r\ntwo");
    WriteFile(dir / "names", name + "\n");
    // Each line is decoded as strict UTF-8 and parsed; the name is turned back into bytes.
    const std::string parse =
        " | /usr/bin/python3 -c 'import json, os, sys\n"
        "for line in sys.stdin.buffer:\n"
        "    sys.stdout.buffer.write(os.fsencode(json.loads(line.decode(\"utf-8\"))[\"file\"]) + b\"\\n\")'";
    for (const char *options : {"-T 4093 --format=json", "--format=json --info", "--format=json --detect"}) {
        // The name travels in a list file, so its quote and backslash never have to be escaped for
        // the shell.
        const Outcome run = Shell("$T -q " + std::string(options) + " --files-from '" + (dir / "names") + "'" + parse);
        EXPECT_EQ(run.Status, 0) << options << run.Err;
        const std::string once = name + "\n";
        // The text has two segments, so plain JSON gives two objects and the name twice. --info
        // and --detect give one object for the file.
        EXPECT_TRUE(run.Out == once || run.Out == once + once) << options << "\n" << run.Out;
    }
}

TEST(Command, InfoExplainsTheDecisionAndGivesItAsJson)
{
    TempDir dir;
    WriteFile(dir / "u8", "Grüße\n");
    const std::string u8 = " '" + (dir / "u8") + "'";
    const Outcome text = Shell("$T --info -T utf8-text" + u8);
    EXPECT_NE(text.Out.find("\nvalues: UTF-16 code units, from UTF-8\n"), std::string::npos) << text.Out;
    EXPECT_EQ(text.Out.find("\nguess: "), std::string::npos) << text.Out;  // nothing was guessed
    const Outcome table = Shell("$T --info -f cp1252" + u8);
    EXPECT_NE(table.Out.find("\nvalues: values of cp1252, from the "), std::string::npos) << table.Out;

    if (!HasCommand("/usr/bin/python3")) {
        GTEST_SKIP() << "no Python to parse the JSON";
    }
    // A missing key raises an exception and so a failing status, which is Python's, as the last
    // command of the pipeline. The type names are printed to show that "sure" is a JSON boolean
    // and not a 0 or 1.
    const std::string fields =
        " | /usr/bin/python3 -c 'import json, sys\n"
        "d = json.loads(sys.stdin.read())\n"
        "g = d[\"guess\"]\n"
        "print(d[\"type\"][\"name\"], d[\"requested\"][\"name\"], d[\"reported\"][\"name\"], d[\"decoder\"],\n"
        "      d[\"values\"], d[\"replacements\"], d[\"right_to_left\"], d[\"guessed\"],\n"
        "      g if g is None else (g[\"charset\"][\"name\"], type(g[\"confidence\"]).__name__, type(g[\"sure\"]).__name__))'";
    const Outcome typed = Shell("$T --info --format=json -T utf8-text" + u8 + fields);
    EXPECT_EQ(typed.Status, 0) << typed.Err;
    // The requested set is utf-8 and the reported one utf-16, because the values delivered are
    // UTF-16 code units. With the type named there is no guess: "guessed" is false and "guess" is
    // null, which Python prints as None.
    EXPECT_EQ(typed.Out, "utf8-text utf-8 utf-16 UTF-8 UTF-16 code units, from UTF-8 0 False False None\n");
    const Outcome guessed = Shell("$T -q --info --format=json" + u8 + fields);
    EXPECT_EQ(guessed.Status, 0) << guessed.Err;
    EXPECT_NE(guessed.Out.find(" True ('utf-8', 'int', 'bool')\n"), std::string::npos) << guessed.Out;
}

TEST(Command, AnUnsureGuessIsNamedAndStrictRefusesIt)
{
    TempDir dir;
    // A few high bytes that many single-byte sets read: no guess can be sure of them.
    const std::string sample = dir / "ambiguous.txt";
    WriteFile(sample, "\xb1\xe4\xa0\n");
    // Everything below depends on an unsure guess. Should the library become sure of these bytes,
    // the test stops here and asks for another sample.
    ASSERT_FALSE(GuessIsSure(sample)) << "the sample must stay ambiguous to the library's guess";
    const std::string file = " '" + sample + "'";
    const Outcome loose = Shell("$T" + file);
    EXPECT_EQ(loose.Status, 0);
    EXPECT_NE(loose.Err.find(sample + ": unsure guess: "), std::string::npos) << loose.Err;
    EXPECT_NE(loose.Err.find(", confidence "), std::string::npos) << loose.Err;
    EXPECT_EQ(Shell("$T -q" + file).Err, "");
    EXPECT_EQ(Shell("$T -f cp1252" + file).Err, "");  // a named set is no guess

    // What is only a warning above becomes a failure, and the text must not reach standard output.
    const Outcome strict = Shell("$T --strict" + file);
    EXPECT_EQ(strict.Status, 1);
    EXPECT_EQ(strict.Out, "");
    EXPECT_NE(strict.Err.find(sample + ": unsure guess: "), std::string::npos) << strict.Err;

    const Outcome info = Shell("$T --info" + file);
    EXPECT_NE(info.Out.find(", unsure\nrunner-up: "), std::string::npos) << info.Out;
}

TEST(Command, DetectPrintsALineAFile)
{
    TempDir dir;
    WriteFile(dir / "u8", "Grüße, 東京\n");
    WriteFile(dir / "ambiguous", "\xb1\xe4\xa0\n");
    const std::string u8 = dir / "u8";
    // The missing file stands between two good ones, so the lines for both show that the run went
    // on, while the status still records the failure.
    const Outcome run = Shell("$T --detect '" + u8 + "' /nonexistent '" + (dir / "ambiguous") + "'");
    EXPECT_EQ(run.Status, 1);  // the missing file
    EXPECT_NE(run.Err.find("/nonexistent: No such file or directory"), std::string::npos) << run.Err;
    UTGuess guess{};
    const std::string bytes = ReadFile(u8);
    // The expected line is built from the library's own guess for the same bytes, so the test
    // fixes the form of the line and not which set is guessed.
    ASSERT_EQ(UTGuessText(bytes.data(), bytes.size(), &guess), UT_OK);
    UTFileTypeInfo type{};
    ASSERT_EQ(UTFindFileType(std::to_string(guess.FileType).c_str(), &type), UT_OK);
    const std::string first = u8 + ": " + guess.Name + "; type=" + type.Name +
                              "; confidence=" + std::to_string(guess.Confidence) + (guess.Sure ? "" : "; unsure") + "\n";
    // Compared at the very start of the output, which also checks that the lines follow the order
    // of the arguments.
    EXPECT_EQ(run.Out.substr(0, first.size()), first) << run.Out;
    EXPECT_NE(run.Out.find("\n" + (dir / "ambiguous") + ": "), std::string::npos) << run.Out;
    const std::string ambiguous = ReadFile(dir / "ambiguous");
    ASSERT_EQ(UTGuessText(ambiguous.data(), ambiguous.size(), &guess), UT_OK);
    const Outcome strict = Shell("$T --detect --strict '" + (dir / "ambiguous") + "'");
    // The status and the "; unsure" mark must both agree with the library, whichever way it judges
    // these bytes.
    EXPECT_EQ(strict.Status, guess.Sure ? 0 : 1);
    EXPECT_EQ(strict.Out.find("; unsure\n") != std::string::npos, guess.Sure == 0) << strict.Out;
    const Outcome fromStandardInput = Shell("$T --detect < '" + u8 + "'");
    EXPECT_EQ(fromStandardInput.Out.substr(0, 3), "-: ");
}

}  // namespace

// Every file type whose set reads less than its usual names promise says so in the manual
// page, in the words --info gives.
TEST(Command, ManualPageGivesEveryTypesCoverageNote)
{
    std::ifstream page(TEXTFILTER_MANUAL);
    ASSERT_TRUE(page.good());
    std::string text;
    for (std::string line; std::getline(page, line);) {
        // The page's source writes a hyphen as \-, while the notes have a plain one. Each
        // replacement removes a backslash, so the search can start again from the front until none
        // is left.
        for (size_t at = 0; (at = line.find("\\-")) != std::string::npos;) {
            line.replace(at, 2, "-");
        }
        // Lines are joined with a space so that a note broken across two lines of the source is
        // still found as one string.
        text += line + " ";
    }
    int notes = 0;
    for (uint32_t index = 0; index < UTFileTypeCount(); ++index) {
        UTFileTypeInfo type{};
        ASSERT_EQ(UTFileTypeAt(index, &type), UT_OK);
        const std::string note = UTFileTypeCoverage(type.Id);
        // An empty note means that the type has no limit to describe, so the page isn't searched
        // for it.
        if (note.empty()) {
            continue;
        }
        ++notes;
        EXPECT_NE(text.find(note), std::string::npos) << type.Name << ": " << note;
        EXPECT_NE(text.find(std::to_string(type.Id) + " " + type.Name), std::string::npos) << type.Name;
    }
    // If no type had a note the loop would check nothing and pass, so at least one is required.
    EXPECT_GT(notes, 0);
}
