// Recording and restoring the reading position, the section start and the close.
#include "filter/filter_proc.h"
#include "host/output_routines.h"
#include "input/buffered_input.h"

extern "C" {

uint16_t VwStreamTell(void *, FilterProc *proc)
{
    if (proc->Reader == nullptr) {
        return TF_STATUS_FAILED;
    }
    SetSavedPosition(proc->Save, ReaderPosition(proc->Reader));
    return 0;
}

uint16_t VwStreamSeek(void *, FilterProc *proc)
{
    if (proc->Reader == nullptr) {
        return TF_STATUS_FAILED;
    }
    return SeekBufferedInput(proc->Reader, SavedPosition(proc->Save));
}

uint16_t VwStreamSection(void *, FilterProc *proc)
{
    OutSectionBegin(proc);
    return 0;
}

void VwStreamClose(void *, FilterProc *proc)
{
    ReleaseStreamReader(proc);
}

}  // extern "C"
