/*
 * textfilter: a plain-text reader for document hosts.
 *
 * This header declares the entry points of libtextfilter.so, the three
 * functions of the host utility library that the filter itself calls, the
 * records that cross the boundary and every number that host and filter share.
 * The rest of the host utility library (file objects, the registry of names,
 * the text reader) is in textfilter/textfilter-host.h. Usable from C and C++.
 *
 * Calling order a host follows:
 *   VwGetRtns / VwGetInfo            discover the filter (pass TF_ROUTINE_TABLE_VERSION)
 *   VwAllocProc, VwLocalUp           make an instance ready
 *   VwSetSoRtn, VwSetUser            register output routines and user values
 *   VwStreamOpen                     open a stream on a host file
 *   VwStreamSection                  begin the section
 *   VwStreamRead ...                 one chunk per call, until end of input
 *   VwStreamTell + VwGetData         record a position (between reads)
 *   VwSetData + VwStreamSeek         restore it
 *   VwStreamClose, VwFreeProc        end the stream, release the instance
 *
 * One instance is used by one thread at a time; separate instances share
 * nothing. The filter never checks pointer arguments: valid addresses are the
 * host's duty.
 */
#ifndef TEXTFILTER_TEXTFILTER_H
#define TEXTFILTER_TEXTFILTER_H

#include <stdint.h>

/* The version of the libraries this header belongs to. */
#define TEXTFILTER_VERSION_MAJOR 2
#define TEXTFILTER_VERSION_MINOR 6
#define TEXTFILTER_VERSION_PATCH 2
#define TEXTFILTER_VERSION_STRING "2.6.2"
/* MAJOR * 10000 + MINOR * 100 + PATCH, for comparisons in #if */
#define TEXTFILTER_VERSION 20602

#if defined(TEXTFILTER_BUILDING)
#define TEXTFILTER_API __attribute__((visibility("default")))
#else
#define TEXTFILTER_API
#endif
#if defined(TEXTFILTER_HOST_BUILDING)
#define TEXTFILTER_HOST_API __attribute__((visibility("default")))
#else
#define TEXTFILTER_HOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Types                                                                    */
/* ------------------------------------------------------------------------ */

/* The instance. Opaque to the host. */
typedef struct FilterProc FilterProc;

/* Any routine address; cast to the routine's real type at the call. */
typedef void (*VwRoutine)(void);

/* Unsigned 32-bit character set identifier; 0 names none. */
typedef uint32_t CharSetId;

/* Unsigned 16-bit file type identifier. */
typedef uint16_t FileTypeId;

/*
 * The host's file object. The filter only calls it: it never creates, copies,
 * closes or releases it, and calls it only from inside VwStreamOpen,
 * VwStreamRead, VwStreamTell and VwStreamSeek, on the thread that called them.
 * A host may append members of its own after the nine below. Every slot answers
 * 0 for success; origin is always 0 (from the start of the file).
 *
 *   Close    never called by the filter (the host utility library's own file
 *            objects release themselves through it).
 *   Read     places at most count bytes in buffer and writes their number to
 *            *delivered; 0 bytes with status 0 means the end of the file. It
 *            may deliver fewer than asked at any time. Nonzero: a failure, taken
 *            as the end of the input for this refill; the next read asks again.
 *            A count above count is taken as count; bytes claimed but never
 *            written read as zeros or as bytes this stream read before, never
 *            as memory the buffer did not hold for it.
 *   Seek     moves to offset. Nonzero: the position stays unknown; VwStreamSeek
 *            answers TF_STATUS_FAILED, and the next refill tells and tries again.
 *   Tell     writes the position; the filter presets *position to 0 and ignores
 *            the status, so a failing Tell reads as offset 0 (and a seek follows).
 *   GetInfo  the codes TF_FILE_INFO_* below; any other code is never asked. A
 *            code the object does not know answers nonzero.
 *   Seek64, Tell64
 *            as Seek and Tell with 64-bit offsets; called only while code 24
 *            answers 0, and only then can the filter move beyond 4 GiB. Without
 *            them a file is still read on past 4 GiB, but a position there can
 *            be restored only while the reader still holds its bytes, and a
 *            refill there that finds the file elsewhere ends the input (the
 *            32-bit pair cannot put it right).
 *   Reserved3, Reserved7
 *            never called; leave them null.
 *
 * What a host must not do, and what happens if it does:
 *   - call the object from another thread while the filter is inside one of
 *     the calls above, or move its position during a call: the bytes read are
 *     whatever the file gives. Between calls a host may move it freely: each
 *     refill tells and seeks where needed.
 *   - answer 0 to code 4 and then nonzero to code 10, or 0 to code 10 without
 *     writing an object: the stream is read from this object itself.
 *   - hand out through code 10 an object that does not outlive the stream, or
 *     the object itself: the first reads freed memory, the second is harmless.
 */
