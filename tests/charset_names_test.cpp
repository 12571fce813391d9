// The resolver of character-set names and the sets beyond the registry's rows, through the
// host library's public header: what names resolve to, what is refused and why, and how
// the text reader reads a set beyond the rows (the request it gives the filter, the
// multi-byte forms, a character cut by the segment limit or by a saved position).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "textfilter/textfilter-host.h"

namespace {

constexpr CharSetId kBeyondRows = 0xE1000000u;

bool IsBeyondTheRows(CharSetId id)
{
    return (id & 0xFF000000u) == kBeyondRows;
}

std::vector<std::string> Words(const char *text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char *c = text;; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
            if (*c == '\0') {
                return words;
            }
        } else {
            word += *c;
        }
    }
}

UTCharSetInfo Find(const char *name)
{
    UTCharSetInfo info{};
    EXPECT_EQ(UTFindCharSet(name, &info), UT_OK) << name << ": " << UTLastError();
    return info;
}

struct Read {
    std::string Text;
    std::vector<UTTextSegment> Segments;  // Text points into the reader: only positions kept
    std::vector<std::string> SegmentTexts;
    UTTextInfo Info{};
    std::vector<std::string> Trace;
};

void Collect(const char *line, void *user)
{
    static_cast<std::vector<std::string> *>(user)->push_back(line);
}

// Reads the bytes as an unidentified file with the named set as the request; seekTo >= 0
// goes back to that segment's position after the first pass and reads on from there.
Read ReadAs(const std::string &bytes, const char *name, bool trace = false, int seekTo = -1)
{
    Read read;
    const UTCharSetInfo charset = Find(name);
    HostFile *file = UTOpenMemoryHost(bytes.data(), bytes.size(), nullptr);
    UTTextOptions options{};
    options.Flags = UT_TEXT_OWN_FILE;
    if (trace) {
        options.Trace = Collect;
        options.TraceUser = &read.Trace;
    }
    UTTextReader *reader = nullptr;
    EXPECT_EQ(UTTextOpen(file, TF_FILE_UNIDENTIFIED, charset.Id, &options, &reader), UT_OK)
        << name << ": " << UTLastError();
    if (reader == nullptr) {
        return read;
    }
    UTTextSegment segment{};
    while (UTTextNext(reader, &segment) == 1) {
        const std::string text(segment.Text, segment.Length);
        read.Text += text + (segment.Break == UT_BREAK_PARAGRAPH ? "\n" : "");
        read.SegmentTexts.push_back(text);
        read.Segments.push_back(segment);
    }
    if (seekTo >= 0 && static_cast<size_t>(seekTo) < read.Segments.size()) {
        EXPECT_EQ(UTTextSeek(reader, &read.Segments[seekTo].Position), UT_OK) << UTLastError();
        read.Text.clear();
        while (UTTextNext(reader, &segment) == 1) {
            read.Text += std::string(segment.Text, segment.Length) +
                         (segment.Break == UT_BREAK_PARAGRAPH ? "\n" : "");
        }
    }
    UTTextGetInfo(reader, &read.Info);
    UTTextClose(reader);
    return read;
}

// ---- Resolving ------------------------------------------------------------

