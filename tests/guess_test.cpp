// The guess at a file's character set (UTGuessText) and the open that follows it, on the
// guess set (real translated text in the sets its languages are written in, with a
// manifest of each file's set) and on small cases at the boundaries between layers.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "textfilter/textfilter-host.h"

namespace {

std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The whole text of a reader, lines ended; "<open failed>" when it does not open.
std::string ReadAll(HostFile *file, FileTypeId type, CharSetId request, UTGuess *guess = nullptr)
{
    UTTextOptions options{UT_TEXT_BATCH | UT_TEXT_OWN_FILE, nullptr, nullptr, nullptr};
    UTTextReader *reader = nullptr;
    if (UTTextOpen(file, type, request, &options, &reader) != UT_OK) {
        return "<open failed>";
    }
    std::string text;
    char buffer[16384];
    size_t length = 0;
    while (UTTextReadText(reader, buffer, sizeof buffer, &length) == 1) {
        text.append(buffer, length);
    }
    if (guess != nullptr) {
        EXPECT_EQ(UTTextGetGuess(reader, guess), UT_OK);
    }
    UTTextClose(reader);
    return text;
}

std::string ReadPath(const std::string &path, FileTypeId type, CharSetId request, UTGuess *guess = nullptr)
{
    return ReadAll(UTOpenFileHost(path.c_str(), nullptr), type, request, guess);
}

std::string ReadBytes(const std::string &bytes, FileTypeId type, CharSetId request, UTGuess *guess = nullptr)
{
    return ReadAll(UTOpenMemoryHost(bytes.data(), bytes.size(), nullptr), type, request, guess);
}

CharSetId SetNamed(const char *name)
{
    UTCharSetInfo info{};
    EXPECT_EQ(UTFindCharSet(name, &info), UT_OK) << name;
    return info.Id;
}

FileTypeId TypeNamed(const char *name)
{
    UTFileTypeInfo info{};
    EXPECT_EQ(UTFindFileType(name, &info), UT_OK) << name;
    return info.Id;
}

UTGuess Guess(const std::string &bytes)
{
    UTGuess guess{};
    EXPECT_EQ(UTGuessText(bytes.data(), bytes.size(), &guess), UT_OK);
    return guess;
}

// UTF-8 text in an ICU converter's set.
std::string Encode(const char *converter, const std::string &utf8)
{
    std::string out(utf8.size() * 4 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_convert(converter, "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                                        utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << converter;
    out.resize(static_cast<size_t>(length));
    return out;
}

struct Row {
    std::string Name, Language, CharSet, FileType, Request;
};

std::vector<Row> Manifest()
{
    std::vector<Row> rows;
    std::ifstream in(std::string(TEXTFILTER_GUESS_SET) + "/MANIFEST");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        Row row;
        std::getline(fields, row.Name, '\t');
        std::getline(fields, row.Language, '\t');
        std::getline(fields, row.CharSet, '\t');
        std::getline(fields, row.FileType, '\t');
        std::getline(fields, row.Request, '\t');
        rows.push_back(row);
    }
    return rows;
}

// Opened with no type and no set, each file of the guess set reads as its own set reads
// it for at least 80 in 90 files, and a file that reads wrong was guessed unsure.
TEST(GuessSet, ReadsRightWithoutAnnouncementAndIsUnsureWhenWrong)
{
    const std::vector<Row> rows = Manifest();
    ASSERT_GE(rows.size(), 90u);
    size_t right = 0;
    for (const Row &row : rows) {
        const std::string path = std::string(TEXTFILTER_GUESS_SET) + "/" + row.Name;
        const CharSetId request = row.Request == "-" ? 0 : SetNamed(row.Request.c_str());
        const std::string truth = ReadPath(path, TypeNamed(row.FileType.c_str()), request);
        ASSERT_NE(truth, "<open failed>") << row.Name;
        UTGuess guess{};
        const std::string read = ReadPath(path, TF_FILE_UNIDENTIFIED, 0, &guess);
        const std::string sample = Slurp(path).substr(0, 64 * 1024);
        const UTGuess direct = Guess(sample);
        EXPECT_EQ(direct.CharSet, guess.CharSet) << row.Name << ": the open guesses as UTGuessText does";
        EXPECT_EQ(direct.Sure, guess.Sure) << row.Name;
        if (read == truth) {
            ++right;
        } else if (row.FileType != "7bit-text") {
            EXPECT_EQ(guess.Sure, 0) << row.Name << " (" << row.CharSet << ") read wrong as " << guess.Name
                                     << " while sure";
        }
        EXPECT_GE(guess.Confidence, 0);
        EXPECT_LE(guess.Confidence, 100);
    }
    EXPECT_GE(right * 90, 80 * rows.size()) << right << " of " << rows.size() << " read right";
}

// The layers' boundaries: what each case is guessed as, and whether the guess is sure.
struct Case {
    const char *What;
    std::string Bytes;
    const char *CharSet;   // the registry's name of the guess
    const char *FileType;  // the type to open it as
    int Sure;              // 1, 0, or -1 for either
};

std::string Utf16(const std::string &utf8, bool big)
{
    return Encode(big ? "UTF-16BE" : "UTF-16LE", utf8);
}

TEST(Guess, LayersTellApartWhatTheirNeighboursConfuse)
{
    const std::string german = "Die Größe der Datei für Übergänge ist nicht bekannt, weil sie später geändert wurde.\n";
    const std::string french = "Le fichier n'a pas été créé à cause d'une erreur, voilà où ça a échoué.\n";
    const std::string danish = "Filen blev ikke gemt på disken, og kan ikke åbnes før den er flyttet.\n";
    const std::string swedish = "Filen kunde inte sparas på disken och går inte att öppna förrän den är flyttad.\n";
    const std::string russian = "Файл не найден. Проверьте имя файла и повторите попытку.\n";
    // GB18030's four-byte form, beyond what the GB row reads: GB18030 itself, which reads it.
    const std::string gb = Encode("GB18030", "这是一个测试文件，用来检查没有字节顺序标记的文本，其中有一个€符号和😀。\n"
                                             "第二行也是中文，第三行也是。这是一个测试文件。\n");
    const Case cases[] = {
        {"GB18030 beyond GBK", gb, "gb18030", "chinese-gb", 1},
        {"UTF-16LE without a mark", Utf16("Hello, world.\nGrüße\n", false), "utf-16le", "unicode", 1},
        {"UTF-16BE without a mark", Utf16("Hello, world.\nGrüße\n", true), "utf-16be", "unidentified", 1},
        {"Cyrillic UTF-16LE without a mark", Utf16(russian, false), "utf-16le", "unicode", 1},
        {"UTF-32LE without a mark: no reader, so unsure", Encode("UTF-32LE", "Hello, world.\n"), nullptr, nullptr, 0},
        {"UTF-16BE with a mark", "\xFE\xFF" + Utf16("Hi\n", true), "utf-16be", "unicode", 1},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" "abc\n", "utf-8", "utf8-text", 1},
        {"ASCII alone", "plain text\n", "utf-8", "utf8-text", 1},
        {"ISO-2022-JP escapes", "\x1B$B$3$s$K$A$O\x1B(B\n", "iso-2022-jp", "japanese-jis", 1},
        {"UTF-8, several characters", "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e\n", "utf-8", "utf8-text", 1},
        {"UTF-8, one character only", "caf\xC3\xA9\n", "utf-8", "utf8-text", 0},
        {"EBCDIC 273: German in its national places", Encode("ibm-273", german), "ibm273", "ebcdic-273", -1},
        {"EBCDIC 500: the same German in the common places", Encode("ibm-500", german), "ibm500", "ebcdic-500", -1},
        {"EBCDIC 297: French in its national places", Encode("ibm-297", french), "ibm297", "ebcdic-297", -1},
        {"EBCDIC 500: the same French in the common places", Encode("ibm-500", french), "ibm500", "ebcdic-500", -1},
        {"EBCDIC 277: Danish", Encode("ibm-277", danish), "ibm277", "ebcdic-277", -1},
        {"EBCDIC 278: Swedish", Encode("ibm-278", swedish), "ibm278", "ebcdic-278", -1},
        {"KOI8-R, one sentence", Encode("KOI8-R", russian), "koi8-r", "cyrillic-koi8r-1119", -1},
        {"a short ambiguous sample", "\xCF\xF0\xE8\n", nullptr, nullptr, 0},
        {"two high bytes", "Na\xEFve\n", nullptr, nullptr, 0},
    };
    for (const Case &c : cases) {
        const UTGuess guess = Guess(c.Bytes);
        if (c.CharSet != nullptr) {
            EXPECT_STREQ(guess.Name, c.CharSet) << c.What << " [" << guess.Method << "]";
            EXPECT_EQ(guess.CharSet, SetNamed(c.CharSet)) << c.What;
            EXPECT_EQ(guess.FileType, TypeNamed(c.FileType)) << c.What;
        }
        if (c.Sure >= 0) {
            EXPECT_EQ(guess.Sure, c.Sure) << c.What << " guessed " << guess.Name << " " << guess.Confidence;
        }
        EXPECT_GE(guess.Confidence, 0);
        EXPECT_LE(guess.Confidence, 100);
        if (guess.RunnerUp != 0) {
            EXPECT_NE(guess.RunnerUp, guess.CharSet) << c.What;
            EXPECT_STRNE(guess.RunnerUpName, "") << c.What;
        } else {
            EXPECT_STREQ(guess.RunnerUpName, "") << c.What;
        }
    }
}

// Short prose of one language in a set of its own reads, as guessed, as the text itself:
// letters that another set of the script would turn into ordinals or symbols (ş as º, ñ as
// Ą, ä as {) decide between sets that read the rest alike.
TEST(Guess, ShortProseReadsAsItsOwnText)
{
    const struct {
        const char *Converter;
        const char *Text;
    } rows[] = {
        {"ISO-8859-2", "Fişierul nu a fost găsit şi nu poate fi deschis în această fereastră, "
                       "aşa că încercaţi din nou mai târziu.\n"},
        {"ISO-8859-1", "O arquivo nº 3 não foi encontrado e não pode ser aberto nesta janela; "
                       "tente outra vez mais tarde, por favor.\n"},
        {"ibm-850", "El archivo no se encontró y no se puede abrir en esta ventana; inténtelo "
                    "de nuevo más tarde, señor, con el año de la compañía.\n"},
        {"windows-1250", "Plik nie został znaleziony i nie można go otworzyć w tym oknie; "
                         "spróbuj ponownie później, proszę.\n"},
        {"KOI8-R", "Файл не найден, и его нельзя открыть в этом окне; попробуйте ещё раз позже.\n"},
        {"ibm-866", "Файл не найден, и его нельзя открыть в этом окне; попробуйте ещё раз позже.\n"},
    };
    for (const auto &row : rows) {
        const std::string bytes = Encode(row.Converter, row.Text);
        UTGuess guess{};
        EXPECT_EQ(ReadBytes(bytes, TF_FILE_UNIDENTIFIED, 0, &guess), row.Text)
            << row.Converter << " guessed " << guess.Name << " [" << guess.Method << "]";
    }
}

// Multi-byte text read through the resolver's sets beyond the rows: the row where it reads
// the sample to the same text, the wider set where only that reads it all; either way the
// open without a type reads the text itself.
TEST(Guess, WiderSetsOnlyWhereTheRowFallsShort)
{
    const struct {
        const char *What;
        const char *Converter;
        std::string Text;
        const char *CharSet;
        const char *FileType;
    } rows[] = {
        {"EUC-KR within KS X 1001", "windows-949", "한국어 텍스트입니다. 파일을 찾을 수 없습니다. 다시 시도하십시오.\n",
         "euc-kr", "korean-hangul"},
        {"UHC's added syllables", "windows-949", "한국어 텍스트입니다. 똠방각하 펲 파일을 찾을 수 없습니다.\n", "UHC",
         "korean-hangul"},
        {"GB2312 text", "GBK", "这是一个测试文件，用来检查没有字节顺序标记的文本。\n第二行也是中文。\n", "gb2312-cp936",
         "chinese-gb"},
        {"GBK beyond GB2312's lead bytes", "GBK", "这是一个测试文件，丂亐乗 用来检查没有字节顺序标记的文本。\n第二行也是中文。\n",
         "gb18030", "chinese-gb"},
        {"EUC-JP within JIS X 0208", "EUC-JP", "これは日本語のテキストです。ファイルが見つかりません。もう一度お試しください。\n",
         "euc-jp-jisx0208", "japanese-euc"},
        {"EUC-JP with JIS X 0212", "EUC-JP", "これは日本語のテキストです。丂丄 ファイルが見つかりません。もう一度お試しください。\n",
         "EUC-JP", "japanese-euc"},
        {"Big5 with an HKSCS character", "Big5-HKSCS", "這是一個測試檔案，用來檢查沒有位元組順序標記的文字。\n第二行也是中文。㗎\n",
         "Big5-HKSCS", "chinese-big5"},
    };
    for (const auto &row : rows) {
        std::string text;
        for (int i = 0; i < 3; ++i) {
            text += row.Text;
        }
        const std::string bytes = Encode(row.Converter, text);
        const UTGuess guess = Guess(bytes);
        EXPECT_STREQ(guess.Name, row.CharSet) << row.What << " [" << guess.Method << "]";
        EXPECT_EQ(guess.CharSet, SetNamed(row.CharSet)) << row.What;
        EXPECT_EQ(guess.FileType, TypeNamed(row.FileType)) << row.What;
        EXPECT_EQ(guess.Sure, 1) << row.What;
        UTGuess opened{};
        EXPECT_EQ(ReadBytes(bytes, TF_FILE_UNIDENTIFIED, 0, &opened), text) << row.What << " guessed " << opened.Name;
    }
    // One HKSCS character (FE D3) in a long Big5 text: the Big5 row faults on it once, too
    // few to call its reading unclean, but every pair after it on its line is shifted; the
    // wider set reads the line without a fault.
    std::string text = "這是一個測試檔案着捲動到檢視中。\n";
    for (int i = 0; i < 40; ++i) {
        text += "這是一個測試檔案，用來檢查沒有位元組順序標記的文字。\n";
    }
    const std::string bytes = Encode("Big5-HKSCS", text);
    UTGuess opened{};
    EXPECT_EQ(ReadBytes(bytes, TF_FILE_UNIDENTIFIED, 0, &opened), text) << "guessed " << opened.Name;
    EXPECT_STREQ(opened.Name, "Big5-HKSCS") << opened.Method;
}

// Romanian's ș (ISO-8859-16) and ş (ISO-8859-2) take the same byte, 0xBA, as ț and ţ take
// 0xFE, and both readings are letters: the bytes cannot tell the sets apart, so the guess is
// not sure, and it prefers the row (ISO-8859-2's text reads as itself).
TEST(Guess, SetsTheSampleCannotTellApartAreUnsure)
{
    const std::string cedilla = "Fişierul nu a fost găsit şi nu poate fi deschis în această fereastră, aşa că "
                                "încercaţi din nou mai târziu.\n";
    const std::string bytes = Encode("ISO-8859-2", cedilla + cedilla);
    ASSERT_NE(bytes.find('\xBA'), std::string::npos);
    UTGuess guess{};
    EXPECT_EQ(ReadBytes(bytes, TF_FILE_UNIDENTIFIED, 0, &guess), cedilla + cedilla);
    EXPECT_EQ(guess.Sure, 0) << guess.Name << " [" << guess.Method << "]";
    EXPECT_LT(guess.CharSet, 0xE1000000u) << guess.Name;
}

// The open without a type reads the text as the guess names it: UTF-16 without a mark
// (whose first bytes show no zero-byte pattern to the filter) and an EBCDIC page.
TEST(Guess, OpenWithoutTypeReadsAsTheGuessSays)
{
    const std::string chinese = "这是一个测试文件，用来检查没有字节顺序标记的文本。\n第二行也是中文。\n";
    for (bool big : {false, true}) {
        UTGuess guess{};
        EXPECT_EQ(ReadBytes(Utf16(chinese, big), TF_FILE_UNIDENTIFIED, 0, &guess), chinese) << big;
        EXPECT_EQ(guess.CharSet, big ? TF_CHARSET_UTF16_BE : TF_CHARSET_UTF16_LE);
    }
    const std::string german = "Die Größe der Datei für Übergänge ist nicht bekannt.\nSie wurde später geändert.\n";
    UTGuess guess{};
    EXPECT_EQ(ReadBytes(Encode("ibm-273", german), TF_FILE_UNIDENTIFIED, 0, &guess), german);
    EXPECT_EQ(guess.FileType, TF_FILE_EBCDIC_273);

    UTTextReader *reader = nullptr;
    const std::string bytes = "abc\n";
    UTTextOptions options{UT_TEXT_OWN_FILE, nullptr, nullptr, nullptr};
    ASSERT_EQ(UTTextOpen(UTOpenMemoryHost(bytes.data(), bytes.size(), nullptr), TF_FILE_UNIDENTIFIED,
                         TF_CHARSET_UTF8, &options, &reader),
              UT_OK);
    EXPECT_EQ(UTTextGetGuess(reader, &guess), UT_ERR_ARGUMENT) << "a request was given: no guess";
    UTTextInfo info{};
    UTTextGetInfo(reader, &info);
    EXPECT_EQ(info.Guessed, 0);
    EXPECT_STREQ(info.GuessName, "");
    UTTextClose(reader);
}

// Guesses on many threads at once (in a fresh process the first ones build the tables and
// load the filter on every thread together) answer as one thread alone does, and the
// opens that follow them read the same text.
TEST(Threads, GuessesOnEightThreadsAnswerAsOneThreadDoes)
{
    const std::vector<Row> rows = Manifest();
    std::vector<std::string> bytes;
    for (const Row &row : rows) {
        bytes.push_back(Slurp(std::string(TEXTFILTER_GUESS_SET) + "/" + row.Name));
    }
    // One reader stays open throughout, as a host's would: the filter then stays loaded.
    // (A thread unloading it with dlclose while another loads it with dlopen is reported
    // inside the dynamic loader, whose own lock the thread sanitizer does not see.)
    UTTextReader *keeper = nullptr;
    UTTextOptions options{UT_TEXT_OWN_FILE, nullptr, nullptr, nullptr};
    ASSERT_EQ(UTTextOpen(UTOpenMemoryHost("a\n", 2, nullptr), TF_FILE_UTF8, 0, &options, &keeper), UT_OK);
    std::vector<std::vector<UTGuess>> guesses(8, std::vector<UTGuess>(rows.size()));
    std::vector<std::vector<std::string>> texts(8, std::vector<std::string>(rows.size()));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < rows.size(); ++k) {
                const size_t i = (k * 7 + t * 11) % rows.size();
                UTGuessText(bytes[i].data(), bytes[i].size(), &guesses[t][i]);
                texts[t][i] = ReadBytes(bytes[i], TF_FILE_UNIDENTIFIED, 0);
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    UTTextClose(keeper);
    for (size_t i = 0; i < rows.size(); ++i) {
        const UTGuess alone = Guess(bytes[i]);
        const std::string text = ReadBytes(bytes[i], TF_FILE_UNIDENTIFIED, 0);
        for (size_t t = 0; t < 8; ++t) {
            EXPECT_EQ(guesses[t][i].CharSet, alone.CharSet) << rows[i].Name << " on thread " << t;
            EXPECT_EQ(guesses[t][i].Confidence, alone.Confidence) << rows[i].Name << " on thread " << t;
            EXPECT_TRUE(texts[t][i] == text) << rows[i].Name << " on thread " << t;
        }
    }
}

TEST(Guess, ArgumentsAndTheShortAnswer)
{
    UTGuess guess{};
    EXPECT_EQ(UTGuessText(nullptr, 0, nullptr), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTGuessText(nullptr, 4, &guess), UT_ERR_ARGUMENT);
    ASSERT_EQ(UTGuessText(nullptr, 0, &guess), UT_OK);
    EXPECT_EQ(guess.CharSet, TF_CHARSET_UTF8);

    const std::string koi8 = Encode("KOI8-R", "Файл не найден. Проверьте имя файла и повторите попытку ещё раз.\n");
    CharSetId id = 0;
    const char *name = nullptr;
    const int32_t sure = UTGuessCharSet(koi8.data(), koi8.size(), &id, &name);
    const UTGuess full = Guess(koi8);
    EXPECT_EQ(sure, full.Sure);
    EXPECT_EQ(id, full.CharSet);
    EXPECT_STREQ(name, full.Name);
    EXPECT_EQ(UTGuessCharSet("x", 1, nullptr, nullptr), 0);
}

}  // namespace