typedef struct HostFile HostFile;
struct HostFile {
    int32_t (*Close)(HostFile *self);
    int32_t (*Read)(HostFile *self, void *buffer, uint32_t count, uint32_t *delivered);
    void *Reserved3;
    int32_t (*Seek)(HostFile *self, uint16_t origin, uint32_t offset);
    int32_t (*Tell)(HostFile *self, uint32_t *position);
    int32_t (*GetInfo)(HostFile *self, uint32_t code, void *buffer);
    void *Reserved7;
    int32_t (*Seek64)(HostFile *self, uint16_t origin, int64_t offset);
    int32_t (*Tell64)(HostFile *self, uint64_t *position);
};

/* GetInfo codes the filter asks of a HostFile. */
enum {
    /* buffer null; answer 0 when Seek64 and Tell64 are to be used */
    TF_FILE_INFO_USE_64BIT = 24,
    /* buffer null; answer 0 when the stream is read from another object,
       which code 10 then hands out */
    TF_FILE_INFO_HAS_STREAM_OBJECT = 4,
    /* buffer: a HostFile *; answer 0 after writing the object to read. An
       answer of 0 that writes no object (leaves it null) reads the object passed. */
    TF_FILE_INFO_STREAM_OBJECT = 10
};

/*
 * The optional character set record of VwStreamOpen: three unsigned 32-bit
 * words. First is never read or written by the filter. Requested is the
 * character set the host asks for (0 for none); the filter replaces it for the
 * file types 1184, 4003 and 4025 (and for 1170 when it is 0) unless the file
 * starts with a byte-order mark or UTF-16's zero-byte pattern. Reported is
 * always written on return: the character set of what the filter delivers.
 * For file type 1170 with no request, Reported as passed in is taken as the
 * request.
 */
typedef struct OpenCharSetInfo {
    uint32_t First;     /* offset 0 */
    uint32_t Reported;  /* offset 4 */
    uint32_t Requested; /* offset 8 */
} OpenCharSetInfo;

/* ------------------------------------------------------------------------ */
/* Output routines                                                          */
/* ------------------------------------------------------------------------ */

/*
 * The host registers these with VwSetSoRtn(id, (VwRoutine)fn, proc). The
 * filter passes user value 1 and user value 2 (VwSetUser) as the last two
 * arguments of every call, and calls them only from VwStreamSection and
 * VwStreamRead. Only the answer of OutBreak is used: TF_BREAK_ANSWER_STOP ends
 * the current VwStreamRead, anything else lets decoding go on.
 *
 * Character values are unsigned 16-bit: a byte value, a double-byte code (lead
 * byte high, trail byte low), an untranslated EBCDIC byte, or a UTF-16 code
 * unit. They are in the character set that VwStreamOpen reported.
 *
 * Which sets deliver what, by the character set reported:
 *   - TF_CHARSET_UTF16 (every UTF-16 and UTF-8 stream): UTF-16 code units. A
 *     character above U+FFFF arrives as its surrogate pair, two values; UTF-16
 *     units come as they are (a lone surrogate untested), UTF-8 is decoded with
 *     one U+FFFD for each maximal ill-formed part.
 *   - TF_CHARSET_SHIFT_JIS, TF_CHARSET_GB, TF_CHARSET_KOREAN, TF_CHARSET_BIG5,
 *     TF_CHARSET_EUC_JP: single bytes, and double-byte codes (lead * 256 +
 *     trail) for each lead byte of the set's rule; EUC-JP's 0x8E before 0xA1 to
 *     0xDF arrives as the second byte alone (a half-width katakana).
 *   - an EBCDIC set: the EBCDIC bytes themselves, untranslated.
 *   - TF_CHARSET_ISO_2022_JP, and any text the line decoder reads (every set
 *     but the Unicode, EBCDIC and seven-bit ones): bytes, and after the escape
 *     ESC $ B or ESC $ @ JIS X 0208 codes (first byte * 256 + second) until
 *     ESC ( B or ESC ( J. The filter still reports the set it was asked for, so
 *     a host tells the two apart by value: a JIS X 0208 code is above 0xFF
 *     (TF_CHARSET_JIS_X0208 names their set).
 *   - TF_CHARSET_DOUBLE_BYTE (Korean Johab, code page 1361): single bytes (and
 *     backspace bytes dropped). The set has no lead-byte rule, so the filter never
 *     pairs them; a host joins them into characters with a streaming converter
 *     (iconv's JOHAB), never one value at a time.
 *   - the seven-bit sets: printable ASCII bytes.
 *   - any other set: single bytes (and JIS X 0208 codes, as above).
 */
