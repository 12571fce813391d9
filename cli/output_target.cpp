/*
 * Opens an output by path or beneath a directory, collects its bytes through a sink, and puts a
 * regular file in place by renaming a finished temporary one. OpenPath and OpenBeneath each find
 * the directory, keep it open in Directory_ and pass the last component to OpenIn, which decides
 * between writing in place and a temporary file. Commit then flushes, closes and renames, while
 * Discard releases whatever is left and also ends every Commit. An empty Temporary_ means there is
 * nothing to rename or unlink.
 */
#include "output_target.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "temporary_files.h"

namespace {

// Read before main, while the process has one thread: umask can only be read by setting it.
const mode_t kUmask = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}();

std::string Reason(int error)
{
    return std::strerror(error);
}

// The directory part of a path ("." for none) and its last component.
void SplitPath(const std::string &path, std::string *directory, std::string *base)
{
    // "/a" gives "/" and "a", while "dir/" gives "dir" and an empty base, which OpenPath reports
    // as a directory.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *directory = ".";
        *base = path;
    } else {
        *directory = slash == 0 ? "/" : path.substr(0, slash);
        *base = path.substr(slash + 1);
    }
}

// Follows a chain of symbolic links to the path it ends at (which need not exist).
// False with errno set (ELOOP for a chain too long).
bool FollowLinks(std::string path, std::string *target)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            // A missing path is a valid end of the chain, since the output may be yet to be
            // created.
            if (errno != ENOENT) {
                return false;
            }
            *target = path;
            return true;
        }
        if (!S_ISLNK(status.st_mode)) {
            *target = path;
            return true;
        }
        // Some links, such as those in /proc, report a size of 0, so 255 bytes are allowed for
        // them.
        std::string link(static_cast<size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(path.c_str(), link.data(), link.size());
        if (length < 0) {
            return false;
        }
        link.resize(static_cast<size_t>(length));
        if (link.empty() || link[0] == '/') {
            path = link;
        } else {
            // A relative link counts from the directory that holds it: "out/a" pointing to "b/c"
            // becomes "out/b/c".
            std::string directory, base;
            SplitPath(path, &directory, &base);
            path = directory + "/" + link;
        }
    }
    errno = ELOOP;
    return false;
}

// openat2 with RESOLVE_BENEATH, where the kernel has it: 1 opened (*descriptor set),
// 0 failed (errno set), -1 not available.
std::atomic<bool> gNoOpenat2{false};

int OpenBeneathKernel(int root, const std::string &relative, int *descriptor)
{
    if (gNoOpenat2.load()) {
        return -1;
    }
    open_how how {};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long result = syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (result < 0 && (errno == ENOSYS || errno == EPERM)) {  // EPERM: a seccomp filter
        // Remembered for the whole process, so later calls go straight to the fallback in
        // OpenBeneath.
        gNoOpenat2 = true;
        return -1;
    }
    if (result < 0) {
        return 0;
    }
    *descriptor = static_cast<int>(result);
    return 1;
}

}  // namespace

bool OutputTarget::OpenPath(const std::string &path, std::string *message)
{
    Display_ = path;
    std::string target;
    if (!FollowLinks(path, &target)) {
        *message = path + ": " + Reason(errno);
        return false;
    }
    std::string directory, base;
    SplitPath(target, &directory, &base);
    if (base.empty()) {
        *message = path + ": " + Reason(EISDIR);
        return false;
    }
    // O_PATH needs no read permission on the directory, and the held descriptor keeps creation,
    // rename and removal in the same directory even if its path changes meanwhile.
    Directory_ = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (Directory_ < 0) {
        *message = path + ": " + Reason(errno);
        return false;
    }
    return OpenIn(Directory_, base, message);
}

