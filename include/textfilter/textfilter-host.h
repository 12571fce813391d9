/*
 * textfilter-host: the host utility library, libtextfilter-host.so.
 *
 * What a host needs besides the filter itself:
 *   - HostFile objects over a path, a descriptor, a memory block or standard input;
 *   - the registry of the 73 file types and of the character sets, with names;
 *   - a text reader that reads through the filter this library holds (or a filter library
 *     it is given, loaded as a document host loads it) and hands out the text as UTF-8,
 *     segment by segment, with positions that restore exactly.
 *
 * Every function here is a C function that never throws and never exits the process.
 * Functions that can fail answer 0 (UT_OK) for success and a negative UT_ERR_* code
 * otherwise; UTLastError() then gives a message for the calling thread.
 *
 * The three functions the filter itself calls (UTGetGlobalOption, UTSetGlobalOption,
 * UTCharSetFromFileID) are declared in textfilter.h, which this header includes.
 */
#ifndef TEXTFILTER_TEXTFILTER_HOST_H
#define TEXTFILTER_TEXTFILTER_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "textfilter/textfilter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
enum {
    UT_OK = 0,
    UT_ERR_SYSTEM = -1,   /* a system call failed; UTLastError() says which and why */
    UT_ERR_MEMORY = -2,   /* memory was refused */
    UT_ERR_FILTER = -3,   /* the filter could not be loaded, or is not one this library knows */
    UT_ERR_TYPE = -4,     /* a file type the filter does not announce */
    UT_ERR_CHARSET = -5,  /* a character set whose values no mapping turns into Unicode */
    UT_ERR_ARGUMENT = -6, /* a null or malformed argument */
    UT_ERR_SEEK = -7,     /* the host file refused to seek to a restored position */
    UT_ERR_CLOSED = -8    /* the reader ended with an earlier error */
};

/* The message of the calling thread's last failure; never null ("" when none). */
TEXTFILTER_HOST_API const char *UTLastError(void);

/* ------------------------------------------------------------------------ */
/* HostFile objects                                                         */
/* ------------------------------------------------------------------------ */

/*
 * Each gives a HostFile the filter can read as it is, or null on failure with *error (when
 * error is not null) set to an errno value (EISDIR for a directory). The object's own
 * Close slot, file->Close(file), releases it; after that it must not be used.
 *
 * Over a path or a descriptor the object answers 0 to GetInfo code 24 (the filter then uses
 * Tell64 and Seek64) and nonzero to codes 4 and 10. A path or descriptor that cannot seek
 * (a pipe, a terminal, a FIFO, /dev/stdin on a pipe) is read as it comes, in constant
 * memory: the object keeps its most recent bytes in a window (2 MB, or twice the read
 * buffer of TF_OPTION_READ_BUFFER_KB when that is larger, as it is at the object's
 * creation), which serves the filter's steps back and the open's look at the first bytes.
 * Each Read makes at most one read(2) and hands out what arrived. A seek forward reads and
 * drops the bytes in between; a seek back past the window answers nonzero (a position
 * restored there gives UT_ERR_SEEK). Nothing is copied to a temporary file.
 *
 * UTOpenDescriptorHost closes the descriptor at Close only when closeAtRelease is nonzero.
 * UTOpenMemoryHost reads the caller's bytes in place: they must outlive the object.
 * UTOpenStandardInputHost reads descriptor 0 and never closes it.
 */
TEXTFILTER_HOST_API HostFile *UTOpenFileHost(const char *path, int32_t *error);
TEXTFILTER_HOST_API HostFile *UTOpenDescriptorHost(int descriptor, int32_t closeAtRelease,
                                                   int32_t *error);
TEXTFILTER_HOST_API HostFile *UTOpenMemoryHost(const void *data, size_t size, int32_t *error);
TEXTFILTER_HOST_API HostFile *UTOpenStandardInputHost(int32_t *error);

/* ------------------------------------------------------------------------ */
/* Registry                                                                 */
/* ------------------------------------------------------------------------ */

