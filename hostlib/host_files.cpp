// HostFile objects over a descriptor, a path, a memory block and standard input.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "last_error.h"
#include "textfilter/textfilter-host.h"

namespace {

// A descriptor, read with read(2) and positioned with lseek(2).
struct DescriptorFile {
    HostFile Base;  // first, so that a HostFile * is a DescriptorFile *
    int Descriptor;
    bool CloseAtRelease;
};

DescriptorFile *AsDescriptor(HostFile *file)
{
    return reinterpret_cast<DescriptorFile *>(file);
}

int32_t DescriptorClose(HostFile *file)
{
    DescriptorFile *self = AsDescriptor(file);
    const int32_t status = self->CloseAtRelease && close(self->Descriptor) != 0 ? 1 : 0;
    std::free(self);
    return status;
}

int32_t DescriptorRead(HostFile *file, void *buffer, uint32_t count, uint32_t *delivered)
{
    ssize_t n;
    do {
        n = read(AsDescriptor(file)->Descriptor, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return 1;
    }
    *delivered = static_cast<uint32_t>(n);
    return 0;
}

int32_t DescriptorSeek64(HostFile *file, uint16_t origin, int64_t offset)
{
    if (origin != 0) {
        return 1;
    }
    return lseek(AsDescriptor(file)->Descriptor, static_cast<off_t>(offset), SEEK_SET) < 0 ? 1 : 0;
}

int32_t DescriptorSeek(HostFile *file, uint16_t origin, uint32_t offset)
{
    return DescriptorSeek64(file, origin, static_cast<int64_t>(offset));
}

int32_t DescriptorTell64(HostFile *file, uint64_t *position)
{
    const off_t at = lseek(AsDescriptor(file)->Descriptor, 0, SEEK_CUR);
    if (at < 0) {
        return 1;
    }
    *position = static_cast<uint64_t>(at);
    return 0;
}

// The 32-bit pair serves a filter that ignores code 24; past 4 GiB it cannot say where the
// file is, and says so.
int32_t DescriptorTell(HostFile *file, uint32_t *position)
{
    uint64_t at = 0;
    if (DescriptorTell64(file, &at) != 0 || at > UINT32_MAX) {
        return 1;
    }
    *position = static_cast<uint32_t>(at);
    return 0;
}

int32_t AnswerOnly64Bit(HostFile *, uint32_t code, void *)
{
    return code == TF_FILE_INFO_USE_64BIT ? 0 : 1;
}

// Copies what remains of a descriptor that cannot seek to an unlinked temporary file; gives
// the copy's descriptor, positioned at its start, or -1 with errno set.
int CopyToTemporaryFile(int from)
{
    const char *directory = std::getenv("TMPDIR");
    if (directory == nullptr || *directory == '\0') {
        directory = "/tmp";
    }
    int copy = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (copy < 0) {
        FILE *fallback = std::tmpfile();  // file systems without O_TMPFILE
        if (fallback == nullptr) {
            return -1;
        }
        copy = dup(fileno(fallback));
        std::fclose(fallback);
        if (copy < 0) {
            return -1;
        }
    }
    static constexpr size_t kChunk = 1 << 16;
    char *chunk = static_cast<char *>(std::malloc(kChunk));
    if (chunk == nullptr) {
        close(copy);
        errno = ENOMEM;
        return -1;
    }
    int failure = 0;
    for (;;) {
        const ssize_t n = read(from, chunk, kChunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failure = n < 0 ? errno : 0;
            break;
        }
        for (ssize_t written = 0; written < n && failure == 0;) {
            const ssize_t w = write(copy, chunk + written, static_cast<size_t>(n - written));
            if (w < 0 && errno != EINTR) {
                failure = errno;
            } else if (w > 0) {
                written += w;
            }
        }
        if (failure != 0) {
            break;
        }
    }
    std::free(chunk);
    if (failure == 0 && lseek(copy, 0, SEEK_SET) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        close(copy);
        errno = failure;
        return -1;
    }
    return copy;
}

HostFile *Fail(int32_t *error, int code)
{
    if (error != nullptr) {
        *error = code;
    }
    SetLastError("%s", std::strerror(code));
    return nullptr;
}

// The object over a descriptor that can seek, or over a copy of one that cannot.
HostFile *OverDescriptor(int descriptor, bool closeAtRelease, int32_t *error)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        const int code = errno;
        if (closeAtRelease) {
            close(descriptor);
        }
        return Fail(error, code);
    }
    if (S_ISDIR(status.st_mode)) {
        if (closeAtRelease) {
            close(descriptor);
        }
        return Fail(error, EISDIR);
    }
    if (lseek(descriptor, 0, SEEK_CUR) < 0) {
        const int copy = CopyToTemporaryFile(descriptor);
        const int code = errno;
        if (closeAtRelease) {
            close(descriptor);
        }
        if (copy < 0) {
            return Fail(error, code);
        }
        descriptor = copy;
        closeAtRelease = true;
    }
    auto *file = static_cast<DescriptorFile *>(std::malloc(sizeof(DescriptorFile)));
    if (file == nullptr) {
        if (closeAtRelease) {
            close(descriptor);
        }
        return Fail(error, ENOMEM);
    }
    file->Base = HostFile{DescriptorClose, DescriptorRead, nullptr, DescriptorSeek,
                          DescriptorTell,  AnswerOnly64Bit, nullptr, DescriptorSeek64,
                          DescriptorTell64};
    file->Descriptor = descriptor;
    file->CloseAtRelease = closeAtRelease;
    if (error != nullptr) {
        *error = 0;
    }
    return &file->Base;
}

