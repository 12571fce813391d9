/*
 * Checks one set of decoders against another by running both over the same bytes with the same
 * host behaviour and comparing everything they do, call by call. CompareWithPlain does one reading
 * with kDecoders and one with kPlainDecoders, each on a fresh harness, and describes the first
 * call that differs. The inputs come from the other functions: FastPathFamilies lists byte
 * fragments for each kind of text, FastPathText strings them together from a seed, and
 * HostBehaviour turns a variant number into read limits, failures, break answers and restores.
 */
#include "fast_path_oracle.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "decode/decoders.h"
#include "filter/filter_proc.h"

namespace {

// A linear congruential generator that advances the caller's state in place; the unsigned
// arithmetic wraps by design. From state 0 the new state is 12345 and the result 48.
uint32_t Next(uint32_t *state)
{
    *state = *state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after very few steps, and callers take small
    // remainders, so the lowest eight are discarded.
    return *state >> 8;
}

// Every call of one whole reading, host file calls and output calls in the order made.
std::vector<std::string> Reading(const FastPathRun &run, const DecoderSet &decoders)
{
    // Made before the harness and destroyed after it, so it is alive for every open and read of
    // this run.
    BufferSizeOption option(run.BufferKb);
    Harness h(run.File);
    h.File.MostPerRead = run.Host.MostPerRead;
    // Reads are numbered from 1, and 0 stands for no failure.
    if (run.Host.FailRead != 0) {
        h.File.FailReads.insert(run.Host.FailRead);
    }
    h.File.InfoAnswers[TF_FILE_INFO_USE_64BIT] = run.Host.Use64 ? 0 : 1;
    // Break k gets bit k % 32 of the pattern, so the pattern repeats every 32 breaks. A pattern of
    // 5 stops at breaks 0, 2, 32, 34 and so on.
    for (int k = 0; k < 4096; ++k) {
        h.Output.Answers.push_back((run.Host.StopAnswers >> (k % 32)) & 1 ? TF_BREAK_ANSWER_STOP : 0);
    }
    std::vector<std::string> &log = h.File.Log;
    // Output events go into the file's own log, so the order of reads relative to events is
    // compared too, not just the two sequences apart.
    h.Output.Merged = &log;
    h.Open(run.Request, run.FileType);
    // Puts a character set and two-byte mode in force without any escape sequence in the text. The
    // block is raw bytes, so the fields are reached by offset, and both copies rely on them being
    // four bytes wide.
    if (run.SetState) {
        Bytes block = h.Save();
        std::memcpy(block.data() + offsetof(StreamSave, DoubleByteCharSet), &run.InForce, 4);
        std::memcpy(block.data() + offsetof(StreamSave, TwoByteMode), &run.TwoByteMode, 4);
        h.Restore(block);
    }
    Bytes saved;
    int restores = 0;
    // The bound ends the run even if a decoder never arrives at b2; the log up to there is still
    // compared.
    for (int read = 0; read < 20000; ++read) {
        // With RestoreEvery 3, read 0 only saves. Read 3 goes back to that point and saves it
        // again, so reads 0 to 2 are replayed each time. The limit of 16 restores lets the reading
        // move on at last. Tell comes before Save, and Seek after Restore.
        if (run.Host.RestoreEvery != 0 && read % run.Host.RestoreEvery == 0) {
            if (!saved.empty() && restores < 16) {
                ++restores;
                h.Restore(saved);
                VwStreamSeek(nullptr, h.Proc);
                log.push_back("restore");
            }
            VwStreamTell(nullptr, h.Proc);
            saved = h.Save();
        }
        h.Output.Clear();
        // Marks where each call starts, so two decoders that send the same events but divide them
        // differently between calls do not match.
        log.push_back("read");
        // Called directly because the decoder set is passed in here, which is how the two readings
        // come to differ.
        ReadChunk(h.Proc, decoders);
        const std::vector<std::string> &events = h.Output.Events;
        if (!events.empty() && events.back() == "b2") {
            break;
        }
    }
    // The log is a reference to a member of the harness, so a plain return would copy it. The
    // harness is finished with, and its contents can be moved out.
    return std::move(log);
}

}  // namespace

// Each setting cycles with its own period, so successive variants combine them differently.
// Variant 34 has no read limit entry but 0, a failing read, no stop answers, Use64 on and a
// restore every 3 reads; with seed 10 the failing read is 1 + 10 % 7 = 4. The variant must not be
// negative, as it picks an array element.
FastPathHost HostBehaviour(int variant, uint32_t seed)
{
    FastPathHost host;
    const uint32_t mostPerRead[] = {0, 1, 7, 1000, 0, 0};
    host.MostPerRead = mostPerRead[variant % 6];
    host.FailRead = variant % 5 == 4 ? 1 + static_cast<int>(seed % 7) : 0;
    // All breaks stop, none do, or the seed's bits decide. Setting the lowest bit guarantees at
    // least one stop in every 32 answers.
    host.StopAnswers = variant % 3 == 0 ? ~0u : variant % 3 == 1 ? 0u : seed | 1;
    host.Use64 = variant % 4 != 3;
    host.RestoreEvery = variant % 7 == 6 ? 3 : 0;
    return host;
}