/* A file type the filter announces. The strings are the library's and live as long as it. */
typedef struct UTFileTypeInfo {
    FileTypeId Id;
    const char *Name;        /* short name, e.g. "japanese-shiftjis" */
    const char *Aliases;     /* further names separated by spaces; may be "" */
    const char *Description; /* e.g. "Japanese (ShiftJIS)" */
    CharSetId Request;       /* what a host requests for the type; 0 for "unidentified" */
} UTFileTypeInfo;

/* How a character set's values become Unicode. */
enum {
    UT_MAPPING_NONE = 0,      /* no mapping is known: such text cannot be read as Unicode */
    UT_MAPPING_UNICODE = 1,   /* the values are UTF-16 code units */
    UT_MAPPING_TABLE = 2,     /* one table lookup a value, built once from ICU or our own */
    UT_MAPPING_STREAM = 3     /* bytes through a streaming converter (glibc iconv or ICU):
                                 the filter delivers single bytes (Korean Johab, and the
                                 multi-byte sets beyond the registry's rows) that only a
                                 converter keeping state between them joins */
};

/* A character set. */
typedef struct UTCharSetInfo {
    CharSetId Id;
    const char *Name;        /* short name, e.g. "shift_jis" */
    const char *Aliases;     /* further names separated by spaces; may be "" */
    const char *Description;
    int32_t RightToLeft;     /* 1: the filter always announces its text as right-to-left */
    int32_t Mapping;         /* UT_MAPPING_* */
    const char *Converter;   /* the converter or table behind the mapping; may be "" */
} UTCharSetInfo;

/* The 73 file types in the filter's order, and the character sets, by index from 0: the
   registry's rows first, then every set beyond them that ICU or glibc iconv names and
   that can be read faithfully, sorted by name, each with every name that resolves to it in
   Aliases. A set beyond the rows has an identifier of the host's own (0xE1000000 and up,
   stable for its converter), which UTTextOpen accepts as a request like any other. The
   ...At functions answer UT_ERR_ARGUMENT past the end. */
TEXTFILTER_HOST_API uint32_t UTFileTypeCount(void);
TEXTFILTER_HOST_API int32_t UTFileTypeAt(uint32_t index, UTFileTypeInfo *info);
TEXTFILTER_HOST_API uint32_t UTCharSetCount(void);
TEXTFILTER_HOST_API int32_t UTCharSetAt(uint32_t index, UTCharSetInfo *info);

/*
 * Look-ups by a number (decimal, or hexadecimal after 0x) or by a name or alias, matched
 * without regard to case, '-', '_', '.' or spaces ("Shift-JIS", "shift_jis" and "SJIS"
 * are one). Character-set names are the registry's, ICU's aliases (IANA, MIME, Windows,
 * Java) and glibc iconv's. Answer UT_OK and fill info, or UT_ERR_TYPE / UT_ERR_CHARSET
 * when nothing matches; UT_ERR_CHARSET also for a set that cannot be read faithfully (a
 * stateful encoding, UTF-32), with the reason in UTLastError(). UTFindFileType also finds
 * a type by its character set's name: the first type that requests that set (or the row
 * that reads part of it: "gbk" is the Chinese GB type). UTFindCharSetId finds a known
 * identifier only.
 */
TEXTFILTER_HOST_API int32_t UTFindFileType(const char *nameOrNumber, UTFileTypeInfo *info);
TEXTFILTER_HOST_API int32_t UTFindCharSet(const char *nameOrNumber, UTCharSetInfo *info);
TEXTFILTER_HOST_API int32_t UTFindCharSetId(CharSetId id, UTCharSetInfo *info);
/* What UTFindCharSet finds, in short: the set's identifier and its UT_MAPPING_*, with the
   same answers and messages, and nothing described. A name among the registry rows' own
   names and aliases is found without gathering the names ICU and glibc iconv give (which
   a description's Aliases needs, and which costs a command's start more than converting a
   small file). */
TEXTFILTER_HOST_API int32_t UTResolveCharSet(const char *nameOrNumber, CharSetId *id,
                                             int32_t *mapping);

/*
 * The character set of some bytes, from their content: UTGuessText's guess, in short.
 * Answers 1 when the guess is sure (UTGuess.Sure), else 0; *guess receives the guessed set
 * either way (UTF-8 when nothing can be told). *detected (when not null) receives the
 * guess's name, "" for no bytes; it stays valid until the calling thread's next guess.
 */
