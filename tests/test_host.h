// A host for the tests: an in-memory file object that logs every call and can be told to
// fail, and a recorder of the output routine calls.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "textfilter/textfilter.h"

using Bytes = std::vector<uint8_t>;

// Bytes from a string literal, so that fixtures may hold zero bytes: B("a\0b"sv) or B({...}).
Bytes B(std::string_view text);

// The in-memory file. The content is Data placed at offset Base; the bytes before Base
// read as zeros and are not stored, so files beyond 4 GiB cost nothing.
struct MemoryFile {
    HostFile Base;  // first, so that a HostFile * is a MemoryFile *
    Bytes Data;
    uint64_t DataOffset = 0;
    uint64_t At = 0;  // the file's current position
    std::vector<std::string> Log;

    // What GetInfo answers per code; codes not named answer 1.
    std::map<uint32_t, int32_t> InfoAnswers{{TF_FILE_INFO_USE_64BIT, 0}};
    HostFile *StreamObject = nullptr;  // written for code 10

    std::set<int> FailReads;     // the numbers (1 for the first) of the Reads that fail
    uint32_t MostPerRead = 0;    // 0: deliver all asked; else at most this many
    uint32_t OverReport = 0;     // added to the count a Read that delivers bytes reports
    bool FailSeek = false;       // Seek and Seek64 answer nonzero (and do not move)
    bool FailTell = false;       // Tell and Tell64 answer nonzero without writing
    int FailCall = 0;            // the number (1 for the first) of the call, of any kind, that fails
    int Reads = 0;
    int CallsMade = 0;           // calls counted for FailCall

    MemoryFile();
    explicit MemoryFile(Bytes data, uint64_t dataOffset = 0);
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    HostFile *Host() { return &Base; }
    uint64_t Size() const { return DataOffset + Data.size(); }
    std::string Calls() const;  // the log joined by ", "
    void ClearLog() { Log.clear(); }
};

// Records the output routine calls of one instance as short words: "r" OutReadBegin(1,0),
// "p" OutProperty(172,1,0,0), "s" OutSectionBegin(0,0,0), "c41" OutChar(0x41),
// "t1" OutSpecialChar(1), "b2" OutBreak(2,0). Unexpected arguments show as "?".
struct Recorder {
    std::vector<std::string> Events;
    // Answers to OutBreak in order; when used up, stop at an end-of-input break and go on
    // at any other.
    std::deque<uint16_t> Answers;
    bool StopAtEveryBreak = false;
    int Breaks = 0;
    std::vector<std::string> *Merged = nullptr;  // also gets every event, e.g. a file's Log
    void *ExpectedUser2 = nullptr;

    void Register(FilterProc *proc);
    std::string Text() const;  // the events joined by spaces
    void Clear() { Events.clear(); }
};

// A file, a recorder and an instance that is ready to open a stream.
struct Harness {
    MemoryFile File;
    Recorder Output;
    FilterProc *Proc = nullptr;
    OpenCharSetInfo Info{0x5A5A5A5A, 0, 0};

    explicit Harness(Bytes data);
    ~Harness();
    Harness(const Harness &) = delete;
    Harness &operator=(const Harness &) = delete;

    // Opens with the record holding the request (and reported word), or without a record.
    uint16_t Open(CharSetId request, uint16_t fileType = TF_FILE_ASCII_8BIT,
                  CharSetId reported = 0);
    uint16_t OpenWithoutRecord(uint16_t fileType = TF_FILE_ASCII_8BIT);
    // One VwStreamRead; gives what it delivered.
    std::string Read();
    // Reads until the end-of-input break; gives everything delivered.
    std::string ReadAll(int mostCalls = 10000);
    Bytes Save();
    void Restore(const Bytes &block);
};

// Sets option 111 for the life of the object.
struct BufferSizeOption {
    explicit BufferSizeOption(uint32_t kb);
    ~BufferSizeOption();
};

// UTF-16 code units as bytes in either byte order.
Bytes Utf16Bytes(const std::vector<uint16_t> &units, bool bigEndian);

// The two sequences one after the other.
template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// n copies of an event word, joined by spaces.
std::string Repeat(const std::string &word, int n);
// n copies of a piece of text, one after another.
std::string Copies(const std::string &piece, int n);

// The events of reading bytes to their end through a fresh instance opened with the
// request (and file type).
std::string Decode(const Bytes &bytes, CharSetId request, uint16_t fileType = TF_FILE_ASCII_8BIT);
