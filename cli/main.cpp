// textfilter: turns text files of any announced type into UTF-8, many at a time.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "convert.h"
#include "detect.h"
#include "options.h"
#include "output_sink.h"

namespace {

// A spooled output moves to a temporary file past this size.
constexpr size_t kSpoolInMemory = 8 << 20;

std::mutex gStandardError;

// A reader of standard output that went away (textfilter BIG | head -1) ends the command
// as it ends iconv: by SIGPIPE, with nothing on standard error. The signal is ignored while
// the command works, so that outputs in progress are cleaned up first.
[[noreturn]] void EndByClosedPipe()
{
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    _exit(1);
}
bool gProgressShown = false;

void ReportOnStandardError(const std::string &message)
{
    std::lock_guard<std::mutex> hold(gStandardError);
    if (gProgressShown) {
        std::fputs("\r\033[K", stderr);
        gProgressShown = false;
    }
    std::fprintf(stderr, "textfilter: %s\n", message.c_str());
}

struct FileIdentity {
    dev_t Device;
    ino_t Inode;
    bool operator<(const FileIdentity &other) const
    {
        return Device != other.Device ? Device < other.Device : Inode < other.Inode;
    }
};

bool IdentityOf(const std::string &path, FileIdentity *identity)
{
    struct stat status {};
    const int result = path == "-" ? fstat(0, &status) : stat(path.c_str(), &status);
    if (result != 0) {
        return false;
    }
    *identity = FileIdentity{status.st_dev, status.st_ino};
    return true;
}

// A pipe, FIFO, socket or terminal: its text is shown as it arrives.
bool ArrivesAsItComes(const std::string &input)
{
    struct stat status {};
    const int result = input == "-" ? fstat(0, &status) : stat(input.c_str(), &status);
    return result == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode));
}

bool IsDirectory(const std::string &path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Where an input's output goes under a directory (UTOutputPathUnder), and its path beneath
// the directory in the same form.
bool OutputPathUnder(const std::string &directory, const std::string &input, std::string *relative,
                     std::string *path)
{
    size_t length = 0;
    std::string placed(directory.size() + input.size() + 8, '\0');
    int32_t result = UTOutputPathUnder(directory.c_str(), input.c_str(), placed.data(), placed.size(), &length);
    if (result == UT_ERR_MEMORY && length >= placed.size()) {
        placed.assign(length + 1, '\0');
        result = UTOutputPathUnder(directory.c_str(), input.c_str(), placed.data(), placed.size(), &length);
    }
    if (result != UT_OK) {
        return false;
    }
    placed.resize(length);
    *path = placed;
    *relative = placed.substr(directory.size() + (directory.back() == '/' ? 0 : 1));
    return true;
}

// How many jobs the descriptor limit leaves room for: each holds its input, its output's
// directory and file, a spool, and briefly the filter's library; a few stay for the rest.
unsigned JobsWithinDescriptorLimit(unsigned wanted)
{
    constexpr rlim_t kPerJob = 5;
    constexpr rlim_t kReserved = 12;
    rlimit limit {};
    unsigned room = static_cast<unsigned>(UT_OUTPUT_SIGNAL_SLOTS);
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const rlim_t jobs = limit.rlim_cur > kReserved + kPerJob ? (limit.rlim_cur - kReserved) / kPerJob : 1;
        room = jobs < room ? static_cast<unsigned>(jobs) : room;
    }
    return wanted < room ? wanted : room;
}

struct Job {
    std::string Input;
    std::string OutputPath;  // "" for standard output
    std::string Relative;    // the output's path beneath the -o directory, in that form
    std::string Refusal;     // set when the job must not run
    Conversion Result;
    OutputSink Spool = OutputSink::Spool(kSpoolInMemory);
};

class Runner {
public:
    // root: the -o directory of the several-input form, open; -1 otherwise.
    Runner(const Options &options, std::string filterPath, std::vector<Job> *jobs, int root)
        : Options_(options), FilterPath_(std::move(filterPath)), Jobs_(*jobs), Root_(root)
    {
    }

