// Process-wide options that hosts set and the filter reads.
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "textfilter/textfilter.h"

namespace {

// Lock guards Values and is held for the whole of each get or set.
struct OptionStore {
    std::mutex Lock;
    std::map<uint32_t, std::vector<unsigned char>> Values;
};

OptionStore &Options()
{
    // Built on first use, so it is ready even for a call made during static initialization.
    static OptionStore store;
    return store;
}

}  // namespace

extern "C" {

// A null value removes the option and succeeds even if it was not set; a non-null value of length
// 0 stores an empty one.
int32_t UTSetGlobalOption(uint32_t id, const void *value, uint32_t length)
{
    try {
        OptionStore &store = Options();
        std::lock_guard<std::mutex> hold(store.Lock);
        if (value == nullptr) {
            store.Values.erase(id);
            return 0;
        }
        // Built aside first: a set that fails changes nothing.
        const auto *bytes = static_cast<const unsigned char *>(value);
        std::vector<unsigned char> copy(bytes, bytes + length);
        store.Values.insert_or_assign(id, std::move(copy));
        return 0;
    } catch (...) {
        return 1;  // memory refused; the option is as it was
    }
}

// On entry *length is the room in buffer, on success the size copied: a 4-byte value read with 16
// gives 4. An unset option and too little room both return 1, with buffer and *length untouched.
int32_t UTGetGlobalOption(uint32_t id, void *buffer, uint32_t *length)
{
    try {
        OptionStore &store = Options();
        std::lock_guard<std::mutex> hold(store.Lock);
        const auto found = store.Values.find(id);
        if (found == store.Values.end() || *length < found->second.size()) {
            return 1;
        }
        if (!found->second.empty()) {
            std::memcpy(buffer, found->second.data(), found->second.size());
        }
        *length = static_cast<uint32_t>(found->second.size());
        return 0;
    } catch (...) {
        return 1;
    }
}

}  // extern "C"