TEST(Resolver, TheSpellingsUsersTypeResolveToTheSetThePeersReadUnderThem)
{
    struct Case {
        const char *name;
        const char *set;  // the set's name, or one of its names
        int32_t mapping;
    };
    const Case cases[] = {
        {"gb18030", "gb18030", UT_MAPPING_STREAM},   {"GB18030", "gb18030", UT_MAPPING_STREAM},
        {"windows-54936", "gb18030", UT_MAPPING_STREAM},
        {"gbk", "GBK", UT_MAPPING_STREAM},           {"cp936", "GBK", UT_MAPPING_STREAM},
        {"MS936", "GBK", UT_MAPPING_STREAM},         {"windows-936", "GBK", UT_MAPPING_STREAM},
        {"cp949", "UHC", UT_MAPPING_STREAM},         {"UHC", "UHC", UT_MAPPING_STREAM},
        {"EUC-JP", "EUC-JP", UT_MAPPING_STREAM},     {"eucJP", "EUC-JP", UT_MAPPING_STREAM},
        {"BIG5-HKSCS", "Big5-HKSCS", UT_MAPPING_STREAM},
        {"gb2312", "EUC-CN", UT_MAPPING_STREAM},
        {"MS932", "shift_jis", UT_MAPPING_TABLE},    {"windows-31j", "shift_jis", UT_MAPPING_TABLE},
        {"euc-kr", "euc-kr", UT_MAPPING_TABLE},
        {"ISO-8859-3", "ISO-8859-3", UT_MAPPING_TABLE}, {"iso8859_10", "ISO-8859-10", UT_MAPPING_TABLE},
        {"ISO_8859-16:2001", "ISO-8859-16", UT_MAPPING_TABLE},
        {"KOI8-U", "KOI8-U", UT_MAPPING_TABLE},      {"cp858", "IBM858", UT_MAPPING_TABLE},
        {"cp1125", "CP1125", UT_MAPPING_TABLE},      {"IBM1140", "IBM1140", UT_MAPPING_TABLE},
        {"cp875", "IBM875", UT_MAPPING_TABLE},       {"ANSI_X3.4-1968", "ascii", UT_MAPPING_TABLE},
        {"ibm-5348_P100-1997", "cp1252", UT_MAPPING_TABLE},
        {"macintosh", "macintosh", UT_MAPPING_TABLE}, {"x-mac-cyrillic", "mac-cyrillic", UT_MAPPING_TABLE},
        {"UTF8", "utf-8", UT_MAPPING_UNICODE},       {"johab", "johab", UT_MAPPING_STREAM},
    };
    for (const Case &c : cases) {
        const UTCharSetInfo info = Find(c.name);
        std::vector<std::string> names = Words(info.Aliases);
        names.push_back(info.Name);
        EXPECT_NE(std::find(names.begin(), names.end(), c.set), names.end())
            << c.name << " is " << info.Name;
        EXPECT_EQ(info.Mapping, c.mapping) << c.name;
    }
}

TEST(Resolver, TheRowsComeFirstThenTheSetsBeyondEachFoundByEveryOneOfItsNames)
{
    const uint32_t count = UTCharSetCount();
    bool beyond = false;
    std::set<CharSetId> ids;
    for (uint32_t i = 0; i < count; ++i) {
        UTCharSetInfo info{};
        ASSERT_EQ(UTCharSetAt(i, &info), UT_OK);
        EXPECT_TRUE(ids.insert(info.Id).second) << info.Name;
        if (!IsBeyondTheRows(info.Id)) {
            EXPECT_FALSE(beyond) << info.Name << " is a row listed after a set beyond the rows";
            continue;
        }
        beyond = true;
        EXPECT_NE(info.Mapping, UT_MAPPING_NONE) << info.Name;
        UTCharSetInfo again{};
        ASSERT_EQ(UTFindCharSetId(info.Id, &again), UT_OK) << info.Name;
        EXPECT_STREQ(again.Name, info.Name);
        std::vector<std::string> names = Words(info.Aliases);
        names.push_back(info.Name);
        for (const std::string &name : names) {
            UTCharSetInfo found{};
            ASSERT_EQ(UTFindCharSet(name.c_str(), &found), UT_OK) << name << ": " << UTLastError();
            EXPECT_EQ(found.Id, info.Id) << name << " is also a name of " << found.Name;
        }
    }
    EXPECT_TRUE(beyond);
    UTCharSetInfo info{};
    EXPECT_EQ(UTCharSetAt(count, &info), UT_ERR_ARGUMENT);
}

