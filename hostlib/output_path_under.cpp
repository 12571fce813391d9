// Where an input's output goes under a directory (textfilter-host.h, UTOutputPathUnder).
#include <cerrno>
#include <cstring>
#include <string>

#include "last_error.h"
#include "textfilter/textfilter-host.h"

namespace {

// The input's path below a directory: a leading '/', empty and '.' components dropped.
// False for a path that climbs out with "..", ends in '/' or names nothing.
bool RelativeUnder(const std::string &input, std::string *relative)
{
    // An input of "-" is placed under the name "stdin", so under "out" it goes to "out/stdin".
    const std::string given = input == "-" ? "stdin" : input;
    relative->clear();
    // The bound includes the size itself so that an empty last component is still visited.
    // "/a/./b//c.doc" comes out as "a/b/c.doc".
    for (size_t at = 0; at <= given.size();) {
        size_t end = given.find('/', at);
        end = end == std::string::npos ? given.size() : end;
        const std::string component = given.substr(at, end - at);
        // Refused wherever it stands, even in "a/../b", which would not climb out.
        if (component == "..") {
            return false;
        }
        if (!component.empty() && component != ".") {
            *relative += (relative->empty() ? "" : "/") + component;
        }
        at = end + 1;
    }
    // A non-empty result implies a non-empty input, so back() has a character to read.
    return !relative->empty() && given.back() != '/';
}

}  // namespace

extern "C" int32_t UTOutputPathUnder(const char *directory, const char *input, char *buffer, size_t capacity,
                                     size_t *length)
{
    if (directory == nullptr || *directory == '\0' || input == nullptr || *input == '\0' || buffer == nullptr) {
        SetLastError("UTOutputPathUnder: a null or empty directory or input, or a null buffer");
        return UT_ERR_ARGUMENT;
    }
    try {
        std::string relative;
        if (!RelativeUnder(input, &relative)) {
            SetLastError("%s: has no place under %s (a path with '..' cannot be placed there)", input, directory);
            return UT_ERR_ARGUMENT;
        }
        // Reading the directory's last character relies on the check above that it is not empty.
        const std::string path = directory + std::string(directory[std::strlen(directory) - 1] == '/' ? "" : "/") +
                                 relative;
        // Set before the capacity test, so a caller given UT_ERR_MEMORY can allocate length + 1
        // and call again.
        if (length != nullptr) {
            *length = path.size();
        }
        // Equality fails too, because the terminating NUL needs a byte: "out/a/b/c.doc" has 13
        // characters and needs a capacity of 14.
        if (path.size() >= capacity) {
            SetLastError("UTOutputPathUnder: %zu bytes needed, %zu given", path.size() + 1, capacity);
            return UT_ERR_MEMORY;
        }
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        return UT_OK;
    } catch (...) {
        // Exceptions from the string work end here, since none may pass through the C interface.
        SetLastError("UTOutputPathUnder: %s", std::strerror(ENOMEM));
        return UT_ERR_MEMORY;
    }
}
