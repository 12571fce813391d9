// The set of open readers, under a lock: readers are opened and closed from any thread.
#include "open_readers.h"

#include <mutex>
#include <unordered_set>

namespace {

struct OpenReaders {
    std::mutex Lock;
    std::unordered_set<const UTTextReader *> Readers;
};

OpenReaders &TheOpenReaders()
{
    static OpenReaders *readers = new OpenReaders;  // never destroyed: closes may come late
    return *readers;
}

}  // namespace

bool AddOpenReader(const UTTextReader *reader)
{
    try {
        OpenReaders &open = TheOpenReaders();
        std::lock_guard<std::mutex> hold(open.Lock);
        open.Readers.insert(reader);
        return true;
    } catch (...) {
        return false;
    }
}

bool RemoveOpenReader(const UTTextReader *reader)
{
    OpenReaders &open = TheOpenReaders();
    std::lock_guard<std::mutex> hold(open.Lock);
    return open.Readers.erase(reader) == 1;
}
