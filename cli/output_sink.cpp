/*
 * Gathers output bytes in memory and hands them to a descriptor in blocks, or holds them as a
 * spool that moves to a temporary file once it reaches its limit. Flush sends the buffer through
 * WriteOut, and Drain replays a spool into another sink, the file part first and then the part
 * still in memory. An error is kept in Error_ and makes each later Flush fail. The destructor does
 * not flush, so Flush must come before a sink is dropped.
 */
#include "output_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

std::atomic<unsigned long long> OutputSink::TotalWritten{0};

namespace {

const char *SpoolDirectory()
{
    const char *directory = std::getenv("TMPDIR");
    return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

}  // namespace

OutputSink OutputSink::OverDescriptor(int descriptor, std::string name)
{
    OutputSink sink;
    sink.Descriptor_ = descriptor;
    sink.Name_ = std::move(name);
    return sink;
}

OutputSink OutputSink::Spool(size_t spillAt)
{
    OutputSink sink;
    sink.IsSpool_ = true;
    sink.FlushAt_ = spillAt;
    sink.Name_ = std::string("the spool in ") + SpoolDirectory();
    return sink;
}

OutputSink::OutputSink(OutputSink &&other) noexcept
{
    *this = std::move(other);
}

OutputSink &OutputSink::operator=(OutputSink &&other) noexcept
{
    if (this != &other) {
        if (Owned_ && Descriptor_ >= 0) {
            close(Descriptor_);
        }
        // The source loses its descriptor and its ownership, so its destructor cannot close what
        // now belongs here.
        Descriptor_ = std::exchange(other.Descriptor_, -1);
        Owned_ = std::exchange(other.Owned_, false);
        IsSpool_ = other.IsSpool_;
        Name_ = std::move(other.Name_);
        Buffer_ = std::move(other.Buffer_);
        FlushAt_ = other.FlushAt_;
        Live_ = other.Live_;
        Written_ = other.Written_;
        Error_ = other.Error_;
    }
    return *this;
}

OutputSink::~OutputSink()
{
    if (Owned_ && Descriptor_ >= 0) {
        close(Descriptor_);
    }
}

bool OutputSink::WriteOut(const char *bytes, size_t count)
{
    while (count > 0) {
        const ssize_t n = write(Descriptor_, bytes, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 for a non-empty write is treated as EIO, or the loop could spin forever.
        if (n <= 0) {
            Error_ = n < 0 ? errno : EIO;
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
        Written_ += static_cast<size_t>(n);
        // Spooled bytes are left out, since they are counted when Drain writes them to the real
        // output.
        if (!IsSpool_) {
            TotalWritten += static_cast<unsigned long long>(n);
        }
    }
    return true;
}

void OutputSink::WriteThrough(const char *bytes, size_t count)
{
    if (Flush()) {
        WriteOut(bytes, count);
    }
}

bool OutputSink::Flush()
{
    // After a failure the buffer is dropped, so further writes cannot pile up in memory.
    if (Error_ != 0) {
        Buffer_.clear();
        return false;
    }
    if (Buffer_.empty()) {
        return true;
    }
    if (IsSpool_ && Descriptor_ < 0) {
        // The spool outgrew memory: go on in an unlinked temporary file.
        Descriptor_ = open(SpoolDirectory(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (Descriptor_ < 0) {
            // Not every file system supports O_TMPFILE. The dup outlives the fclose, which closes
            // the stream's own descriptor.
            FILE *fallback = std::tmpfile();
            Descriptor_ = fallback != nullptr ? dup(fileno(fallback)) : -1;
            if (fallback != nullptr) {
                std::fclose(fallback);
            }
        }
        if (Descriptor_ < 0) {
            Error_ = errno;
            Buffer_.clear();
            return false;
        }
        Owned_ = true;
    }
    const bool written = WriteOut(Buffer_.data(), Buffer_.size());
    Buffer_.clear();
    return written;
}

bool OutputSink::Drain(OutputSink *spool)
{
    if (spool->Error_ != 0) {
        return false;
    }
    if (spool->Descriptor_ >= 0) {
        // What this sink already holds came before the spool's content, so it goes out first.
        Flush();
        if (lseek(spool->Descriptor_, 0, SEEK_SET) != 0) {
            spool->Error_ = errno;
            return false;
        }
        static constexpr size_t kChunk = 1 << 20;
        std::string chunk(kChunk, '\0');
        for (;;) {
            const ssize_t n = read(spool->Descriptor_, chunk.data(), kChunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                spool->Error_ = errno;
                return false;
            }
            if (n == 0) {
                break;
            }
            if (!WriteOut(chunk.data(), static_cast<size_t>(n))) {
                return false;
            }
        }
        close(spool->Descriptor_);
        spool->Descriptor_ = -1;
        spool->Owned_ = false;
    }
    // The memory part is newer than the file. With spillAt 100, writes of 60, 60 and 30 bytes put
    // 120 in the file and leave 30 here.
    Write(spool->Buffer_.data(), spool->Buffer_.size());
    spool->Buffer_.clear();
    return !Failed();
}
