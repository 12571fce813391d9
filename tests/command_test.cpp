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

const std::string kCommand = TEXTFILTER_COMMAND;
const std::string kSamples = TEXTFILTER_SAMPLES;

std::string Convert(const std::string &text, const char *to)
{
    iconv_t converter = iconv_open(to, "UTF-8");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << to;
    std::string in = text;
    char *inPointer = in.data();
    size_t inLeft = in.size();
    std::string out(in.size() * 4 + 16, '\0');
    char *outPointer = out.data();
    size_t outLeft = out.size();
    EXPECT_NE(iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft), static_cast<size_t>(-1))
        << to;
    iconv(converter, nullptr, nullptr, &outPointer, &outLeft);  // back to the initial state
    iconv_close(converter);
    out.resize(out.size() - outLeft);
    return out;
}

struct TempDir {
    std::string Path;
    TempDir()
    {
        char pattern[] = "/tmp/textfilter-command-XXXXXX";
        Path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + Path + "'").c_str()); }
    std::string operator/(const std::string &name) const { return Path + "/" + name; }
};

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string &path, const std::string &bytes)
{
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
    TempDir dir;
    const std::string script = "T='" + kCommand + "'; " + line;
    const std::string command = "bash -c '" + [&] {
        std::string quoted;
        for (const char c : script) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return quoted;
    }() + "' >'" + (dir / "out") + "' 2>'" + (dir / "err") + "'";
    const int status = std::system(command.c_str());
    return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir / "out"), ReadFile(dir / "err")};
}

std::string WithLf(std::string text)
{
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) {
        text.replace(at, 2, "\n");
    }
    return text;
}

struct Sample {
    std::string Name;
    std::string Type;
};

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

