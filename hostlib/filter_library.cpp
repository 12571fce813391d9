#include "filter_library.h"

#include <dlfcn.h>

#include <cstring>

#include "last_error.h"
#include "textfilter/textfilter-host.h"

namespace {

constexpr const char *kFilterFile = "libtextfilter.so.1";

// A routine of the table, cast back to its own type.
template <typename Function>
void CastRoutine(VwRoutine entry, Function *&into)
{
    into = reinterpret_cast<Function *>(entry);
}

// libtextfilter.so.1 in the directory that holds this library; false when it cannot tell.
bool FilterBesideThisLibrary(char *path, size_t size)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&LoadFilter), &info) == 0 || info.dli_fname == nullptr) {
        return false;
    }
    const char *slash = std::strrchr(info.dli_fname, '/');
    if (slash == nullptr) {
        return false;  // no directory to trust: never look in the working directory
    }
    const size_t directory = static_cast<size_t>(slash - info.dli_fname) + 1;
    if (directory + std::strlen(kFilterFile) + 1 > size) {
        return false;
    }
    std::memcpy(path, info.dli_fname, directory);
    std::strcpy(path + directory, kFilterFile);
    return true;
}

}  // namespace

int32_t LoadFilter(const char *path, FilterLibrary *filter)
{
    *filter = FilterLibrary{};
    char beside[4096];
    if (path == nullptr) {
        if (!FilterBesideThisLibrary(beside, sizeof beside)) {
            SetLastError("cannot tell where libtextfilter-host.so.1 lies, to find the filter");
            return UT_ERR_FILTER;
        }
        path = beside;
    }
    filter->Handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (filter->Handle == nullptr) {
        SetLastError("cannot load the filter: %s", dlerror());
        return UT_ERR_FILTER;
    }
    void (*getRoutines)(VwRoutine *, uint16_t) = nullptr;
    *reinterpret_cast<void **>(&getRoutines) = dlsym(filter->Handle, "VwGetRtns");
    if (getRoutines == nullptr) {
        SetLastError("%s is not a filter: it has no VwGetRtns", path);
        UnloadFilter(filter);
        return UT_ERR_FILTER;
    }
    VwRoutine table[TF_ROUTINE_TABLE_ENTRIES] = {};
    getRoutines(table, TF_ROUTINE_TABLE_VERSION);
    CastRoutine(table[0], filter->StreamOpen);
    CastRoutine(table[1], filter->StreamSection);
    CastRoutine(table[2], filter->StreamRead);
    CastRoutine(table[3], filter->StreamTell);
    CastRoutine(table[4], filter->StreamSeek);
    CastRoutine(table[5], filter->GetInfo);
    CastRoutine(table[6], filter->GetData);
    CastRoutine(table[7], filter->SetData);
    CastRoutine(table[8], filter->LocalUp);
    CastRoutine(table[10], filter->AllocProc);
    CastRoutine(table[11], filter->FreeProc);
    CastRoutine(table[12], filter->SetUser);
    CastRoutine(table[13], filter->SetSoRtn);
    CastRoutine(table[14], filter->StreamClose);
    for (int entry = 0; entry <= 14; ++entry) {
        if (table[entry] == nullptr) {
            SetLastError("%s gave no routine table entry %d", path, entry);
            UnloadFilter(filter);
            return UT_ERR_FILTER;
        }
    }
    uint16_t saveSize = 0;
    if (filter->GetInfo(&saveSize, TF_INFO_SAVE_SIZE) != 1 || saveSize != kSaveBlockSize) {
        SetLastError("%s keeps a save block of %u bytes, not %u", path, saveSize, kSaveBlockSize);
        UnloadFilter(filter);
        return UT_ERR_FILTER;
    }
    uint16_t count = 0;
    if (filter->GetInfo(&count, TF_INFO_FILE_TYPE_COUNT) != 1 || count > 128 ||
        filter->GetInfo(filter->FileTypes, TF_INFO_FILE_TYPES) != 1) {
        SetLastError("%s does not list its file types", path);
        UnloadFilter(filter);
        return UT_ERR_FILTER;
    }
    filter->FileTypeCount = count;
    return UT_OK;
}

void UnloadFilter(FilterLibrary *filter)
{
    if (filter->Handle != nullptr) {
        dlclose(filter->Handle);
    }
    *filter = FilterLibrary{};
}

bool AnnouncesFileType(const FilterLibrary &filter, FileTypeId type)
{
    for (uint16_t i = 0; i < filter.FileTypeCount; ++i) {
        if (filter.FileTypes[i] == type) {
            return true;
        }
    }
    return false;
}