typedef void (*VwOutCharFn)(uint16_t value, void *user1, void *user2);
typedef void (*VwOutSpecialCharFn)(uint16_t code, void *user1, void *user2);
typedef uint16_t (*VwOutBreakFn)(uint16_t type, uint32_t zero, void *user1, void *user2);
typedef void (*VwOutSectionBeginFn)(uint32_t a, uint32_t b, uint32_t c, void *user1, void *user2);
typedef void (*VwOutReadBeginFn)(uint32_t a, uint32_t b, void *user1, void *user2);
typedef void (*VwOutPropertyFn)(uint32_t a, uint32_t b, uint32_t c, uint32_t d, void *user1,
                                void *user2);

/* Output routine identifiers (1 to 123 are accepted, except 119 and 120;
   121 also reaches 4). */
enum {
    TF_OUT_CHAR = 1,           /* OutChar(value) */
    TF_OUT_SPECIAL_CHAR = 2,   /* OutSpecialChar(code) */
    TF_OUT_BREAK = 5,          /* OutBreak(type, 0) */
    TF_OUT_SECTION_BEGIN = 18, /* OutSectionBegin(0, 0, 0) */
    TF_OUT_READ_BEGIN = 88,    /* OutReadBegin(1, 0): first call of every read */
    TF_OUT_PROPERTY = 99       /* OutProperty(172, 1, 0, 0): the text is right-to-left */
};

/* Codes of OutSpecialChar. */
enum {
    TF_SPECIAL_TAB = 1,
    TF_SPECIAL_PAGE_BREAK = 4,
    TF_SPECIAL_LINE_BREAK = 5 /* U+2028, a line break inside a paragraph */
};

/* Types of OutBreak, and its one meaningful answer. */
enum {
    TF_BREAK_PARAGRAPH = 1,
    TF_BREAK_END_OF_INPUT = 2,
    TF_BREAK_SEGMENT_LIMIT = 11,
    TF_BREAK_ANSWER_STOP = 1
};

/* A 16-bit status of -1. */
#define TF_STATUS_FAILED ((uint16_t)0xFFFF)

/* ------------------------------------------------------------------------ */
/* Identifiers                                                              */
/* ------------------------------------------------------------------------ */

/* Encoding flags (16-bit); after an open they are 0, 0x200, 0x600 or 0x8000. */
enum {
    TF_ENCODING_TWO_BYTE_UNICODE = 0x0200, /* UTF-16 */
    TF_ENCODING_BIG_ENDIAN = 0x0400,       /* with 0x200: most significant byte first */
    TF_ENCODING_EBCDIC = 0x8000
};

/* Character sets the filter compares or stores. Any other value is the host's:
   it is read by the line decoder (single bytes, and JIS X 0208 codes after a JIS
   escape, as every 8-bit text) and reported back unchanged; TF_CHARSET_ISO_2022_JP
   below, the set hosts request for type 4023, is one of these. */