TEXTFILTER_HOST_API int32_t UTGuessCharSet(const void *bytes, size_t size, CharSetId *guess,
                                           const char **detected);

/*
 * A guess at the character set of some bytes, with how sure it is, made in layers: a
 * byte-order mark; UTF-32 and UTF-16 without a mark (where their zero bytes fall); ASCII
 * alone, ISO-2022-JP's escapes, valid UTF-8; EBCDIC by its byte statistics, the page by its
 * national characters and common words; uchardet, weighed against the other sets of its
 * script by how each reads the sample; last, a check that the winner reads cleanly (no
 * undefined values, few controls), the next candidate taken otherwise.
 *
 * CharSet and Name: the set (Name is the registry's name; "UTF-32LE"/"UTF-32BE" for UTF-32,
 *   which has no reader: CharSet is then the UTF-16 of the same order, and Sure is 0).
 * FileType: the type to open the bytes as with CharSet as the request (an EBCDIC page's own
 *   type, the Unicode type for UTF-16LE or a mark); TF_FILE_UNIDENTIFIED when no type has
 *   the set as its own (UTF-16BE without a mark among them, since the Unicode type keeps its
 *   little-endian request).
 * Confidence: 0 to 100. Sure: 1 when the guess can be used without a warning; a guess that
 *   may be wrong has Sure 0. Method: the step that decided, in words.
 * RunnerUp: the best other candidate whose reading of the bytes differs, with its
 *   confidence; 0 and "" when there is none.
 * The strings are the library's and live as long as it. UTGuessText answers UT_OK, or
 * UT_ERR_ARGUMENT for a null guess (or null bytes with a size above 0). A guess of 64 KB
 * takes about a millisecond, a few when it reads every multi-byte set; the first guess of a
 * process also builds the tables it uses.
 */
typedef struct UTGuess {
    CharSetId CharSet;
    FileTypeId FileType;
    int32_t Confidence;
    int32_t Sure;
    const char *Name;
    const char *Method;
    CharSetId RunnerUp;
    int32_t RunnerUpConfidence;
    const char *RunnerUpName;
} UTGuess;

TEXTFILTER_HOST_API int32_t UTGuessText(const void *bytes, size_t size, UTGuess *guess);

/* Where a file type's own character set covers less than what other converters read under
   the same name (the set's lead bytes against the vendor's code page, say); "" when it
   covers as much, or for an unknown type. */
TEXTFILTER_HOST_API const char *UTFileTypeCoverage(FileTypeId type);

/*
 * The Unicode of one value that the filter delivered in a character set (single bytes,
 * double-byte codes, EBCDIC bytes, JIS X 0208 codes), by the set's table. Answers 1 and the
 * code point; 0 and U+FFFD for a value the set does not define; UT_ERR_CHARSET when the set
 * is not mapped by a table (UTF-16, Johab, unknown sets). The first call for a set builds
 * its table.
 */
TEXTFILTER_HOST_API int32_t UTMapValue(CharSetId charset, uint16_t value, uint32_t *codePoint);

/* ------------------------------------------------------------------------ */
/* Text reader                                                              */
/* ------------------------------------------------------------------------ */

/*
 * A reader takes the filter's routine table (VwGetRtns and VwGetInfo, then only the table,
 * in the filter's calling order): the filter this library holds, whose decoders then write
 * the UTF-8 themselves, or the filter library at UTTextOptions.FilterPath, loaded by dlopen
 * and read through its table (as a traced reader reads too). It opens a stream on a
 * HostFile and hands out its text as UTF-8, one segment at a time:
 *
 *   UTTextOpen / UTTextOpenPath   open (type, request)
 *   UTTextNext ...                the next segment, with its break and its position
 *   UTTextReadText ...            or the text of many segments at once, lines ended
 *   UTTextNextText                the same without a copy, in the reader's memory
 *   UTTextSeek                    back to a position a segment carried
 *   UTTextClose                   release everything
 *
 * Text: each value the filter delivers is mapped through the character set it reported;
 * UTF-16 units are joined into characters (across segments too), a lone surrogate becoming
 * U+FFFD; a value its set does not define becomes one U+FFFD, counted in the info's
 * Replacements; nothing else is dropped or added. A tab is "\t", a page break "\f", a line
 * break inside a paragraph "\n". The break itself is not in the text: UT_BREAK_PARAGRAPH
 * (a host writing lines adds "\n"), UT_BREAK_LIMIT (the filter cut a long paragraph; adds
 * nothing) or UT_BREAK_END (the end of the input; the last segment).
 *
 * Threads: a reader is used by one thread at a time; separate readers share nothing but
 * the mapping tables, which are built once and only read.
 */
