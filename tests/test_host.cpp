/*
 * Drives the filter over bytes in memory and turns what it delivers into text that a test can
 * compare. A Harness hands its file to VwStreamOpen and its recorder to the instance; during each
 * VwStreamRead the filter calls back into the File functions for bytes and the Record functions
 * for output. The file functions find their state by casting the HostFile pointer, the output
 * routines through the first user pointer. Events are cleared before each read, while the file's
 * log and the recorder's queued answers carry on between reads.
 */
#include "test_host.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

Bytes B(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

namespace {

MemoryFile *Self(HostFile *file)
{
    return reinterpret_cast<MemoryFile *>(file);
}

// Lower case without prefix or padding, so 0x41 gives "41"; 24 characters hold the 16 digits of
// the largest value and the terminator.
std::string Hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// An output event, also in the merged log when there is one.
void Note(Recorder *recorder, std::string event)
{
    if (recorder->Merged != nullptr) {
        recorder->Merged->push_back(event);
    }
    // The move comes last, since the merged log above still needs the event.
    recorder->Events.push_back(std::move(event));
}

// True when this call is the one the file was told to fail (counting every call).
bool FailsNow(MemoryFile *f)
{
    // Calls are counted only while FailCall is set. With FailCall 3, two calls pass, the third
    // fails and later ones pass again.
    return f->FailCall != 0 && ++f->CallsMade == f->FailCall;
}

int32_t FileClose(HostFile *file)
{
    Self(file)->Log.push_back("close");
    return 0;
}

int32_t FileRead(HostFile *file, void *buffer, uint32_t count, uint32_t *delivered)
{
    MemoryFile *f = Self(file);
    f->Log.push_back("read " + std::to_string(count));
    // Reads counts every call, failed ones too. A read failed by its number skips FailsNow and so
    // does not advance CallsMade. A failure leaves the buffer, the count and the position
    // untouched.
    if (f->FailReads.count(++f->Reads) || FailsNow(f)) {
        return 1;
    }
    // A seek may have left the position past the end; the test keeps the unsigned subtraction from
    // wrapping, and the read then succeeds with 0 bytes.
    uint64_t n = f->At < f->Size() ? f->Size() - f->At : 0;
    n = std::min<uint64_t>(n, count);
    if (f->MostPerRead != 0) {
        n = std::min<uint64_t>(n, f->MostPerRead);
    }
    auto *out = static_cast<uint8_t *>(buffer);
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t at = f->At + i;
        // With DataOffset 4, a read of 4 bytes at 2 gives 0, 0, Data[0], Data[1].
        out[i] = at >= f->DataOffset ? f->Data[at - f->DataOffset] : 0;
    }
    // The position moves by the bytes really copied, even when OverReport raises the reported
    // count. A read of nothing still reports 0.
    f->At += n;
    *delivered = static_cast<uint32_t>(n) + (n != 0 ? f->OverReport : 0);
    return 0;
}

int32_t FileSeek(HostFile *file, uint16_t origin, uint32_t offset)
{
    MemoryFile *f = Self(file);
    // The origin is only logged, a nonzero one as "?"; the offset is taken from the start of the
    // file either way.
    f->Log.push_back("seek " + std::to_string(offset) + (origin != 0 ? "?" : ""));
    if (f->FailSeek || FailsNow(f)) {
        return 1;
    }
    f->At = offset;
    return 0;
}

// Gives the low 32 bits of the position: at 0x100000005 it answers 5.
int32_t FileTell(HostFile *file, uint32_t *position)
{
    MemoryFile *f = Self(file);
    f->Log.push_back("tell");
    if (f->FailTell || FailsNow(f)) {
        return 1;
    }
    *position = static_cast<uint32_t>(f->At);
    return 0;
}

int32_t FileGetInfo(HostFile *file, uint32_t code, void *buffer)
{
    MemoryFile *f = Self(file);
    f->Log.push_back("info " + std::to_string(code));
    const auto found = f->InfoAnswers.find(code);
    // FailsNow is asked first, so queries for codes without an answer are counted too, and a
    // failure due now overrides InfoAnswers.
    const int32_t answer = FailsNow(f) ? 1 : found != f->InfoAnswers.end() ? found->second : 1;
    // The buffer is written for this code alone, and only if InfoAnswers gives it 0.
    if (answer == 0 && code == TF_FILE_INFO_STREAM_OBJECT) {
        *static_cast<HostFile **>(buffer) = f->StreamObject;
    }
    return answer;
}

int32_t FileSeek64(HostFile *file, uint16_t origin, int64_t offset)
{
    MemoryFile *f = Self(file);
    f->Log.push_back("seek64 " + std::to_string(offset) + (origin != 0 ? "?" : ""));
    if (f->FailSeek || FailsNow(f)) {
        return 1;
    }
    // A negative offset becomes a huge position, where reads deliver nothing.
    f->At = static_cast<uint64_t>(offset);
    return 0;
}

int32_t FileTell64(HostFile *file, uint64_t *position)
{
    MemoryFile *f = Self(file);
    f->Log.push_back("tell64");
    if (f->FailTell || FailsNow(f)) {
        return 1;
    }
    *position = f->At;
    return 0;
}

Recorder *Rec(void *user1)
{
    return static_cast<Recorder *>(user1);
}

void CheckUser(Recorder *r, void *user2)
{
    // The mark goes in before the event itself, so a wrong pointer shows up in the compared text.
    if (user2 != r->ExpectedUser2) {
        Note(r, "?user");
    }
}

void RecordChar(uint16_t value, void *user1, void *user2)
{
    Recorder *r = Rec(user1);
    CheckUser(r, user2);
    Note(r, "c" + Hex(value));
}

void RecordSpecial(uint16_t code, void *user1, void *user2)
{
    Recorder *r = Rec(user1);
    CheckUser(r, user2);
    Note(r, "t" + Hex(code));
}

uint16_t RecordBreak(uint16_t type, uint32_t zero, void *user1, void *user2)
{
    Recorder *r = Rec(user1);
    CheckUser(r, user2);
    Note(r, "b" + std::to_string(type) + (zero != 0 ? "?" : ""));
    // Breaks is not reset by Clear, so the limit covers all reads of one recorder. It turns an
    // endless loop into a test failure.
    if (++r->Breaks > 100000) {
        ADD_FAILURE() << "the filter does not stop breaking";
        return TF_BREAK_ANSWER_STOP;
    }
    // This comes before the queue, so Answers is not used up while the flag is set.
    if (r->StopAtEveryBreak) {
        return TF_BREAK_ANSWER_STOP;
    }
    if (!r->Answers.empty()) {
        const uint16_t answer = r->Answers.front();
        r->Answers.pop_front();
        return answer;
    }
    return type == TF_BREAK_END_OF_INPUT ? TF_BREAK_ANSWER_STOP : 0;
}

void RecordSection(uint32_t a, uint32_t b, uint32_t c, void *user1, void *user2)
{
    Recorder *r = Rec(user1);
    CheckUser(r, user2);
    Note(r, a == 0 && b == 0 && c == 0 ? "s" : "s?");
}

void RecordReadBegin(uint32_t a, uint32_t b, void *user1, void *user2)
{
    Recorder *r = Rec(user1);
    CheckUser(r, user2);
    Note(r, a == 1 && b == 0 ? "r" : "r?");
}

void RecordProperty(uint32_t a, uint32_t b, uint32_t c, uint32_t d, void *user1, void *user2)
{
    Recorder *r = Rec(user1);
    CheckUser(r, user2);
    Note(r, a == 172 && b == 1 && c == 0 && d == 0 ? "p" : "p?");
}

template <typename Function>
VwRoutine AsRoutine(Function *function)
{
    // The cast drops the signature, so nothing checks that a routine fits the slot it is
    // registered for.
    return reinterpret_cast<VwRoutine>(function);
}

}  // namespace

