// The host library's own sink for the filter's decoders (src/decode): each value the decoder
// hands over is mapped and written as UTF-8 into the text sink's buffer in line, runs at once,
// with no call through the routine table. Kind is the mapping the reader opened:
// kMapUnicode, kMapStream, or a table (kMapOwnTable stands for every table mapping).
//
// The contract, member by member, is RoutineSink's (src/host/output_routines.h): each gives
// exactly the text, the replacement count and the carry that its output routine calls give
// through output_routines.cpp with the same mapping. Where memory is refused for a run, the
// run goes value by value, as the routines would take it.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decode/line_reader.h"
#include "decode/utf16_decoder.h"
#include "decode/utf8_decoder.h"
#include "filter/filter_proc.h"
#include "byte_pair_blocks.h"
#include "latin1_blocks.h"
#include "text_sink.h"
#include "utf16_blocks.h"
#include "value_mapper.h"

template <CharSetMapping Kind>
struct DirectSink {
    TextSink *Into;
    static constexpr bool kTakesRunsWhole = true;

    static DirectSink Load(const FilterProc *proc) { return DirectSink{static_cast<TextSink *>(proc->User1)}; }
    static bool Break(const FilterProc *proc, uint16_t type)
    {
        return SinkBreak(static_cast<TextSink *>(proc->User1), type) == TF_BREAK_ANSWER_STOP;
    }

    void Char(uint16_t value) const
    {
        if constexpr (Kind == kMapUnicode) {
            MapUnicodeValue(&Into->Mapper, value, &Into->Text);
        } else if constexpr (Kind == kMapStream) {
            MapStreamValue(&Into->Mapper, value, &Into->Text);
        } else {
            MapTableValue(&Into->Mapper, value, &Into->Text);
        }
    }

    void Special(uint16_t code) const { SinkSpecialChar(Into, code); }

    // A run of at most values characters. Through a table, room for four bytes each is made
    // once and the run writes through its own cursor, with the table in hand; its text goes
    // into the sink at End. Otherwise each value goes as Char sends it.
    struct ValueRun {
        const DirectSink &Sink;
        void Char(uint16_t value) const { Sink.Char(value); }
        void Pair(uint8_t lead, uint8_t trail) const { Sink.Char(static_cast<uint16_t>(lead << 8 | trail)); }
        void Ascii(const uint8_t *bytes, size_t count) const { Sink.Ascii(bytes, count); }
        void End() const {}
    };

    struct TableRun {
        TextSink *Into;
        char *Out;
        ValueTable Table;
        bool CopiesAscii;
        bool Discard;

        void Char(uint16_t value) { Put(LookUpUtf8(Table, value)); }
        void Pair(uint8_t lead, uint8_t trail)
        {
            Put(Table.Rows[static_cast<size_t>(Table.LeadRow[lead]) << 8 | trail]);
        }
        void Put(uint32_t packed)
        {
            if (packed == kUndefinedUtf8) {
                Out = ReplaceAt(Into, Out);
                return;
            }
            std::memcpy(Out, &packed, 4);
            Out += PackedUtf8Length(packed);
        }

        void Ascii(const uint8_t *bytes, size_t count)
        {
            if (CopiesAscii) {
                // A word's space or a short number between double-byte words: no call.
                if (count < 8) {
                    for (size_t i = 0; i < count; ++i) {
                        Out[i] = static_cast<char>(bytes[i]);
                    }
                } else {
                    std::memcpy(Out, bytes, count);
                }
                Out += count;
                return;
            }
            for (size_t i = 0; i < count; ++i) {
                Char(bytes[i]);
            }
        }

        void End()
        {
            if (!Discard) {
                Into->Text.Size = static_cast<size_t>(Out - Into->Text.Data);
            }
        }
    };