// Bytes in memory, read in place.
struct MemoryFile {
    HostFile Base;
    const uint8_t *Data;
    uint64_t Size;
    uint64_t At;
};

MemoryFile *AsMemory(HostFile *file)
{
    return reinterpret_cast<MemoryFile *>(file);
}

int32_t MemoryClose(HostFile *file)
{
    std::free(AsMemory(file));
    return 0;
}

int32_t MemoryRead(HostFile *file, void *buffer, uint32_t count, uint32_t *delivered)
{
    MemoryFile *self = AsMemory(file);
    const uint64_t left = self->At < self->Size ? self->Size - self->At : 0;
    const uint32_t n = left < count ? static_cast<uint32_t>(left) : count;
    if (n > 0) {
        std::memcpy(buffer, self->Data + self->At, n);
    }
    self->At += n;
    *delivered = n;
    return 0;
}

int32_t MemorySeek64(HostFile *file, uint16_t origin, int64_t offset)
{
    if (origin != 0 || offset < 0) {
        return 1;
    }
    AsMemory(file)->At = static_cast<uint64_t>(offset);
    return 0;
}

int32_t MemorySeek(HostFile *file, uint16_t origin, uint32_t offset)
{
    return MemorySeek64(file, origin, static_cast<int64_t>(offset));
}

int32_t MemoryTell64(HostFile *file, uint64_t *position)
{
    *position = AsMemory(file)->At;
    return 0;
}

int32_t MemoryTell(HostFile *file, uint32_t *position)
{
    const uint64_t at = AsMemory(file)->At;
    if (at > UINT32_MAX) {
        return 1;
    }
    *position = static_cast<uint32_t>(at);
    return 0;
}

}  // namespace

extern "C" {

HostFile *UTOpenDescriptorHost(int descriptor, int32_t closeAtRelease, int32_t *error)
{
    if (descriptor < 0) {
        return Fail(error, EBADF);
    }
    return OverDescriptor(descriptor, closeAtRelease != 0, error);
}

HostFile *UTOpenFileHost(const char *path, int32_t *error)
{
    if (path == nullptr) {
        return Fail(error, EINVAL);
    }
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        return Fail(error, errno);
    }
    return OverDescriptor(descriptor, true, error);
}

HostFile *UTOpenStandardInputHost(int32_t *error)
{
    return OverDescriptor(0, false, error);
}

HostFile *UTOpenMemoryHost(const void *data, size_t size, int32_t *error)
{
    if (data == nullptr && size != 0) {
        return Fail(error, EINVAL);
    }
    auto *file = static_cast<MemoryFile *>(std::malloc(sizeof(MemoryFile)));
    if (file == nullptr) {
        return Fail(error, ENOMEM);
    }
    file->Base = HostFile{MemoryClose, MemoryRead, nullptr,      MemorySeek,  MemoryTell,
                          AnswerOnly64Bit, nullptr, MemorySeek64, MemoryTell64};
    file->Data = static_cast<const uint8_t *>(data);
    file->Size = size;
    file->At = 0;
    if (error != nullptr) {
        *error = 0;
    }
    return &file->Base;
}

}  // extern "C"