MemoryFile::MemoryFile()
{
    // Members that get no function below stay null.
    std::memset(&Base, 0, sizeof Base);
    Base.Close = FileClose;
    Base.Read = FileRead;
    Base.Seek = FileSeek;
    Base.Tell = FileTell;
    Base.GetInfo = FileGetInfo;
    Base.Seek64 = FileSeek64;
    Base.Tell64 = FileTell64;
}

MemoryFile::MemoryFile(Bytes data, uint64_t dataOffset) : MemoryFile()
{
    Data = std::move(data);
    DataOffset = dataOffset;
}

std::string MemoryFile::Calls() const
{
    std::string text;
    for (const std::string &call : Log) {
        text += (text.empty() ? "" : ", ") + call;
    }
    return text;
}

void Recorder::Register(FilterProc *proc)
{
    // Only the address matters: being static, it stays valid for every recorder and differs from
    // the first user pointer.
    static int user2Marker;
    ExpectedUser2 = &user2Marker;
    // The instance gets this recorder's address, so the recorder must not move while the instance
    // can call it.
    VwSetUser(this, ExpectedUser2, proc);
    VwSetSoRtn(TF_OUT_CHAR, AsRoutine(RecordChar), proc);
    VwSetSoRtn(TF_OUT_SPECIAL_CHAR, AsRoutine(RecordSpecial), proc);
    VwSetSoRtn(TF_OUT_BREAK, AsRoutine(RecordBreak), proc);
    VwSetSoRtn(TF_OUT_SECTION_BEGIN, AsRoutine(RecordSection), proc);
    VwSetSoRtn(TF_OUT_READ_BEGIN, AsRoutine(RecordReadBegin), proc);
    VwSetSoRtn(TF_OUT_PROPERTY, AsRoutine(RecordProperty), proc);
}