TEST(Command, ConvertsEveryFamilyToUtf8)
{
    struct Case {
        const char *name;
        const char *encoding;
        const char *arguments;
        std::string text;
    };
    const std::string japanese = "日本語のテキスト ｶﾀｶﾅ\r\n二行目\tタブ";
    const Case cases[] = {
        {"UTF-8", "UTF-8", "-t 4025", "Grüße, 東京 😀\r\nzweite Zeile"},
        {"UTF-16LE with mark", "UTF-16", "-t 4003", "Grüße, 東京 😀\r\nשלום"},
        {"UTF-16BE, no mark", "UTF-16BE", "-t 4000", "Grüße aus Köln 😀\r\nzwei"},
        {"Shift-JIS", "CP932", "-t 4009", japanese},
        {"EUC-JP", "EUC-JP", "-t 4014", japanese},
        {"ISO-2022-JP", "ISO-2022-JP", "-t 4023", "日本語のテキスト\r\n二行目 ABC"},
        {"GB", "GBK", "-t 4010", "中文文本\r\n第二行"},
        {"Big5", "BIG5", "-t 4012", "中文繁體\r\n第二行"},
        {"Korean", "CP949", "-t 4011", "한국어 텍스트\r\n둘째 줄"},
        {"Johab", "JOHAB", "-t 4082", "한국어 텍스트\r\n둘째 줄"},
        {"Windows 1252", "CP1252", "-t 4093", "Grüße, café — €5\r\nline 2"},
        {"KOI8-R", "KOI8-R", "-t 4072", "Привет, мир\r\nвторая строка"},
        {"ISO 8859-7", "ISO-8859-7", "-t 4075", "Καλημέρα κόσμε\r\nδεύτερη"},
        {"Hebrew 1255", "CP1255", "-t 4018", "שלום עולם\r\nשורה"},
        {"EBCDIC 37", "IBM037", "-t 4026", "Grüße aus Köln\r\nzweite Zeile"},
        {"EBCDIC text type", "IBM037", "-t 1184", "plain EBCDIC\r\ntext"},
        {"seven-bit", "ASCII", "-t 4000", "plain text\r\n\tline two"},
        {"request overrides the type", "CP1251", "-t 4093 -c 0x14E30100", "Привет"},
        {"request alone", "CP932", "-c 0x13A40000", "日本語\r\nテキスト"},
        {"names", "CP1253", "--type western-ansi-1252 --charset windows-1253", "Καλημέρα"},
        {"no type: guessed", "CP932", "", "日本語のテキストです。日本語のテキストです。\r\n二行目"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        WriteFile(dir / "in", Convert(c.text, c.encoding));
        const Outcome run = Shell("$T " + std::string(c.arguments) + " '" + (dir / "in") + "'");
        EXPECT_EQ(run.Status, 0) << c.name << ": " << run.Err;
        EXPECT_EQ(run.Out, WithLf(c.text)) << c.name;
        EXPECT_EQ(run.Err, "") << c.name;
    }
}

TEST(Command, EverySampleConvertsToItsExpectedText)
{
    const std::vector<Sample> samples = Samples();
    EXPECT_GE(samples.size(), 20u);
    for (const Sample &sample : samples) {
        const std::string path = kSamples + "/" + sample.Name;
        const Outcome run = Shell("$T -t " + sample.Type + " '" + path + ".txt'");
        EXPECT_EQ(run.Status, 0) << sample.Name << ": " << run.Err;
        EXPECT_EQ(run.Out, ReadFile(path + ".utf8")) << sample.Name;

        // --info says right-to-left for the Hebrew and Arabic sets, as the registry has them.
        UTFileTypeInfo type{};
        ASSERT_EQ(UTFindFileType(sample.Type.c_str(), &type), UT_OK) << sample.Type;
        UTCharSetInfo charset{};
        ASSERT_EQ(UTFindCharSetId(type.Request, &charset), UT_OK);
        const bool unicode = charset.Mapping == UT_MAPPING_UNICODE;
        const Outcome info = Shell("$T --info -t " + sample.Type + " '" + path + ".txt'");
        EXPECT_EQ(info.Status, 0) << sample.Name;
        if (!unicode) {
            EXPECT_NE(info.Out.find(charset.RightToLeft ? "right-to-left: yes\n" : "right-to-left: no\n"),
                      std::string::npos)
                << sample.Name << "\n" << info.Out;
        }
        EXPECT_NE(info.Out.find("replacements: 0\n"), std::string::npos) << sample.Name;
    }
    // Unicode text is judged by its content.
    EXPECT_NE(Shell("printf '\\xd7\\xa9\\xd7\\x9c\\xd7\\x95\\xd7\\x9d' | $T --info -t utf8-text").Out.find(
                  "right-to-left: yes"),
              std::string::npos);
}

TEST(Command, UndefinedValuesBecomeReplacementsAndStrictRefusesThem)
{
    TempDir dir;
    WriteFile(dir / "k.txt", "\xa2\xe8\n");  // a Korean code cp949 does not define
    const Outcome loose = Shell("$T -t 4011 '" + (dir / "k.txt") + "'");
    EXPECT_EQ(loose.Status, 0);
    EXPECT_EQ(loose.Out, "\xEF\xBF\xBD\n");
    EXPECT_NE(loose.Err.find("1 value not defined in euc-kr became U+FFFD"), std::string::npos) << loose.Err;
    EXPECT_EQ(Shell("$T -q -t 4011 '" + (dir / "k.txt") + "'").Err, "");

    const Outcome strict = Shell("$T --strict -t 4011 -o '" + (dir / "out") + "' '" + (dir / "k.txt") + "'");
    EXPECT_EQ(strict.Status, 1);
    EXPECT_FALSE(Exists(dir / "out"));
    const Outcome strictToStandardOutput = Shell("$T --strict -t 4011 '" + (dir / "k.txt") + "'");
    EXPECT_EQ(strictToStandardOutput.Status, 1);
    EXPECT_EQ(strictToStandardOutput.Out, "");  // nothing half-written
}

TEST(Command, BadInputIsNamedAndTheOtherFilesAreStillConverted)
{
    TempDir dir;
    WriteFile(dir / "good.txt", "good\n");
    WriteFile(dir / "keep.txt", "keep me\n");
    const std::string good = "'" + (dir / "good.txt") + "'";
    struct Case {
        std::string arguments;
        int status;
        std::string message;  // a part of standard error
        std::string out;      // standard output
    };
    const Case cases[] = {
        {"'" + dir.Path + "' " + good, 1, dir.Path + ": Is a directory", "good\n"},
        {"/nonexistent/file " + good, 1, "/nonexistent/file: No such file or directory", "good\n"},
        {good + " > /dev/full", 1, "write error: standard output: No space left on device", ""},
        {good + " >&-", 1, "write error: standard output: Bad file descriptor", ""},
        {"-t bogus " + good, 2, "unknown file type 'bogus'", ""},
        {"-t 4001 " + good, 2, "unknown file type '4001'", ""},
        {"-c 0x12345678 " + good, 2, "unknown character set '0x12345678'", ""},
        {"-c cp710 " + good, 2, "no mapping to Unicode is known for character set 'cp710'", ""},
        {"-f xml " + good, 2, "unknown format 'xml'", ""},
        {"--bogus " + good, 2, "unknown option '--bogus'", ""},
        {"-x " + good, 2, "unknown option '-x'", ""},
        {"-t", 2, "option '-t' needs a value", ""},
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
    const Outcome expected = Shell("$T -t 4009 '" + (dir / "sjis.txt") + "'");
    ASSERT_EQ(expected.Status, 0);
    for (const std::string &line : {
             "cat '" + (dir / "sjis.txt") + "' | $T -t 4009 /dev/stdin",
             "cat '" + (dir / "sjis.txt") + "' | $T -t 4009 -",
             "cat '" + (dir / "sjis.txt") + "' | $T -t 4009",
             "$T -t 4009 <(cat '" + (dir / "sjis.txt") + "')",
         }) {
        const Outcome run = Shell(line);
        EXPECT_EQ(run.Status, 0) << line << run.Err;
        EXPECT_EQ(run.Out.size(), expected.Out.size()) << line;
        EXPECT_TRUE(run.Out == expected.Out) << line;
    }
    const Outcome slow = Shell("$T <(printf ab; sleep 0.2; printf 'cdef\\n')");
    EXPECT_EQ(slow.Status, 0);
    EXPECT_EQ(slow.Out, "abcdef\n");
}

TEST(Command, OptionsTakeTheirUsualForms)
{
    TempDir dir;
    WriteFile(dir / "-x.txt", Convert("日本語\r\n", "CP932"));
    const std::string file = "'" + (dir / "-x.txt") + "'";
    for (const std::string &arguments : {"--type=4009 " + file, "-t4009 " + file, "-t 4009 " + file,
                                         "-t japanese-shiftjis " + file, "-t shift_jis " + file,
                                         "-c sjis " + file, "-t 4009 -- " + file}) {
        const Outcome run = Shell("$T " + arguments);
        EXPECT_EQ(run.Status, 0) << arguments << run.Err;
        EXPECT_EQ(run.Out, "日本語\n") << arguments;
    }
    const Outcome version = Shell("$T --version");
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out, std::string("textfilter ") + TEXTFILTER_VERSION_STRING + "\n");
    EXPECT_EQ(Shell("$T --help").Status, 0);
    const Outcome types = Shell("$T --list-types");
    EXPECT_EQ(std::count(types.Out.begin(), types.Out.end(), '\n'), 74);  // a heading and 73 rows
    EXPECT_NE(types.Out.find("4009   japanese-shiftjis"), std::string::npos);
    const Outcome charsets = Shell("$T --list-charsets");
    EXPECT_NE(charsets.Out.find("0x13A40000  shift_jis"), std::string::npos);
    EXPECT_EQ(Shell("$T --list-types > /dev/full").Status, 1);
}

TEST(Command, JsonHasOneObjectASegmentAndTraceOneLineACall)
{
    const Outcome json = Shell("printf 'a\\r\\n\\tb' | $T -t 4093 -f json");
    EXPECT_EQ(json.Status, 0);
    EXPECT_EQ(json.Out,
              "{\"file\":\"-\",\"position\":0,\"break\":\"paragraph\",\"text\":\"a\"}\n"
              "{\"file\":\"-\",\"position\":3,\"break\":\"end\",\"text\":\"\\tb\",\"replacements\":0}\n");
    const Outcome trace = Shell("printf 'a\\r\\nb' | $T -t 4093 -f trace");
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
    uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245u + 12345u;
        bytes += static_cast<char>(state >> 16);
    }
    TempDir dir;
    WriteFile(dir / "noise", bytes);
    for (uint32_t i = 0; i < UTFileTypeCount(); ++i) {
        UTFileTypeInfo type{};
        ASSERT_EQ(UTFileTypeAt(i, &type), UT_OK);
        const Outcome run = Shell("$T -q -t " + std::to_string(type.Id) + " '" + (dir / "noise") + "'");
        EXPECT_EQ(run.Status, 0) << type.Name << ": " << run.Err;
    }
}