// A name resolves to the first set, in the registry's order, that lists it (a row's own
// aliases are claimed before any name of ICU or glibc, and each set lists only the names
// that reach it past its own); the short look-up gives the same set and mapping as the
// described one, for numbers too.
TEST(Resolver, EveryListedNameResolvesToTheFirstSetListingItAndTheShortLookUpAgrees)
{
    auto normal = [](std::string name) {
        std::string key;
        for (const char c : name) {
            if (c != '-' && c != '_' && c != '.' && c != ' ') {
                key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            }
        }
        return key;
    };
    std::map<std::string, UTCharSetInfo> first;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < UTCharSetCount(); ++i) {
        UTCharSetInfo info{};
        ASSERT_EQ(UTCharSetAt(i, &info), UT_OK);
        std::vector<std::string> listed = Words(info.Aliases);
        listed.insert(listed.begin(), info.Name);
        char number[16];
        std::snprintf(number, sizeof number, "0x%08X", info.Id);
        listed.push_back(number);
        for (const std::string &name : listed) {
            if (first.emplace(normal(name), info).second) {
                names.push_back(name);
            }
        }
    }
    for (const std::string &name : names) {
        const UTCharSetInfo &expected = first[normal(name)];
        CharSetId id = 0;
        int32_t mapping = -1;
        ASSERT_EQ(UTResolveCharSet(name.c_str(), &id, &mapping), UT_OK) << name << ": " << UTLastError();
        EXPECT_EQ(id, expected.Id) << name << " is listed first by " << expected.Name;
        EXPECT_EQ(mapping, expected.Mapping) << name;
        EXPECT_EQ(Find(name.c_str()).Id, expected.Id) << name;
    }
    CharSetId id = 0;
    int32_t mapping = 0;
    EXPECT_EQ(UTResolveCharSet("no-such-set", &id, &mapping), UT_ERR_CHARSET);
    EXPECT_STREQ(UTLastError(), "unknown character set 'no-such-set'");
    EXPECT_EQ(UTResolveCharSet("UTF-7", &id, &mapping), UT_ERR_CHARSET);
    EXPECT_NE(std::string(UTLastError()).find("cannot be read faithfully"), std::string::npos);
    EXPECT_EQ(UTResolveCharSet("0xE1000000", &id, &mapping), UT_ERR_CHARSET);
    EXPECT_EQ(UTResolveCharSet(nullptr, &id, &mapping), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTResolveCharSet("cp1252", nullptr, &mapping), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTResolveCharSet("cp1252", &id, nullptr), UT_ERR_ARGUMENT);
}

