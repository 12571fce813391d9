/*
 * Fills a FilterLibrary from either source and hands both through the same checks, so the host
 * calls a built-in and a loaded filter alike. LoadFilter finds the filter's VwGetRtns, and
 * TakeRoutines turns the table it fills into typed pointers, then uses GetInfo to check the save
 * block size and fetch the file types. A failure on the way leaves the structure reset through
 * UnloadFilter. AnnouncesFileType answers from the list fetched at load, without calling the
 * filter again.
 */
#include "filter_library.h"

#include <dlfcn.h>


#include "last_error.h"
#include "textfilter/textfilter-host.h"

namespace {

// A routine of the table, cast back to its own type.
template <typename Function>
void CastRoutine(VwRoutine entry, Function *&into)
{
    into = reinterpret_cast<Function *>(entry);
}

// Takes the entries a host calls from the routine table that getRoutines fills, and checks
// what the filter answers of itself; name says which filter, in messages.
int32_t TakeRoutines(void (*getRoutines)(VwRoutine *, uint16_t), const char *name, FilterLibrary *filter)
{
    // Zeroed, so that an entry the filter leaves unset is still null in the check below.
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
    // Must come before the first GetInfo call, which goes through one of these pointers. Entry 9
    // has no field here but must be present too.
    for (int entry = 0; entry <= 14; ++entry) {
        if (table[entry] == nullptr) {
            SetLastError("%s gave no routine table entry %d", name, entry);
            return UT_ERR_FILTER;
        }
    }
    uint16_t saveSize = 0;
    if (filter->GetInfo(&saveSize, TF_INFO_SAVE_SIZE) != 1 || saveSize != kSaveBlockSize) {
        SetLastError("%s keeps a save block of %u bytes, not %u", name, saveSize, kSaveBlockSize);
        return UT_ERR_FILTER;
    }
    uint16_t count = 0;
    // The count is checked before the list is asked for, because FileTypes has room for 128
    // entries.
    if (filter->GetInfo(&count, TF_INFO_FILE_TYPE_COUNT) != 1 || count > 128 ||
        filter->GetInfo(filter->FileTypes, TF_INFO_FILE_TYPES) != 1) {
        SetLastError("%s does not list its file types", name);
        return UT_ERR_FILTER;
    }
    filter->FileTypeCount = count;
    return UT_OK;
}

}  // namespace

// Overwrites the structure without closing a handle it may hold, so unload an earlier filter
// first.
int32_t LoadFilter(const char *path, FilterLibrary *filter)
{
    *filter = FilterLibrary{};
    if (path == nullptr) {
        // The filter's own objects, linked into this library.
        filter->BuiltIn = true;
        const int32_t status = TakeRoutines(&VwGetRtns, "the built-in filter", filter);
        if (status != UT_OK) {
            UnloadFilter(filter);
        }
        return status;
    }
    // RTLD_NOW makes an unresolved function fail here, not at a later call; RTLD_LOCAL keeps the
    // filter's symbols from libraries loaded afterwards.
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
    const int32_t status = TakeRoutines(getRoutines, path, filter);
    if (status != UT_OK) {
        UnloadFilter(filter);
    }
    return status;
}

// After this no routine pointer copied from the structure may be called. The reset nulls Handle,
// so a second call closes nothing; a built-in filter has no handle and is only reset.
void UnloadFilter(FilterLibrary *filter)
{
    if (filter->Handle != nullptr) {
        dlclose(filter->Handle);
    }
    *filter = FilterLibrary{};
}

bool AnnouncesFileType(const FilterLibrary &filter, FileTypeId type)
{
    // Stops at FileTypeCount, since the unused tail of the array is zeros and would match type 0.
    for (uint16_t i = 0; i < filter.FileTypeCount; ++i) {
        if (filter.FileTypes[i] == type) {
            return true;
        }
    }
    return false;
}