    // values is at most a line's bytes (kLineBufferSize), as the decoders' runs are. Where
    // memory is refused for the room, the text has failed already (the read fails, and the
    // reader with it): the run then writes over the start of the buffer, which an open sink
    // always has room for (at least 4 * kLineBufferSize), and End keeps nothing.
    auto BeginRun(size_t values) const
    {
        if constexpr (Kind == kMapOwnTable) {
            static_assert(kFirstTextRoom >= 4 * kLineBufferSize);  // an open sink's least room
            const bool discard = !ReserveText(&Into->Text, 4 * values);
            return TableRun{Into, Into->Text.Data + (discard ? 0 : Into->Text.Size), *Into->Mapper.Table,
                            Into->Mapper.AsciiIdentity, discard};
        } else {
            return ValueRun{*this};
        }
    }

    // A U+FFFD counted as Replace counts it, written at out, within room already made.
    __attribute__((noinline)) static char *ReplaceAt(TextSink *into, char *out)
    {
        ++into->Mapper.Replacements;
        uint8_t bytes[4];
        const size_t length = EncodeUtf8(kReplacement, bytes);
        std::memcpy(out, bytes, length);
        return out + length;
    }

    void Bytes(const uint8_t *bytes, size_t count) const
    {
        if constexpr (Kind == kMapOwnTable) {
            if (ReserveText(&Into->Text, 4 * count + kBlockSlack)) {
                MapTableBytes(bytes, count);
                return;
            }
        } else if constexpr (Kind == kMapStream) {
            MapStreamBytes(&Into->Mapper, bytes, count, &Into->Text);
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            Char(bytes[i]);
        }
    }

    void Ascii(const uint8_t *bytes, size_t count) const
    {
        const bool copies = Kind == kMapOwnTable   ? Into->Mapper.AsciiIdentity
                            : Kind == kMapUnicode ? Into->Mapper.HighSurrogate == 0
                                                  : false;
        if (copies) {
            AppendBytes(&Into->Text, reinterpret_cast<const char *>(bytes), count);
            return;
        }
        Bytes(bytes, count);
    }

    // The plain units at the start of the limit units at bytes (LeadingPlainUtf16), each as
    // Units sends it; gives how many. For UTF-16 text, found and written in one pass where
    // the processor can (utf16_blocks), up to a surrogate or U+FFFD, whose run goes on the
    // two-pass way.
    template <bool BigEndian>
    size_t PlainUnits(const uint8_t *bytes, size_t limit) const
    {
#if defined(TEXTFILTER_UTF16_BLOCKS)
        if constexpr (Kind == kMapUnicode) {
            TextBuffer *text = &Into->Text;
            if (utf16_blocks::Usable() && Into->Mapper.HighSurrogate == 0 && ReserveText(text, 3 * limit + 4)) {
                auto *out = reinterpret_cast<uint8_t *>(text->Data + text->Size);
                const utf16_blocks::PlainTaken taken = utf16_blocks::TranscodePlainBlocks<BigEndian>(bytes, limit, &out);
                text->Size = static_cast<size_t>(reinterpret_cast<char *>(out) - text->Data);
                if (taken.Ended) {
                    return taken.Units;
                }
                bytes += 2 * taken.Units;
                const size_t rest = LeadingPlainUtf16<BigEndian>(bytes, limit - taken.Units, NoVisit{});
                Units<BigEndian>(bytes, rest);
                return taken.Units + rest;
            }
        }
#endif
        const size_t plain = LeadingPlainUtf16<BigEndian>(bytes, limit, NoVisit{});
        Units<BigEndian>(bytes, plain);
        return plain;
    }

    template <bool BigEndian>
    void Units(const uint8_t *bytes, size_t count) const
    {
        if constexpr (Kind == kMapUnicode) {
            if (ReserveText(&Into->Text, 3 * count + 4)) {
                MapUnicodeUnits<BigEndian>(bytes, count);
                return;
            }
        }
        for (size_t i = 0; i < count; ++i) {
            Char(Utf16UnitAt<BigEndian>(bytes + 2 * i));
        }
    }

