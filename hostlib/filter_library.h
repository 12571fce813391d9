// The filter, reached as a document host reaches it: VwGetRtns, VwGetInfo, and from then on
// only the routine table. Either a filter library loaded by path (dlopen), or the filter's
// own objects linked into this library (BuiltIn).
#pragma once

#include "textfilter/textfilter.h"

struct FilterLibrary {
    void *Handle = nullptr;  // the loaded library; null when built in
    bool BuiltIn = false;
    // The routine table's entries that a host calls, typed.
    uint16_t (*StreamOpen)(HostFile *, uint16_t, void *, OpenCharSetInfo *, FilterProc *) = nullptr;
    uint16_t (*StreamSection)(void *, FilterProc *) = nullptr;
    uint16_t (*StreamRead)(void *, FilterProc *) = nullptr;
    uint16_t (*StreamTell)(void *, FilterProc *) = nullptr;
    uint16_t (*StreamSeek)(void *, FilterProc *) = nullptr;
    int32_t (*GetInfo)(void *, uint16_t) = nullptr;
    void (*GetData)(void *, FilterProc *) = nullptr;
    void (*SetData)(const void *, FilterProc *) = nullptr;
    void (*LocalUp)(void *, FilterProc **, FilterProc *) = nullptr;
    FilterProc *(*AllocProc)() = nullptr;
    void (*FreeProc)(FilterProc *) = nullptr;
    void (*SetUser)(void *, void *, FilterProc *) = nullptr;
    void (*SetSoRtn)(int16_t, VwRoutine, FilterProc *) = nullptr;
    void (*StreamClose)(void *, FilterProc *) = nullptr;
    uint16_t FileTypes[128] = {};  // VwGetInfo code 7
    uint16_t FileTypeCount = 0;    // VwGetInfo code 6
};

// The size of the save block this host copies; a filter that answers another is refused.
inline constexpr uint16_t kSaveBlockSize = 40;

// Loads the filter library at path, or takes the built-in filter when path is null. UT_OK, or
// UT_ERR_FILTER with a message.
int32_t LoadFilter(const char *path, FilterLibrary *filter);
void UnloadFilter(FilterLibrary *filter);

bool AnnouncesFileType(const FilterLibrary &filter, FileTypeId type);