    // Converts every job; gives the exit status.
    int Run(unsigned threads);
    bool ClosedPipe = false;  // standard output's reader went away

private:
    void Convert(Job &job, OutputSink *direct);
    void Work();
    bool Report(Job &job);  // false when the job failed
    void ShowProgress();

    const Options &Options_;
    const std::string FilterPath_;
    std::vector<Job> &Jobs_;
    const int Root_;
    OutputSink Standard_ = OutputSink::OverDescriptor(1, "standard output");
    bool Spooled_ = false;
    size_t Window_ = 0;

    std::mutex Lock_;
    std::condition_variable Changed_;
    size_t NextToStart_ = 0;
    size_t Emitted_ = 0;
    std::vector<char> Done_;
    std::atomic<size_t> Finished_{0};
    std::atomic<bool> Over_{false};
};

void Runner::Convert(Job &job, OutputSink *direct)
{
    if (!job.Refusal.empty()) {
        job.Result.Message = job.Refusal;
        return;
    }
    if (job.OutputPath.empty()) {
        job.Result = ConvertFile(job.Input, Options_, FilterPath_, direct != nullptr ? direct : &job.Spool);
        return;
    }
    UTOutput *output = nullptr;
    int descriptor = -1;
    if ((Root_ >= 0 ? UTOutputOpenBeneath(Root_, Options_.Output.c_str(), job.Relative.c_str(), &output, &descriptor)
                    : UTOutputOpen(job.OutputPath.c_str(), nullptr, 0, &output, &descriptor)) != UT_OK) {
        job.Result.Message = UTLastError();
        return;
    }
    OutputSink sink = OutputSink::OverDescriptor(descriptor, UTOutputName(output));
    job.Result = ConvertFile(job.Input, Options_, FilterPath_, &sink);
    if (!job.Result.Converted) {
        UTOutputAbort(output);
        return;
    }
    if (!sink.Flush()) {
        job.Result.Converted = false;
        job.Result.Message = std::string(UTOutputName(output)) + ": " + std::strerror(sink.Error());
        UTOutputAbort(output);
        return;
    }
    if (UTOutputCommit(output) != UT_OK) {
        job.Result.Converted = false;
        job.Result.Message = UTLastError();
    }
}

void Runner::Work()
{
    for (;;) {
        size_t index;
        {
            std::unique_lock<std::mutex> hold(Lock_);
            Changed_.wait(hold, [&] {
                return NextToStart_ >= Jobs_.size() || NextToStart_ < Emitted_ + Window_;
            });
            if (NextToStart_ >= Jobs_.size()) {
                return;
            }
            index = NextToStart_++;
        }
        Convert(Jobs_[index], nullptr);
        ++Finished_;
        {
            std::lock_guard<std::mutex> hold(Lock_);
            Done_[index] = 1;
        }
        Changed_.notify_all();
    }
}

bool Runner::Report(Job &job)
{
    if (Spooled_ && job.Result.Converted && !Standard_.Drain(&job.Spool)) {
        job.Result.Converted = false;
        if (job.Spool.Failed()) {
            // The spool's own failure (its file system full, say), not standard output's.
            job.Result.Message = job.Input + ": " + job.Spool.Name() + ": " + std::strerror(job.Spool.Error());
        }
    }
    if (!job.Result.Message.empty() && (!job.Result.Converted || !Options_.Quiet)) {
        ReportOnStandardError(job.Result.Message);
    }
    return job.Result.Converted;
}

void Runner::ShowProgress()
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    while (!Over_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds < 2 || Over_) {
            continue;
        }
        const double megabytes = static_cast<double>(OutputSink::TotalWritten.load()) / 1e6;
        std::lock_guard<std::mutex> hold(gStandardError);
        std::fprintf(stderr, "\rtextfilter: %zu/%zu files, %.1f MB, %.1f MB/s\033[K",
                     Finished_.load(), Jobs_.size(), megabytes, megabytes / seconds);
        gProgressShown = true;
    }
}

