// A plain HostFile over bytes in memory, for hosts that need nothing else: the ABI test,
// the benchmark and the fuzzer. (The tests' MemoryFile adds a call log and faults.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textfilter/textfilter.h"

struct SpanHostFile {
    HostFile Base;  // first, so that a HostFile * is a SpanHostFile *
    const uint8_t *Data;
    size_t Size;
    uint64_t At;
    uint32_t MostPerRead;  // a host may deliver less than asked
    bool Use64;            // answer 0 to GetInfo code 24
};

namespace span_host_file {

inline SpanHostFile *Self(HostFile *file)
{
    return reinterpret_cast<SpanHostFile *>(file);
}

inline int32_t Read(HostFile *file, void *buffer, uint32_t count, uint32_t *delivered)
{
    SpanHostFile *f = Self(file);
    uint64_t n = f->At < f->Size ? f->Size - f->At : 0;
    n = n < count ? n : count;
    n = n < f->MostPerRead ? n : f->MostPerRead;
    std::memcpy(buffer, f->Data + f->At, n);
    f->At += n;
    *delivered = static_cast<uint32_t>(n);
    return 0;
}

inline int32_t Seek(HostFile *file, uint16_t, uint32_t offset)
{
    Self(file)->At = offset;
    return 0;
}

inline int32_t Tell(HostFile *file, uint32_t *position)
{
    *position = static_cast<uint32_t>(Self(file)->At);
    return 0;
}

inline int32_t GetInfo(HostFile *file, uint32_t code, void *)
{
    return code == TF_FILE_INFO_USE_64BIT && Self(file)->Use64 ? 0 : 1;
}

inline int32_t Seek64(HostFile *file, uint16_t, int64_t offset)
{
    Self(file)->At = static_cast<uint64_t>(offset);
    return 0;
}

inline int32_t Tell64(HostFile *file, uint64_t *position)
{
    *position = Self(file)->At;
    return 0;
}

}  // namespace span_host_file

inline SpanHostFile MakeSpanHostFile(const void *data, size_t size, bool use64 = true)
{
    using namespace span_host_file;
    return SpanHostFile{{nullptr, Read, nullptr, Seek, Tell, GetInfo, nullptr, Seek64, Tell64},
                        static_cast<const uint8_t *>(data),
                        size,
                        0,
                        UINT32_MAX,
                        use64};
}
