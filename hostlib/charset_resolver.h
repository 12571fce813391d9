// One resolver for character-set names: the registry's rows (charsets.def), and beyond
// them every set that ICU's alias table or glibc iconv's module list names and that the
// filter's bytes can be decoded faithfully from. The command, the Python package and the
// C API all resolve names here, so that they accept the same names.
//
// A set beyond the rows has an identifier of the host's own (kExtraCharSetBase and up,
// a range the filter never announces), stable for a given converter name. A text reader
// asked for one requests FilterRequest of the filter instead, a row whose behaviour suits
// the set's bytes, and maps what the filter delivers through the set's own mapping:
//   kExtraSingleByte  an ASCII-based single-byte set: the filter passes its bytes through
//                     as a traits-0 row's (ISO 8859-8's, whose only trait is right-to-left,
//                     for a set of Hebrew or Arabic letters); each byte maps through a
//                     256-entry table
//   kExtraEbcdic      an EBCDIC page: the filter applies EBCDIC's line rules as for code
//                     page 37; each graphic byte maps through the page's table
//   kExtraStream      a multi-byte set: the filter delivers single bytes as for Johab;
//                     a streaming converter (ICU or glibc iconv) joins them
// Everything is built once a process, the first time a name is resolved, and only read
// after that.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <string_view>

#include "charset/charset_registry.h"
#include "unicode_tables.h"

inline constexpr CharSetId kExtraCharSetBase = 0xE1000000u;
inline constexpr CharSetId kExtraCharSetMask = 0xFF000000u;

enum ExtraKind : uint8_t { kExtraSingleByte, kExtraEbcdic, kExtraStream };
enum ExtraEngine : uint8_t { kEngineIcu, kEngineGlibc };

struct ExtraCharSet {
    CharSetId Id;
    const char *Name;         // the standard name (IANA, MIME or the converter's own)
    const char *Aliases;      // every further name that resolves to it, space-separated
    const char *Description;
    const char *Converter;    // ICU's canonical converter name, or glibc iconv's
    ExtraEngine Engine;
    ExtraKind Kind;
    CharSetId FilterRequest;  // what the filter is asked for in its place
    // kExtraStream: its converter gives each character as its bytes complete (never one
    // held back for what follows), so that a run may go through it at once.
    bool DecodesRunsWhole;
    // kExtraStream: its converter's answers as a table (sequence_table.h), where the build
    // machine's converter gave one and the running machine is like the build's; null where
    // the bytes go through the converter.
    const uint16_t *Sequences;
};

// What a name resolves to: a row, a set beyond the rows, or neither. Refused names (a set
// that cannot be read faithfully) and unknown names give UT_ERR_CHARSET with a message in
// UTLastError(); UT_OK otherwise, with exactly one of *row and *extra set.
int32_t ResolveCharSetName(std::string_view name, const CharSetRow **row,
                           const ExtraCharSet **extra) noexcept;

// The set beyond the rows of an identifier, or null.
const ExtraCharSet *FindExtraCharSet(CharSetId id) noexcept;

// The sets beyond the rows that can be read, sorted by name.
size_t ExtraCharSetCount() noexcept;
const ExtraCharSet *ExtraCharSetAt(size_t index) noexcept;

// The row that reads part of a set beyond the rows (GBK's names once named the GB row), so
// that a file type named by the set is the type of that row; null for none.
const CharSetRow *NarrowRowOf(const ExtraCharSet &set) noexcept;

// The row of the file type a character set's name names: the row it names, or the row that
// reads part of the set beyond the rows it names (NarrowRowOf); null for none. The set is
// not judged (examining a converter costs many times the conversion of a small file): a
// file type is read by its row.
const CharSetRow *TypeRowOfCharSetName(std::string_view name) noexcept;

// The multi-byte sets beyond the rows that read more than row reads (GBK and GB18030 of the
// GB row), in the order ExtraCharSetAt lists them; at most capacity of them. Only those
// sets' converters are examined, not every set's (as listing them all would).
size_t WiderCharSets(const CharSetRow &row, CharSetId *wider, size_t capacity) noexcept;

// glibc iconv's converters, opened and closed one thread at a time: opening one may load
// its module and closing the last unloads it, which the loader does under locks that the
// thread sanitizer does not see. iconv_open's and iconv_close's answers.
iconv_t OpenGlibcConverter(const char *to, const char *from) noexcept;
void CloseGlibcConverter(iconv_t converter) noexcept;

// Whether a row's streaming converter takes runs (ExtraCharSet::DecodesRunsWhole): as the
// build machine's examination found it, where the machine is like the build's; false
// otherwise (its bytes then go one at a time).
bool RowStreamTakesRuns(const CharSetRow &row) noexcept;
// A row's streaming converter's answers as a table (ExtraCharSet::Sequences), or null.
const uint16_t *RowSequences(const CharSetRow &row) noexcept;
// A row's own aliases (charsets.def) and every name of ICU or glibc that resolves to it.
const char *RowAliases(const CharSetRow &row) noexcept;

// The table of a single-byte or EBCDIC set beyond the rows (256 entries, as every
// single-byte table); null with a message when it cannot be built.
const ValueTable *ExtraTable(const ExtraCharSet &set) noexcept;