// Returns an empty string when both readings agree.
std::string CompareWithPlain(const FastPathRun &run)
{
    const std::vector<std::string> fast = Reading(run, kDecoders);
    const std::vector<std::string> plain = Reading(run, kPlainDecoders);
    // Runs to the end of the longer log, so a reading that stops early is reported as "(nothing)"
    // against the other's next call.
    for (size_t i = 0; i < fast.size() || i < plain.size(); ++i) {
        const std::string a = i < fast.size() ? fast[i] : "(nothing)";
        const std::string b = i < plain.size() ? plain[i] : "(nothing)";
        if (a != b) {
            std::string before;
            // Up to six calls before the difference give the context. They are the same in both
            // logs, as this is the first mismatch, and the test against 6 keeps the unsigned index
            // from wrapping below zero.
            for (size_t k = i >= 6 ? i - 6 : 0; k < i; ++k) {
                before += plain[k] + " ";
            }
            return "call " + std::to_string(i) + ": fast " + a + ", plain " + b + " (after " + before + ")";
        }
    }
    return "";
}

const std::vector<FastPathCase> &FastPathFamilies()
{
    // Pieces are joined at random, so many are fragments on purpose: lone lead bytes, cut UTF-8
    // sequences, half escape sequences. The single "x" in the UTF-16 rows shifts every later unit
    // by one byte until another odd-length piece follows. Pieces with zero bytes are built with an
    // explicit length, because a bare literal would end at the first zero.
    static const std::vector<FastPathCase> families = {
        {"single-byte", 0x14E40100, TF_FILE_WESTERN_ANSI_1252,
         {"word ", "caf\xE9 ", "\r\n", "\n", "\r", "\n\r", "\r\r\n", "\n\n\r", "\r\r", "\n\n", "\t",
          "\x0C", "\x08", std::string(1, '\0'), "\x1B$B", "\x1B(B", "\x1B", "\x8E\xB1", "\xFF"}},
        {"seven-bit", TF_CHARSET_SEVEN_BIT, TF_FILE_7BIT_TEXT,
         {"word ", "\r\n", "\n", "\r", "\t", "\x0C", "\x80\xFF", std::string(1, '\0'), "\x1B$B"}},
        {"Shift-JIS", TF_CHARSET_SHIFT_JIS, TF_FILE_JAPANESE_SHIFTJIS,
         {"\x82\xA0", "\x93\xFA\x96\x7B ", "\xB1", "\x81", "\x9F", "\xE0", "\xFC", "\xFD", "\xA0",
          "\r\n", "\n", "\r", "\x08", "\t", std::string(1, '\0'), "ab ", "\x1B(B", "\x1B$B"}},
        {"EUC-JP", TF_CHARSET_EUC_JP, TF_FILE_JAPANESE_EUC,
         {"\xB0\xA1", "\x8E\xB1", "\x8E\xDF", "\x8E\xE0", "\x8E\xA0", "\x8E", "\xA1", "\xFE",
          "\xA0", "\r\n", "\n", "x ", "\x1B(J"}},
        {"GB", TF_CHARSET_GB, TF_FILE_CHINESE_GB,
         {"\xD6\xD0", "\xA9\xA1", "\xAA\xA1", "\xAF", "\xB0", "\xF7", "\xF8", "\r\n", "\n", "a "}},
        {"Korean", TF_CHARSET_KOREAN, TF_FILE_KOREAN_HANGUL,
         {"\xC7\xD1", "\xAC\xA1", "\xAD", "\xAF", "\xB0", "\xC8", "\xC9", "\xCA", "\xFD", "\xFE",
          "\r\n", "\n", "a "}},
        {"Big5", TF_CHARSET_BIG5, TF_FILE_CHINESE_BIG5,
         {"\xA4\xA4", "\xC6", "\xC7", "\xC8", "\xC9", "\xF9", "\xFA", "\r\n", "\n", "a "}},
        {"Johab", TF_CHARSET_DOUBLE_BYTE, TF_FILE_KOREAN_JOHAB_1361,
         {"\x88\x61", "\x08", "\r\n", "\n", "a "}},
        {"UTF-16LE", TF_CHARSET_UTF16_LE, TF_FILE_ASCII_8BIT,
         {std::string("A\0", 2), std::string("\r\0\n\0", 4), std::string("\n\0", 2),
          std::string("\r\0", 2), std::string("\t\0", 2), "\x28\x20", "\x29\x20", "\xFF\xFE",
          "\x3D\xD8\x00\xDE", std::string("\0\0", 2), "x", std::string("\x0C\0", 2),
          "\x2D\x4E\x87\x65",
          // Plain units at the edges of the block scan's common range, and a run of them.
          std::string("\x0E\0\x27\x20\x2A\x20\xFE\xFE\x00\xFF\x0B\0\x08\0\x30\x20", 16),
          std::string("w\0o\0r\0d\0s\0 \0o\0f\0 \0t\0e\0x\0t\0,\0 \0a\0n\0d\0 \0", 38),
          // Hebrew and Arabic for the right-to-left sample, and the edges of its range.
          Copies("\xD0\x05", 90), Copies("\x27\x06", 40), "\x8F\x05\x90\x05\xFF\x06\x00\x07"}},
        {"UTF-16BE", TF_CHARSET_UTF16_BE, TF_FILE_ASCII_8BIT,
         {std::string("\0A", 2), std::string("\0\r\0\n", 4), std::string("\0\n", 2),
          std::string("\0\r", 2), std::string("\0\t", 2), "\x20\x28", "\x20\x29", "\xFE\xFF",
          "\xD8\x3D\xDE\x00", "x", "\x4E\x2D\x65\x87",
          std::string("\0\x0E\x20\x27\x20\x2A\xFE\xFE\xFF\x00\0\x0B\0\x08\x20\x30", 16),
          std::string("\0w\0o\0r\0d\0s\0 \0o\0f\0 \0t\0e\0x\0t\0,\0 \0a\0n\0d\0 ", 38),
          Copies("\x05\xD0", 90), "\x05\x8F\x05\x90\x06\xFF\x07\x00"}},
        {"UTF-8", TF_CHARSET_UTF8, TF_FILE_UTF8,
         {"a", "word ", "\xC3\xA9", "\xE6\x9D\xB1", "\xF0\x9F\x98\x80", "\r\n", "\n", "\r", "\t",
          "\xE2\x80\xA8", "\xE2\x80\xA9", "\xEF\xBB\xBF", "\x80", "\xC3", "\xE6\x9D",
          "\xED\xA0\x80", "\xC0\x8A", "\xF4\x90\x80\x80", "\xE0\x9F\x80", std::string(1, '\0'),
          // Runs for the block scan, with the edges of its ASCII range and the plain controls
          // below CR that it leaves to the byte-at-a-time loop.
          "words of text, and more words\x0E\x7F", "\x0B\x0C\x0E~ plain line of prose \x7F",
          // Hebrew and Arabic for the right-to-left sample, and the edges of its range.
          Copies("\xD7\x90", 90), Copies("\xD8\xA7 ", 30), "\xD6\x8F\xD6\x90\xDB\xBF\xDC\x80"}},
        {"EBCDIC", TF_CHARSET_EBCDIC_37, TF_FILE_EBCDIC_37,
         {"\xC1\xC2\xC3", "\x0D\x25", "\x15", "\x25", "\x05", "\x29", "\x0C", std::string(1, '\0'),
          "\xFF", "\x40", "\x0D", "\x15\x25",
          // Runs for the block scan, with the edges of the graphic range.
          "\xE6\x96\x99\x84\xA2\x40\x96\x86\x40\xA3\x85\xA7\xA3\x6B\x40\xFE\x40", "\x3F", "\x41\xFE\x40\x81"}},
        {"JIS", 0xD42C0000, TF_FILE_JAPANESE_JIS,
         {"\x1B$B", "\x1B$@", "\x1B(B", "\x1B(J", "0!", "F|", "\r\n", "\n", "\t", "\x0C", "ab ",
          "\x1B", "\x1B$", std::string(1, '\0')}},
    };
    return families;
}

// The result has at least size bytes and usually a few more, since the length is tested only
// before a piece is added and the last one is never cut. The family must have at least one piece,
// or the remainder below would divide by zero.
Bytes FastPathText(const FastPathCase &family, uint32_t seed, size_t size)
{
    Bytes bytes;
    uint32_t state = seed;
    while (bytes.size() < size) {
        // Now and then a line longer than the line limit.
        if (Next(&state) % 50 == 0) {
            // The run has 1000 to 1099 copies of one lower-case letter, which straddles the 1022
            // bytes at which eight-bit lines are cut.
            bytes.insert(bytes.end(), 1000 + Next(&state) % 100, static_cast<uint8_t>('a' + Next(&state) % 26));
        }
        const std::string &piece = family.Pieces[Next(&state) % family.Pieces.size()];
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
}
