// UTTextConvertPath: a small file named by its path converted in one call, or declined
// (before it is opened) when it is not a regular file of at most the caller's size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "last_error.h"
#include "textfilter/textfilter-host.h"

namespace {

int32_t FailOnPath(const char *path, int code)
{
    SetLastError("%s: %s", path, std::strerror(code));
    errno = code;
    return UT_ERR_SYSTEM;
}

}  // namespace

extern "C" int32_t UTTextConvertPath(const char *path, FileTypeId type, CharSetId request,
                                     const UTTextOptions *options, uint64_t largest, char *buffer,
                                     size_t capacity, size_t *length, UTTextInfo *info)
{
    if (length != nullptr) {
        *length = 0;
    }
    if (path == nullptr || length == nullptr || (buffer == nullptr && capacity > 0)) {
        SetLastError("no path, no length or no buffer");
        errno = EINVAL;
        return UT_ERR_ARGUMENT;
    }
    // Examined before it is opened: a FIFO or device is never opened here (opening one may
    // block, and closing it unread would be seen by its writer).
    struct stat named {};
    if (largest > 0) {
        if (stat(path, &named) != 0) {
            return FailOnPath(path, errno);
        }
        if (!S_ISREG(named.st_mode) || static_cast<uint64_t>(named.st_size) > largest) {
            return UT_TEXT_NOT_SMALL;
        }
    }
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        return FailOnPath(path, errno);
    }
    if (largest > 0) {
        // The file opened is the one examined, still no larger (else it is declined too).
        struct stat opened {};
        if (fstat(descriptor, &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino ||
            static_cast<uint64_t>(opened.st_size) > largest) {
            close(descriptor);
            return UT_TEXT_NOT_SMALL;
        }
    }
    int32_t error = 0;
    HostFile *file = UTOpenDescriptorHost(descriptor, 1, &error);
    if (file == nullptr) {
        // The descriptor is closed by the failed open.
        return FailOnPath(path, error != 0 ? error : EIO);
    }
    UTTextOptions owning = options != nullptr ? *options : UTTextOptions{};
    owning.Flags |= UT_TEXT_OWN_FILE;
    return UTTextConvert(file, type, request, &owning, buffer, capacity, length, info);
}