int Runner::Run(unsigned threads)
{
    bool allConverted = true;
    std::thread progress;
    if (!Options_.Quiet && isatty(2)) {
        progress = std::thread([this] { ShowProgress(); });
    }
    const bool toStandardOutput = Options_.Output.empty();
    if (threads <= 1 || Jobs_.size() <= 1) {
        // One at a time: straight to standard output, unless --strict must first see the
        // whole file.
        Spooled_ = toStandardOutput && Options_.Strict;
        if (toStandardOutput && !Spooled_ && Jobs_.size() == 1 && ArrivesAsItComes(Jobs_[0].Input)) {
            Standard_.ShowAsItArrives();
        }
        for (Job &job : Jobs_) {
            Convert(job, toStandardOutput && !Spooled_ ? &Standard_ : nullptr);
            ++Finished_;
            allConverted = Report(job) && allConverted;
            if (Standard_.Failed()) {
                break;
            }
        }
    } else {
        Spooled_ = toStandardOutput;
        // Outputs are written in the order of the inputs: a few files ahead at most.
        Window_ = toStandardOutput ? 2 * static_cast<size_t>(threads) : Jobs_.size();
        Done_.assign(Jobs_.size(), 0);
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < threads && i < Jobs_.size(); ++i) {
            workers.emplace_back([this] { Work(); });
        }
        for (size_t i = 0; i < Jobs_.size(); ++i) {
            {
                std::unique_lock<std::mutex> hold(Lock_);
                Changed_.wait(hold, [&] { return Done_[i] != 0; });
            }
            if (!Standard_.Failed()) {
                allConverted = Report(Jobs_[i]) && allConverted;
            }
            {
                std::lock_guard<std::mutex> hold(Lock_);
                ++Emitted_;
            }
            Changed_.notify_all();
        }
        for (std::thread &worker : workers) {
            worker.join();
        }
    }
    if (!Standard_.Flush() || Standard_.Failed()) {
        ClosedPipe = Standard_.Error() == EPIPE;
        if (!ClosedPipe) {
            ReportOnStandardError(std::string("write error: standard output: ") + std::strerror(Standard_.Error()));
        }
        allConverted = false;
    }
    Over_ = true;
    if (progress.joinable()) {
        progress.join();
        std::lock_guard<std::mutex> hold(gStandardError);
        if (gProgressShown) {
            std::fputs("\r\033[K", stderr);
        }
    }
    return allConverted ? 0 : 1;
}

// Decides where each input's output goes, and refuses an output that is an input. Inputs
// that would share one output are named in *collisions (nothing may then be written).
std::vector<Job> PlanJobs(const Options &options, bool intoDirectory, std::vector<std::string> *collisions)
{
    std::vector<Job> jobs(options.Inputs.size());
    std::set<FileIdentity> inputs;
    for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].Input = options.Inputs[i];
        FileIdentity identity{};
        if (IdentityOf(jobs[i].Input, &identity)) {
            inputs.insert(identity);
        }
    }
    if (options.Output.empty()) {
        return jobs;
    }
    std::map<std::string, const Job *> placed;
    for (Job &job : jobs) {
        if (!intoDirectory) {
            job.OutputPath = options.Output;
        } else if (!OutputPathUnder(options.Output, job.Input, &job.Relative, &job.OutputPath)) {
            job.Refusal = job.Input + ": has no place under " + options.Output +
                          " (a path with '..' cannot be placed there)";
            continue;
        }
        if (intoDirectory) {
            const auto [first, isNew] = placed.emplace(job.Relative, &job);
            if (!isNew) {
                collisions->push_back(first->second->Input + " and " + job.Input + ": both would be written to " +
                                      job.OutputPath + "; refusing to convert either");
            }
        }
        FileIdentity identity{};
        if (IdentityOf(job.OutputPath, &identity) && inputs.count(identity) != 0) {
            job.Refusal = job.OutputPath + ": is an input file; refusing to write over it";
        }
    }
    return jobs;
}

