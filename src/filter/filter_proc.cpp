// Allocation, release and the save block copies of the instance.
#include "filter/filter_proc.h"

#include <cstdlib>
#include <cstring>

#include "filter/heap.h"
#include "input/buffered_input.h"

void ReleaseStreamReader(FilterProc *proc)
{
    if (proc->Reader != nullptr) {
        ReleaseBufferedInput(proc->Reader);
    }
    proc->Reader = nullptr;
    proc->Save.Input.Reader = nullptr;
}

extern "C" {

FilterProc *VwAllocProc(void)
{
    auto *proc = static_cast<FilterProc *>(HeapAllocate(sizeof(FilterProc), true));
    if (proc != nullptr) {
        proc->Self = proc;
    }
    return proc;
}

void VwFreeProc(FilterProc *proc)
{
    if (proc->Self == nullptr) {
        return;
    }
    ReleaseStreamReader(proc);
    HeapRelease(proc->Self);
}

void VwLocalDown(void *handle, FilterProc **address)
{
    *address = static_cast<FilterProc *>(handle);
}

void VwGetData(void *buffer, FilterProc *proc)
{
    std::memcpy(buffer, &proc->Save, sizeof(StreamSave));
}

void VwSetData(const void *buffer, FilterProc *proc)
{
    std::memcpy(&proc->Save, buffer, sizeof(StreamSave));
    // The reader reference in a block is never trusted: it may be stale or another
    // instance's. The instance's own reader is the only one it may read through.
    proc->Save.Input.Reader = proc->Reader;
}

}  // extern "C"