typedef struct UTTextReader UTTextReader;

/* An opaque position: copy it as 64 bytes; it restores into a reader of the same file, type
   and request (this one or another, in this process or another). It carries a version and
   a check over all its bytes, keyed to the file (its first 4 KB), the type and the request:
   a changed or foreign position is refused, never read. Two files whose first 4 KB are the
   same, opened with the same type and request, take each other's positions. */
typedef struct UTTextPosition {
    uint8_t Bytes[64];
} UTTextPosition;

enum {
    UT_BREAK_PARAGRAPH = TF_BREAK_PARAGRAPH,
    UT_BREAK_END = TF_BREAK_END_OF_INPUT,
    UT_BREAK_LIMIT = TF_BREAK_SEGMENT_LIMIT
};

typedef struct UTTextSegment {
    const char *Text;        /* UTF-8, not NUL-terminated; valid until the next call */
    size_t Length;           /* bytes of Text */
    uint16_t Break;          /* UT_BREAK_* */
    uint16_t HasPosition;    /* 1 when Position and Offset are set (always, unless batched) */
    uint64_t Offset;         /* the file offset at which the segment's bytes begin */
    UTTextPosition Position; /* restores the reader to just before this segment */
} UTTextSegment;

/* Receives one line of text for each call the filter makes (output routines and host file
   calls) and each entry point the reader calls; the line has no newline. */
typedef void (*UTTraceFn)(const char *line, void *user);

enum {
    /* Let the filter deliver several segments a read: faster, and only the first segment
       of each read carries a position. */
    UT_TEXT_BATCH = 1,
    /* The reader releases the HostFile (its Close slot) when it is closed, also when the
       open fails. */
    UT_TEXT_OWN_FILE = 2,
    /* UTTextNextMany hands out its records' positions without their check (their last 16
       bytes zero), for a host that keeps few of the positions it fetches: computing a check
       costs more than handing out a short segment. UTTextSealPosition completes one when it
       is wanted; until then UTTextSeek refuses it. UTTextNext's positions are whole. */
    UT_TEXT_UNSEALED_POSITIONS = 4,
    /* Without UT_TEXT_BATCH: the built-in filter decodes on past the segment asked for, up
       to about 64 KB, and queues what follows, every segment with the position it has
       without the flag: the same segments and positions in fewer reads. For a file whose
       reads do not wait (a file on disk, memory): a read of a pipe or terminal would wait
       for the text after the segment asked for before handing that one out. UTTextInfo's
       Replacements then counts the text read ahead too. A filter loaded by path
       (FilterPath), or a reader that traces, reads a segment a read. */
    UT_TEXT_READ_AHEAD = 8
};

/* What the checks of a reader's positions are keyed with: derived from the file's first
   4 KB, the type and the request, as every reader of them derives it (it is not a secret). */
typedef struct UTTextPositionKey {
    uint8_t Bytes[16];
} UTTextPositionKey;

/* The reader's key, for UTTextSealPosition (it stays valid after the reader is closed).
   UT_OK, or UT_ERR_ARGUMENT for a null reader or key. */
TEXTFILTER_HOST_API int32_t UTTextGetPositionKey(UTTextReader *reader, UTTextPositionKey *key);

/* Writes the check of a position handed out without it (UT_TEXT_UNSEALED_POSITIONS) under
   its reader's key: the position is then the one UTTextNext would have handed out. UT_OK,
   or UT_ERR_ARGUMENT for a null key or position. */
TEXTFILTER_HOST_API int32_t UTTextSealPosition(const UTTextPositionKey *key, UTTextPosition *position);