#define TF_CHARSET_NONE 0x00000000u
#define TF_CHARSET_UTF8 0x000B000Bu        /* reported to the host as UTF-16 */
#define TF_CHARSET_UTF16 0x14B00000u       /* every UTF-16 stream; as a request, big-endian */
#define TF_CHARSET_UTF16_BE 0x14B00001u    /* request only */
#define TF_CHARSET_UTF16_LE 0x14B00002u    /* request only */
#define TF_CHARSET_SHIFT_JIS 0x13A40000u   /* code page 932 */
#define TF_CHARSET_GB 0x13A80000u          /* code page 936 */
#define TF_CHARSET_KOREAN 0x13B50000u      /* code page 949 */
#define TF_CHARSET_BIG5 0x13B60000u        /* code page 950 */
#define TF_CHARSET_EUC_JP 0x0F0D0000u
#define TF_CHARSET_JIS_X0208 0x0F0C0000u   /* ISO-2022-JP's two-byte part; never a stream set */
#define TF_CHARSET_DOUBLE_BYTE 0x800B0000u /* double-byte without a lead-byte rule: Korean
                                              Johab; its bytes come one by one, for a
                                              streaming converter to join */
#define TF_CHARSET_EBCDIC_37 0x40250100u
#define TF_CHARSET_EBCDIC_273 0x41110100u
#define TF_CHARSET_EBCDIC_277 0x41150100u
#define TF_CHARSET_EBCDIC_278 0x41160100u
#define TF_CHARSET_EBCDIC_280 0x41180100u
#define TF_CHARSET_EBCDIC_284 0x411C0100u
#define TF_CHARSET_EBCDIC_285 0x411D0100u
#define TF_CHARSET_EBCDIC_297 0x41290100u
#define TF_CHARSET_EBCDIC_500 0x41F40100u
#define TF_CHARSET_EBCDIC_870 0x43660100u
#define TF_CHARSET_EBCDIC_871 0x43670100u
#define TF_CHARSET_EBCDIC_1026 0x44020100u
#define TF_CHARSET_SEVEN_BIT 0x10000100u
#define TF_CHARSET_SEVEN_BIT_RTL 0x000C0101u  /* seven-bit, right-to-left */
#define TF_CHARSET_RTL_SINGLE_2 0x000C0102u   /* single-byte, right-to-left */
#define TF_CHARSET_RTL_SINGLE_3 0x000C0103u   /* single-byte, right-to-left */
#define TF_CHARSET_RTL_SINGLE_A 0x800A0100u   /* single-byte, right-to-left */
#define TF_CHARSET_ISO_8859_6 0x00080106u     /* Arabic */
#define TF_CHARSET_ISO_8859_8 0x00080108u     /* Hebrew */
#define TF_CHARSET_CP708 0x12C40100u          /* Arabic */
#define TF_CHARSET_CP710 0x12C60100u          /* Arabic */
#define TF_CHARSET_CP720 0x12D00100u          /* Arabic */
#define TF_CHARSET_CP862 0x135E0100u          /* Hebrew */
#define TF_CHARSET_CP1255 0x14E70100u         /* Hebrew */
#define TF_CHARSET_CP1256 0x14E80100u         /* Arabic */

/* A set the filter does not compare, passed through: what hosts request for type 4023
   (TF_FILE_JAPANESE_JIS), which VwStreamOpen therefore reports. Its values are bytes
   and, between the JIS escapes, JIS X 0208 codes. */
#define TF_CHARSET_ISO_2022_JP 0xD42C0000u