    // One OutChar of each character of [begin, end): well-formed UTF-8 sequences of one to
    // three bytes (no surrogate), in order.
    void Utf8(const uint8_t *begin, const uint8_t *end) const
    {
        if (Kind == kMapUnicode && Into->Mapper.HighSurrogate == 0) {
            // Well-formed UTF-8 of the basic plane is its own UTF-8; each U+FFFD among it is
            // counted as MapUnicodeValue counts it.
            const auto count = static_cast<size_t>(end - begin);
            AppendBytes(&Into->Text, reinterpret_cast<const char *>(begin), count);
            CountReplacements(begin, count);
            return;
        }
        // Otherwise each character as Char maps it, read again by the scan that found them.
        uint16_t characters = 0;
        ScanPlainUtf8<false>(begin, end, 0xFFFF, &characters, *this);
    }

private:
    // The room past four bytes a byte that a block of sixteen may write beyond what it keeps
    // (latin1_blocks: two stores of sixteen).
    static constexpr size_t kBlockSlack = 32;

    // Single bytes through the table's entries for runs, with room for four bytes each and
    // kBlockSlack more already made. With AVX-512, a set whose characters mostly take one or
    // two UTF-8 bytes goes sixty-four bytes at a time (byte_pair_blocks). Otherwise a set
    // read as Latin-1 goes sixteen bytes at a time (latin1_blocks); where the table keeps
    // ASCII as it is, sixteen bytes at a time are copied up to the first that is not ASCII,
    // and the four from there are looked up; a table with an entry for every byte (an EBCDIC
    // page) is looked up a byte at a time with no test; otherwise four bytes at a time are.
    // A look-up has no branch on the length of what it writes.
    void MapTableBytes(const uint8_t *bytes, size_t count) const
    {
        ValueMapper *mapper = &Into->Mapper;
        TextBuffer *text = &Into->Text;
        if (!mapper->ByteRunsBuilt) {
            BuildByteRuns(mapper);
        }
        const uint32_t *runs = mapper->ByteRuns;
        char *out = text->Data + text->Size;
        size_t i = 0;
        if (mapper->AsciiIdentity && count >= 4 && count < 16) {
            // A short run (the ASCII between two escapes of JIS text, a word between others)
            // as two words that overlap, when all of it is ASCII: no loop whose end the
            // processor cannot foresee. The room made is four bytes a byte.
            if (count >= 8 ? CopyOverlapping<uint64_t>(bytes, count, out) : CopyOverlapping<uint32_t>(bytes, count, out)) {
                text->Size += count;
                return;
            }
        }
#if defined(TEXTFILTER_UTF16_BLOCKS)
        if (mapper->PairBlocks && byte_pair_blocks::Usable()) {
            // Sixty-four bytes at a time with AVX-512; a byte whose character takes three
            // bytes, or has none, through its entry.
            while (i < count) {
                const byte_pair_blocks::Taken taken =
                    byte_pair_blocks::WriteRun(*mapper, bytes + i, count - i, reinterpret_cast<uint8_t *>(out));
                i += taken.Bytes;
                out = reinterpret_cast<char *>(taken.Out);
                if (i < count) {
                    out = MapTableByte(runs, bytes[i], out);
                    ++i;
                }
            }
            text->Size = static_cast<size_t>(out - text->Data);
            return;
        }
        if (mapper->Latin1Blocks && count >= 16 && utf16_blocks::Usable()) {
            // Blocks of sixteen with no branch on where the upper-half bytes lie, the last few
            // bytes too; a block with a byte that is not its own (a curly quote of
            // windows-1252) four bytes at a time through their entries, and the blocks go on
            // after it.
            for (;;) {
                const latin1_blocks::Taken taken = latin1_blocks::WriteBlocks(
                    bytes + i, count - i, reinterpret_cast<uint8_t *>(out), mapper->Latin1Own);
                i += taken.Bytes;
                out = reinterpret_cast<char *>(taken.Out);
                if (count - i < 16) {
                    break;
                }
                for (const size_t stop = i + 16; i < stop; i += 4) {
                    out = MapFourBytes(runs, bytes + i, out);
                }
            }
            if (i == count) {
                text->Size = static_cast<size_t>(out - text->Data);
                return;
            }
        }
#endif
#if defined(__SSE2__)
        if (mapper->AsciiIdentity) {
            while (i + 16 <= count) {
                const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), block);
                const auto mask = static_cast<unsigned>(_mm_movemask_epi8(block));
                if (mask == 0) {
                    out += 16;
                    i += 16;
                    continue;
                }
                const auto ascii = static_cast<size_t>(__builtin_ctz(mask));
                out += ascii;
                i += ascii;
                if (i + 4 > count) {
                    break;
                }
                out = MapFourBytes(runs, bytes + i, out);
                i += 4;
            }
        }
        if (mapper->AsciiIdentity && i < count && count >= 16) {
            // The last few bytes, seen in the block of sixteen that ends with them: copied
            // at once when they are all ASCII.
            const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + count - 16));
            if ((static_cast<unsigned>(_mm_movemask_epi8(last)) >> (16 - (count - i))) == 0) {
                std::memcpy(out, bytes + i, count - i);
                text->Size = static_cast<size_t>(out + (count - i) - text->Data);
                return;
            }
        }
