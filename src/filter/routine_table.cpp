// The routine table and the filter's fixed information.
#include <cstring>

#include "charset/file_types.h"
#include "filter/filter_proc.h"

namespace {

// Table versions from which the later entries are written.
constexpr uint16_t kVersionDoSpecial = 19;
// A version between two thresholds gets the lower one's entries: 22 still ends at entry 18.
constexpr uint16_t kVersionEntries19To22 = 23;
constexpr uint16_t kVersionEntries23To33 = 30;
static_assert(TF_ROUTINE_TABLE_VERSION >= kVersionEntries23To33,
              "the version hosts are told to pass writes every entry");

template <typename Value>
int32_t Answer(void *buffer, Value value)
{
    // Copying bytes asks no alignment of buffer and writes exactly the width of Value, so the type
    // named at each call fixes how much the host receives.
    std::memcpy(buffer, &value, sizeof value);
    return 1;
}

// The stamp of this library's own build; SOURCE_DATE_EPOCH, when set, fixes it.
constexpr char kBuildDate[] = __DATE__;  // "Mmm dd yyyy"
constexpr char kBuildTime[] = __TIME__;  // "hh:mm:ss"
// Both sizes count the terminating null, which VwGetInfo copies out too.
static_assert(sizeof kBuildDate == 12 && sizeof kBuildTime == 9);

}  // namespace

extern "C" {

void VwStreamReadRecord(void) {}
void VwDoSpecial(void) {}
void VwGetSectionDataFunc(void) {}
void VwSetSectionDataFunc(void) {}

// Nothing past the entries that version covers is touched, so a host with an older, shorter table
// is not overrun: below 19, just entries 0 to 17 are written.
void VwGetRtns(VwRoutine *table, uint16_t version)
{
    // Position is the entry number. The two nulls hold entries 15 and 16, which keeps
    // VwStreamReadRecord at 17.
    const VwRoutine always[] = {
        AsRoutine(&VwStreamOpen), AsRoutine(&VwStreamSection), AsRoutine(&VwStreamRead),
        AsRoutine(&VwStreamTell), AsRoutine(&VwStreamSeek),    AsRoutine(&VwGetInfo),
        AsRoutine(&VwGetData),    AsRoutine(&VwSetData),       AsRoutine(&VwLocalUp),
        AsRoutine(&VwLocalDown),  AsRoutine(&VwAllocProc),     AsRoutine(&VwFreeProc),
        AsRoutine(&VwSetUser),    AsRoutine(&VwSetSoRtn),      AsRoutine(&VwStreamClose),
        nullptr,                  nullptr,                     AsRoutine(&VwStreamReadRecord),
    };
    int entry = 0;
    for (VwRoutine routine : always) {
        table[entry++] = routine;
    }
    if (version >= kVersionDoSpecial) {
        table[18] = AsRoutine(&VwDoSpecial);
    }
    // Null is stored rather than the entries skipped, so that the host finds no leftover values in
    // them.
    if (version >= kVersionEntries19To22) {
        for (entry = 19; entry <= 22; ++entry) {
            table[entry] = nullptr;
        }
    }
    if (version >= kVersionEntries23To33) {
        for (entry = 23; entry < TF_ROUTINE_TABLE_ENTRIES; ++entry) {
            table[entry] = nullptr;
        }
    }
}

// Gives 1 when the code is answered, or 0 with buffer untouched. No buffer size is passed, so the
// caller must provide room for the answer to its code.
int32_t VwGetInfo(void *buffer, uint16_t code)
{
    switch (code) {
    // 40, the number of bytes VwGetData and VwSetData copy.
    case TF_INFO_SAVE_SIZE: return Answer<uint16_t>(buffer, sizeof(StreamSave));
    case TF_INFO_FIXED_2: return Answer<uint16_t>(buffer, 56);
    case TF_INFO_FIXED_3: return Answer<uint16_t>(buffer, 136);
    case TF_INFO_FIXED_4: return Answer<uint16_t>(buffer, 400);
    case TF_INFO_FIXED_5: return Answer<uint16_t>(buffer, 440);
    case TF_INFO_FILE_TYPE_COUNT: return Answer<uint16_t>(buffer, kFileTypeCount);
    case TF_INFO_FILE_TYPES: {
        auto *out = static_cast<uint8_t *>(buffer);
        // The identifiers are packed end to end with no terminator.
        for (const FileTypeEntry &type : kFileTypes) {
            std::memcpy(out, &type.Id, sizeof type.Id);
            out += sizeof type.Id;
        }
        return 1;
    }
    case TF_INFO_BUILD_DATE: std::memcpy(buffer, kBuildDate, sizeof kBuildDate); return 1;
    case TF_INFO_BUILD_TIME: std::memcpy(buffer, kBuildTime, sizeof kBuildTime); return 1;
    case TF_INFO_FIXED_10: return Answer<uint16_t>(buffer, 0);
    case TF_INFO_FIXED_11: return Answer<uint16_t>(buffer, 0);
    case TF_INFO_FIXED_12: return Answer<uint32_t>(buffer, 0x12345678);
    case TF_INFO_FIXED_13: return Answer<uint32_t>(buffer, 0);
    default: return 0;
    }
}

}  // extern "C"
