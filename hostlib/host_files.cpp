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

// A descriptor that cannot seek (a pipe, a terminal, a FIFO, a socket), read as it comes.
// The object keeps the most recent bytes it read in a window of fixed size and serves a
// step back from there: the filter steps back only a little when it reads forward (less
// than its read buffer), and the open reads the first bytes (up to 64 KB) and goes back to
// the start, while the window still holds them. A seek forward reads and drops the bytes
// in between; a seek back past the window fails, which the filter takes as a failed seek.
//
// Window bytes [Base, Pulled) of the stream sit at Window[0, Pulled - Base).
struct WindowFile {
    HostFile Host;  // first, so that a HostFile * is a WindowFile *
    int Descriptor;
    bool CloseAtRelease;
    uint8_t *Window;
    uint64_t Capacity;
    uint64_t Base;    // the stream offset of Window[0]
    uint64_t Pulled;  // bytes read from the descriptor so far
    uint64_t At;      // where the next Read starts
};

// Never less than this, and at least twice the filter's read buffer.
constexpr uint64_t kLeastWindow = 2u << 20;

WindowFile *AsWindow(HostFile *file)
{
    return reinterpret_cast<WindowFile *>(file);
}

int32_t WindowClose(HostFile *file)
{
    WindowFile *self = AsWindow(file);
    const int32_t status = self->CloseAtRelease && close(self->Descriptor) != 0 ? 1 : 0;
    std::free(self->Window);
    std::free(self);
    return status;
}

// Reads at most count further bytes from the descriptor into the window, first dropping
// its older half when the room left is less than half of it. Gives the bytes read (0 at
// the end), or -1 on a failure.
ssize_t Pull(WindowFile *self, uint64_t count)
{
    const uint64_t half = self->Capacity / 2;
    uint64_t held = self->Pulled - self->Base;
    if (self->Capacity - held < half) {
        const uint64_t drop = held - half;
        std::memmove(self->Window, self->Window + drop, half);
        self->Base += drop;
        held = half;
    }
    const uint64_t room = self->Capacity - held;
    const size_t ask = static_cast<size_t>(count < room ? count : room);
    ssize_t n;
    do {
        n = read(self->Descriptor, self->Window + held, ask);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        self->Pulled += static_cast<uint64_t>(n);
    }
    return n;
}

// One read(2) at most: what the descriptor has now is handed out, so that a line that has
// arrived is not held back waiting for the rest of a buffer.
int32_t WindowRead(HostFile *file, void *buffer, uint32_t count, uint32_t *delivered)
{
    WindowFile *self = AsWindow(file);
    *delivered = 0;
    while (self->At > self->Pulled) {  // after a seek forward
        const uint64_t gap = self->At - self->Pulled;
        const ssize_t n = Pull(self, gap < self->Capacity / 2 ? gap : self->Capacity / 2);
        if (n < 0) {
            return 1;
        }
        if (n == 0) {
            return 0;
        }
    }
    if (count == 0) {
        return 0;
    }
    if (self->At == self->Pulled) {
        const ssize_t n = Pull(self, count);
        if (n < 0) {
            return 1;
        }
        if (n == 0) {
            return 0;
        }
    }
    if (self->At < self->Base) {
        return 1;  // not reachable: a seek there fails
    }
    const uint64_t left = self->Pulled - self->At;
    const uint32_t n = left < count ? static_cast<uint32_t>(left) : count;
    std::memcpy(buffer, self->Window + (self->At - self->Base), n);
    self->At += n;
    *delivered = n;
    return 0;
}

int32_t WindowSeek64(HostFile *file, uint16_t origin, int64_t offset)
{
    WindowFile *self = AsWindow(file);
    if (origin != 0 || offset < 0 || static_cast<uint64_t>(offset) < self->Base) {
        return 1;
    }
    self->At = static_cast<uint64_t>(offset);
    return 0;
}

int32_t WindowSeek(HostFile *file, uint16_t origin, uint32_t offset)
{
    return WindowSeek64(file, origin, static_cast<int64_t>(offset));
}

int32_t WindowTell64(HostFile *file, uint64_t *position)
{
    *position = AsWindow(file)->At;
    return 0;
}

int32_t WindowTell(HostFile *file, uint32_t *position)
{
    const uint64_t at = AsWindow(file)->At;
    if (at > UINT32_MAX) {
        return 1;
    }
    *position = static_cast<uint32_t>(at);
    return 0;
}

uint64_t WindowCapacity()
{
    uint32_t answer[4] = {};
    uint32_t length = sizeof answer;
    uint64_t buffer = 64u << 10;
    if (UTGetGlobalOption(TF_OPTION_READ_BUFFER_KB, answer, &length) == 0 && answer[0] != 0) {
        buffer = static_cast<uint64_t>(answer[0] < 65536 ? answer[0] : 65536) << 10;
    }
    return 2 * buffer > kLeastWindow ? 2 * buffer : kLeastWindow;
}

HostFile *Fail(int32_t *error, int code)
{
    if (error != nullptr) {
        *error = code;
    }
    SetLastError("%s", std::strerror(code));
    return nullptr;
}

// The object over a descriptor: read in place where it can seek, through a window where
// it cannot.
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
        auto *file = static_cast<WindowFile *>(std::malloc(sizeof(WindowFile)));
        const uint64_t capacity = WindowCapacity();
        uint8_t *window = file != nullptr ? static_cast<uint8_t *>(std::malloc(capacity)) : nullptr;
        if (window == nullptr) {
            std::free(file);
            if (closeAtRelease) {
                close(descriptor);
            }
            return Fail(error, ENOMEM);
        }
        file->Host = HostFile{WindowClose,  WindowRead,      nullptr, WindowSeek,
                               WindowTell,   AnswerOnly64Bit, nullptr, WindowSeek64,
                               WindowTell64};
        file->Descriptor = descriptor;
        file->CloseAtRelease = closeAtRelease;
        file->Window = window;
        file->Capacity = capacity;
        file->Base = 0;
        file->Pulled = 0;
        file->At = 0;
        if (error != nullptr) {
            *error = 0;
        }
        return &file->Host;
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