typedef struct UTTextOptions {
    uint32_t Flags;          /* UT_TEXT_* */
    const char *FilterPath;  /* null: the filter this library holds; else a filter library to load */
    UTTraceFn Trace;         /* null: no trace */
    void *TraceUser;
} UTTextOptions;

/* What the open decided, and counts so far. Strings are the library's. */
typedef struct UTTextInfo {
    FileTypeId FileType;
    CharSetId Requested;      /* the request the filter was given (after its own replacement) */
    CharSetId Reported;       /* the character set of the values it delivers */
    int32_t Guessed;          /* 1: no request was given and the request was guessed */
    const char *GuessName;    /* the guess's name for the set ("" when not guessed) */
    const char *Decoder;      /* "UTF-16LE", "UTF-16BE", "UTF-8", "EBCDIC",
                                 "seven-bit lines", "double-byte lines",
                                 "single-byte lines" */
    const char *Detected;     /* what the start of the file decided: "none",
                                 "UTF-8 byte-order mark", "UTF-16LE byte-order mark",
                                 "UTF-16BE byte-order mark", "UTF-16LE zero-byte pattern",
                                 "UTF-16BE zero-byte pattern" */
    int32_t RightToLeft;      /* 1 when the filter announced the text right-to-left in its
                                 first read; -1 before the first read */
    uint64_t Segments;        /* segments handed out */
    uint64_t Replacements;    /* values that became U+FFFD because their set lacks them,
                                 and the U+FFFD delivered in UTF-16 units (ill-formed UTF-8
                                 or UTF-16, or a U+FFFD in the source) */
} UTTextInfo;

/*
 * Opens a reader on file for a file type and a request. request 0 means the type's own
 * (UTCharSetFromFileID); an unidentified file (type 1170) with no request is guessed from
 * its first 64 KB (UTGuessText) and opened as the guess says: its FileType (when not
 * unidentified) and its CharSet as the request; UTTextGetGuess gives the guess, and the
 * info's FileType the type opened. The filter decides as it always does: a
 * byte-order mark or UTF-16's zero-byte pattern wins over the request. Fails with
 * UT_ERR_TYPE for a type the filter does not announce, UT_ERR_CHARSET when the reported
 * character set has no mapping, UT_ERR_FILTER when the filter cannot be loaded.
 * options may be null.
 */
TEXTFILTER_HOST_API int32_t UTTextOpen(HostFile *file, FileTypeId type, CharSetId request,
                                       const UTTextOptions *options, UTTextReader **reader);
/* The same over a path (UTOpenFileHost); the reader owns the file object. */
TEXTFILTER_HOST_API int32_t UTTextOpenPath(const char *path, FileTypeId type,
                                           CharSetId request, const UTTextOptions *options,
                                           UTTextReader **reader);

/* The next segment: answers 1 with *segment filled, 0 once the end segment has been handed
   out, or a negative UT_ERR_* (the reader then stays failed). */
TEXTFILTER_HOST_API int32_t UTTextNext(UTTextReader *reader, UTTextSegment *segment);

/* The text of the next segments as a host writing lines writes it, into buffer: each
   segment's text, and "\n" after each one that ends a paragraph (UT_BREAK_PARAGRAPH). Fills
   up to capacity bytes and writes their number to *length; a segment that does not fit
   goes on in the next call (a character's bytes may be split between calls). Answers 1
   when *length is above 0, 0 once everything up to the end has been handed out, or a
   negative UT_ERR_* (the reader then stays failed). One call takes as many segments as fit,
   which is how a converter crosses into the library once a buffer rather than once a
   segment. UTTextNext and UTTextSeek drop what remains of a segment it began. */
TEXTFILTER_HOST_API int32_t UTTextReadText(UTTextReader *reader, char *buffer, size_t capacity,
                                           size_t *length);

