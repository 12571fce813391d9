// The host library's output placement, path-under-a-directory and list functions, at the
// C level: null and malformed arguments, refused outputs, commit and abort, lists.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "textfilter/textfilter-host.h"

namespace {

// Gives each test an empty directory of its own, so that Entries can show exactly which files an
// output call made or left behind.
class OutputPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the name it chose over the X's, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/textfilter-placement-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
    }
    // The negation uses the result of system, which a cast to void alone does not do for compilers
    // that warn about ignored results.
    void TearDown() override { (void)!std::system(("rm -rf '" + Dir + "'").c_str()); }

    std::string Path(const std::string &name) const { return Dir + "/" + name; }
    // The stream is a temporary, so the file is flushed and closed by the end of the statement.
    // The length comes from the string, so zeros in the text are written too.
    static void Write(const std::string &path, const std::string &text) { std::ofstream(path) << text; }
    // A file that cannot be opened gives an empty string, the same as an empty file.
    static std::string Read(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The names in a directory other than "." and "..".
    static std::vector<std::string> Entries(const std::string &directory)
    {
        std::vector<std::string> names;
        // A directory that cannot be opened gives an empty list. The names come in the order of
        // readdir, which is unspecified, so the tests compare counts or a single name.
        if (DIR *open = opendir(directory.c_str())) {
            while (dirent *entry = readdir(open)) {
                // Copied at once, because the next readdir may overwrite the entry.
                const std::string name = entry->d_name;
                if (name != "." && name != "..") {
                    names.push_back(name);
                }
            }
            closedir(open);
        }
        return names;
    }

    std::string Dir;
};

