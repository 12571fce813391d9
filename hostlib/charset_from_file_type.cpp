// The character set a host requests for each file type.
#include "charset/file_types.h"

extern "C" uint32_t UTCharSetFromFileID(uint16_t fileType)
{
    const FileTypeEntry *entry = FindFileType(fileType);
    return entry != nullptr ? entry->HostRequest : 0;
}