/*
 * The text of many segments at once, in the reader's own memory: *text and *length are set
 * to the text that UTTextReadText would give for every segment the reader holds from the
 * next on (a line feed after each that ends a paragraph), at least one segment's, with a
 * read of the filter when it holds none. With UT_TEXT_BATCH that is about 64 KB; without it,
 * one segment and its line end. The text is valid until the next call on the reader. No
 * positions are given: a host that needs them reads with UTTextNext.
 *
 * Answers 1 with the text set (its length may be 0: an empty segment); 0 (text null, length
 * 0) once the end segment has been handed out; UT_ERR_ARGUMENT for a null argument (the
 * reader does not fail); UT_ERR_CLOSED after a failure; any other negative UT_ERR_* leaves
 * the reader failed, as UTTextNext does. A segment UTTextReadText began is dropped as
 * UTTextNext drops it.
 */
TEXTFILTER_HOST_API int32_t UTTextNextText(UTTextReader *reader, const char **text, size_t *length);

/* One segment of UTTextNextMany: where its text lies in the caller's buffer, in bytes and in
   characters (code points) from the start of the buffer, and what UTTextNext would have
   given for it. */
typedef struct UTTextSegmentRecord {
    uint64_t TextOffset;     /* bytes of the buffer before this segment's text */
    uint64_t TextLength;     /* bytes of its text (UTF-8) */
    uint64_t CharOffset;     /* characters of the buffer before its text */
    uint64_t CharLength;     /* characters of its text */
    uint16_t Break;          /* UT_BREAK_* */
    uint16_t HasPosition;    /* 1 when Position and Offset are set, as UTTextNext sets them */
    uint32_t Reserved;       /* 0 */
    uint64_t Offset;         /* the file offset at which the segment's bytes begin */
    UTTextPosition Position; /* restores the reader to just before this segment */
} UTTextSegmentRecord;

/*
 * The next segments, as many as fit, in one call: their texts one after another in text
 * (capacity bytes, not NUL-terminated), and a record for each in records (room for
 * recordCapacity). Each segment is exactly what UTTextNext would have handed out in its
 * place, position included (without its check for a reader opened with
 * UT_TEXT_UNSEALED_POSITIONS); a segment is never split. *length receives the bytes of text
 * used, *count the records filled.
 *
 * Answers 1 with *count above 0; 0 (and *count 0) once the end segment has been handed out,
 * as UTTextNext does; UT_ERR_ARGUMENT for a null reader, length or count, a null text with
 * capacity above 0, null records or a recordCapacity of 0 (nothing is read then); and
 * UT_ERR_ARGUMENT too when the next segment alone is longer than capacity: *count is 0,
 * *length the bytes it needs, and the segment stays next, for a call with a larger buffer
 * (the reader does not fail). Any other negative UT_ERR_* leaves the reader failed, as
 * UTTextNext does; the records filled before it are lost with it.
 * UTTextSeek drops what remains; a segment UTTextReadText began is dropped as UTTextNext
 * drops it.
 */
TEXTFILTER_HOST_API int32_t UTTextNextMany(UTTextReader *reader, char *text, size_t capacity,
                                           size_t *length, UTTextSegmentRecord *records,
                                           size_t recordCapacity, size_t *count);

/*
 * The whole text of file in one call: opens a reader as UTTextOpen does (options may be
 * null; UT_TEXT_BATCH is implied), writes the text as UTTextReadText writes it (lines ended)
 * into buffer, fills *info (when info is not null) as UTTextGetInfo does at the end, and
 * closes the reader. *length receives the bytes written.
 * Answers UT_OK; UT_ERR_ARGUMENT for a null file or length, or a null buffer with capacity
 * above 0 (the file is released when the options give UT_TEXT_OWN_FILE, as UTTextOpen
 * releases it); UT_ERR_ARGUMENT too when the text is longer than capacity: *length is then
 * the bytes it needs and buffer holds its first capacity bytes; any error of UTTextOpen or
 * UTTextReadText. Meant for small files, whose text is read again with a larger buffer when
 * it does not fit.
 */
TEXTFILTER_HOST_API int32_t UTTextConvert(HostFile *file, FileTypeId type, CharSetId request,
                                          const UTTextOptions *options, char *buffer,
                                          size_t capacity, size_t *length, UTTextInfo *info);

/* UTTextConvertPath's answer for a file it declines: not a regular file, or larger than the
   caller's largest. Nothing was opened or read. */
enum { UT_TEXT_NOT_SMALL = 1 };