TEST(Resolver, ASetThatCannotBeReadFaithfullyIsRefusedWithTheReason)
{
    struct Case {
        const char *name;
        const char *reason;
    };
    const Case cases[] = {
        {"ISO-2022-KR", "stateful"}, {"ISO-2022-CN", "stateful"}, {"HZ-GB-2312", "stateful"},
        {"UTF-7", "stateful"},       {"SCSU", "stateful"},        {"BOCU-1", "stateful"},
        {"IBM930", "stateful"},      {"UTF-32", "zero bytes"},    {"UCS-4", "zero bytes"},
        // glibc's TSCII puts a vowel sign written before its consonant after it.
        {"TSCII", "another order"},
    };
    for (const Case &c : cases) {
        UTCharSetInfo info{};
        EXPECT_EQ(UTFindCharSet(c.name, &info), UT_ERR_CHARSET) << c.name;
        const std::string message = UTLastError();
        EXPECT_NE(message.find("cannot be read faithfully"), std::string::npos) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    UTCharSetInfo info{};
    // glibc's TCVN5712-1 holds a letter back to join it with a tone mark that follows: joined,
    // not reordered, and read.
    EXPECT_EQ(UTFindCharSet("TCVN5712-1", &info), UT_OK) << UTLastError();
    EXPECT_EQ(UTFindCharSet("no-such-set", &info), UT_ERR_CHARSET);
    EXPECT_STREQ(UTLastError(), "unknown character set 'no-such-set'");
    EXPECT_EQ(UTFindCharSet("0xE1000000", &info), UT_ERR_CHARSET);
}

// ---- Reading --------------------------------------------------------------

TEST(Reader, TheFilterIsAskedForARowWhoseHandlingLeavesTheSetsBytesAsTheyAre)
{
    struct Case {
        const char *name;
        const char *request;  // in the trace
        const char *decoder;
        int32_t rightToLeft;
    };
    const Case cases[] = {
        {"KOI8-U", "request 0x14E40100", "single-byte lines", 0},
        {"cp856", "request 0x00080108", "single-byte lines", 1},  // Hebrew: ISO 8859-8's row
        {"IBM1140", "request 0x40250100", "EBCDIC", 0},
        {"gb18030", "request 0x800B0000", "double-byte lines", 0},
        {"cp949", "request 0x800B0000", "double-byte lines", 0},
    };
    for (const Case &c : cases) {
        const Read read = ReadAs("a\n", c.name, true);
        EXPECT_EQ(read.Info.RightToLeft, c.rightToLeft) << c.name;
        EXPECT_EQ(Find(c.name).RightToLeft, c.rightToLeft) << c.name;
        bool found = false;
        for (const std::string &line : read.Trace) {
            found |= line.find("VwStreamOpen") != std::string::npos &&
                     line.find(c.request) != std::string::npos;
        }
        EXPECT_TRUE(found) << c.name;
        // What the reader reports is the named set, not the row it asked for.
        EXPECT_EQ(read.Info.Reported, Find(c.name).Id) << c.name;
        EXPECT_EQ(read.Info.Requested, Find(c.name).Id) << c.name;
        EXPECT_STREQ(read.Info.Decoder, c.decoder) << c.name;
    }
}

TEST(Reader, AMarkOrATypeThatOverridesTheRequestIsReportedAsTheFilterDecided)
{
    // A UTF-8 mark: the filter reads UTF-8 whatever the request; the request stays the set.
    const UTCharSetInfo koi8u = Find("KOI8-U");
    const Read marked = ReadAs("\xEF\xBB\xBF" "a\n", "KOI8-U");
    EXPECT_EQ(marked.Text, "a\n");
    EXPECT_EQ(marked.Info.Requested, koi8u.Id);
    EXPECT_EQ(marked.Info.Reported, static_cast<CharSetId>(TF_CHARSET_UTF16));
    // The EBCDIC text type keeps code page 37 whatever the request, as it does for a row's:
    // so it says, and reads.
    const std::string bytes = "\xC1\x25";
    HostFile *file = UTOpenMemoryHost(bytes.data(), bytes.size(), nullptr);
    UTTextOptions options{};
    options.Flags = UT_TEXT_OWN_FILE;
    UTTextReader *reader = nullptr;
    ASSERT_EQ(UTTextOpen(file, TF_FILE_EBCDIC_TEXT, Find("IBM1140").Id, &options, &reader), UT_OK);
    UTTextInfo info{};
    UTTextGetInfo(reader, &info);
    EXPECT_EQ(info.Requested, static_cast<CharSetId>(TF_CHARSET_EBCDIC_37));
    EXPECT_EQ(info.Reported, static_cast<CharSetId>(TF_CHARSET_EBCDIC_37));
    char text[16];
    size_t length = 0;
    ASSERT_EQ(UTTextReadText(reader, text, sizeof text, &length), 1);
    EXPECT_EQ(std::string(text, length), "A\n");
    UTTextClose(reader);
}

TEST(Reader, MultiByteFormsBeyondTheRowsLeadBytes)
{
    struct Case {
        const char *name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        // GB18030: the first and last four-byte codes of the BMP and beyond it, € and 😀.
        {"gb18030", "\x81\x30\x81\x30", "\xC2\x80"},
        {"gb18030", "\x84\x31\xA4\x39", "\xEF\xBF\xBF"},
        {"gb18030", "\x90\x30\x81\x30", "\xF0\x90\x80\x80"},
        {"gb18030", "\xE3\x32\x9A\x35", "\xF4\x8F\xBF\xBF"},
        {"gb18030", "\x80 \x94\x39\xFC\x36", "\xEF\xBF\xBD \xF0\x9F\x98\x80"},
        {"gb18030", "\xA2\xE3 \x94\x39\xFC\x36", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
        // GBK's first and last lead, outside GB2312's rows.
        {"gbk", "\x81\x40", "\xE4\xB8\x82"},
        {"gbk", "\xFE\x4F", "\xEF\xA8\xA9"},
        {"gbk", "\x80", "\xE2\x82\xAC"},
        // UHC's first and last extended syllables; EUC-KR's first syllable on the row.
        {"cp949", "\x81\x41", "\xEA\xB0\x82"},
        {"cp949", "\xC6\x52", "\xED\x9E\xA3"},
        {"euc-kr", "\xB0\xA1", "\xEA\xB0\x80"},
        // EUC-JP: JIS X 0212's three-byte form, half-width katakana, JIS X 0208.
        {"EUC-JP", "\x8F\xB0\xA1", "\xE4\xB8\x82"},
        {"EUC-JP", "\x8E\xB1", "\xEF\xBD\xB1"},
        {"EUC-JP", "\xB0\xA1", "\xE4\xBA\x9C"},
        // Big5-HKSCS: one code that is two characters, and a Hong Kong lead below Big5's.
        {"BIG5-HKSCS", "\x88\x62", "\xC3\x8A\xCC\x84"},
        {"BIG5-HKSCS", "\x87\x40", "\xE4\x8F\xB0"},
        // A lead whose trail is a line end is a lone lead: U+FFFD, and the line ends.
        {"gb18030", "\x81\nA", "\xEF\xBF\xBD\nA"},
        {"EUC-JP", "\x8F\xB0\nA", "\xEF\xBF\xBD\xEF\xBF\xBD\nA"},
    };
    for (const Case &c : cases) {
        const Read read = ReadAs("a" + c.bytes + "z\n", c.name);
        EXPECT_EQ(read.Text, "a" + c.text + "z\n") << c.name;
    }
}

TEST(Reader, SingleByteAndEbcdicSetsBeyondTheRowsKeepTheFiltersLineRules)
{
    // KOI8-U's Ukrainian letters (KOI8-R has box drawing there); a tab and CR LF.
    EXPECT_EQ(ReadAs("\xBD\xA4\t\xA6\r\nx", "KOI8-U").Text, "\xD2\x90\xD1\x94\t\xD1\x96\nx");
    // ISO 8859-16: S and T with comma below.
    EXPECT_EQ(ReadAs("\xAA\xDE\n", "ISO-8859-16").Text, "\xC8\x98\xC8\x9A\n");
    // IBM 1140: the euro at 0x9F; tab 0x05 and line feed 0x25 are EBCDIC's; 0x07 is dropped.
    EXPECT_EQ(ReadAs("\xC1\x05\x9F\x07\x25\xC2", "IBM1140").Text, "A\t\xE2\x82\xAC\nB");
    // Code page 875's Greek: alpha at 0x41.
    EXPECT_EQ(ReadAs("\x41\x25", "cp875").Text, "\xCE\x91\n");
}

TEST(Reader, ACharacterCutByTheSegmentLimitWaitsForTheNextSegmentAndItsPosition)
{
    // The filter cuts a line after 1022 bytes: the four bytes of 😀 at 1020-1023 straddle
    // it. The next segment's position carries the two that wait, so a seek to it reads
    // the same text again.
    const std::string line = std::string(1020, 'x') + "\x94\x39\xFC\x36" + "yz\n";
    const std::string expected = std::string(1020, 'x') + "\xF0\x9F\x98\x80" + "yz\n";
    const Read read = ReadAs(line + line, "gb18030");
    ASSERT_EQ(read.Text, expected + expected);
    ASSERT_GE(read.Segments.size(), 4u);
    EXPECT_EQ(read.Segments[0].Break, UT_BREAK_LIMIT);
    for (int index = 0; index < static_cast<int>(read.Segments.size()); ++index) {
        std::string rest;
        for (size_t i = static_cast<size_t>(index); i < read.Segments.size(); ++i) {
            rest += read.SegmentTexts[i] + (read.Segments[i].Break == UT_BREAK_PARAGRAPH ? "\n" : "");
        }
        EXPECT_EQ(ReadAs(line + line, "gb18030", false, index).Text, rest) << index;
    }
}

TEST(Threads, ReadersOfSetsBeyondTheRowsResolveAndBuildTogether)
{
    // In a fresh process the first look-ups build the registry, classify the sets and
    // build their tables on every thread at once: each thread reads what one reads alone.
    struct Case {
        const char *name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"KOI8-U", "\xBD\xA4\n", "\xD2\x90\xD1\x94\n"},
        {"IBM1140", "\xC1\x9F\x25", "A\xE2\x82\xAC\n"},
        {"gb18030", "\x94\x39\xFC\x36\n", "\xF0\x9F\x98\x80\n"},
        {"EUC-JP", "\x8F\xB0\xA1\n", "\xE4\xB8\x82\n"},
    };
    std::vector<std::thread> threads;
    std::vector<std::string> texts(16);
    for (size_t t = 0; t < texts.size(); ++t) {
        threads.emplace_back([&, t] {
            const Case &c = cases[t % 4];
            UTCharSetInfo info{};
            if (UTFindCharSet(c.name, &info) != UT_OK) {
                return;
            }
            HostFile *file = UTOpenMemoryHost(c.bytes.data(), c.bytes.size(), nullptr);
            UTTextOptions options{};
            options.Flags = UT_TEXT_OWN_FILE;
            UTTextReader *reader = nullptr;
            if (UTTextOpen(file, TF_FILE_UNIDENTIFIED, info.Id, &options, &reader) != UT_OK) {
                return;
            }
            char buffer[256];
            size_t length = 0;
            while (UTTextReadText(reader, buffer, sizeof buffer, &length) == 1) {
                texts[t].append(buffer, length);
            }
            UTTextClose(reader);
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (size_t t = 0; t < texts.size(); ++t) {
        EXPECT_EQ(texts[t], cases[t % 4].text) << cases[t % 4].name;
    }
}

// ---- Coverage notes -------------------------------------------------------

TEST(Coverage, TheTypesWhoseSetReadsLessThanItsNamesSaySoAndNameTheFaithfulSet)
{
    struct Case {
        FileTypeId type;
        const char *says;
    };
    const Case cases[] = {
        {TF_FILE_CHINESE_GB, "GB18030's four-byte form"},
        {TF_FILE_CHINESE_SIMPLIFIED, "GB18030's four-byte form"},
        {TF_FILE_KOREAN_HANGUL, "extended Hangul syllables"},
        {TF_FILE_KOREAN_ANSI_949, "extended Hangul syllables"},
        {TF_FILE_JAPANESE_EUC, "0x8F"},
        {TF_FILE_CHINESE_BIG5, "Hong Kong"},
        {TF_FILE_JAPANESE_JIS, "ESC ( J"},
    };
    for (const Case &c : cases) {
        const std::string note = UTFileTypeCoverage(c.type);
        EXPECT_NE(note.find(c.says), std::string::npos) << c.type << ": " << note;
        // Each "-f NAME" it suggests is a set beyond the rows.
        for (size_t at = note.find("-f "); at != std::string::npos; at = note.find("-f ", at + 3)) {
            const size_t end = note.find_first_of(" ,)", at + 3);
            const std::string name = note.substr(at + 3, end - at - 3);
            EXPECT_TRUE(IsBeyondTheRows(Find(name.c_str()).Id)) << name;
        }
    }
    for (const FileTypeId full : {TF_FILE_WESTERN_ANSI_1252, TF_FILE_UTF8, TF_FILE_EBCDIC_37,
                                  TF_FILE_JAPANESE_SHIFTJIS, TF_FILE_KOREAN_JOHAB_1361}) {
        EXPECT_STREQ(UTFileTypeCoverage(full), "") << full;
    }
    EXPECT_STREQ(UTFileTypeCoverage(9999), "");
}

}  // namespace
