// The file types the filter announces, in the order VwGetInfo code 7 hands them out,
// with their names and the character set a host requests for each (file_types.def).
// Read by the filter (codes 6 and 7) and by the host utility library.
#pragma once

#include <cstdint>

#include "textfilter/textfilter.h"

struct FileTypeEntry {
    FileTypeId Id;
    const char *Name;
    const char *Aliases;
    const char *Description;
    // What a host requests: the filter's own identifiers where it has one, else 0x1000 +
    // code page (Windows, DOS, Mac) or 0x0008 + ISO 8859 part in the upper half, with a
    // lower half of 0x0100 for single-byte sets. 0 for the unidentified type.
    CharSetId HostRequest;
};

inline constexpr FileTypeEntry kFileTypes[] = {
#define TEXTFILTER_FILE_TYPE(id, name, aliases, description, request) \
    {id, name, aliases, description, request},
#include "charset/file_types.def"
#undef TEXTFILTER_FILE_TYPE
};

inline constexpr int kFileTypeCount = sizeof kFileTypes / sizeof kFileTypes[0];
static_assert(kFileTypeCount == 73, "the filter announces 73 file types");

// The entry of a file type, or null for one the filter does not announce.
inline const FileTypeEntry *FindFileType(FileTypeId id)
{
    for (const FileTypeEntry &entry : kFileTypes) {
        if (entry.Id == id) {
            return &entry;
        }
    }
    return nullptr;
}