/*
 * The whole text of the file at path in one call, as UTTextConvert converts a file object
 * over it (UTOpenFileHost; the reader owns it), for a host that converts many small files
 * and would otherwise examine, open and convert each in three calls.
 * With largest above 0, the path is examined first (stat(2)): a path that is not a regular
 * file, or one of more than largest bytes, is declined with UT_TEXT_NOT_SMALL before it is
 * opened (a FIFO or a device is never opened, so a writer sees nothing), and so is a file
 * that is no longer the one examined, or has grown past largest, once open. With largest 0
 * any path is converted, as UTTextConvert converts it.
 * Answers UT_OK with *length the bytes written; UT_TEXT_NOT_SMALL (*length 0); UT_ERR_SYSTEM
 * when the path cannot be examined or opened, with errno set to the reason and UTLastError()
 * "PATH: REASON"; UT_ERR_ARGUMENT (errno EINVAL) for a null path or length, or a null buffer
 * with capacity above 0; and any answer of UTTextConvert (UT_ERR_ARGUMENT with *length the
 * bytes needed when the text is longer than capacity).
 */
TEXTFILTER_HOST_API int32_t UTTextConvertPath(const char *path, FileTypeId type, CharSetId request,
                                              const UTTextOptions *options, uint64_t largest,
                                              char *buffer, size_t capacity, size_t *length,
                                              UTTextInfo *info);

/* Back to a position a segment of this reader (or of another reader of the same file, type
   and request) carried: the next UTTextNext hands out that segment again, with the same
   text. UT_ERR_ARGUMENT, before anything is read or restored, for anything else: a position
   of another file, type or request, a changed one, one whose fields are out of range.
   UT_ERR_SEEK when the host file refuses. */
TEXTFILTER_HOST_API int32_t UTTextSeek(UTTextReader *reader, const UTTextPosition *position);

TEXTFILTER_HOST_API int32_t UTTextGetInfo(const UTTextReader *reader, UTTextInfo *info);

/* The guess the open made (UTGuessText over the start of the file): UT_OK and *guess, or
   UT_ERR_ARGUMENT when the reader did not guess (a type or a request was given). */
TEXTFILTER_HOST_API int32_t UTTextGetGuess(const UTTextReader *reader, UTGuess *guess);

/* Closes the stream, frees the instance, unloads a loaded filter (and releases the file when
   the reader owns it). A null reader is ignored, and so is a reader already closed: the
   library keeps the set of open readers and touches nothing of one that is not in it. The
   one case it cannot see is a reader closed and then another opened at the same address,
   which a second close of the first would close: after a close, drop the pointer. */
TEXTFILTER_HOST_API void UTTextClose(UTTextReader *reader);

/* Output files, placed as the command places them.
 *   - A regular file is written under a temporary name beside it (".NAME.textfilter-XXXXXX",
 *     NAME cut to 200 bytes) and renamed into place by UTOutputCommit: the file is then the
 *     whole output or as it was. An existing file keeps its mode, and its owner and group
 *     where the caller may give them (else the group alone, else neither); an existing file
 *     the caller could not write is refused. A new file gets the mode open(2) would give it.
 *   - A device, FIFO or socket is written in place, never replaced.
 *   - Without beneath, a symbolic link path names is followed to its target, which is then
 *     treated as above; the target's directory must exist (UT_OUTPUT_MAKE_DIRECTORIES makes
 *     it).
 *   - With beneath (a directory, which must exist), path is relative to it: empty and "."
 *     components and a leading '/' are dropped, ".." is refused (UT_ERR_ARGUMENT); missing
 *     directories are made, and nothing is followed out of beneath (a component that leads
 *     out of it, or a final component that is a symbolic link, is refused).
 * Failures answer a UT_ERR_* code, with errno set to the reason and UTLastError() a message
 * "NAME: REASON" that names the output (or the directory on its way that failed). */
typedef struct UTOutput UTOutput;

enum {
    UT_OUTPUT_MAKE_DIRECTORIES = 1u, /* without beneath: make the missing directories */
    UT_OUTPUT_SIGNAL_SLOTS = 512     /* temporary files UTOutputRemoveOnSignals keeps track of */
};

