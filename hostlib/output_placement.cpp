// Output files placed as the command places them (textfilter-host.h, UTOutputOpen): a
// regular file written under a temporary name beside it and renamed when complete, a device
// written in place, a link followed, nothing followed out of a directory outputs go beneath.
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "last_error.h"
#include "temporary_files.h"
#include "textfilter/textfilter-host.h"

// Opens an output so that its final name changes only when the writing is complete. Both entry
// points go through Open, which has OpenPath or OpenBeneath find the directory and the last name;
// OpenIn then opens either the existing device or a temporary file next to the target. The caller
// writes to the descriptor and ends with exactly one UTOutputCommit, which renames, or
// UTOutputAbort, which discards; both free this record. Names are resolved against the held
// Directory descriptor, so it must stay open until the rename or removal is done.
struct UTOutput {
    std::string Display;    // the name in messages
    int Directory = -1;     // the output's directory, owned
    std::string Base;       // the output's name in it
    std::string Temporary;  // "" when written in place
    int Slot = -1;          // the temporary file's slot in the signal table
    int Descriptor = -1;
};

namespace {

// The process's umask, read without changing it where /proc allows.
mode_t ReadUmask()
{
    if (FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(status);
        if (found) {
            return static_cast<mode_t>(mask);
        }
    }
    // umask can be read only by setting it, so the fallback sets 0 and at once puts the old value
    // back.
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

mode_t Umask()
{
    // Read once, at the first new file; a later change of the process's umask is not noticed.
    static const mode_t mask = ReadUmask();
    return mask;
}

// A failure: errno and the thread's message set; answers the code.
int32_t Fail(int32_t code, int error, const std::string &message)
{
    // Passed through "%s" because a path may itself contain '%'.
    SetLastError("%s", message.c_str());
    // Set last, as composing the message may change errno.
    errno = error;
    return code;
}

int32_t FailSystem(int error, const std::string &name)
{
    return Fail(UT_ERR_SYSTEM, error, name + ": " + std::strerror(error));
}

// The directory part of a path ("." for none) and its last component.
void SplitPath(const std::string &path, std::string *directory, std::string *base)
{
    // "a/b/c" gives "a/b" and "c", "/c" gives "/" and "c". "a/" gives an empty base, which
    // OpenPath refuses.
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
    // Each pass looks at one path and replaces it by what the link names. A chain of 39 links is
    // resolved by the fortieth look; one of 40 ends in ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            // A missing path is a valid end: writing through a dangling link creates the file it
            // names.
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
        // Some links, such as those in /proc, report size 0, so 256 bytes are taken for them.
        // readlink adds no NUL, hence the resize to the returned length.
        std::string link(static_cast<size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        const ssize_t length = readlink(path.c_str(), link.data(), link.size());
        if (length < 0) {
            return false;
        }
        link.resize(static_cast<size_t>(length));
        if (link.empty() || link[0] == '/') {
            path = link;
        } else {
            // A relative link counts from the directory holding it: "a/link" pointing to "../b"
            // becomes "a/../b".
            std::string directory, base;
            SplitPath(path, &directory, &base);
            path = directory + "/" + link;
        }
    }
    errno = ELOOP;
    return false;
}

// mkdir -p: makes the missing directories of path. False with errno set.
bool MakeDirectories(const std::string &path)
{
    struct stat status {};
    // Anything that exists passes here, even a plain file; OpenPath's open with O_DIRECTORY then
    // rejects it.
    if (path.empty() || stat(path.c_str(), &status) == 0) {
        return true;
    }
    std::string parent, base;
    SplitPath(path, &parent, &base);
    // Parents are made first by recursion, which ends at an existing directory, "." or "/". For
    // "a/b/c" the order is "a", "a/b", "a/b/c".
    if (parent != path && parent != "." && parent != "/" && !MakeDirectories(parent)) {
        return false;
    }
    // EEXIST means another process made it after the stat, which serves as well.
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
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
    // Links are followed while they stay under root; one that leads out, or an absolute one, fails
    // with EXDEV.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long result = syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (result < 0 && (errno == ENOSYS || errno == EPERM)) {  // EPERM: a seccomp filter
        // Remembered for the whole process, so later calls go straight to the caller's fallback;
        // atomic because outputs may be opened on several threads.
        gNoOpenat2 = true;
        return -1;
    }
    if (result < 0) {
        return 0;
    }
    *descriptor = static_cast<int>(result);
    return 1;
}

// Removes the temporary file (if any) and closes what the output holds; the record stays.
void Release(UTOutput *output)
{
    if (output->Descriptor >= 0) {
        close(output->Descriptor);
        output->Descriptor = -1;
    }
    // The removal is relative to Directory, so that descriptor is closed after it. Temporary is
    // empty for an output written in place and after a successful rename, and then nothing is
    // unlinked.
    if (!output->Temporary.empty()) {
        unlinkat(output->Directory, output->Temporary.c_str(), 0);
        output->Temporary.clear();
    }
    ForgetTemporary(output->Slot);
    output->Slot = -1;
    if (output->Directory >= 0) {
        close(output->Directory);
        output->Directory = -1;
    }
}

int32_t OpenPath(UTOutput *output, const std::string &path, bool makeDirectories);
int32_t OpenBeneath(UTOutput *output, int root, const std::string &rootName, const std::string &relative);
int32_t OpenIn(UTOutput *output);
int32_t Open(const char *path, int root, const char *beneath, uint32_t flags, UTOutput **output,
             int *descriptor);

// Links are followed before the path is split, so the temporary file lies beside the real target
// and the rename replaces that target, leaving the link in place.
int32_t OpenPath(UTOutput *output, const std::string &path, bool makeDirectories)
{
    output->Display = path;
    std::string target;
    if (!FollowLinks(path, &target)) {
        return FailSystem(errno, path);
    }
    std::string directory;
    SplitPath(target, &directory, &output->Base);
    // A path ending in '/' can only name a directory.
    if (output->Base.empty()) {
        return FailSystem(EISDIR, path);
    }
    if (makeDirectories && !MakeDirectories(directory)) {
        return FailSystem(errno, path);
    }
    // O_PATH needs no read permission on the directory, and the descriptor keeps meaning the same
    // directory even if its path is renamed before the commit.
    output->Directory = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (output->Directory < 0) {
        return FailSystem(errno, path);
    }
    return OpenIn(output);
}

// root: the directory, open (borrowed; -1 to open rootName here).
int32_t OpenBeneath(UTOutput *output, int heldRoot, const std::string &rootName, const std::string &given)
{
    // The relative path with empty and '.' components dropped; ".." has no place.
    std::string relative;
    for (size_t at = 0; at <= given.size();) {
        size_t end = given.find('/', at);
        end = end == std::string::npos ? given.size() : end;
        const std::string component = given.substr(at, end - at);
        if (component == "..") {
            return Fail(UT_ERR_ARGUMENT, EINVAL, given + ": has no place beneath " + rootName);
        }
        if (!component.empty() && component != ".") {
            relative += (relative.empty() ? "" : "/") + component;
        }
        at = end + 1;
    }
    if (relative.empty()) {
        return Fail(UT_ERR_ARGUMENT, EINVAL, given + ": has no place beneath " + rootName);
    }
    // back() needs a non-empty rootName, which both entry points check.
    const std::string prefix = rootName + (rootName.back() == '/' ? "" : "/");
    output->Display = prefix + relative;
    // The caller's descriptor is duplicated, so root is owned here in both cases and each way out
    // must close it or hand it on.
    const int root = heldRoot >= 0 ? fcntl(heldRoot, F_DUPFD_CLOEXEC, 0)
                                     : open(rootName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        return FailSystem(errno, rootName);
    }
    int current = -1;
    size_t at = 0;
    // Walks every component but the last, making and opening each. For "a/b/c.txt" it handles "a",
    // then "a/b", and leaves at on 4, where "c.txt" starts.
    for (size_t slash; (slash = relative.find('/', at)) != std::string::npos; at = slash + 1) {
        const std::string component = relative.substr(at, slash - at);
        const int parent = current >= 0 ? current : root;
        const std::string where = prefix + relative.substr(0, slash);
        // Made relative to the parent already opened and checked, not by its full path, so the
        // steps before it are not resolved again.
        if (mkdirat(parent, component.c_str(), 0777) != 0 && errno != EEXIST) {
            const int error = errno;
            if (current >= 0) {
                close(current);
            }
            close(root);
            return FailSystem(error, where);
        }
        int next = -1;
        // The whole prefix is resolved from root, not the component from parent, so that a link is
        // judged by whether it leaves root: "a/b" pointing to "../c" is allowed.
        const int kernel = OpenBeneathKernel(root, relative.substr(0, slash), &next);
        if (kernel < 0) {
            // Without the kernel's check no link can be judged, so O_NOFOLLOW refuses every one,
            // even one that stays beneath root.
            next = openat(parent, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        // Saved before the closes below can overwrite it.
        const int error = errno;
        if (current >= 0) {
            close(current);
        }
        if (next < 0) {
            close(root);
            // EXDEV comes from a link leading out, ENOTDIR also from the fallback meeting a link.
            // The lstat only picks the message; the open has already failed, and a plain file in
            // the way is reported as it is.
            if (error == EXDEV || error == ELOOP || error == ENOTDIR) {
                struct stat status {};
                if (lstat(where.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
                    return Fail(UT_ERR_SYSTEM, ELOOP,
                                where + ": is a symbolic link; refusing to follow it out of " + rootName);
                }
            }
            return FailSystem(error, where);
        }
        current = next;
    }
    // With no directory part root itself becomes the output's directory; otherwise only the last
    // one opened is kept. One descriptor passes to the record.
    if (current < 0) {
        current = root;
    } else {
        close(root);
    }
    output->Directory = current;
    output->Base = relative.substr(at);
    return OpenIn(output);
}

// Expects Directory open and Base a single name in it. On failure it may leave fields set, which
// Open clears through Release.
int32_t OpenIn(UTOutput *output)
{
    const int directory = output->Directory;
    const char *base = output->Base.c_str();
    const std::string &display = output->Display;
    struct stat status {};
    const bool exists = fstatat(directory, base, &status, AT_SYMLINK_NOFOLLOW) == 0;
    // Only ENOENT means a new file; another error leaves it unknown what is there.
    if (!exists && errno != ENOENT) {
        return FailSystem(errno, display);
    }
    // OpenPath has already followed links, so on that way this catches one that appeared since;
    // beneath a directory a link as the last name is always refused.
    if (exists && S_ISLNK(status.st_mode)) {
        return Fail(UT_ERR_SYSTEM, ELOOP, display + ": is a symbolic link; refusing to follow it");
    }
    if (exists && S_ISDIR(status.st_mode)) {
        return FailSystem(EISDIR, display);
    }
    if (exists && !S_ISREG(status.st_mode)) {
        // A device, FIFO or socket: written in place, as iconv writes it.
        output->Descriptor = openat(directory, base, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (output->Descriptor < 0) {
            return FailSystem(errno, display);
        }
        return UT_OK;
    }
    // A rename needs write permission on the directory alone, so without this test a read-only
    // file would be replaced. AT_EACCESS tests the effective ids, as open does.
    if (exists && faccessat(directory, base, W_OK, AT_EACCESS) != 0) {
        return FailSystem(errno, display);
    }
    // The temporary name: ".NAME.textfilter-XXXXXX", NAME cut to fit a file name.
    static constexpr const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    std::minstd_rand pick(entropy());
    // At most 1 + 200 + 12 + 6 = 219 bytes, within the usual limit of 255 for a name.
    const std::string stem = "." + output->Base.substr(0, 200) + ".textfilter-";
    // No signal between the file's creation and its entry in the table.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    // Another name is tried only when the last one was taken; any other error would recur. O_EXCL
    // ensures that an existing file is never opened, and mode 0600 keeps the contents private
    // until the final mode is set.
    for (int attempt = 0; attempt < 100 && output->Descriptor < 0; ++attempt) {
        output->Temporary = stem;
        for (int i = 0; i < 6; ++i) {
            output->Temporary += kLetters[pick() % (sizeof kLetters - 1)];
        }
        output->Descriptor = openat(directory, output->Temporary.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (output->Descriptor < 0 && errno != EEXIST) {
            break;
        }
    }
    const int error = errno;
    if (output->Descriptor >= 0) {
        output->Slot = RememberTemporary(directory, output->Temporary.c_str());
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (output->Descriptor < 0) {
        // No file was created here, so the name is dropped; after EEXIST it is someone else's
        // file, which Release would otherwise unlink.
        output->Temporary.clear();
        std::string where, ignored;
        SplitPath(display, &where, &ignored);
        return Fail(UT_ERR_SYSTEM, error,
                    display + ": cannot create a file beside it in " + where + ": " + std::strerror(error));
    }
    if (exists) {
        // Owner and group where the caller may give them, else the group alone.
        if ((status.st_uid != geteuid() || status.st_gid != getegid()) &&
            fchown(output->Descriptor, status.st_uid, status.st_gid) != 0) {
            (void)!fchown(output->Descriptor, static_cast<uid_t>(-1), status.st_gid);
        }
        // Comes after fchown, because a change of owner can clear the set-user-ID and set-group-ID
        // bits.
        fchmod(output->Descriptor, status.st_mode & 07777);
    } else {
        // With a umask of 022 this gives 0644; the 0600 at creation would otherwise remain.
        fchmod(output->Descriptor, 0666 & ~Umask());  // as open(2) would create it
    }
    return UT_OK;
}

}  // namespace

extern "C" int32_t UTOutputOpen(const char *path, const char *beneath, uint32_t flags, UTOutput **output,
                                int *descriptor)
{
    // Cleared before the arguments are checked, so that after any failure the caller holds null
    // and -1.
    if (output != nullptr) {
        *output = nullptr;
    }
    if (descriptor != nullptr) {
        *descriptor = -1;
    }
    if (path == nullptr || *path == '\0' || output == nullptr || descriptor == nullptr ||
        (flags & ~static_cast<uint32_t>(UT_OUTPUT_MAKE_DIRECTORIES)) != 0 ||
        (beneath != nullptr && *beneath == '\0')) {
        return Fail(UT_ERR_ARGUMENT, EINVAL, "UTOutputOpen: a null or empty path, output or descriptor, or unknown flags");
    }
    // A null beneath selects OpenPath. Otherwise -1 has OpenBeneath open the directory by name,
    // and missing directories are made with or without the flag.
    return Open(path, -1, beneath, flags, output, descriptor);
}

extern "C" int32_t UTOutputOpenBeneath(int directory, const char *directoryName, const char *path,
                                       UTOutput **output, int *descriptor)
{
    if (output != nullptr) {
        *output = nullptr;
    }
    if (descriptor != nullptr) {
        *descriptor = -1;
    }
    if (directory < 0 || directoryName == nullptr || *directoryName == '\0' || path == nullptr ||
        *path == '\0' || output == nullptr || descriptor == nullptr) {
        return Fail(UT_ERR_ARGUMENT, EINVAL,
                    "UTOutputOpenBeneath: a negative directory, or a null or empty name, path, output or descriptor");
    }
    // The descriptor decides where the output goes; the name serves messages and the lstat that
    // words a refusal.
    return Open(path, directory, directoryName, 0, output, descriptor);
}

namespace {

// The descriptor handed out still belongs to the record: UTOutputCommit closes it and reports a
// failed close, so the caller must not close it.
int32_t Open(const char *path, int root, const char *beneath, uint32_t flags, UTOutput **output, int *descriptor)
{
    try {
        UTOutput *opened = new UTOutput;
        const int32_t result = beneath != nullptr
            ? OpenBeneath(opened, root, beneath, path)
            : OpenPath(opened, path, (flags & UT_OUTPUT_MAKE_DIRECTORIES) != 0);
        if (result != UT_OK) {
            // Release makes system calls that may change errno, so the cause is kept across it.
            const int error = errno;
            Release(opened);
            delete opened;
            errno = error;
            return result;
        }
        *output = opened;
        *descriptor = opened->Descriptor;
        return UT_OK;
    } catch (...) {
        SetLastError("%s: %s", path, std::strerror(ENOMEM));
        errno = ENOMEM;
        return UT_ERR_MEMORY;
    }
}

}  // namespace

// The string lives in the record and is valid only until the commit or abort.
extern "C" const char *UTOutputName(const UTOutput *output)
{
    return output == nullptr ? "" : output->Display.c_str();
}

// Frees the output whatever the result, so a failed commit must not be followed by an abort.
extern "C" int32_t UTOutputCommit(UTOutput *output)
{
    if (output == nullptr) {
        return Fail(UT_ERR_ARGUMENT, EINVAL, "UTOutputCommit: a null output");
    }
    int32_t result = UT_OK;
    int error = 0;
    // Closed before the rename because some write errors show up only at close; the old file then
    // stays as it was.
    const int closed = output->Descriptor >= 0 ? close(output->Descriptor) : 0;
    // Cleared even when close failed: Linux has released the number by then, and a second close
    // could hit a file another thread just opened.
    output->Descriptor = -1;
    if (closed != 0) {
        error = errno;
    } else if (!output->Temporary.empty()) {
        // Within one directory rename replaces the target in one step, so a reader finds either
        // the old file or the complete new one.
        if (renameat(output->Directory, output->Temporary.c_str(), output->Directory, output->Base.c_str()) != 0) {
            error = errno;
        } else {
            ForgetTemporary(output->Slot);
            output->Slot = -1;
            // Tells Release that nothing is left to unlink. After a failure the name stays set,
            // and Release removes the file.
            output->Temporary.clear();
        }
    }
    if (error != 0) {
        // Building the message allocates and may throw; the code is returned even without it.
        try {
            result = FailSystem(error, output->Display);
        } catch (...) {
            result = UT_ERR_SYSTEM;
        }
    }
    Release(output);
    delete output;
    errno = error != 0 ? error : errno;
    return result;
}

extern "C" void UTOutputAbort(UTOutput *output)
{
    if (output == nullptr) {
        return;
    }
    // errno survives, so a caller may abort first and report its own failure afterwards. An
    // existing regular file is untouched, while bytes already written to a device stay written.
    const int error = errno;
    Release(output);
    delete output;
    errno = error;
}

extern "C" void UTOutputRemoveOnSignals(void)
{
    RemoveTemporariesOnSignals();
}