/* File types, in the order VwGetInfo code 7 lists them. */
enum {
    TF_FILE_ASCII_7BIT = 4000,
    TF_FILE_ASCII_8BIT = 4004,
    TF_FILE_ANSI_7BIT = 4002,
    TF_FILE_ANSI_8BIT = 4005,
    TF_FILE_MAC_7BIT = 4007,
    TF_FILE_MAC_8BIT = 4008,
    TF_FILE_UNICODE = 4003,
    TF_FILE_LATIN2 = 4013,
    TF_FILE_JAPANESE_SHIFTJIS = 4009,
    TF_FILE_JAPANESE_EUC = 4014,
    TF_FILE_CHINESE_GB = 4010,
    TF_FILE_KOREAN_HANGUL = 4011,
    TF_FILE_CHINESE_BIG5 = 4012,
    TF_FILE_CYRILLIC_ANSI_1251_1118 = 1118,
    TF_FILE_CYRILLIC_KOI8R_1119 = 1119,
    TF_FILE_7BIT_TEXT = 4022,
    TF_FILE_JAPANESE_JIS = 4023,
    TF_FILE_CENTRAL_EUROPEAN = 4024,
    TF_FILE_HEBREW_7BIT = 4015,
    TF_FILE_HEBREW_ANSI_1255 = 4018,
    TF_FILE_ARABIC_ANSI_1256 = 4021,
    TF_FILE_UTF8 = 4025,
    TF_FILE_EBCDIC_TEXT = 1184,
    TF_FILE_EBCDIC_37 = 4026,
    TF_FILE_EBCDIC_273 = 4027,
    TF_FILE_EBCDIC_277 = 4028,
    TF_FILE_EBCDIC_278 = 4029,
    TF_FILE_EBCDIC_280 = 4030,
    TF_FILE_EBCDIC_284 = 4031,
    TF_FILE_EBCDIC_285 = 4032,
    TF_FILE_EBCDIC_297 = 4033,
    TF_FILE_EBCDIC_500 = 4034,
    TF_FILE_EBCDIC_870 = 4035,
    TF_FILE_EBCDIC_871 = 4036,
    TF_FILE_EBCDIC_1026 = 4037,
    TF_FILE_ARABIC_ASMO_708 = 4058,
    TF_FILE_ARABIC_DOS_720 = 4059,
    TF_FILE_ARABIC_ISO_8859_6 = 4060,
    TF_FILE_ARABIC_MAC = 4061,
    TF_FILE_BALTIC_ISO_8859_4 = 4062,
    TF_FILE_BALTIC_ANSI_1257 = 4063,
    TF_FILE_CENTRAL_EUROPE_DOS_852 = 4064,
    TF_FILE_CENTRAL_EUROPE_ISO_8859_2 = 4065,
    TF_FILE_CENTRAL_EUROPE_MAC = 4066,
    TF_FILE_CENTRAL_EUROPE_ANSI_1250 = 4067,
    TF_FILE_CHINESE_SIMPLIFIED = 4068,
    TF_FILE_CHINESE_TRADITIONAL = 4069,
    TF_FILE_CYRILLIC_DOS_855 = 4070,
    TF_FILE_CYRILLIC_ISO_8859_5 = 4071,
    TF_FILE_CYRILLIC_KOI8R = 4072,
    TF_FILE_CYRILLIC_MAC = 4073,
    TF_FILE_CYRILLIC_ANSI_1251 = 4074,
    TF_FILE_GREEK_ISO_8859_7 = 4075,
    TF_FILE_GREEK_MAC = 4076,
    TF_FILE_GREEK_ANSI_1253 = 4077,
    TF_FILE_HEBREW_DOS_862 = 4078,
    TF_FILE_HEBREW_VAX_E0 = 4017,
    TF_FILE_HEBREW_ISO_8859_8 = 4079,
    TF_FILE_HEBREW_IBM_PC8 = 4016,
    TF_FILE_JAPANESE_MAC = 4080,
    TF_FILE_KOREAN_JOHAB_1361 = 4082,
    TF_FILE_KOREAN_ANSI_949 = 4083,
    TF_FILE_RUSSIAN_DOS_866 = 4084,
    TF_FILE_THAI_ANSI_874 = 4085,
    TF_FILE_TURKISH_DOS_857 = 4086,
    TF_FILE_TURKISH_ISO_8859_9 = 4087,
    TF_FILE_TURKISH_MAC = 4088,
    TF_FILE_TURKISH_ANSI_1254 = 4089,
    TF_FILE_VIETNAMESE_ANSI_1258 = 4090,
    TF_FILE_WESTERN_ISO_8859_1 = 4091,
    TF_FILE_WESTERN_MAC = 4092,
    TF_FILE_WESTERN_ANSI_1252 = 4093,
    TF_FILE_UNIDENTIFIED = 1170
};

/* VwGetInfo query codes, TF_INFO_FIRST to TF_INFO_LAST; a buffer of
   TF_INFO_BUFFER_SIZE bytes holds any answer. The TF_INFO_FIXED_* codes give fixed
   numbers that the filter itself does not use. */
