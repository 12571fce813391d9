// The built library as a host compiled elsewhere sees it: loaded with dlopen, reached
// through its routine table alone, exporting nothing but its entry points.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "span_host_file.h"
#include "textfilter/textfilter.h"

namespace {

// One line of `nm -D --defined-only`: an exported symbol with its version node, or (type
// 'A', no version) the definition of a version node itself.
struct DynamicSymbol {
    char Type;
    std::string Name;
    std::string Version;
};

// Runs nm through a shell pipe and turns each output line into one symbol. When the pipe cannot be
// opened the result is empty and nothing fails here; both tests in this file that list exports
// still fail then, since one expects a full set of names and the other a listed node.
std::vector<DynamicSymbol> DefinedDynamicSymbols(const char *library)
{
    const std::string command = std::string("nm -D --defined-only ") + library;
    FILE *pipe = popen(command.c_str(), "r");
    std::vector<DynamicSymbol> symbols;
    if (pipe == nullptr) {
        return symbols;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        // Cuts the line ending first, since the name is taken as everything after the last space
        // and would otherwise keep the newline. A line of nothing but line-end characters becomes
        // empty, because npos + 1 is 0.
        text.erase(text.find_last_not_of("\r\n") + 1);
        const size_t space = text.find_last_of(' ');
        // For a line ending in " T VwGetRtns@@TEXTFILTER_1" the last space stands before the name,
        // and the character just before that space is the type, 'T'.
        DynamicSymbol symbol{space >= 1 ? text[space - 1] : '?', text.substr(space + 1), ""};
        const size_t at = symbol.Name.find('@');
        if (at != std::string::npos) {
            // Skips one '@' or two, so "VwGetRtns@@TEXTFILTER_1" gives the version "TEXTFILTER_1".
            // The version must be copied out before the next line cuts the name down to
            // "VwGetRtns".
            symbol.Version = symbol.Name.substr(symbol.Name.find_first_not_of('@', at));
            symbol.Name.erase(at);
        }
        symbols.push_back(symbol);
    }
    // The exit status of the command is checked as well, so a library that nm cannot read fails
    // the test instead of passing for one with few symbols.
    EXPECT_EQ(pclose(pipe), 0);
    return symbols;
}

// The exported names, each checked to carry the library's one version node, which must be
// the only node defined; with nodeListed false, the node has no symbol of its own, so that
// the table lists the exports and nothing else.
std::set<std::string> VersionedExports(const char *library, const std::string &node, bool nodeListed = true)
{
    std::set<std::string> names;
    std::set<std::string> nodes;
    for (const DynamicSymbol &symbol : DefinedDynamicSymbols(library)) {
        // A node's own definition goes to the set of nodes and is kept out of the names, where it
        // would look like an export without a version.
        if (symbol.Type == 'A' && symbol.Version.empty()) {
            nodes.insert(symbol.Name);
            continue;
        }
        EXPECT_EQ(symbol.Version, node) << symbol.Name;
        names.insert(symbol.Name);
    }
    // Compares whole sets, so a second version node fails the test just as a missing one does.
    EXPECT_EQ(nodes, nodeListed ? std::set<std::string>{node} : std::set<std::string>{});
    return names;
}

TEST(Exports, FilterLibraryExportsExactlyItsTwentyEntryPoints)
{
    const std::set<std::string> expected = {
        "VwGetRtns",     "VwGetInfo",       "VwStreamReadRecord", "VwDoSpecial",
        "VwGetSectionDataFunc", "VwSetSectionDataFunc", "VwAllocProc", "VwFreeProc",
        "VwLocalUp",     "VwLocalDown",     "VwSetUser",          "VwSetSoRtn",
        "VwGetData",     "VwSetData",       "VwStreamOpen",       "VwStreamSection",
        "VwStreamRead",  "VwStreamTell",    "VwStreamSeek",       "VwStreamClose",
    };
    // Set equality works both ways: an entry point that is missing and a helper that has become
    // visible both fail.
    EXPECT_EQ(VersionedExports(TEXTFILTER_LIBRARY, "TEXTFILTER_1", false), expected);
}

TEST(Exports, HostLibraryExportsOnlyUtilityFunctions)
{
    const std::set<std::string> names = VersionedExports(TEXTFILTER_HOST_LIBRARY, "TEXTFILTER_HOST_1");
    // Without this check an empty export list would pass, because the loop below would have
    // nothing to test.
    EXPECT_FALSE(names.empty());
    for (const std::string &name : names) {
        // rfind with start 0 can match at the very beginning and nowhere else, so the result is 0
        // for a name that begins with "UT" and npos for others.
        EXPECT_EQ(name.rfind("UT", 0), 0u) << name;
    }
}

// A host of its own: a file object over bytes in memory and routines that collect text.
struct Collected {
    std::u16string Text;
    std::vector<uint16_t> Breaks;
};

void CollectChar(uint16_t value, void *user1, void *)
{
    static_cast<Collected *>(user1)->Text.push_back(static_cast<char16_t>(value));
}
uint16_t CollectBreak(uint16_t type, uint32_t, void *user1, void *)
{
    // The break is recorded before the answer is chosen, so the end of input appears in Breaks
    // too.
    static_cast<Collected *>(user1)->Breaks.push_back(type);
    return type == TF_BREAK_END_OF_INPUT ? TF_BREAK_ANSWER_STOP : 0;
}

// Holds the library open for one test. RTLD_NOW makes an unresolved symbol fail in dlopen and not
// at a later call; RTLD_LOCAL keeps the library's names out of the global scope, so the tests
// reach them by dlsym or the table. The destructor checks for null because it also runs when a
// test stops at its first assertion.
struct Library {
    void *Handle = dlopen(TEXTFILTER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ~Library()
    {
        if (Handle != nullptr) {
            dlclose(Handle);
        }
    }
};

TEST(LoadedLibrary, RoutineTableHasTheEntriesOfEachVersion)
{
    Library library;
    ASSERT_NE(library.Handle, nullptr) << dlerror();
    auto getRtns = reinterpret_cast<decltype(&VwGetRtns)>(dlsym(library.Handle, "VwGetRtns"));
    ASSERT_NE(getRtns, nullptr);
    // A value that is neither null nor a real routine, and is never called: it tells an entry the
    // library left alone from one it set to null.
    const auto sentinel = reinterpret_cast<VwRoutine>(uintptr_t{0x5EED});
    struct Case {
        uint16_t version;
        int written;
    };
    // The table grows at versions 19, 23 and 30, and a version in between gets the size of the
    // step below it: 22 writes 19 entries, 29 writes 23. Versions from 30 up to the largest 16-bit
    // value write 34.
    for (const Case c : {Case{18, 18}, Case{19, 19}, Case{22, 19}, Case{23, 23}, Case{29, 23},
                         Case{30, 34}, Case{65535, 34}}) {
        // Longer than the 34 entries of the largest version, so that a write past the end lands on
        // a sentinel in this array and is seen.
        VwRoutine table[40];
        std::fill(std::begin(table), std::end(table), sentinel);
        getRtns(table, c.version);
        // The order of these names is the order of the table: the index here is the entry number
        // that a host uses.
        const char *names[] = {"VwStreamOpen", "VwStreamSection", "VwStreamRead", "VwStreamTell",
                               "VwStreamSeek", "VwGetInfo",       "VwGetData",    "VwSetData",
                               "VwLocalUp",    "VwLocalDown",     "VwAllocProc",  "VwFreeProc",
                               "VwSetUser",    "VwSetSoRtn",      "VwStreamClose"};
        for (int i = 0; i < 15; ++i) {
            EXPECT_EQ(reinterpret_cast<void *>(table[i]), dlsym(library.Handle, names[i])) << i;
        }
        // Entries 15 and 16 are written as null, not skipped; an untouched entry would still hold
        // the sentinel.
        EXPECT_EQ(table[15], nullptr);
        EXPECT_EQ(table[16], nullptr);
        EXPECT_EQ(reinterpret_cast<void *>(table[17]),
                  dlsym(library.Handle, "VwStreamReadRecord"));
        // Entry 18 exists from version 19 on. For version 18 the last loop checks that it still
        // holds the sentinel.
        if (c.written > 18) {
            EXPECT_EQ(reinterpret_cast<void *>(table[18]), dlsym(library.Handle, "VwDoSpecial"));
        }
        // Entries the version includes but which have no routine: 19 to 22 for version 23, 19 to
        // 33 for version 30, and none for versions 18 to 22.
        for (int i = 19; i < c.written; ++i) {
            EXPECT_EQ(table[i], nullptr) << "version " << c.version << " entry " << i;
        }
        for (int i = c.written; i < 40; ++i) {
            EXPECT_EQ(table[i], sentinel) << "version " << c.version << " entry " << i;
        }
    }
}

TEST(LoadedLibrary, HostReadsAFileThroughTheTableAlone)
{
    Library library;
    ASSERT_NE(library.Handle, nullptr) << dlerror();
    auto getRtns = reinterpret_cast<decltype(&VwGetRtns)>(dlsym(library.Handle, "VwGetRtns"));
    VwRoutine table[TF_ROUTINE_TABLE_ENTRIES];
    getRtns(table, TF_ROUTINE_TABLE_VERSION);
    // The indexes follow the order of names checked in the test above. Each cast must name the
    // routine that really stands at that index, since the table's type carries no signature.
    auto open = reinterpret_cast<decltype(&VwStreamOpen)>(table[0]);
    auto section = reinterpret_cast<decltype(&VwStreamSection)>(table[1]);
    auto read = reinterpret_cast<decltype(&VwStreamRead)>(table[2]);
    auto getInfo = reinterpret_cast<decltype(&VwGetInfo)>(table[5]);
    auto localUp = reinterpret_cast<decltype(&VwLocalUp)>(table[8]);
    auto allocProc = reinterpret_cast<decltype(&VwAllocProc)>(table[10]);
    auto freeProc = reinterpret_cast<decltype(&VwFreeProc)>(table[11]);
    auto setUser = reinterpret_cast<decltype(&VwSetUser)>(table[12]);
    auto setSoRtn = reinterpret_cast<decltype(&VwSetSoRtn)>(table[13]);
    auto close = reinterpret_cast<decltype(&VwStreamClose)>(table[14]);

    uint16_t saveSize = 0;
    ASSERT_EQ(getInfo(&saveSize, TF_INFO_SAVE_SIZE), 1);
    EXPECT_EQ(saveSize, 40);

    // "Stra\xDF" "e" in UTF-8 with a byte-order mark, two lines.
    const uint8_t bytes[] = {0xEF, 0xBB, 0xBF, 'S', 't', 'r', 'a', 0xC3, 0x9F, 'e', '\r', '\n', 'x'};
    SpanHostFile file = MakeSpanHostFile(bytes, sizeof bytes, false);

    FilterProc *proc = allocProc();
    ASSERT_NE(proc, nullptr);
    FilterProc *address = nullptr;
    localUp(proc, &address, proc);
    Collected collected;
    // The address given here comes back as user1 in both collecting routines, so the object must
    // outlive the reading calls. The user data and routines are set before the open call.
    setUser(&collected, nullptr, proc);
    setSoRtn(TF_OUT_CHAR, reinterpret_cast<VwRoutine>(CollectChar), proc);
    setSoRtn(TF_OUT_BREAK, reinterpret_cast<VwRoutine>(CollectBreak), proc);
    OpenCharSetInfo info{0, 0, TF_CHARSET_SHIFT_JIS};
    ASSERT_EQ(open(&file.Base, TF_FILE_JAPANESE_SHIFTJIS, nullptr, &info, proc), 0);
    // The request and the file type both say Shift-JIS, yet the byte-order mark decides: the set
    // reported back is UTF-16, the form in which CollectChar receives the text.
    EXPECT_EQ(info.Reported, TF_CHARSET_UTF16);
    EXPECT_EQ(section(nullptr, proc), 0);
    EXPECT_EQ(read(nullptr, proc), 0);
    // The pair C3 9F arrives as the one character U+00DF. Neither the mark nor the CR LF shows up
    // in the text; the line end comes through the break routine instead.
    EXPECT_EQ(collected.Text, u"Stra\u00DFex");
    EXPECT_EQ(collected.Breaks, (std::vector<uint16_t>{1, 2}));
    close(nullptr, proc);
    freeProc(proc);
}

}  // namespace