bool OutputTarget::OpenBeneath(int root, const std::string &rootName, const std::string &relative,
                               std::string *message)
{
    Display_ = rootName + (rootName.back() == '/' ? "" : "/") + relative;
    int current = -1;
    size_t at = 0;
    // For "a/b/c.txt" this makes and opens "a", then "a/b", and leaves at = 4, the start of
    // "c.txt". Empty and "." components are skipped.
    for (size_t slash; (slash = relative.find('/', at)) != std::string::npos; at = slash + 1) {
        const std::string component = relative.substr(at, slash - at);
        if (component.empty() || component == ".") {
            continue;
        }
        const int parent = current >= 0 ? current : root;
        if (mkdirat(parent, component.c_str(), 0777) != 0 && errno != EEXIST) {
            *message = rootName + "/" + relative.substr(0, slash) + ": " + Reason(errno);
            if (current >= 0) {
                close(current);
            }
            return false;
        }
        int next = -1;
        // The kernel resolves the whole prefix from root and so can allow a link that stays
        // beneath it. The fallback opens one component from its parent and takes no link at all.
        // It does not check for "..", which relative must not contain.
        const int kernel = OpenBeneathKernel(root, relative.substr(0, slash), &next);
        if (kernel < 0) {
            next = openat(parent, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        const int error = errno;
        if (current >= 0) {
            close(current);
        }
        if (next < 0) {
            const std::string where = rootName + "/" + relative.substr(0, slash);
            if (error == EXDEV || error == ELOOP || error == ENOTDIR) {
                struct stat status {};
                // The lstat only picks a clearer message; the open has already failed.
                if (lstat(where.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
                    *message = where + ": is a symbolic link; refusing to follow it out of " + rootName;
                    return false;
                }
            }
            *message = where + ": " + Reason(error);
            return false;
        }
        current = next;
    }
    if (current < 0) {
        // With no directory part, root is duplicated, because Discard closes Directory_ and root
        // belongs to the caller.
        current = fcntl(root, F_DUPFD_CLOEXEC, 0);
        if (current < 0) {
            *message = Display_ + ": " + Reason(errno);
            return false;
        }
    }
    Directory_ = current;
    return OpenIn(Directory_, relative.substr(at), message);
}

bool OutputTarget::OpenIn(int directory, const std::string &base, std::string *message)
{
    Base_ = base;
    struct stat status {};
    const bool exists = fstatat(directory, base.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) {
        *message = Display_ + ": " + Reason(errno);
        return false;
    }
    if (exists && S_ISLNK(status.st_mode)) {
        *message = Display_ + ": is a symbolic link; refusing to follow it";
        return false;
    }
    if (exists && S_ISDIR(status.st_mode)) {
        *message = Display_ + ": " + Reason(EISDIR);
        return false;
    }
    if (exists && !S_ISREG(status.st_mode)) {
        // A device, FIFO or socket: written in place, as iconv writes it.
        Descriptor_ = openat(directory, base.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (Descriptor_ < 0) {
            *message = Display_ + ": " + Reason(errno);
            return false;
        }
        // Temporary_ stays empty, so Commit does not rename this output and Discard does not
        // unlink it.
        Sink_ = OutputSink::OverDescriptor(Descriptor_, Display_);
        return true;
    }
    // Renaming over a file needs write permission on the directory, not on the file, so a
    // read-only file could be replaced without this check.
    if (exists && faccessat(directory, base.c_str(), W_OK, AT_EACCESS) != 0) {
        *message = Display_ + ": " + Reason(errno);
        return false;
    }
    // The temporary name: ".NAME.textfilter-XXXXXX", NAME cut to fit a file name.
    static constexpr const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    std::minstd_rand pick(entropy());
    // With its six letters the name takes at most 1 + 200 + 12 + 6 = 219 bytes, under the usual
    // limit of 255.
    const std::string stem = "." + base.substr(0, 200) + ".textfilter-";
    // No signal between the file's creation and its entry in the table.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    for (int attempt = 0; attempt < 100 && Descriptor_ < 0; ++attempt) {
        Temporary_ = stem;
        for (int i = 0; i < 6; ++i) {
            Temporary_ += kLetters[pick() % (sizeof kLetters - 1)];
        }
        // O_EXCL makes a taken name fail with EEXIST, the one error that earns another try. Mode
        // 0600 keeps other users out until the final mode is set below.
        Descriptor_ = openat(directory, Temporary_.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (Descriptor_ < 0 && errno != EEXIST) {
            break;
        }
    }
    const int error = errno;
    if (Descriptor_ >= 0) {
        Slot_ = RememberTemporary(directory, Temporary_.c_str());
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (Descriptor_ < 0) {
        Temporary_.clear();
        std::string where, ignored;
        SplitPath(Display_, &where, &ignored);
        *message = Display_ + ": cannot create a file beside it in " + where + ": " + Reason(error);
        return false;
    }
    if (exists) {
        // Owner and group where the caller may give them, else the group alone.
        if ((status.st_uid != geteuid() || status.st_gid != getegid()) &&
            fchown(Descriptor_, status.st_uid, status.st_gid) != 0) {
            (void)!fchown(Descriptor_, static_cast<uid_t>(-1), status.st_gid);
        }
        // Set after fchown, which can clear the set-user-ID and set-group-ID bits.
        fchmod(Descriptor_, status.st_mode & 07777);
    } else {
        // fchmod ignores the umask, so it is applied by hand: 022 gives 0644.
        fchmod(Descriptor_, 0666 & ~kUmask);  // as open(2) would create it
    }
    Sink_ = OutputSink::OverDescriptor(Descriptor_, Display_);
    return true;
}

bool OutputTarget::Commit(std::string *message)
{
    const bool flushed = Sink_.Flush();
    const int flushError = Sink_.Error();
    // close can report a write error that came late, so its result counts as much as the flush.
    const int closed = Descriptor_ >= 0 ? close(Descriptor_) : 0;
    const int closeError = errno;
    // Keeps Discard from closing the same number again, which another thread may have reused by
    // then.
    Descriptor_ = -1;
    Sink_ = OutputSink::OverDescriptor(-1, "");
    if (!flushed || closed != 0) {
        *message = Display_ + ": " + Reason(!flushed ? flushError : closeError);
        Discard();
        return false;
    }
    if (!Temporary_.empty()) {
        // The rename replaces the old file in one step; until then that file is untouched.
        if (renameat(Directory_, Temporary_.c_str(), Directory_, Base_.c_str()) != 0) {
            *message = Display_ + ": " + Reason(errno);
            Discard();
            return false;
        }
        ForgetTemporary(Slot_);
        Slot_ = -1;
        Temporary_.clear();
    }
    Discard();
    return true;
}

// Each step resets its field, so a repeated call finds nothing left to release. The unlink needs
// Directory_, and the table was given that descriptor too, so it is closed last.
void OutputTarget::Discard()
{
    Sink_ = OutputSink::OverDescriptor(-1, "");
    if (Descriptor_ >= 0) {
        close(Descriptor_);
        Descriptor_ = -1;
    }
    if (!Temporary_.empty()) {
        unlinkat(Directory_, Temporary_.c_str(), 0);
        Temporary_.clear();
    }
    ForgetTemporary(Slot_);
    Slot_ = -1;
    if (Directory_ >= 0) {
        close(Directory_);
        Directory_ = -1;
    }
}
