// Where the command's outputs go: what -o replaces, writes in place, follows or refuses;
// what a signal leaves behind; inputs that would share an output; the descriptor limit;
// a failed spool; standard input read as it comes.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The path must be absolute and free of spaces and quotes: Spawn and the shell lines change
// directory before it is run, execv makes no PATH search, and Shell puts it in single quotes and
// then expands $T unquoted.
const std::string kCommand = TEXTFILTER_COMMAND;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// The object owns its directory: the destructor deletes it with all its contents. Pass it by
// reference, since a copy's destructor would delete the directory under the original.
struct TempDir {
    std::string Path;
    TempDir()
    {
        // A writable array, because mkdtemp fills in the six X's in place.
        char pattern[] = "/tmp/textfilter-output-XXXXXX";
        Path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + Path + "'").c_str()); }
    std::string operator/(const std::string &name) const { return Path + "/" + name; }
};

// A file that can't be opened reads as an empty string, so a comparison with expected text also
// catches a missing output. On a FIFO this blocks until a writer opens it, then reads until the
// last writer closes.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    // The unnamed stream closes at the end of the statement, so the bytes are in the file before a
    // command is started on it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// By default a symbolic link is examined itself, not its target. For a path that doesn't exist
// st_mode stays 0, so S_ISREG, S_ISDIR and the like are false; the tests use this to show that
// nothing was created.
struct stat StatOf(const std::string &path, bool follow = false)
{
    struct stat status {};
    status.st_mode = 0;
    (follow ? stat(path.c_str(), &status) : lstat(path.c_str(), &status));
    return status;
}

// Names in a directory that look like the command's temporary files.
std::vector<std::string> Leftovers(const std::string &directory)
{
    // Only this one directory is searched, not those beneath it, and one that can't be opened
    // gives an empty list.
    std::vector<std::string> found;
    if (DIR *listing = opendir(directory.c_str())) {
        while (dirent *entry = readdir(listing)) {
            if (std::string(entry->d_name).find(".textfilter-") != std::string::npos) {
                found.push_back(entry->d_name);
            }
        }
        closedir(listing);
    }
    return found;
}

// A Status of 126 or 127 can come from the forked child itself, when its setup or its exec failed
// before the command ran.
struct Outcome {
    int Status;  // the exit status; 128 + N when killed by signal N
    std::string Out;
    std::string Err;
};

// Waits first and reads afterwards, so both files are complete. The scratch directory holding them
// must still exist. A child killed by SIGTERM (15) gives 143, the same as one that exits with 143.
Outcome Collect(pid_t child, const std::string &out, const std::string &err)
{
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadFile(out), ReadFile(err)};
}