enum {
    TF_INFO_FIRST = 1,
    TF_INFO_SAVE_SIZE = 1,        /* 16-bit: 40, the bytes VwGetData and VwSetData copy */
    TF_INFO_FIXED_2 = 2,          /* 16-bit: 56 */
    TF_INFO_FIXED_3 = 3,          /* 16-bit: 136 */
    TF_INFO_FIXED_4 = 4,          /* 16-bit: 400 */
    TF_INFO_FIXED_5 = 5,          /* 16-bit: 440 */
    TF_INFO_FILE_TYPE_COUNT = 6,  /* 16-bit: 73 */
    TF_INFO_FILE_TYPES = 7,       /* 73 16-bit file types, 146 bytes */
    TF_INFO_BUILD_DATE = 8,       /* "Mmm dd yyyy" and NUL, 12 bytes */
    TF_INFO_BUILD_TIME = 9,       /* "hh:mm:ss" and NUL, 9 bytes */
    TF_INFO_FIXED_10 = 10,        /* 16-bit: 0 */
    TF_INFO_FIXED_11 = 11,        /* 16-bit: 0 */
    TF_INFO_FIXED_12 = 12,        /* 32-bit: 0x12345678 */
    TF_INFO_FIXED_13 = 13,        /* 32-bit: 0 */
    TF_INFO_LAST = 13,
    TF_INFO_BUFFER_SIZE = 146
};

/* Global options of the host utility library. */
enum {
    TF_OPTION_READ_BUFFER_KB = 111 /* one uint32_t: the read buffer in KB, read at every
                                      open; 0 or unset gives 2 KB, the most is 65,536 KB */
};

/* Size of the routine table that VwGetRtns fills for version 30 and above. */
#define TF_ROUTINE_TABLE_ENTRIES 34

/* The table version a host passes to VwGetRtns: the filter then writes all
   TF_ROUTINE_TABLE_ENTRIES entries, so none is left as the host had it. */
#define TF_ROUTINE_TABLE_VERSION 30

/* ------------------------------------------------------------------------ */
/* Entry points of libtextfilter.so                                         */
/* ------------------------------------------------------------------------ */

/*
 * Fills the host's routine table. Entries 0 to 14: VwStreamOpen,
 * VwStreamSection, VwStreamRead, VwStreamTell, VwStreamSeek, VwGetInfo,
 * VwGetData, VwSetData, VwLocalUp, VwLocalDown, VwAllocProc, VwFreeProc,
 * VwSetUser, VwSetSoRtn, VwStreamClose; 15 and 16 null; 17 VwStreamReadRecord.
 * Version 19 and above also write entry 18 (VwDoSpecial), 23 and above null
 * into 19 to 22, 30 and above null into 23 to 33. Entries a version does not
 * reach are left as the host had them.
 */
TEXTFILTER_API void VwGetRtns(VwRoutine *table, uint16_t version);

/* Copies the fixed answer to a query code (TF_INFO_*, TF_INFO_FIRST to
   TF_INFO_LAST) into buffer (TF_INFO_BUFFER_SIZE bytes cover every code) and
   returns 1; any other code writes nothing and returns 0. */
TEXTFILTER_API int32_t VwGetInfo(void *buffer, uint16_t code);

/* Do nothing, whatever they are given. */
TEXTFILTER_API void VwStreamReadRecord(void);
TEXTFILTER_API void VwDoSpecial(void);
TEXTFILTER_API void VwGetSectionDataFunc(void);
TEXTFILTER_API void VwSetSectionDataFunc(void);

/* A new instance, all zero, or null when memory is refused. Call VwLocalUp
   before anything reaches an output routine. */
TEXTFILTER_API FilterProc *VwAllocProc(void);

/* Releases the instance, and the stream's reader if a stream is still open. */
TEXTFILTER_API void VwFreeProc(FilterProc *proc);

/* Store handle, unchanged, in *address. An instance's handle is its address:
   a host passes the instance VwAllocProc gave as handle (and as proc), and
   *address then holds it; the filter keeps no handle of its own and never reads
   *address. VwLocalUp also resets every output routine to the do-nothing
   routine, dropping all registrations; user values stay. VwLocalDown does
   nothing else. */
TEXTFILTER_API void VwLocalUp(void *handle, FilterProc **address, FilterProc *proc);
TEXTFILTER_API void VwLocalDown(void *handle, FilterProc **address);

/* The two values passed back as the last arguments of every output call. */
TEXTFILTER_API void VwSetUser(void *user1, void *user2, FilterProc *proc);