#endif
        if (mapper->ByteRunsWhole) {
            // Every byte has its entry (an EBCDIC page): no test at all.
            const uint8_t *from = bytes + i;
            const uint8_t *const end = bytes + count;
#pragma GCC unroll 4
            for (; from < end; ++from) {
                const uint32_t entry = runs[*from];
                std::memcpy(out, &entry, 4);
                out += entry >> 24;
            }
            text->Size = static_cast<size_t>(out - text->Data);
            return;
        }
        for (; i + 4 <= count; i += 4) {
            out = MapFourBytes(runs, bytes + i, out);
        }
        for (; i < count; ++i) {
            out = MapTableByte(runs, bytes[i], out);
        }
        text->Size = static_cast<size_t>(out - text->Data);
    }

    // count bytes, from sizeof(Word) to twice that, as the two words that begin and end them,
    // where all of them are ASCII; false (nothing written) where one is not.
    template <class Word>
    static bool CopyOverlapping(const uint8_t *bytes, size_t count, char *out)
    {
        Word head, tail;
        std::memcpy(&head, bytes, sizeof head);
        std::memcpy(&tail, bytes + count - sizeof tail, sizeof tail);
        if (((head | tail) & static_cast<Word>(0x8080808080808080ull)) != 0) {
            return false;
        }
        std::memcpy(out, &head, sizeof head);
        std::memcpy(out + count - sizeof tail, &tail, sizeof tail);
        return true;
    }

    // Four bytes through their entries for runs, with one test for all four.
    char *MapFourBytes(const uint32_t *runs, const uint8_t *bytes, char *out) const
    {
        const uint32_t e0 = runs[bytes[0]], e1 = runs[bytes[1]], e2 = runs[bytes[2]], e3 = runs[bytes[3]];
        if (((e0 | e1 | e2 | e3) & 0x80000000u) != 0) {
            for (int b = 0; b < 4; ++b) {
                out = MapTableByte(runs, bytes[b], out);
            }
            return out;
        }
        std::memcpy(out, &e0, 4);
        out += e0 >> 24;
        std::memcpy(out, &e1, 4);
        out += e1 >> 24;
        std::memcpy(out, &e2, 4);
        out += e2 >> 24;
        std::memcpy(out, &e3, 4);
        return out + (e3 >> 24);
    }

    // One byte through its entry for runs: four bytes stored, as many kept as its character
    // has (the fourth, its length, is written over by what follows).
    char *MapTableByte(const uint32_t *runs, uint8_t byte, char *out) const
    {
        const uint32_t entry = runs[byte];
        if (entry == kUndefinedByteRun) {
            return MapOneAt(byte, out);
        }
        std::memcpy(out, &entry, 4);
        return out + (entry >> 24);
    }

    // A byte as MapTableValue maps it, at out within the room made.
    __attribute__((noinline)) char *MapOneAt(uint8_t byte, char *out) const
    {
        TextBuffer *text = &Into->Text;
        text->Size = static_cast<size_t>(out - text->Data);
        MapTableValue(&Into->Mapper, byte, text);
        return text->Data + text->Size;
    }

    // UTF-16 units to UTF-8, with room for three bytes each and four more already made:
    // Blocks of eight units at once where the processor can (utf16_blocks), else ASCII
    // eight units at a time; surrogates, what follows a high one and U+FFFD through
    // MapUnicodeValue.
    template <bool BigEndian>
    void MapUnicodeUnits(const uint8_t *bytes, size_t count) const
    {
        ValueMapper *mapper = &Into->Mapper;
        TextBuffer *text = &Into->Text;
        auto *out = reinterpret_cast<uint8_t *>(text->Data + text->Size);
        size_t i = 0;
#if defined(TEXTFILTER_UTF16_BLOCKS)
        const bool blocks = utf16_blocks::Usable();
#endif
        while (i < count) {
#if defined(TEXTFILTER_UTF16_BLOCKS)
            if (blocks && count - i >= 8 && mapper->HighSurrogate == 0) {
                i += utf16_blocks::TranscodeBlocks<BigEndian>(bytes + 2 * i, count - i, &out);
                if (i == count) {
                    break;
                }
            }
#endif
#if defined(__SSE2__)
            if (i + 8 <= count && mapper->HighSurrogate == 0) {
                const __m128i units = Utf16Block<BigEndian>(bytes + 2 * i);
                const __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
                const auto beyond = static_cast<unsigned>(
                    ~_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) & 0xFFFF);
                // The ASCII units up to the first that is not, at once (the bytes after them
                // are written over by what follows).
                _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(units, units));
                if (beyond == 0) {
                    out += 8;
                    i += 8;
                    continue;
                }
                const auto ascii = static_cast<size_t>(__builtin_ctz(beyond)) / 2;
                out += ascii;
                i += ascii;
            }