TEST(Command, ShowsProgressOnATerminalUnlessQuiet)
{
    if (std::system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no script(1) to give the command a terminal";
    }
    // An input that takes longer than two seconds to arrive, read on a terminal.
    TempDir dir;
    WriteFile(dir / "slow.sh", "\"$1\" $2 <(sleep 2.5; echo done) >/dev/null\n");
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
        const Sample &sample = samples[i % samples.size()];
        // UTF-8 copies of the samples' texts, every seventh with a byte-order mark.
        std::string content = ReadFile(kSamples + "/" + sample.Name + ".utf8");
        content += "\nfile " + std::to_string(i) + "\n";
        const std::string name = "f" + std::to_string(i) + ".txt";
        WriteFile(dir / name, i % 7 == 0 ? "\xEF\xBB\xBF" + content : content);
        names.push_back(name);
        list += (dir / name) + "\n";
        expected += content;
    }
    WriteFile(dir / "list", list);
    const std::string files = "--files-from '" + (dir / "list") + "'";
    const Outcome one = Shell("$T -t utf8-text -j 1 " + files);
    const Outcome eight = Shell("$T -t utf8-text -j 8 " + files);
    EXPECT_EQ(one.Status, 0) << one.Err;
    EXPECT_EQ(eight.Status, 0) << eight.Err;
    EXPECT_TRUE(one.Out == expected);
    EXPECT_TRUE(eight.Out == one.Out);

    const Outcome intoDirectory = Shell("cd '" + dir.Path + "' && $T -t utf8-text -j 8 -o out f*.txt");
    EXPECT_EQ(intoDirectory.Status, 0) << intoDirectory.Err;
    for (const std::string &name : names) {
        const std::string one = ReadFile(dir / ("out/" + name));
        EXPECT_EQ(one.substr(one.rfind("file ")), "file " + name.substr(1, name.size() - 5) + "\n") << name;
    }
    const Outcome climbing = Shell("cd '" + dir.Path + "' && $T -o out f1.txt ../x");
    EXPECT_EQ(climbing.Status, 1);
    EXPECT_NE(climbing.Err.find("has no place under out"), std::string::npos) << climbing.Err;
}

}  // namespace