// The filter's read buffer: --buffer-kb's, or the default; but one regular file smaller
// than the default takes a buffer of its size (at least 4 KB), so that a small file's run
// zeroes and touches no more memory than its bytes need (the buffer's size changes no
// text: each read goes on where the last ended).
uint32_t ReadBufferKb(const Options &options)
{
    struct stat status {};
    if (options.BufferKbGiven || options.Inputs.size() != 1 || !options.FilesFrom.empty() ||
        options.Inputs[0] == "-" || stat(options.Inputs[0].c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size >= static_cast<off_t>(options.BufferKb) << 10) {
        return options.BufferKb;
    }
    const uint32_t kb = static_cast<uint32_t>(status.st_size >> 10) + 1;
    return kb < 4 ? 4 : kb;
}

}  // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);  // a closed standard output is reported, not fatal
    UTOutputRemoveOnSignals();
    Options options;
    const ParseResult parsed = ParseOptions(argc, argv, &options);
    if (!options.ToCode.empty()) {
        // The output's converter transliterates (//TRANSLIT) by the user's locale, as iconv
        // does. Nothing else the command does depends on the locale: UTF-8 output skips it.
        std::setlocale(LC_CTYPE, "");
    }
    switch (parsed) {
    case ParseResult::Exit:
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            if (errno == EPIPE) {
                EndByClosedPipe();
            }
            std::fprintf(stderr, "textfilter: write error: standard output: %s\n", std::strerror(errno));
            return 1;
        }
        return 0;
    case ParseResult::Usage: return 2;
    case ParseResult::Run: break;
    }
    if (options.Detect) {
        const int status = DetectFiles(options);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            if (errno == EPIPE) {
                EndByClosedPipe();
            }
            std::fprintf(stderr, "textfilter: write error: standard output: %s\n", std::strerror(errno));
            return 1;
        }
        return status;
    }
    const uint32_t bufferKb = ReadBufferKb(options);
    UTSetGlobalOption(TF_OPTION_READ_BUFFER_KB, &bufferKb, sizeof bufferKb);
    // No --filter: the host library's built-in filter.
    const std::string filterPath = options.FilterPath;
    unsigned threads = options.Jobs;
    if (threads == 0) {
        // One input needs one thread (and no count of the processors).
        const bool one = options.Inputs.size() <= 1 && options.FilesFrom.empty();
        threads = one ? 1 : std::thread::hardware_concurrency();
        threads = threads == 0 ? 1 : threads;
    }
    const unsigned allowed = JobsWithinDescriptorLimit(threads);
    if (allowed < threads && options.Jobs != 0 && !options.Quiet && options.Inputs.size() > allowed) {
        ReportOnStandardError("-j " + std::to_string(threads) + " lowered to " + std::to_string(allowed) +
            " by the limit on open files (ulimit -n)");
    }
    threads = allowed;
    const bool intoDirectory = !options.Output.empty() &&
        (options.Inputs.size() > 1 || !options.FilesFrom.empty() || IsDirectory(options.Output));
    std::vector<std::string> collisions;
    std::vector<Job> jobs = PlanJobs(options, intoDirectory, &collisions);
    if (!collisions.empty()) {
        for (const std::string &collision : collisions) {
            ReportOnStandardError(collision);
        }
        return 1;
    }
    int root = -1;
    if (intoDirectory) {
        // The several-input form makes its directory (one level), then writes only beneath it.
        if (!IsDirectory(options.Output) && mkdir(options.Output.c_str(), 0777) != 0 && errno != EEXIST) {
            ReportOnStandardError(options.Output + ": " + std::strerror(errno));
            return 1;
        }
        root = open(options.Output.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) {
            ReportOnStandardError(options.Output + ": " + std::strerror(errno));
            return 1;
        }
    }
    Runner runner(options, filterPath, &jobs, root);
    const int status = runner.Run(threads);
    if (root >= 0) {
        close(root);
    }
    if (runner.ClosedPipe) {
        EndByClosedPipe();
    }
    return status;
}