// Runs the command with arguments, standard input from `input` ("" for /dev/null), in the
// directory `where`; as nobody when asked (the caller must be root).
pid_t Spawn(const std::vector<std::string> &arguments, const TempDir &scratch, const std::string &input = "",
            const std::string &where = "", bool asNobody = false)
{
    // The parent returns at once, while the command is still running. The caller must pass the pid
    // to Collect and keep `scratch` alive until then.
    const pid_t child = fork();
    if (child == 0) {
        // Opened before the change of directory and of user, so a relative `input` is resolved
        // against the test's own directory and is read with the test's rights.
        const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
        const int out = open((scratch / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open((scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!where.empty() && chdir(where.c_str()) != 0) {
            _exit(126);
        }
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (asNobody && (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0)) {
            _exit(126);
        }
        // Ignored signals stay ignored across exec. Without this reset, a test run started with
        // SIGHUP ignored, as under nohup, would pass that on to the command.
        for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
            signal(number, SIG_DFL);
        }
        std::vector<char *> argv{const_cast<char *>(kCommand.c_str())};
        for (const std::string &argument : arguments) {
            argv.push_back(const_cast<char *>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(kCommand.c_str(), argv.data());
        // _exit skips the exit handlers and stdio flushing inherited from the test process, which
        // would otherwise print its buffered output twice.
        _exit(127);
    }
    return child;
}

Outcome RunCommand(const std::vector<std::string> &arguments, const std::string &input = "", const std::string &where = "",
            bool asNobody = false)
{
    TempDir scratch;
    // mkdtemp creates the directory with mode 0700, which would shut out a command run as nobody.
    chmod(scratch.Path.c_str(), 0777);
    const pid_t child = Spawn(arguments, scratch, input, where, asNobody);
    return Collect(child, scratch / "stdout", scratch / "stderr");
}

// A bash line with the command's path as $T.
Outcome Shell(const std::string &line)
{
    // Standard input is inherited here, unlike in Spawn. Status is that of bash, which for a
    // pipeline is its last command's, so the pipeline tests judge by the output instead.
    TempDir scratch;
    const std::string command = "T='" + kCommand + "'; " + line;
    const pid_t child = fork();
    if (child == 0) {
        const int out = open((scratch / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open((scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        execl("/bin/bash", "bash", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return Collect(child, scratch / "stdout", scratch / "stderr");
}

// The tests expect these bytes back unchanged, so the text must be one that conversion leaves as
// it is.
const std::string kText = "first line\nsecond line\n";

class OutputTest : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(Dir / "in.txt", kText); }
    TempDir Dir;
};

// ---- What -o names --------------------------------------------------------------------

TEST_F(OutputTest, DeviceNodeIsWrittenInPlaceNotReplaced)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "mknod needs root";
    }
    const std::string device = Dir / "null";
    // Major 1, minor 3 is the Linux null device. The node is a private one, so a command that
    // wrongly replaced it would not harm /dev/null.
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const Outcome outcome = RunCommand({"-o", device, Dir / "in.txt"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    const struct stat status = StatOf(device);
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << "the device was replaced";
    EXPECT_EQ(status.st_rdev, makedev(1, 3));
    EXPECT_TRUE(Leftovers(Dir.Path).empty());
}

TEST_F(OutputTest, FifoIsWrittenInPlaceAndItsReaderGetsTheText)
{
    const std::string fifo = Dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string got;
    // Opening a FIFO blocks until the other end is opened too, so the reader needs its own thread,
    // started before the command.
    std::thread reader([&] { got = ReadFile(fifo); });
    const Outcome outcome = RunCommand({"-o", fifo, Dir / "in.txt"});
    // `got` may be read only after the join, as the thread writes to it.
    reader.join();
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode)) << "the FIFO was replaced";
    EXPECT_EQ(got, kText);
}

TEST_F(OutputTest, SymlinkIsFollowedToItsTargetInAnotherDirectory)
{
    ASSERT_EQ(mkdir((Dir / "elsewhere").c_str(), 0755), 0);
    WriteFile(Dir / "elsewhere/target.txt", "old\n");
    // 0640 differs from the 0644 that a new file gets under the common umask 022, so a target
    // recreated with default rights would show.
    ASSERT_EQ(chmod((Dir / "elsewhere/target.txt").c_str(), 0640), 0);
    // A relative link is resolved from the link's own directory. The command runs elsewhere, so
    // resolving it from the working directory would miss the target.
    ASSERT_EQ(symlink("elsewhere/target.txt", (Dir / "link.txt").c_str()), 0);
    const Outcome outcome = RunCommand({"-o", Dir / "link.txt", Dir / "in.txt"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_TRUE(S_ISLNK(StatOf(Dir / "link.txt").st_mode)) << "the link was replaced";
    EXPECT_EQ(ReadFile(Dir / "elsewhere/target.txt"), kText);
    EXPECT_EQ(StatOf(Dir / "elsewhere/target.txt").st_mode & 07777, 0640u);
    EXPECT_TRUE(Leftovers(Dir.Path).empty());
    EXPECT_TRUE(Leftovers(Dir / "elsewhere").empty());
}

TEST_F(OutputTest, DanglingSymlinkCreatesItsTarget)
{
    ASSERT_EQ(symlink("made.txt", (Dir / "link.txt").c_str()), 0);
    const Outcome outcome = RunCommand({"-o", Dir / "link.txt", Dir / "in.txt"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_TRUE(S_ISLNK(StatOf(Dir / "link.txt").st_mode));
    EXPECT_EQ(ReadFile(Dir / "made.txt"), kText);
}

TEST_F(OutputTest, ReplacedFileKeepsItsModeAndOwner)
{
    const std::string output = Dir / "out.txt";
    WriteFile(output, "old\n");
    ASSERT_EQ(chmod(output.c_str(), 0604), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(output.c_str(), kNobody, kNogroup), 0);
    }
    const Outcome outcome = RunCommand({"-o", output, Dir / "in.txt"});
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(ReadFile(output), kText);
    const struct stat status = StatOf(output);
    // The mask drops the file type bits: a regular file's 0100604 becomes 0604.
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(status.st_uid, kNobody);
        EXPECT_EQ(status.st_gid, kNogroup);
    }
}

TEST_F(OutputTest, ReadOnlyFileIsReplacedByRootAndRefusedToNobody)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "the two sides need root and nobody";
    }
    ASSERT_EQ(chmod(Dir.Path.c_str(), 0777), 0);  // the directory is no obstacle to nobody
    ASSERT_EQ(chmod((Dir / "in.txt").c_str(), 0644), 0);
    const std::string output = Dir / "out.txt";
    WriteFile(output, "kept\n");
    ASSERT_EQ(chmod(output.c_str(), 0444), 0);

    // Nobody could rename a new file over this one, since the directory is writable, so the
    // refusal has to come from the file's own mode.
    const Outcome refused = RunCommand({"-o", output, Dir / "in.txt"}, "", "", true);
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find(output), std::string::npos) << refused.Err;
    EXPECT_NE(refused.Err.find("Permission denied"), std::string::npos) << refused.Err;
    EXPECT_EQ(ReadFile(output), "kept\n");
    // A file put in place by nobody would belong to 65534.
    EXPECT_EQ(StatOf(output).st_uid, 0u);
    EXPECT_TRUE(Leftovers(Dir.Path).empty());

    const Outcome replaced = RunCommand({"-o", output, Dir / "in.txt"});
    EXPECT_EQ(replaced.Status, 0) << replaced.Err;
    EXPECT_EQ(ReadFile(output), kText);
    EXPECT_EQ(StatOf(output).st_mode & 07777, 0444u);
}

TEST_F(OutputTest, MissingOutputDirectoryIsAnError)
{
    const std::string output = Dir / "no/such/dir/x.txt";
    const Outcome outcome = RunCommand({"-o", output, Dir / "in.txt"});
    EXPECT_EQ(outcome.Status, 1);
    EXPECT_NE(outcome.Err.find(output + ": No such file or directory"), std::string::npos) << outcome.Err;
    // Checking the first missing component is enough, since nothing deeper can exist without it.
    EXPECT_NE(StatOf(Dir / "no").st_mode & S_IFMT, static_cast<mode_t>(S_IFDIR)) << "directories were made";
}

// ---- Beneath an -o directory ----------------------------------------------------------

TEST_F(OutputTest, LinkInsideTheOutputDirectoryIsNotFollowedOutOfIt)
{
    ASSERT_EQ(mkdir((Dir / "elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((Dir / "out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((Dir / "sub").c_str(), 0755), 0);
    WriteFile(Dir / "sub/s2.txt", kText);
    // Two cases in one run: here a directory on the way to the output is a link, and below the
    // output file itself is one. Both messages are expected, so the first refusal must not end the
    // run.
    ASSERT_EQ(symlink((Dir / "elsewhere").c_str(), (Dir / "out/sub").c_str()), 0);
    ASSERT_EQ(symlink((Dir / "elsewhere/s3.txt").c_str(), (Dir / "out/in.txt").c_str()), 0);
    const Outcome outcome = RunCommand({"-o", "out", "sub/s2.txt", "in.txt"}, "", Dir.Path);
    EXPECT_EQ(outcome.Status, 1);
    EXPECT_NE(outcome.Err.find("out/sub: is a symbolic link"), std::string::npos) << outcome.Err;
    EXPECT_NE(outcome.Err.find("out/in.txt: is a symbolic link"), std::string::npos) << outcome.Err;
    EXPECT_FALSE(S_ISREG(StatOf(Dir / "elsewhere/s2.txt").st_mode)) << "written through the link";
    EXPECT_FALSE(S_ISREG(StatOf(Dir / "elsewhere/s3.txt").st_mode)) << "written through the link";
}

TEST_F(OutputTest, MissingDirectoriesBeneathTheOutputDirectoryAreMade)
{
    ASSERT_EQ(mkdir((Dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((Dir / "a/b").c_str(), 0755), 0);
    WriteFile(Dir / "a/b/one.txt", kText);
    const Outcome outcome = RunCommand({"-o", "out", "a/b/one.txt", "./in.txt"}, "", Dir.Path);
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(ReadFile(Dir / "out/a/b/one.txt"), kText);
    EXPECT_EQ(ReadFile(Dir / "out/in.txt"), kText);
}

TEST_F(OutputTest, TwoInputsForOneOutputAreRefusedBeforeAnythingIsWritten)
{
    ASSERT_EQ(mkdir((Dir / "X").c_str(), 0755), 0);
    WriteFile(Dir / "X/s.txt", "one\n");
    const std::string absolute = Dir / "X/s.txt";
    // For example /tmp/d/X/s.txt becomes tmp/d/X/s.txt, which names the same file when the working
    // directory is /.
    const std::string relative = absolute.substr(1);  // the same path, run from /
    // in.txt clashes with nothing and comes first, so checking each input only as its turn came
    // would already have created `out`.
    const Outcome outcome = RunCommand({"-o", Dir / "out", "--quiet", Dir / "in.txt", absolute, relative}, "", "/");
    EXPECT_EQ(outcome.Status, 1);
    EXPECT_NE(outcome.Err.find(absolute + " and " + relative), std::string::npos) << outcome.Err;
    EXPECT_FALSE(S_ISDIR(StatOf(Dir / "out").st_mode)) << "something was written";
}

// ---- Signals --------------------------------------------------------------------------

TEST_F(OutputTest, SignalWhileWritingRemovesTheTemporaryFile)
{
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        TempDir scratch;
        const std::string fifo = scratch / "input";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        const std::string output = Dir / "out.txt";
        const pid_t child = Spawn({"--type=1170", "--charset=windows-1252", "-o", output, fifo}, scratch);
        // This open blocks until the command opens the FIFO for reading. The end stays open until
        // the command has died, so the command can't reach the end of its input and finish
        // normally.
        const int writer = open(fifo.c_str(), O_WRONLY);  // the command holds the other end
        ASSERT_GE(writer, 0);
        const std::string block(1 << 20, 'a');
        // A mebibyte is more than a pipe holds by default, so the write returns only after the
        // command has taken in a good part of it.
        ASSERT_EQ(write(writer, block.data(), block.size()), static_cast<ssize_t>(block.size()));
        // Polls for at most 500 times 10 ms, or 5 s, so that the signal arrives while the
        // temporary file exists.
        for (int i = 0; i < 500 && Leftovers(Dir.Path).empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(Leftovers(Dir.Path).empty()) << "no temporary file while writing";
        kill(child, number);
        const Outcome outcome = Collect(child, scratch / "stdout", scratch / "stderr");
        close(writer);
        // Collect gives the same number for death by the signal and for an exit with 128 + N, so
        // either passes; SIGINT (2) gives 130.
        EXPECT_EQ(outcome.Status, 128 + number) << outcome.Err;
        EXPECT_TRUE(Leftovers(Dir.Path).empty()) << Leftovers(Dir.Path)[0];
        EXPECT_FALSE(S_ISREG(StatOf(output).st_mode));
    }
}

// ---- Limits and failures ------------------------------------------------------------

TEST_F(OutputTest, JobsAreCappedByTheDescriptorLimit)
{
    // Files large enough that the jobs overlap, each holding its descriptors meanwhile.
    std::string names;
    std::vector<std::string> texts(60);
    for (int i = 0; i < 60; ++i) {
        // At least 256 KiB each, and every line carries the file's number, so outputs swapped or
        // mixed between jobs would differ.
        while (texts[i].size() < (256u << 10)) {
            texts[i] += "line " + std::to_string(i) + " of some text\n";
        }
        WriteFile(Dir / ("f" + std::to_string(i) + ".txt"), texts[i]);
        names += " f" + std::to_string(i) + ".txt";
    }
    // With 40 descriptors, 64 jobs could not run at once even if each held only one.
    const Outcome outcome = Shell("cd '" + Dir.Path + "' && ulimit -n 40 && $T -q -j 64 -o out" + names);
    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    for (int i = 0; i < 60; ++i) {
        // EXPECT_TRUE on the comparison keeps a failure from printing two texts of 256 KiB.
        EXPECT_TRUE(ReadFile(Dir / ("out/f" + std::to_string(i) + ".txt")) == texts[i]) << i;
    }
}

TEST_F(OutputTest, FullSpoolIsReportedAsTheSpoolsFailure)
{
    // Two files at once to standard output: the second waits in a spool, which outgrows
    // memory into $TMPDIR, where a file-size limit stops it.
    const std::string line = "a line of text to fill a spool with\n";
    std::string big;
    while (big.size() < (12u << 20)) {
        big += line;
    }
    WriteFile(Dir / "one.txt", line);
    WriteFile(Dir / "two.txt", big);
    // bash counts ulimit -f in units of 1024 bytes, so files stop at 4 MiB, well short of the 12
    // MiB of two.txt. Ignoring XFSZ makes the write fail with an error instead of killing the
    // command. The pipe to wc is not a regular file, so the limit doesn't apply to it.
    const Outcome outcome = Shell("cd '" + Dir.Path + "' && trap '' XFSZ && ulimit -f 4096 && TMPDIR='" +
                                  Dir.Path + "' $T -q -j 2 --type=1170 --charset=windows-1252 one.txt two.txt | wc -c");
    EXPECT_NE(outcome.Err.find("two.txt: the spool in " + Dir.Path + ": File too large"), std::string::npos)
        << outcome.Err;
    EXPECT_EQ(outcome.Err.find("standard output"), std::string::npos) << outcome.Err;
    // `line` is 36 bytes long, so wc prints 36; any byte of two.txt let through would raise the
    // count.
    EXPECT_EQ(outcome.Out, std::to_string(line.size()) + "\n");  // the first file went out whole
}

// ---- Standard input -------------------------------------------------------------------

TEST_F(OutputTest, EndlessInputOnAPipeIsConvertedAsItComesWithNoTemporaryFile)
{
    ASSERT_EQ(mkdir((Dir / "tmp").c_str(), 0755), 0);
    // Once head has its three lines it exits, and the broken pipe ends the command. If the command
    // waited for the end of input, timeout would stop it after 20 s with nothing printed.
    const Outcome outcome = Shell("yes 'endless line' | TMPDIR='" + Dir.Path +
                                  "/tmp' timeout 20 $T --type=1170 --charset=windows-1252 | head -n 3");
    EXPECT_EQ(outcome.Out, "endless line\nendless line\nendless line\n") << outcome.Err;
    // ls -A also lists names that begin with a dot, so a hidden temporary file left behind would
    // be noticed.
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + Dir.Path + "/tmp')\"").c_str()), 0);
}

TEST_F(OutputTest, StandardInputLinesAppearBeforeTheInputEnds)
{
    // The writer keeps the pipe open until the first line has come out (at most 20 s), and
    // then says whether it had.
    const std::string mark = Dir / "seen";
    // The reader creates the mark file once it has the first converted line, and the writer,
    // polling for it, then sends "seen" as a third line through the same pipe. If the command held
    // its output until the input ended, the writer would give up after 200 waits of 0.1 s and send
    // "unseen". bash's read takes no more than one line from the pipe, which leaves the rest for
    // cat.
    const Outcome outcome = Shell(
        "exec 3< <(printf 'one line\\nsecond line\\n'; for i in $(seq 200); do [ -e '" + mark +
        "' ] && break; sleep 0.1; done; [ -e '" + mark + "' ] && echo seen || echo unseen); "
        "$T --type=1170 --charset=windows-1252 <&3 | { IFS= read -r first; touch '" + mark +
        "'; echo \"$first\"; cat; }");
    EXPECT_EQ(outcome.Out, "one line\nsecond line\nseen\n") << outcome.Err;
}

}  // namespace