/* Registers an output routine under an identifier. A null routine means the
   do-nothing routine (whose OutBreak answer is stop). Identifiers outside 1 to
   123, and 119 and 120, are ignored; 121 also sets 4.
   The filter takes OutChar, OutSpecialChar and the user values once as each
   segment begins: routines registered, or user values set (VwSetUser), from
   inside an output routine are used from the next segment on. */
TEXTFILTER_API void VwSetSoRtn(int16_t id, VwRoutine routine, FilterProc *proc);

/*
 * Copy the 40-byte save block out of / into the instance: the reading position
 * and the decoders' state. A host treats it as opaque bytes, and restores only
 * a block of the same instance and the same open stream, with VwSetData
 * followed by VwStreamSeek. A restored block can never make the filter read
 * through another reader than its own.
 */
TEXTFILTER_API void VwGetData(void *buffer, FilterProc *proc);
TEXTFILTER_API void VwSetData(const void *buffer, FilterProc *proc);

/*
 * Opens a stream on file (or on the object that file's GetInfo codes 4 and 10
 * hand out), detects a byte-order mark or UTF-16's zero-byte pattern when info
 * is given, settles the character set from the request and the detection, and
 * writes info->Reported. A stream still open on the instance is closed first.
 * Returns 0, or TF_STATUS_FAILED when memory for the reader is refused: no
 * stream is then open and info is untouched. The third argument is ignored.
 */
TEXTFILTER_API uint16_t VwStreamOpen(HostFile *file, uint16_t fileType, void *ignored,
                                     OpenCharSetInfo *info, FilterProc *proc);

/* Calls OutSectionBegin(0, 0, 0) and returns 0. */
TEXTFILTER_API uint16_t VwStreamSection(void *ignored, FilterProc *proc);

/*
 * Delivers one chunk: OutReadBegin(1, 0), OutProperty(172, 1, 0, 0) when the
 * text ahead is right-to-left, then segments of text each ended by one
 * OutBreak, until OutBreak answers stop (a single-byte, double-byte or seven-bit
 * stream also ends the call at its end-of-input break).
 *
 * Returns 0, or TF_STATUS_FAILED and calls nothing when no stream is open.
 *
 * What a host must not do, and what happens if it does:
 *   - call VwStreamClose, VwFreeProc, VwStreamOpen, VwStreamSeek or VwSetData on
 *     the instance from inside one of its output routines: the read goes on with
 *     the state it had, reader and buffer included, so a close or free there
 *     leaves it reading freed memory. Do such things after VwStreamRead returns.
 *   - answer anything but stop to the end-of-input break of a UTF-16, UTF-8 or
 *     EBCDIC stream for ever: each further segment is another end-of-input break
 *     and the call never returns. Answer stop to it.
 */
TEXTFILTER_API uint16_t VwStreamRead(void *ignored, FilterProc *proc);

/* Record the reading position in the save block / move the reader to the
   position in the save block. Seek returns TF_STATUS_FAILED when the host file
   refuses the seek. Both return TF_STATUS_FAILED and call nothing when no
   stream is open. */
TEXTFILTER_API uint16_t VwStreamTell(void *ignored, FilterProc *proc);
TEXTFILTER_API uint16_t VwStreamSeek(void *ignored, FilterProc *proc);

/* Releases the stream's reader; the host file stays open and the host's. A
   second close does nothing. */
TEXTFILTER_API void VwStreamClose(void *ignored, FilterProc *proc);

/* ------------------------------------------------------------------------ */
/* Host utility library, libtextfilter-host.so                              */
/* ------------------------------------------------------------------------ */

/* Process-wide options, safe from several threads. Set copies length bytes of
   value; a null value forgets the option. Answers 0 on success. */
TEXTFILTER_HOST_API int32_t UTSetGlobalOption(uint32_t id, const void *value, uint32_t length);

/* Answers 0 and copies the option into buffer when it is set and *length is at
   least its size (writing the size into *length); otherwise answers nonzero and
   copies nothing. */
TEXTFILTER_HOST_API int32_t UTGetGlobalOption(uint32_t id, void *buffer, uint32_t *length);

/* The character set a host requests for a file type; 0 for an unknown type. */
TEXTFILTER_HOST_API uint32_t UTCharSetFromFileID(uint16_t fileType);

#ifdef __cplusplus
}
#endif

#endif /* TEXTFILTER_TEXTFILTER_H */