/* Opens the output: UT_OK with *output and *descriptor, the descriptor to write (the
   temporary file, or the device itself; it belongs to *output: do not close it). Then exactly
   one of UTOutputCommit or UTOutputAbort. UT_ERR_ARGUMENT (errno EINVAL) for a null or empty
   path, null output or descriptor, unknown flags, or a relative path with "..";
   UT_ERR_SYSTEM for a refused output or a failed system call; UT_ERR_MEMORY. *output is null
   and *descriptor -1 on any failure. Safe to call from several threads at once. */
TEXTFILTER_HOST_API int32_t UTOutputOpen(const char *path, const char *beneath, uint32_t flags,
                                         UTOutput **output, int *descriptor);

/* UTOutputOpen(path, directoryName, 0, ...) beneath a directory the caller holds open
   (directory, an O_PATH or O_RDONLY descriptor, borrowed; directoryName the name messages give
   it): outputs then stay beneath that directory even when its name comes to mean another.
   UT_ERR_ARGUMENT also for a negative directory or a null or empty directoryName. */
TEXTFILTER_HOST_API int32_t UTOutputOpenBeneath(int directory, const char *directoryName, const char *path,
                                                UTOutput **output, int *descriptor);

/* The name of the output in messages (beneath joined to the relative path); valid until the
   output is committed or aborted. "" for a null output. */
TEXTFILTER_HOST_API const char *UTOutputName(const UTOutput *output);

/* Closes the descriptor and renames the temporary file into place (for a device, only
   closes it), then frees the output, whatever the result. UT_ERR_SYSTEM (errno and
   UTLastError() set) when the close or the rename fails: the temporary file is then removed
   and an earlier file stays as it was. UT_ERR_ARGUMENT for a null output. The caller flushes
   what it buffers before. */
TEXTFILTER_HOST_API int32_t UTOutputCommit(UTOutput *output);

/* Closes the descriptor, removes the temporary file (an output written in place keeps what
   it got) and frees the output. A null output is ignored. */
TEXTFILTER_HOST_API void UTOutputAbort(UTOutput *output);

/* Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGXFSZ that remove every temporary file
   open through UTOutputOpen (up to UT_OUTPUT_SIGNAL_SLOTS at once; past them a
   temporary file is written but a signal leaves it), then let the signal take its default
   action. A signal the process ignores (as under nohup) stays ignored. Call once, before
   threads start; calling again changes nothing. */
TEXTFILTER_HOST_API void UTOutputRemoveOnSignals(void);

/* Where an input's output goes under a directory: directory joined to the input's path with
   a leading '/' and empty and '.' components dropped ("/a/X/s.txt", "a/X/s.txt" and
   "./a//X/s.txt" all give "DIRECTORY/a/X/s.txt"; "-" stands for "stdin"). UT_OK with the
   path, NUL-terminated, in buffer and its length in *length (when length is not null).
   UT_ERR_ARGUMENT for a null or empty directory or input, a null buffer, an input with a ".."
   component, ending in '/', or naming nothing; UT_ERR_MEMORY (with *length the length needed)
   when capacity is too small. */
TEXTFILTER_HOST_API int32_t UTOutputPathUnder(const char *directory, const char *input, char *buffer,
                                              size_t capacity, size_t *length);

/* The paths of a list, one a line ("-" reads standard input to its end): line ends (LF, or
   CR LF, or a CR at the end of the list) removed, empty lines skipped, a line cut at a NUL byte. UT_OK
   with *paths a block of *count NUL-terminated paths one after the other (null when there are
   none), freed by UTFreeFileList. UT_ERR_ARGUMENT for a null argument; UT_ERR_SYSTEM (errno
   and UTLastError() "LIST: REASON" set) when the list cannot be read; UT_ERR_MEMORY. */
TEXTFILTER_HOST_API int32_t UTReadFileList(const char *list, char **paths, size_t *count);

/* Frees what UTReadFileList gave; null is ignored. */
TEXTFILTER_HOST_API void UTFreeFileList(char *paths);

#ifdef __cplusplus
}
#endif

#endif /* TEXTFILTER_TEXTFILTER_HOST_H */