std::string Recorder::Text() const
{
    std::string text;
    for (const std::string &event : Events) {
        text += (text.empty() ? "" : " ") + event;
    }
    return text;
}

Harness::Harness(Bytes data) : File(std::move(data))
{
    Proc = VwAllocProc();
    FilterProc *address = nullptr;
    VwLocalUp(Proc, &address, Proc);
    Output.Register(Proc);
}

Harness::~Harness()
{
    // The stream is closed before its instance is freed. File and Output are destroyed after this
    // body, so callbacks made while closing still find them.
    VwStreamClose(nullptr, Proc);
    VwFreeProc(Proc);
}

uint16_t Harness::Open(CharSetId request, uint16_t fileType, CharSetId reported)
{
    Info.Requested = request;
    Info.Reported = reported;
    return VwStreamOpen(File.Host(), fileType, nullptr, &Info, Proc);
}

uint16_t Harness::OpenWithoutRecord(uint16_t fileType)
{
    return VwStreamOpen(File.Host(), fileType, nullptr, nullptr, Proc);
}

std::string Harness::Read()
{
    Output.Clear();
    VwStreamRead(nullptr, Proc);
    return Output.Text();
}

std::string Harness::ReadAll(int mostCalls)
{
    std::string all;
    for (int call = 0; call < mostCalls; ++call) {
        const std::string chunk = Read();
        all += (all.empty() ? "" : " ") + chunk;
        // The size check keeps the subtraction from wrapping on an empty chunk.
        if (chunk.size() >= 2 && chunk.compare(chunk.size() - 2, 2, "b2") == 0) {
            return all;
        }
    }
    ADD_FAILURE() << "no end of input after " << mostCalls << " reads";
    return all;
}

Bytes Harness::Save()
{
    // VwGetData is told no size, so the block must have room for all it writes.
    Bytes block(40);
    VwGetData(block.data(), Proc);
    return block;
}

void Harness::Restore(const Bytes &block)
{
    VwSetData(block.data(), Proc);
}

BufferSizeOption::BufferSizeOption(uint32_t kb)
{
    UTSetGlobalOption(TF_OPTION_READ_BUFFER_KB, &kb, sizeof kb);
}

BufferSizeOption::~BufferSizeOption()
{
    // The earlier size is not saved in the object; the option is set with null and length 0
    // instead.
    UTSetGlobalOption(TF_OPTION_READ_BUFFER_KB, nullptr, 0);
}

Bytes Utf16Bytes(const std::vector<uint16_t> &units, bool bigEndian)
{
    Bytes bytes;
    for (uint16_t unit : units) {
        // The unit 0x1234 gives 12 34 in big-endian order and 34 12 otherwise.
        const auto high = static_cast<uint8_t>(unit >> 8);
        const auto low = static_cast<uint8_t>(unit);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

std::string Repeat(const std::string &word, int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += (i == 0 ? "" : " ") + word;
    }
    return text;
}

std::string Copies(const std::string &piece, int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += piece;
    }
    return text;
}

std::string Decode(const Bytes &bytes, CharSetId request, uint16_t fileType)
{
    Harness h(bytes);
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed open is reported
    // and the read still runs.
    EXPECT_EQ(h.Open(request, fileType), 0);
    return h.ReadAll();
}