TEST_F(OutputPlacement, NullAndMalformedArgumentsAreRefusedWithNothingOpen)
{
    // Neither 1 nor 7 is a value the calls may leave: on refusal the output must become null and
    // the descriptor -1. Both are set again for each case, since the case before has cleared them.
    UTOutput *output = reinterpret_cast<UTOutput *>(1);
    int descriptor = 7;
    const std::string file = Path("f");
    struct Case {
        const char *Path;
        const char *Beneath;
        // Flag value 2 is not accepted, and an empty directory is refused rather than taken as the
        // current one. Below a directory, a path with a ".." part is refused, and so is "./",
        // which names no file.
        uint32_t Flags;
    } cases[] = {
        {nullptr, nullptr, 0}, {"", nullptr, 0}, {file.c_str(), nullptr, 2}, {file.c_str(), "", 0},
        {"../f", Dir.c_str(), 0}, {"a/../../f", Dir.c_str(), 0}, {"./", Dir.c_str(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Path == nullptr ? "(null)" : c.Path);
        output = reinterpret_cast<UTOutput *>(1);
        descriptor = 7;
        errno = 0;
        EXPECT_EQ(UTOutputOpen(c.Path, c.Beneath, c.Flags, &output, &descriptor), UT_ERR_ARGUMENT);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(output, nullptr);
        EXPECT_EQ(descriptor, -1);
    }
    EXPECT_EQ(UTOutputOpen(file.c_str(), nullptr, 0, nullptr, &descriptor), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTOutputOpen(file.c_str(), nullptr, 0, &output, nullptr), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTOutputCommit(nullptr), UT_ERR_ARGUMENT);
    // Null is accepted here and by UTOutputName, which answers with an empty string, so a caller
    // can clean up after a failed open without a test of its own.
    UTOutputAbort(nullptr);
    EXPECT_STREQ(UTOutputName(nullptr), "");
    EXPECT_TRUE(Entries(Dir).empty());
}

TEST_F(OutputPlacement, RefusedOutputsNameTheFileAndTheReason)
{
    mkdir(Path("root").c_str(), 0777);
    mkdir(Path("elsewhere").c_str(), 0777);
    // One link stands in the middle of a path and leads to a real directory; the next stands at
    // the end and points to a file that does not exist. Both must be refused below root, or the
    // output would land in elsewhere.
    symlink(Path("elsewhere").c_str(), Path("root/out").c_str());
    symlink(Path("elsewhere/x").c_str(), Path("root/last").c_str());
    mkdir(Path("root/dir").c_str(), 0777);
    const std::string root = Path("root");
    struct Case {
        std::string Path;
        const char *Beneath;
        int Error;
        std::string Message;
    } cases[] = {
        {Path("missing/f"), nullptr, ENOENT, Path("missing/f") + ": No such file or directory"},
        {Path("root/dir"), nullptr, EISDIR, Path("root/dir") + ": Is a directory"},
        {"out/f", root.c_str(), ELOOP, root + "/out: is a symbolic link; refusing to follow it out of " + root},
        {"last", root.c_str(), ELOOP, root + "/last: is a symbolic link; refusing to follow it"},
        {"dir", root.c_str(), EISDIR, root + "/dir: Is a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Path);
        UTOutput *output = nullptr;
        int descriptor = -1;
        EXPECT_EQ(UTOutputOpen(c.Path.c_str(), c.Beneath, 0, &output, &descriptor), UT_ERR_SYSTEM);
        // Read straight after the call, before anything else can change errno.
        EXPECT_EQ(errno, c.Error);
        EXPECT_EQ(UTLastError(), c.Message);
        EXPECT_EQ(output, nullptr);
        EXPECT_EQ(descriptor, -1);
    }
    EXPECT_TRUE(Entries(Path("elsewhere")).empty());
    // The two links and the directory made above: no temporary may stay behind after a refusal.
    EXPECT_EQ(Entries(root).size(), 3u);
}

TEST_F(OutputPlacement, CommitReplacesTheFileWholeKeepingItsModeAndAbortLeavesItAsItWas)
{
    const std::string file = Path("f.txt");
    Write(file, "old\n");
    chmod(file.c_str(), 0640);
    // Abort comes first because it must leave the old text in place, which gives the commit round
    // the same start.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "abort");
        UTOutput *output = nullptr;
        int descriptor = -1;
        ASSERT_EQ(UTOutputOpen(file.c_str(), nullptr, 0, &output, &descriptor), UT_OK);
        EXPECT_STREQ(UTOutputName(output), file.c_str());
        ASSERT_EQ(write(descriptor, "new\n", 4), 4);
        // The new text goes to the temporary, so a reader of the file sees the old text until the
        // commit.
        EXPECT_EQ(Read(file), "old\n");
        EXPECT_EQ(Entries(Dir).size(), 2u);  // the temporary beside it
        if (commit) {
            EXPECT_EQ(UTOutputCommit(output), UT_OK);
        } else {
            UTOutputAbort(output);
        }
        EXPECT_EQ(Read(file), commit ? "new\n" : "old\n");
        EXPECT_EQ(Entries(Dir), std::vector<std::string>{"f.txt"});
        struct stat status {};
        ASSERT_EQ(stat(file.c_str(), &status), 0);
        // The mask drops the file type and keeps the permission bits. The committed file is a new
        // one, so 0640 has to be carried over to it from the old.
        EXPECT_EQ(status.st_mode & 07777, 0640u);
    }
}

TEST_F(OutputPlacement, BeneathMakesTheDirectoriesAndADeviceIsWrittenInPlace)
{
    UTOutput *output = nullptr;
    int descriptor = -1;
    // Leading and doubled slashes and "." parts drop out of the path. The directories a and b are
    // made with no flag set, because a directory to stay beneath is given.
    ASSERT_EQ(UTOutputOpen("/a//./b/c.txt", Dir.c_str(), 0, &output, &descriptor), UT_OK);
    EXPECT_EQ(UTOutputName(output), Dir + "/a/b/c.txt");
    ASSERT_EQ(write(descriptor, "x", 1), 1);
    EXPECT_EQ(UTOutputCommit(output), UT_OK);
    EXPECT_EQ(Read(Path("a/b/c.txt")), "x");

    // With no such directory, missing parents are made only on this flag; without it the open
    // fails with ENOENT, as for missing/f above.
    ASSERT_EQ(UTOutputOpen(Path("made/f").c_str(), nullptr, UT_OUTPUT_MAKE_DIRECTORIES, &output, &descriptor),
              UT_OK);
    UTOutputAbort(output);
    EXPECT_TRUE(Entries(Path("made")).empty());

    ASSERT_EQ(UTOutputOpen("/dev/null", nullptr, 0, &output, &descriptor), UT_OK);
    ASSERT_EQ(write(descriptor, "x", 1), 1);
    EXPECT_EQ(UTOutputCommit(output), UT_OK);
    struct stat status {};
    // A commit that renamed a temporary over the device would leave a regular file here.
    ASSERT_EQ(stat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST_F(OutputPlacement, ADirectoryHeldOpenKeepsOutputsBeneathItWhateverItsNameComesToMean)
{
    mkdir(Path("root").c_str(), 0777);
    mkdir(Path("elsewhere").c_str(), 0777);
    // The descriptor refers to the directory itself and not to its name, so it still leads there
    // after the rename below.
    const int root = open(Path("root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    ASSERT_EQ(rename(Path("root").c_str(), Path("moved").c_str()), 0);
    // From here the name root leads to elsewhere. An open that looked the name up again would put
    // the file there instead of in moved.
    ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("root").c_str()), 0);
    UTOutput *output = nullptr;
    int descriptor = -1;
    ASSERT_EQ(UTOutputOpenBeneath(root, "root", "a/f", &output, &descriptor), UT_OK);
    // The second argument only labels the output: the name is built from it, although the
    // directory is now called moved.
    EXPECT_STREQ(UTOutputName(output), "root/a/f");
    EXPECT_EQ(UTOutputCommit(output), UT_OK);
    EXPECT_EQ(Read(Path("moved/a/f")), "");
    EXPECT_TRUE(Entries(Path("elsewhere")).empty());
    EXPECT_EQ(UTOutputOpenBeneath(-1, "root", "f", &output, &descriptor), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTOutputOpenBeneath(root, "", "f", &output, &descriptor), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTOutputOpenBeneath(root, "root", "../f", &output, &descriptor), UT_ERR_ARGUMENT);
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(descriptor, -1);
    // UTOutputOpenBeneath leaves the directory's descriptor open, so closing it falls to the
    // caller.
    close(root);
}

TEST(OutputPathUnder, PlacesAPathBelowTheDirectory)
{
    struct Case {
        const char *Directory;
        const char *Input;
        // Only a whole ".." part is refused, so "a/..b" is a plain name. A path that ends in a
        // slash names no file, and "-" becomes the file name stdin.
        const char *Expected;  // null: no place
    } cases[] = {
        {"out", "a/X/s.txt", "out/a/X/s.txt"}, {"out/", "/a/X/s.txt", "out/a/X/s.txt"},
        {"out", "./a//X/s.txt", "out/a/X/s.txt"}, {"out", "-", "out/stdin"},
        {"out", "a/..b", "out/a/..b"}, {"out", "a/../b", nullptr}, {"out", "..", nullptr},
        {"out", "a/", nullptr}, {"out", "./", nullptr}, {"out", "", nullptr}, {"", "a", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Input);
        char buffer[64];
        size_t length = 0;
        const int32_t result = UTOutputPathUnder(c.Directory, c.Input, buffer, sizeof buffer, &length);
        if (c.Expected == nullptr) {
            EXPECT_EQ(result, UT_ERR_ARGUMENT);
        } else {
            ASSERT_EQ(result, UT_OK);
            EXPECT_STREQ(buffer, c.Expected);
            EXPECT_EQ(length, std::string(c.Expected).size());
        }
    }
    // The path has 13 characters and needs one more byte for its zero. The length is still
    // reported on failure, without that zero, so a caller can allocate length plus one and try
    // again.
    char small[13];  // "out/a/X/s.txt" needs 14
    size_t length = 0;
    EXPECT_EQ(UTOutputPathUnder("out", "a/X/s.txt", small, sizeof small, &length), UT_ERR_MEMORY);
    EXPECT_EQ(length, 13u);
    char fits[14];
    // An exact fit is enough, and a null length is allowed.
    EXPECT_EQ(UTOutputPathUnder("out", "a/X/s.txt", fits, sizeof fits, nullptr), UT_OK);
    EXPECT_EQ(UTOutputPathUnder(nullptr, "a", fits, sizeof fits, nullptr), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTOutputPathUnder("out", nullptr, fits, sizeof fits, nullptr), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTOutputPathUnder("out", "a", nullptr, 0, nullptr), UT_ERR_ARGUMENT);
}

TEST_F(OutputPlacement, AListLosesItsLineEndsAndEmptyLines)
{
    const std::string list = Path("list");
    // The count of 23 is needed because the text holds a zero. One CR goes with each line end, so
    // "d" keeps the other of its two; spaces stay; the line with the zero is cut there, giving
    // "e"; and the last line counts without a line feed, losing its CR as well.
    const std::string text = std::string("a\r\nb\n\n\r\n c \r\nd\r\r\ne\0f\ng\r", 23);
    Write(list, text);
    char *paths = nullptr;
    size_t count = 99;
    ASSERT_EQ(UTReadFileList(list.c_str(), &paths, &count), UT_OK);
    std::vector<std::string> read;
    // The paths lie end to end in one block, each closed by a zero, so the next begins one byte
    // past the length of the last. The count ends the walk, and the strings are copied before the
    // block is freed.
    for (const char *at = paths; read.size() < count; at += read.back().size() + 1) {
        read.emplace_back(at);
    }
    UTFreeFileList(paths);
    EXPECT_EQ(read, (std::vector<std::string>{"a", "b", " c ", "d\r", "e", "g"}));

    // Only empty lines: this succeeds with a count of 0 and a null block, so there is nothing to
    // free.
    Write(list, "\n\r\n");
    ASSERT_EQ(UTReadFileList(list.c_str(), &paths, &count), UT_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(paths, nullptr);

    EXPECT_EQ(UTReadFileList(Path("missing").c_str(), &paths, &count), UT_ERR_SYSTEM);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(UTLastError(), Path("missing") + ": No such file or directory");
    EXPECT_EQ(UTReadFileList(nullptr, &paths, &count), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTReadFileList(list.c_str(), nullptr, &count), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTReadFileList(list.c_str(), &paths, nullptr), UT_ERR_ARGUMENT);
    UTFreeFileList(nullptr);
}

}  // namespace
