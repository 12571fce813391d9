// The paths of a list, one a line (textfilter-host.h, UTReadFileList).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "last_error.h"
#include "textfilter/textfilter-host.h"

// Packs the paths back to back in one malloc'd block, each ended by a NUL, so a caller walks it
// count times by string length plus one. "a\n\nbc\r\n" gives "a\0bc\0" and a count of 2. A list
// with no paths gives UT_OK with a null block. The caller releases the block with UTFreeFileList.
extern "C" int32_t UTReadFileList(const char *list, char **paths, size_t *count)
{
    // Cleared before the arguments are checked, so every failure leaves a null block and a zero
    // count.
    if (paths != nullptr) {
        *paths = nullptr;
    }
    if (count != nullptr) {
        *count = 0;
    }
    if (list == nullptr || paths == nullptr || count == nullptr) {
        SetLastError("UTReadFileList: a null argument");
        return UT_ERR_ARGUMENT;
    }
    // Through stdio: the library then links no stream or locale code.
    const bool standard = std::strcmp(list, "-") == 0;
    FILE *in = standard ? stdin : std::fopen(list, "re");
    if (in == nullptr) {
        // Kept because SetLastError may change errno, which the caller still gets to read.
        const int error = errno;
        SetLastError("%s: %s", list, std::strerror(error));
        errno = error;
        return UT_ERR_SYSTEM;
    }
    char *line = nullptr;
    size_t lineCapacity = 0;
    char *block = nullptr;
    size_t used = 0, capacity = 0, found = 0;
    int32_t result = UT_OK;
    ssize_t length;
    // Otherwise a value left by an earlier call could be reported as the cause of a read error.
    errno = 0;
    while ((length = getline(&line, &lineCapacity, in)) > 0) {
        // A NUL inside the line ends the path there: "ab\0cd\n" gives "ab".
        size_t size = strnlen(line, static_cast<size_t>(length));
        if (size == static_cast<size_t>(length)) {  // not cut at a NUL byte
            if (line[size - 1] == '\n') {
                --size;
            }
            if (size > 0 && line[size - 1] == '\r') {
                --size;
            }
        }
        if (size == 0) {
            continue;
        }
        if (used + size + 1 > capacity) {
            // Twice the need, so that long lists seldom reallocate: a first path of 3 bytes needs
            // 4 and gets 8.
            const size_t grown = (used + size + 1) * 2;
            char *larger = static_cast<char *>(std::realloc(block, grown));
            if (larger == nullptr) {
                result = UT_ERR_MEMORY;
                SetLastError("%s: %s", list, std::strerror(ENOMEM));
                break;
            }
            block = larger;
            capacity = grown;
        }
        std::memcpy(block + used, line, size);
        block[used + size] = '\0';
        used += size + 1;
        ++found;
    }
    const int error = errno;
    // getline gives -1 both at the end and on a failure; ferror tells them apart.
    if (result == UT_OK && std::ferror(in)) {
        result = UT_ERR_SYSTEM;
        SetLastError("%s: %s", list, std::strerror(error != 0 ? error : EIO));
    }
    std::free(line);
    if (!standard) {
        std::fclose(in);
    }
    if (result != UT_OK) {
        std::free(block);
        errno = error;
        return result;
    }
    *paths = block;
    *count = found;
    return UT_OK;
}

extern "C" void UTFreeFileList(char *paths)
{
    std::free(paths);
}