#endif
            const uint16_t unit = Utf16UnitAt<BigEndian>(bytes + 2 * i);
            if (mapper->HighSurrogate != 0 || (unit >= 0xD800 && unit <= 0xDFFF) || unit == kReplacement) {
                text->Size = static_cast<size_t>(reinterpret_cast<char *>(out) - text->Data);
                MapUnicodeValue(mapper, unit, text);
                out = reinterpret_cast<uint8_t *>(text->Data + text->Size);
            } else {
                out += EncodeUtf8(unit, out);
            }
            ++i;
        }
        text->Size = static_cast<size_t>(reinterpret_cast<char *>(out) - text->Data);
    }

    // Each EF BF BD (U+FFFD) among well-formed UTF-8 is a replacement.
    void CountReplacements(const uint8_t *bytes, size_t count) const
    {
        const uint8_t *end = bytes + count;
        while (const void *found = std::memchr(bytes, 0xEF, static_cast<size_t>(end - bytes))) {
            const auto *at = static_cast<const uint8_t *>(found);
            if (end - at >= 3 && at[1] == 0xBF && at[2] == 0xBD) {
                ++Into->Mapper.Replacements;
            }
            bytes = at + 1;
        }
    }
};

// The filter's decoders over this sink, for the mapping the reader opened. The reader keeps
// the right-to-left answer of its first read alone: without sampleRightToLeft (the reads
// after it), the test of UTF-8 and UTF-16 text answers no and reads nothing, where it would
// sample 200 characters a read.
struct DecoderSet;
const DecoderSet &DirectDecoders(CharSetMapping kind, bool sampleRightToLeft);
