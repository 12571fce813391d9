// What a run of the command loads: the rows' tables and ICU's names are built in, so a run
// that reads a row's set loads neither ICU nor uchardet (nor, with the C++ runtime linked
// in, libstdc++); a set that ICU decodes loads ICU, and a guess loads uchardet. Read from
// the dynamic loader's own account (LD_DEBUG=files), with the output checked too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string kCommand = TEXTFILTER_COMMAND;
const std::string kSamples = TEXTFILTER_SAMPLES;

struct CommandRun {
    std::string Loaded;  // the loader's lines, one a library it loaded
    std::string Output;
    int Status;
};

CommandRun RunCommand(const std::string &arguments)
{
    // A name of this process's own: ctest runs the cases of this file at once.
    const std::string output = testing::TempDir() + "library_loading." + std::to_string(getpid()) + ".out";
    const std::string command = "LD_DEBUG=files " + kCommand + " -q " + arguments + " -o " +
                                output + " 2>&1 | grep 'file=.*generating link map'";
    CommandRun run{};
    FILE *pipe = popen(command.c_str(), "r");
    char line[512];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        run.Loaded += line;
    }
    run.Status = pipe != nullptr ? pclose(pipe) : -1;
    std::ifstream in(output, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    run.Output = text.str();
    std::remove(output.c_str());
    return run;
}

std::string Sample(const std::string &name)
{
    std::ifstream in(kSamples + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Loads(const CommandRun &run, const char *library)
{
    return run.Loaded.find(std::string("file=") + library) != std::string::npos;
}

TEST(LibraryLoading, ARowsSetLoadsNeitherIcuNorUchardet)
{
    struct Case {
        const char *arguments;
        const char *sample;
    };
    const Case cases[] = {
        {"-T western-ansi-1252", "cp1252"},  {"-f cp1252", "cp1252"},
        {"-f windows-1252", "cp1252"},       {"-f SHIFT_JIS", "shift_jis"},
        {"-T japanese-euc", "euc-jp"},       {"-f big5", "big5"},
        {"-f ibm037", "ibm037"},             {"-f KOI8-R", "koi8-r"},
        {"-f mac-arabic", "mac-arabic"},     {"-f utf-8", "utf-8"},
    };
    for (const Case &c : cases) {
        const CommandRun run = RunCommand(std::string(c.arguments) + " " + kSamples + "/" + c.sample + ".txt");
        EXPECT_EQ(run.Output, Sample(std::string(c.sample) + ".utf8")) << c.arguments;
        EXPECT_FALSE(Loads(run, "libicuuc")) << c.arguments << "\n" << run.Loaded;
        EXPECT_FALSE(Loads(run, "libuchardet")) << c.arguments << "\n" << run.Loaded;
#if TEXTFILTER_STATIC_CXX_RUNTIME
        EXPECT_FALSE(Loads(run, "libstdc++")) << c.arguments << "\n" << run.Loaded;
#endif
    }
}

TEST(LibraryLoading, AnIcuSetLoadsIcuAndAGuessLoadsUchardet)
{
    // GB18030 is decoded by ICU's converter; GBK text is GB18030 text.
    const CommandRun icu = RunCommand("-f GB18030 " + kSamples + "/gbk.txt");
    EXPECT_EQ(icu.Output, Sample("gbk.utf8"));
    EXPECT_TRUE(Loads(icu, "libicuuc")) << icu.Loaded;
    const CommandRun guess = RunCommand(kSamples + "/shift_jis.txt");
    EXPECT_EQ(guess.Output, Sample("shift_jis.utf8"));
    EXPECT_TRUE(Loads(guess, "libuchardet")) << guess.Loaded;
    EXPECT_FALSE(Loads(guess, "libicuuc")) << guess.Loaded;
}

}  // namespace
