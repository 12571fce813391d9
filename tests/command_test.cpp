// The command-line host converts files of every family to UTF-8.
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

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
};

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the command on bytes; gives its exit status and what it wrote.
int RunCommand(const std::string &bytes, const std::string &arguments, std::string *output)
{
    TempDir dir;
    const std::string input = dir.Path + "/in";
    const std::string result = dir.Path + "/out";
    std::ofstream(input, std::ios::binary) << bytes;
    const std::string command = std::string(TEXTFILTER_COMMAND) + " " + arguments + " -o '" +
                                result + "' '" + input + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    *output = ReadFile(result);
    return status;
}

std::string WithLf(std::string text)
{
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) {
        text.replace(at, 2, "\n");
    }
    return text;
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
        {"Windows 1252", "CP1252", "-t 4093", "Grüße, café — €5\r\nline 2"},
        {"KOI8-R", "KOI8-R", "-t 4072", "Привет, мир\r\nвторая строка"},
        {"ISO 8859-7", "ISO-8859-7", "-t 4075", "Καλημέρα κόσμε\r\nδεύτερη"},
        {"Hebrew 1255", "CP1255", "-t 4018", "שלום עולם\r\nשורה"},
        {"EBCDIC 37", "IBM037", "-t 4026", "Grüße aus Köln\r\nzweite Zeile"},
        {"EBCDIC 500, LF lines", "IBM500", "-t 4034", "première ligne\nseconde ligne"},
        {"EBCDIC text type", "IBM037", "-t 1184", "plain EBCDIC\r\ntext"},
        {"seven-bit", "ASCII", "-t 4000", "plain text\r\n\tline two"},
        {"request overrides the type", "CP1251", "-t 4093 -c 0x14E30100", "Привет"},
        {"request alone", "CP932", "-c 0x13A40000", "日本語\r\nテキスト"},
        {"long forms", "CP1253", "--type 4093 --charset 0x14E50100", "Καλημέρα"},
    };
    for (const Case &c : cases) {
        std::string output;
        EXPECT_EQ(RunCommand(Convert(c.text, c.encoding), c.arguments, &output), 0) << c.name;
        EXPECT_EQ(output, WithLf(c.text)) << c.name;
    }
}

TEST(Command, ReadsStandardInputFromAPipe)
{
    // A blank line whose second LF ends the reader's first 2 KB: telling LF LF from
    // LF LF CR makes the reader step back across its buffer, which a pipe cannot do.
    const std::string text = std::string(2046, 'a') + "\n\nsecond paragraph\n";
    TempDir dir;
    const std::string input = dir.Path + "/in";
    const std::string result = dir.Path + "/out";
    std::ofstream(input, std::ios::binary) << text;
    const std::string command =
        "cat '" + input + "' | " + TEXTFILTER_COMMAND + " -t 4093 -o '" + result + "' -";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadFile(result), text);
}

TEST(Command, RefusesBadArgumentsAndMissingFiles)
{
    const std::string command = TEXTFILTER_COMMAND;
    EXPECT_NE(std::system((command + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_NE(std::system((command + " -t nonsense x >/dev/null 2>&1").c_str()), 0);
    EXPECT_NE(std::system((command + " /nonexistent/file >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(std::system((command + " --help >/dev/null 2>&1").c_str()), 0);
}

}  // namespace
