// Where a conversion's bytes go: standard output, an output file (placed by UTOutputOpen),
// or a spool that holds one file's output until its turn on standard output comes. Writes
// go out in large blocks; the first failure is kept.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

class OutputSink {
public:
    // Standard output, or any descriptor the sink does not own.
    static OutputSink OverDescriptor(int descriptor, std::string name);
    // A spool: memory first, an unlinked temporary file in $TMPDIR (or /tmp) past spillAt
    // bytes. Its Name() says where ("the spool in /tmp"), for a message on its failure.
    static OutputSink Spool(size_t spillAt);

    OutputSink(OutputSink &&other) noexcept;
    OutputSink &operator=(OutputSink &&other) noexcept;
    OutputSink(const OutputSink &) = delete;
    OutputSink &operator=(const OutputSink &) = delete;
    ~OutputSink();

    // Buffered; a large write to a file or descriptor (not a spool) goes straight out after
    // what is buffered, with no copy.
    void Write(const char *bytes, size_t count)
    {
        if (count >= kWriteThrough && !IsSpool_) {
            WriteThrough(bytes, count);
            return;
        }
        Buffer_.append(bytes, count);
        if (Buffer_.size() >= FlushAt_) {
            Flush();
        }
    }
    void Write(const std::string &text) { Write(text.data(), text.size()); }

    // The text is to be shown as it arrives (its input is a pipe or a terminal): the
    // conversion hands out each segment as it comes rather than in batches, and flushes
    // this sink before each read of its input (see flushing_input.h).
    void ShowAsItArrives() { Live_ = true; }
    bool Live() const { return Live_; }

    // Writes out what is buffered; false once any write has failed.
    bool Flush();
    bool Failed() const { return Error_ != 0; }
    int Error() const { return Error_; }
    const std::string &Name() const { return Name_; }
    size_t Written() const { return Written_; }

    // Moves a spool's whole content into this sink, then empties the spool. False when
    // this sink failed, or when the spool had (see the spool's own Error()): a spool's
    // failure is the spool's and leaves this sink as it was.
    bool Drain(OutputSink *spool);

    // Counts every byte written by any sink, for the progress line.
    static std::atomic<unsigned long long> TotalWritten;

private:
    OutputSink() = default;
    bool WriteOut(const char *bytes, size_t count);
    void WriteThrough(const char *bytes, size_t count);

    static constexpr size_t kWriteThrough = 16 * 1024;

    int Descriptor_ = -1;
    bool Owned_ = false;   // the descriptor is the sink's to close
    bool IsSpool_ = false;
    std::string Name_;
    std::string Buffer_;
    size_t FlushAt_ = 1 << 20;
    bool Live_ = false;
    size_t Written_ = 0;
    int Error_ = 0;
};
