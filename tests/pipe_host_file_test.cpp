// The host file over a descriptor that cannot seek: read as it comes, a window of recent
// bytes for the filter's steps back, a seek back past the window refused.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "textfilter/textfilter-host.h"

namespace {

const std::string kSamples = TEXTFILTER_SAMPLES;

uint8_t PatternAt(uint64_t offset)
{
    return static_cast<uint8_t>((offset * 7 + offset / 251) % 253);
}

// A pipe whose writer thread writes `size` bytes of the pattern, or `bytes`.
struct Pipe {
    int Read = -1;
    std::thread Writer;
    explicit Pipe(uint64_t size) : Pipe(Pattern(size)) {}
    explicit Pipe(std::string bytes)
    {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        Read = ends[0];
        Writer = std::thread([write = ends[1], bytes = std::move(bytes)] {
            for (size_t at = 0; at < bytes.size();) {
                const ssize_t n = ::write(write, bytes.data() + at, bytes.size() - at);
                if (n <= 0) {
                    break;
                }
                at += static_cast<size_t>(n);
            }
            close(write);
        });
    }
    ~Pipe()
    {
        if (Read >= 0) {
            close(Read);
        }
        Writer.join();
    }
    static std::string Pattern(uint64_t size)
    {
        std::string bytes(size, '\0');
        for (uint64_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>(PatternAt(i));
        }
        return bytes;
    }
};

// Reads count bytes at the file's position (fewer at the end); checks them against the pattern.
uint64_t ReadChecked(HostFile *file, uint64_t from, uint64_t count)
{
    std::vector<uint8_t> buffer(65536);
    uint64_t got = 0;
    while (got < count) {
        uint32_t delivered = 0;
        const uint32_t ask = static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), count - got));
        EXPECT_EQ(file->Read(file, buffer.data(), ask, &delivered), 0);
        if (delivered == 0) {
            break;
        }
        for (uint32_t i = 0; i < delivered; ++i) {
            if (buffer[i] != PatternAt(from + got + i)) {
                ADD_FAILURE() << "wrong byte at " << from + got + i;
                return got;
            }
        }
        got += delivered;
    }
    return got;
}

TEST(PipeHostFile, StepsBackWithinTheWindowAndRefusesToGoPastIt)
{
    constexpr uint64_t kSize = 8u << 20;
    Pipe pipe(kSize);
    int32_t error = -1;
    HostFile *file = UTOpenDescriptorHost(pipe.Read, 0, &error);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(file->GetInfo(file, TF_FILE_INFO_USE_64BIT, nullptr), 0);

    // The open's look at the start, then back to it.
    EXPECT_EQ(ReadChecked(file, 0, 65536), 65536u);
    ASSERT_EQ(file->Seek64(file, 0, 0), 0);
    EXPECT_EQ(ReadChecked(file, 0, 5u << 20), 5u << 20);
    uint64_t at = 0;
    ASSERT_EQ(file->Tell64(file, &at), 0);
    EXPECT_EQ(at, 5u << 20);

    // A megabyte back is always held; the start is long gone.
    ASSERT_EQ(file->Seek64(file, 0, static_cast<int64_t>(at - (1u << 20))), 0);
    EXPECT_EQ(ReadChecked(file, at - (1u << 20), 4096), 4096u);
    EXPECT_NE(file->Seek64(file, 0, 0), 0);
    EXPECT_NE(file->Seek64(file, 0, -1), 0);

    // A seek forward drops the bytes in between; the end reads as 0 bytes, again and again.
    const uint64_t ahead = (6u << 20) + 12345;
    ASSERT_EQ(file->Seek64(file, 0, static_cast<int64_t>(ahead)), 0);
    EXPECT_EQ(ReadChecked(file, ahead, kSize), kSize - ahead);
    uint32_t delivered = 1;
    char byte = 0;
    EXPECT_EQ(file->Read(file, &byte, 1, &delivered), 0);
    EXPECT_EQ(delivered, 0u);
    EXPECT_EQ(file->Close(file), 0);
}

TEST(PipeHostFile, ShortReadHandsOutWhatArrived)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "one line\n", 9), 9);
    HostFile *file = UTOpenDescriptorHost(ends[0], 1, nullptr);
    ASSERT_NE(file, nullptr);
    char buffer[4096];
    uint32_t delivered = 0;
    // With the writer still open, a wait for a full buffer would never end.
    ASSERT_EQ(file->Read(file, buffer, sizeof buffer, &delivered), 0);
    EXPECT_EQ(std::string(buffer, delivered), "one line\n");
    close(ends[1]);
    EXPECT_EQ(file->Close(file), 0);
}

std::string TextOf(UTTextReader *reader)
{
    std::string text;
    std::vector<char> buffer(1 << 16);
    size_t length = 0;
    int32_t status;
    while ((status = UTTextReadText(reader, buffer.data(), buffer.size(), &length)) == 1) {
        text.append(buffer.data(), length);
    }
    EXPECT_EQ(status, 0) << UTLastError();
    UTTextClose(reader);
    return text;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PipeHostFile, EverySampleReadsOnAPipeAsFromItsFile)
{
    DIR *listing = opendir(kSamples.c_str());
    ASSERT_NE(listing, nullptr);
    int checked = 0;
    while (dirent *entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".txt") != 0) {
            continue;
        }
        SCOPED_TRACE(name);
        const std::string path = kSamples + "/" + name;
        UTTextReader *fromFile = nullptr;
        ASSERT_EQ(UTTextOpenPath(path.c_str(), TF_FILE_UNIDENTIFIED, 0, nullptr, &fromFile), UT_OK)
            << UTLastError();
        const std::string expected = TextOf(fromFile);

        Pipe pipe(ReadFile(path));
        HostFile *file = UTOpenDescriptorHost(pipe.Read, 0, nullptr);
        ASSERT_NE(file, nullptr);
        UTTextOptions options{};
        options.Flags = UT_TEXT_OWN_FILE;
        UTTextReader *fromPipe = nullptr;
        ASSERT_EQ(UTTextOpen(file, TF_FILE_UNIDENTIFIED, 0, &options, &fromPipe), UT_OK) << UTLastError();
        EXPECT_EQ(TextOf(fromPipe), expected);
        ++checked;
    }
    closedir(listing);
    EXPECT_GT(checked, 0);
}

}  // namespace
