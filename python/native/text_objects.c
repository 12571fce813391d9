/*
 * textfilter._text_objects: Python's objects made from the host library's text in C.
 *
 * The package reads the library's text as UTF-8 (always well-formed: the reader writes it)
 * and hands it out as str. In pure Python that is one decode with Python's UTF-8 codec and,
 * for a document's segments, one slice, one tuple and one Segment each, a few hundred
 * nanoseconds a segment. Here a str is made in one pass of counting and one of writing, in
 * the narrowest kind that holds its characters (sixteen bytes a step where the processor
 * allows), and a fetch's Segments in one call. The
 * package works without this module (reader.py keeps the pure-Python form, and the tests
 * compare the two).
 *
 *   text(buffer, length) -> str
 *       The first length bytes of buffer (any object with the buffer interface), UTF-8.
 *       A sequence that is not well-formed raises UnicodeDecodeError, as Python's codec.
 *   read_all(next_text, reader) -> (status, str)
 *       Calls next_text (the address of UTTextNextText) on reader (an address) until it
 *       answers 0 or less, and gives that answer with the text of the calls before it. The
 *       calls are made without the interpreter's lock: the reader's host must not be one
 *       written in Python.
 *   read_text_all(read_text, reader, chunk) -> (status, str)
 *       The same through read_text (the address of UTTextReadText), chunk bytes a call (at
 *       least 16) into a buffer of the module's own, a character a chunk cuts joined again.
 *   segments(cls, text, length, records, count, positions, breaks) -> iterator
 *       The count segments of one UTTextNextMany fetch, each made when it is asked for:
 *       text and records are its buffers (the first length bytes of text are decoded at
 *       once into one str, each segment's text a slice of it; records must be bytes), cls the tuple subclass made (five items: the text, its
 *       break, None, positions or None when the record has no position, the index), breaks
 *       the tuple of Break members (PARAGRAPH, END, LIMIT); a break other than the first
 *       two is LIMIT. The iterator's clear() drops what it has not made.
 *   _use_blocks(flag) -> bool
 *       For the tests: whether sixteen bytes are decoded at once from now on (where the
 *       processor has SSSE3), and whether they were; off, the plain form alone.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include <textfilter/textfilter-host.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/* What a run of UTF-8 makes: its characters and the widest among them, as the kind of str
   that holds them (127, 255, 0xFFFF or 0x10FFFF). */
typedef struct {
    Py_ssize_t Characters;
    Py_UCS4 Widest;
} Measure;

/* Every byte that is not a continuation byte begins a character; the lead bytes say how wide
   the characters are (C2-C3: up to U+00FF, C4-EF: above U+00FF, F0-F4: above U+FFFF). */
static Measure MeasureUtf8(const unsigned char *bytes, size_t length)
{
    size_t continuation = 0;
    unsigned char top = 0;
    size_t at = 0;
#if defined(__SSE2__)
    __m128i most = _mm_setzero_si128();
    const __m128i belowLead = _mm_set1_epi8((char)0xC0);
    while (length - at >= 16) {
        /* Up to 255 blocks a round: each lane counts its continuation bytes by subtracting
           the compare's -1. */
        __m128i counts = _mm_setzero_si128();
        const size_t blocks = (length - at) / 16 < 255 ? (length - at) / 16 : 255;
        for (size_t i = 0; i < blocks; ++i, at += 16) {
            const __m128i block = _mm_loadu_si128((const __m128i *)(bytes + at));
            most = _mm_max_epu8(most, block);
            counts = _mm_sub_epi8(counts, _mm_cmplt_epi8(block, belowLead));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        continuation += (size_t)_mm_cvtsi128_si32(sums) + (size_t)_mm_extract_epi16(sums, 4);
    }
    unsigned char lanes[16];
    _mm_storeu_si128((__m128i *)lanes, most);
    for (int i = 0; i < 16; ++i) {
        top = lanes[i] > top ? lanes[i] : top;
    }
#endif
    for (; at < length; ++at) {
        continuation += (signed char)bytes[at] < (signed char)0xC0;
        top = bytes[at] > top ? bytes[at] : top;
    }
    /* _mm_cmplt_epi8 is signed: 0x80-0xBF are the bytes below (signed) 0xC0, and ASCII is not. */
    Measure measure = {(Py_ssize_t)(length - continuation), 127};
    if (top >= 0xF0) {
        measure.Widest = 0x10FFFF;
    } else if (top >= 0xC4) {
        measure.Widest = 0xFFFF;
    } else if (top >= 0x80) {
        measure.Widest = 0xFF;
    }
    return measure;
}

/* Writes the characters of bytes into units of the str's kind (1, 2 or 4 bytes); with SSE2,
   ASCII sixteen bytes at a time. 0 when a sequence is not well-formed (the caller then lets
   Python's codec raise the error it raises): each character written takes one byte that is
   not a continuation byte, so the units never outnumber the count MeasureUtf8 made. Last is
   the end of the str's units: a block of ASCII is written whole where 16 units fit before
   it, and out then steps over the ASCII alone. */
#if defined(__SSE2__)
#define ASCII_BLOCK(WIDEN)                                                                     \
    if (end - bytes >= 16) {                                                                   \
        const __m128i block = _mm_loadu_si128((const __m128i *)bytes);                         \
        const int high = _mm_movemask_epi8(block);                                             \
        if (high == 0) {                                                                       \
            WIDEN(block, out);                                                                 \
            out += 16;                                                                         \
            bytes += 16;                                                                       \
            continue;                                                                          \
        }                                                                                      \
        const int ascii = __builtin_ctz((unsigned)high);                                       \
        if (last - out >= 16) {                                                                \
            WIDEN(block, out); /* the units past the ASCII are written again */                \
            out += ascii;                                                                      \
            bytes += ascii;                                                                    \
            continue;                                                                          \
        }                                                                                      \
        for (int i = 0; i < ascii; ++i) {                                                      \
            *out++ = *bytes++;                                                                 \
        }                                                                                      \
        continue;                                                                              \
    }
#else
#define ASCII_BLOCK(WIDEN)
#endif

#define WIDEN_1(block, out) _mm_storeu_si128((__m128i *)(out), (block))
#define WIDEN_2(block, out)                                                                    \
    do {                                                                                       \
        const __m128i zero = _mm_setzero_si128();                                              \
        _mm_storeu_si128((__m128i *)(out), _mm_unpacklo_epi8((block), zero));                  \
        _mm_storeu_si128((__m128i *)(out) + 1, _mm_unpackhi_epi8((block), zero));              \
    } while (0)
#define WIDEN_4(block, out)                                                                    \
    do {                                                                                       \
        const __m128i zero = _mm_setzero_si128();                                              \
        const __m128i low = _mm_unpacklo_epi8((block), zero);                                  \
        const __m128i high = _mm_unpackhi_epi8((block), zero);                                 \
        _mm_storeu_si128((__m128i *)(out), _mm_unpacklo_epi16(low, zero));                     \
        _mm_storeu_si128((__m128i *)(out) + 1, _mm_unpackhi_epi16(low, zero));                 \
        _mm_storeu_si128((__m128i *)(out) + 2, _mm_unpacklo_epi16(high, zero));                \
        _mm_storeu_si128((__m128i *)(out) + 3, _mm_unpackhi_epi16(high, zero));                \
    } while (0)

#define IS_CONTINUATION(byte) (((byte)&0xC0) == 0x80)

/* With SSSE3 (asked of the processor at import), a str of one or two bytes a character is
   written sixteen bytes of UTF-8 at a time: in a block of one-, two- and three-byte
   sequences each byte's character is made as if it began one (in 16-bit lanes), and those of
   the bytes that do begin one are gathered to the front of each half by a byte shuffle,
   looked up by the half's mask of starts. A block is taken up to the last lead whose
   sequence runs past it; one holding anything else (a four-byte form, a byte that begins
   nothing, a continuation byte where none is due or missing, a limit after E0 or ED broken)
   is left to the character-at-a-time form, which also takes the last few bytes and the last
   sixteen units of the str. Without SSSE3, that form alone. */
#if defined(__x86_64__) && defined(__GNUC__)
#define BLOCK_DECODE 1
#include <tmmintrin.h>

static int blockDecodeFound; /* SSSE3, and the tables made */
static int blockDecodeUsable; /* and in use (the tests turn it off to try the plain form) */
static unsigned char gatherLanes[256][16]; /* for a mask of eight lanes: the set ones, in order, first */
static unsigned char lanesSet[256];

static void MakeGatherTables(void)
{
    for (int mask = 0; mask < 256; ++mask) {
        int k = 0;
        memset(gatherLanes[mask], 0x80, 16);
        for (int lane = 0; lane < 8; ++lane) {
            if (mask >> lane & 1) {
                gatherLanes[mask][2 * k] = (unsigned char)(2 * lane);
                gatherLanes[mask][2 * k + 1] = (unsigned char)(2 * lane + 1);
                ++k;
            }
        }
        lanesSet[mask] = (unsigned char)k;
    }
}

/* Each byte's character in one half of a block, as if it began one of one or two bytes:
   bytes and the bytes after each, in 16-bit lanes. */
__attribute__((always_inline)) static inline __m128i CharactersOfTwoAt(__m128i bytes, __m128i next)
{
    const __m128i of2 = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(bytes, _mm_set1_epi16(0x1F)), 6),
                                     _mm_and_si128(next, _mm_set1_epi16(0x3F)));
    const __m128i ascii = _mm_cmplt_epi16(bytes, _mm_set1_epi16(0x80));
    return _mm_or_si128(_mm_and_si128(ascii, bytes), _mm_andnot_si128(ascii, of2));
}

/* The same where three-byte sequences may begin. */
__attribute__((always_inline)) static inline __m128i CharactersAt(__m128i bytes, __m128i next, __m128i after)
{
    const __m128i of2 = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(bytes, _mm_set1_epi16(0x1F)), 6),
                                     _mm_and_si128(next, _mm_set1_epi16(0x3F)));
    const __m128i of3 = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(bytes, _mm_set1_epi16(0x0F)), 12),
                                                  _mm_slli_epi16(_mm_and_si128(next, _mm_set1_epi16(0x3F)), 6)),
                                     _mm_and_si128(after, _mm_set1_epi16(0x3F)));
    const __m128i ascii = _mm_cmplt_epi16(bytes, _mm_set1_epi16(0x80));
    const __m128i three = _mm_cmpgt_epi16(bytes, _mm_set1_epi16(0xDF));
    const __m128i wide = _mm_or_si128(_mm_and_si128(three, of3), _mm_andnot_si128(three, of2));
    return _mm_or_si128(_mm_and_si128(ascii, bytes), _mm_andnot_si128(ascii, wide));
}

/* A block's characters gathered: Low and High hold the first lanesSet[...] lanes of each
   half, Starts the mask of the bytes that begin a character. */
typedef struct {
    __m128i Low;
    __m128i High;
    unsigned Starts;
} DecodedBlock;

/* The sixteen bytes at at, with the two after them (which must lie in the buffer): a
   character whose lead is among the sixteen is made from its bytes wherever they lie, and
   its continuation bytes past the block are checked with the next block (*due carries
   where they are due, bits 0 and 1 for its first two bytes). 0 for a refused block. */
__attribute__((target("ssse3"), always_inline)) static inline int DecodeBlock(const unsigned char *at, unsigned *due,
                                                               DecodedBlock *decoded)
{
    const __m128i block = _mm_loadu_si128((const __m128i *)at);
    /* Signed, the bytes from 80 are below every ASCII byte: one comparison with each bound. */
#define BELOW(v, byte) ((unsigned)_mm_movemask_epi8(_mm_cmplt_epi8((v), _mm_set1_epi8((char)(byte)))))
    const unsigned beyondAscii = (unsigned)_mm_movemask_epi8(block);
    const unsigned continuation = BELOW(block, 0xC0);          /* 80-BF */
    const unsigned belowC2 = BELOW(block, 0xC2);               /* 80-C1 */
    const unsigned fromF0 = beyondAscii & ~BELOW(block, 0xF0); /* F0-FF */
    const unsigned leads = beyondAscii & ~belowC2 & ~fromF0;   /* C2-EF */
    const unsigned leadOf3 = leads & ~BELOW(block, 0xE0);      /* E0-EF */
    const unsigned others = (belowC2 & ~continuation) | fromF0; /* C0, C1, F0-FF */
    const unsigned dueHere = *due | leads << 1 | leadOf3 << 2;
    const __m128i next = _mm_loadu_si128((const __m128i *)(at + 1));
    /* E0 before 80-9F (overlong), ED before A0-BF (a surrogate). */
    const unsigned nextBelowA0 = BELOW(next, 0xA0);
    const unsigned e0 = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8((char)0xE0)));
    const unsigned ed = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8((char)0xED)));
    const unsigned limitBroken = (e0 & nextBelowA0) | (ed & BELOW(next, 0xC0) & ~nextBelowA0);
#undef BELOW
    if ((((dueHere & 0xFFFF) ^ continuation) | others | limitBroken) != 0) {
        return 0;
    }
    *due = dueHere >> 16;
    const __m128i zero = _mm_setzero_si128();
    __m128i low;
    __m128i high;
    if (leadOf3 == 0) {
        low = CharactersOfTwoAt(_mm_unpacklo_epi8(block, zero), _mm_unpacklo_epi8(next, zero));
        high = CharactersOfTwoAt(_mm_unpackhi_epi8(block, zero), _mm_unpackhi_epi8(next, zero));
    } else {
        const __m128i after = _mm_loadu_si128((const __m128i *)(at + 2));
        low = CharactersAt(_mm_unpacklo_epi8(block, zero), _mm_unpacklo_epi8(next, zero),
                           _mm_unpacklo_epi8(after, zero));
        high = CharactersAt(_mm_unpackhi_epi8(block, zero), _mm_unpackhi_epi8(next, zero),
                            _mm_unpackhi_epi8(after, zero));
    }
    decoded->Starts = ~continuation & 0xFFFF;
    decoded->Low = _mm_shuffle_epi8(low, _mm_loadu_si128((const __m128i *)gatherLanes[decoded->Starts & 0xFF]));
    decoded->High = _mm_shuffle_epi8(high, _mm_loadu_si128((const __m128i *)gatherLanes[decoded->Starts >> 8]));
    return 1;
}

/* The blocks from *bytes while eighteen bytes and sixteen units are left, each sixteen
   bytes on; at the end the character the last block cuts is given back (the unit written
   for it and its bytes), and the character-at-a-time form goes on from its lead. Gives
   whether it took any. */
#define DEFINE_WRITE_BLOCKS(NAME, UNIT, STORE, WIDEN)                                          \
    __attribute__((target("ssse3"))) static int NAME(const unsigned char **bytes, const unsigned char *end, \
                                                     UNIT **out, const UNIT *last)            \
    {                                                                                          \
        const unsigned char *at = *bytes;                                                      \
        UNIT *to = *out;                                                                       \
        unsigned due = 0;                                                                      \
        DecodedBlock decoded;                                                                  \
        while (end - at >= 18 && last - to >= 16) {                                            \
            const __m128i ascii = _mm_loadu_si128((const __m128i *)at);                        \
            if (_mm_movemask_epi8(ascii) == 0 && due == 0) {                                   \
                WIDEN(ascii, to);                                                              \
                to += 16;                                                                      \
                at += 16;                                                                      \
                continue;                                                                      \
            }                                                                                  \
            if (!DecodeBlock(at, &due, &decoded)) {                                            \
                break;                                                                         \
            }                                                                                  \
            STORE(to, decoded.Low);                                                            \
            to += lanesSet[decoded.Starts & 0xFF];                                             \
            STORE(to, decoded.High);                                                           \
            to += lanesSet[decoded.Starts >> 8];                                               \
            at += 16;                                                                          \
        }                                                                                      \
        if (due != 0) {                                                                        \
            at -= IS_CONTINUATION(at[-1]) ? 2 : 1;                                             \
            --to;                                                                              \
        }                                                                                      \
        const int took = at != *bytes;                                                         \
        *bytes = at;                                                                           \
        *out = to;                                                                             \
        return took;                                                                           \
    }

#define STORE_2(to, units) _mm_storeu_si128((__m128i *)(to), (units))
#define STORE_1(to, units) _mm_storel_epi64((__m128i *)(to), _mm_packus_epi16((units), (units)))
DEFINE_WRITE_BLOCKS(WriteBlocksUcs2, Py_UCS2, STORE_2, WIDEN_2)
/* The widest of the str is at most U+00FF: each unit fits its byte. */
DEFINE_WRITE_BLOCKS(WriteBlocksUcs1, Py_UCS1, STORE_1, WIDEN_1)

#define BLOCKS_1                                                                               \
    if (blockDecodeUsable && WriteBlocksUcs1(&bytes, end, &out, last)) {                       \
        continue;                                                                              \
    }
#define BLOCKS_2                                                                               \
    if (blockDecodeUsable && WriteBlocksUcs2(&bytes, end, &out, last)) {                       \
        continue;                                                                              \
    }
#else
#define BLOCKS_1
#define BLOCKS_2
#endif
#define BLOCKS_4


#define DEFINE_WRITE(NAME, UNIT, WIDEN, BLOCKS)                                                      \
    static int NAME(const unsigned char *bytes, size_t length, UNIT *out, const UNIT *last)   \
    {                                                                                          \
        const unsigned char *end = bytes + length;                                             \
        (void)last;                                                                            \
        while (bytes < end) {                                                                  \
            BLOCKS                                                                             \
            const unsigned lead = bytes[0];                                                    \
            if (lead < 0x80) {                                                                 \
                ASCII_BLOCK(WIDEN)                                                             \
                *out++ = (UNIT)lead;                                                           \
                ++bytes;                                                                       \
                continue;                                                                      \
            }                                                                                  \
            if (lead < 0xE0) {                                                                 \
                if (lead < 0xC2 || end - bytes < 2 || !IS_CONTINUATION(bytes[1])) {            \
                    return 0;                                                                  \
                }                                                                              \
                *out++ = (UNIT)((lead & 0x1F) << 6 | (bytes[1] & 0x3F));                       \
                bytes += 2;                                                                    \
                continue;                                                                      \
            }                                                                                  \
            if (lead < 0xF0) {                                                                 \
                if (end - bytes < 3 || !IS_CONTINUATION(bytes[1]) || !IS_CONTINUATION(bytes[2])) { \
                    return 0;                                                                  \
                }                                                                              \
                const Py_UCS4 value = (lead & 0x0F) << 12 | (bytes[1] & 0x3Fu) << 6 | (bytes[2] & 0x3F); \
                if (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF)) {                   \
                    return 0;                                                                  \
                }                                                                              \
                *out++ = (UNIT)value;                                                          \
                bytes += 3;                                                                    \
                continue;                                                                      \
            }                                                                                  \
            if (lead > 0xF4 || end - bytes < 4 || !IS_CONTINUATION(bytes[1]) || !IS_CONTINUATION(bytes[2]) || \
                !IS_CONTINUATION(bytes[3])) {                                                  \
                return 0;                                                                      \
            }                                                                                  \
            const Py_UCS4 value = (lead & 0x07) << 18 | (bytes[1] & 0x3Fu) << 12 | (bytes[2] & 0x3Fu) << 6 | \
                                  (bytes[3] & 0x3F);                                           \
            if (value < 0x10000 || value > 0x10FFFF) {                                         \
                return 0;                                                                      \
            }                                                                                  \
            *out++ = (UNIT)value;                                                              \
            bytes += 4;                                                                        \
        }                                                                                      \
        return 1;                                                                              \
    }

DEFINE_WRITE(WriteUcs1, Py_UCS1, WIDEN_1, BLOCKS_1)
DEFINE_WRITE(WriteUcs2, Py_UCS2, WIDEN_2, BLOCKS_2)
DEFINE_WRITE(WriteUcs4, Py_UCS4, WIDEN_4, BLOCKS_4)

/* Writes the measured characters of length bytes of UTF-8 into text from its unit at; 0 when
   they are not well-formed. text's kind holds them, and has room for them from at. */
static int WriteUtf8Into(PyObject *text, Py_ssize_t at, const unsigned char *bytes, size_t length, Measure measure)
{
    switch (PyUnicode_KIND(text)) {
    case PyUnicode_1BYTE_KIND: {
        Py_UCS1 *out = PyUnicode_1BYTE_DATA(text) + at;
        if (measure.Widest == 127) {
            memcpy(out, bytes, length); /* ASCII: its own UTF-8 */
            return 1;
        }
        return WriteUcs1(bytes, length, out, out + measure.Characters);
    }
    case PyUnicode_2BYTE_KIND: {
        Py_UCS2 *out = PyUnicode_2BYTE_DATA(text) + at;
        return WriteUcs2(bytes, length, out, out + measure.Characters);
    }
    default: {
        Py_UCS4 *out = PyUnicode_4BYTE_DATA(text) + at;
        return WriteUcs4(bytes, length, out, out + measure.Characters);
    }
    }
}

/* Sets Python's own UnicodeDecodeError for length bytes that are not well-formed UTF-8. */
static void RaiseForUtf8(const unsigned char *bytes, size_t length)
{
    PyObject *decoded = PyUnicode_DecodeUTF8((const char *)bytes, (Py_ssize_t)length, "strict");
    if (decoded != NULL) { /* the two readings disagree: never so in the tests */
        Py_DECREF(decoded);
        PyErr_SetString(PyExc_SystemError, "text refused as UTF-8 that Python's codec reads");
    }
}

/* A str of megabytes is written once, front to back, into memory fresh from the system, where
   faulting in each 4 KB page took about as long as decoding into it: the system is asked to
   back it with 2 MB pages, one fault each (a request it may decline; the contents are the
   same either way). The advice covers every page the units touch, whole: advice on part of a
   mapping splits it, and a split mapping cannot be moved when the str grows, only copied. */
enum { kHugePage = 2 << 20, kPage = 4096 };
static void AskHugePages(PyObject *text, Py_ssize_t units)
{
#if defined(MADV_HUGEPAGE)
    const uintptr_t bytes = (uintptr_t)units * PyUnicode_KIND(text);
    if (bytes >= kHugePage) {
        const uintptr_t data = (uintptr_t)PyUnicode_DATA(text);
        const uintptr_t begin = data & ~(uintptr_t)(kPage - 1);
        const uintptr_t end = (data + bytes + kPage - 1) & ~(uintptr_t)(kPage - 1);
        (void)madvise((void *)begin, end - begin, MADV_HUGEPAGE);
    }
#else
    (void)text;
    (void)units;
#endif
}

/* The str of length bytes of UTF-8; NULL with Python's own UnicodeDecodeError when they are
   not well-formed. */
static PyObject *StrFromUtf8(const unsigned char *bytes, size_t length)
{
    const Measure measure = MeasureUtf8(bytes, length);
    PyObject *text = PyUnicode_New(measure.Characters, measure.Widest);
    if (text == NULL) {
        return NULL;
    }
    AskHugePages(text, measure.Characters);
    if (!WriteUtf8Into(text, 0, bytes, length, measure)) {
        /* Not what the reader writes: Python's codec says where and why. */
        Py_DECREF(text);
        RaiseForUtf8(bytes, length);
        return NULL;
    }
    return text;
}

static PyObject *Text(PyObject *self, PyObject *args)
{
    (void)self;
    Py_buffer view;
    Py_ssize_t length;
    if (!PyArg_ParseTuple(args, "y*n", &view, &length)) {
        return NULL;
    }
    if (length < 0 || length > view.len) {
        PyBuffer_Release(&view);
        PyErr_SetString(PyExc_ValueError, "length beyond the buffer");
        return NULL;
    }
    PyObject *text = StrFromUtf8(view.buf, (size_t)length);
    PyBuffer_Release(&view);
    return text;
}

/* One str written from many pieces of UTF-8, of the widest kind the pieces so far need
   (widened by a copy when a piece needs more), grown by doubling (a piece is often a line: a
   str a piece, joined, cost more than the text) and cut to its length at the end. */
typedef struct {
    PyObject *Whole; /* NULL until the first piece */
    Py_ssize_t Used;
    Py_ssize_t Capacity;
    Py_UCS4 Widest;
} GrowingStr;

/* Appends the characters of length bytes of UTF-8; 0 with an exception set (the str is
   released then). */
static int AppendUtf8(GrowingStr *into, const unsigned char *bytes, size_t length)
{
    const Measure measure = MeasureUtf8(bytes, length);
    const Py_ssize_t needed = into->Used + measure.Characters;
    if (into->Whole == NULL || measure.Widest > into->Widest || needed > into->Capacity) {
        Py_ssize_t grown = into->Capacity;
        if (needed > into->Capacity) {
            grown = into->Capacity > needed - into->Capacity ? 2 * into->Capacity : needed;
            grown = grown < ((Py_ssize_t)1 << 16) ? (Py_ssize_t)1 << 16 : grown;
        }
        const Py_UCS4 wider = measure.Widest > into->Widest ? measure.Widest : into->Widest;
        if (into->Whole != NULL && wider == into->Widest) {
            if (PyUnicode_Resize(&into->Whole, grown) != 0) {
                Py_CLEAR(into->Whole); /* left as it was by the failed resize */
                return 0;
            }
        } else {
            PyObject *larger = PyUnicode_New(grown, wider);
            if (larger == NULL ||
                (into->Whole != NULL && PyUnicode_CopyCharacters(larger, 0, into->Whole, 0, into->Used) < 0)) {
                Py_XDECREF(larger);
                Py_CLEAR(into->Whole);
                return 0;
            }
            Py_XDECREF(into->Whole);
            into->Whole = larger;
        }
        into->Capacity = grown;
        into->Widest = wider;
        AskHugePages(into->Whole, into->Capacity);
    }
    if (!WriteUtf8Into(into->Whole, into->Used, bytes, length, measure)) {
        Py_CLEAR(into->Whole);
        RaiseForUtf8(bytes, length);
        return 0;
    }
    into->Used = needed;
    return 1;
}

/* (status, str) of the pieces appended, status the last answer of the reads; NULL with an
   exception set. */
static PyObject *FinishStr(GrowingStr *into, int32_t status)
{
    if (into->Whole == NULL) {
        into->Whole = PyUnicode_New(0, 0);
    } else if (PyUnicode_Resize(&into->Whole, into->Used) != 0) {
        Py_CLEAR(into->Whole);
        return NULL;
    }
    if (into->Whole == NULL) {
        return NULL;
    }
    return Py_BuildValue("(iN)", (int)status, into->Whole);
}

typedef int32_t (*NextTextFunction)(UTTextReader *, const char **, size_t *);

static PyObject *ReadAll(PyObject *self, PyObject *args)
{
    (void)self;
    unsigned long long nextAddress;
    unsigned long long readerAddress;
    if (!PyArg_ParseTuple(args, "KK", &nextAddress, &readerAddress)) {
        return NULL;
    }
    NextTextFunction next = (NextTextFunction)(uintptr_t)nextAddress;
    UTTextReader *reader = (UTTextReader *)(uintptr_t)readerAddress;
    /* Each read's text (whole characters) is written while it lies in the reader's memory. */
    GrowingStr into = {NULL, 0, 0, 127};
    int32_t status;
    for (;;) {
        const char *text = NULL;
        size_t length = 0;
        /* The read touches no Python object (the reader's host is the library's own file):
           other threads run meanwhile, as they do while ctypes calls the library. */
        Py_BEGIN_ALLOW_THREADS
        status = next(reader, &text, &length);
        Py_END_ALLOW_THREADS
        if (status <= 0) {
            break;
        }
        if (!AppendUtf8(&into, (const unsigned char *)text, length)) {
            return NULL;
        }
    }
    return FinishStr(&into, status);
}

/* How many of the length bytes of UTF-8 end with a whole character: all, or up to the lead
   of a character whose bytes go on past them (a buffer that UTTextReadText filled may cut
   one). */
static size_t WholeCharacterBytes(const unsigned char *bytes, size_t length)
{
    for (size_t back = 1; back <= 4 && back <= length; ++back) {
        const unsigned char byte = bytes[length - back];
        if (!IS_CONTINUATION(byte)) {
            const size_t wanted = byte < 0xC0 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            return wanted > back ? length - back : length;
        }
    }
    return length; /* no lead among the last four: not UTF-8, which the decode reports */
}

typedef int32_t (*ReadTextFunction)(UTTextReader *, char *, size_t, size_t *);

static PyObject *ReadTextAll(PyObject *self, PyObject *args)
{
    (void)self;
    unsigned long long readAddress;
    unsigned long long readerAddress;
    Py_ssize_t chunk;
    if (!PyArg_ParseTuple(args, "KKn", &readAddress, &readerAddress, &chunk)) {
        return NULL;
    }
    if (chunk < 16) {
        PyErr_SetString(PyExc_ValueError, "a chunk of at least 16 bytes");
        return NULL;
    }
    ReadTextFunction read = (ReadTextFunction)(uintptr_t)readAddress;
    UTTextReader *reader = (UTTextReader *)(uintptr_t)readerAddress;
    /* The library writes each chunk into one buffer, used again for every chunk; its whole
       characters are appended, and a character it cuts is moved to the buffer's front, where
       the next chunk goes on after it. */
    unsigned char *buffer = PyMem_RawMalloc((size_t)chunk);
    if (buffer == NULL) {
        return PyErr_NoMemory();
    }
    GrowingStr into = {NULL, 0, 0, 127};
    size_t carried = 0;
    int32_t status;
    for (;;) {
        size_t length = 0;
        Py_BEGIN_ALLOW_THREADS
        status = read(reader, (char *)buffer + carried, (size_t)chunk - carried, &length);
        Py_END_ALLOW_THREADS
        if (status < 0) {
            break;
        }
        const size_t held = carried + length;
        const size_t whole = status == 0 ? held : WholeCharacterBytes(buffer, held);
        if (whole > 0 && !AppendUtf8(&into, buffer, whole)) {
            PyMem_RawFree(buffer);
            return NULL;
        }
        carried = held - whole;
        memmove(buffer, buffer + whole, carried);
        if (status == 0) {
            break;
        }
    }
    PyMem_RawFree(buffer);
    return FinishStr(&into, status);
}

/* The Segments of the fetches come and go by the hundred thousand a second, most dropped
   before the next is made: the type segment_type(cls) makes, cls's own subclass, keeps the
   memory of the ones freed for the next ones made, as Python keeps its tuples', where cls's
   own would go through the allocation and the release of any subclass of a Python class
   (about a third of what a segment cost). */
enum { kKeptSegments = 64, kSegmentItems = 5 };
static PyObject *keptSegments[kKeptSegments]; /* untracked, without references, of five items */
static int keptCount;
static PyTypeObject *segmentType; /* the type made, once */

static void FreeSegment(PyObject *self)
{
    PyTypeObject *type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    for (Py_ssize_t i = 0; i < Py_SIZE(self); ++i) {
        Py_CLEAR(PyTuple_GET_ITEM(self, i));
    }
    if (keptCount < kKeptSegments && Py_SIZE(self) == kSegmentItems) {
        keptSegments[keptCount++] = self;
    } else {
        PyObject_GC_Del(self);
    }
    Py_DECREF(type); /* each instance of a heap type holds its type */
}

static int TraverseSegment(PyObject *self, visitproc visit, void *arg)
{
    Py_VISIT(Py_TYPE(self));
    for (Py_ssize_t i = 0; i < Py_SIZE(self); ++i) {
        Py_VISIT(PyTuple_GET_ITEM(self, i));
    }
    return 0;
}

/* A Segment of the type made here, its items unset (the caller sets every one, then tracks
   it); NULL with an exception set. */
static PyObject *NewSegment(PyTypeObject *type)
{
    if (keptCount > 0) {
        PyObject *kept = keptSegments[--keptCount];
        return (PyObject *)PyObject_InitVar((PyVarObject *)kept, type, kSegmentItems);
    }
    return (PyObject *)PyObject_GC_NewVar(PyTupleObject, type, kSegmentItems);
}

/* The slots' functions are set where the type is made (a slot holds a function as an object
   pointer, which ISO C converts only through a union). */
static PyType_Slot segmentSlots[] = {{Py_tp_dealloc, NULL}, {Py_tp_traverse, NULL}, {0, NULL}};
static PyType_Spec segmentSpec = {"textfilter._text_objects.FetchedSegment", 0, 0,
                                  Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, segmentSlots};

static PyObject *SegmentType(PyObject *self, PyObject *args)
{
    (void)self;
    PyTypeObject *cls;
    if (!PyArg_ParseTuple(args, "O!", &PyType_Type, &cls)) {
        return NULL;
    }
    if (segmentType != NULL) {
        if ((PyObject *)segmentType->tp_base != (PyObject *)cls) {
            PyErr_SetString(PyExc_ValueError, "the segment type is made once, of one class");
            return NULL;
        }
        Py_INCREF(segmentType);
        return (PyObject *)segmentType;
    }
    /* A subclass of a tuple of five items and nothing more: no dictionary, no weak
       references, no slot of its own. */
    if (!PyType_IsSubtype(cls, &PyTuple_Type) || cls->tp_basicsize != PyTuple_Type.tp_basicsize ||
        cls->tp_dictoffset != 0 || cls->tp_weaklistoffset != 0) {
        PyErr_SetString(PyExc_ValueError, "not a subclass of tuple with empty __slots__");
        return NULL;
    }
    const union {
        destructor Function;
        void *Slot;
    } dealloc = {FreeSegment};
    const union {
        traverseproc Function;
        void *Slot;
    } traverse = {TraverseSegment};
    segmentSlots[0].pfunc = dealloc.Slot;
    segmentSlots[1].pfunc = traverse.Slot;
    PyObject *bases = PyTuple_Pack(1, (PyObject *)cls);
    if (bases == NULL) {
        return NULL;
    }
    PyObject *made = PyType_FromSpecWithBases(&segmentSpec, bases);
    Py_DECREF(bases);
    if (made == NULL) {
        return NULL;
    }
    segmentType = (PyTypeObject *)made;
    Py_INCREF(made);
    return made;
}

/* The indexes 0 to kIndexes - 1, made at import. */
enum { kIndexes = 4096 };
static PyObject *indexes;

/* The segments of one UTTextNextMany fetch, made one at a time as they are asked for: the
   fetch's text (one str, decoded at once: fewer instructions than a decode a segment, and
   the next fetch may reuse the buffer; a segment's text is a slice of it, as narrow as its
   own characters allow) and records. A loop that drops each segment before taking the next makes no more than one at a time, and so
   never wakes the cycle collector, as a list of the fetch's segments made at once would. */
typedef struct {
    PyObject_HEAD
    PyTypeObject *Cls;   /* the tuple subclass made */
    PyObject *Breaks;    /* the three Break members */
    PyObject *Positions; /* the fetch's position holder */
    PyObject *Records;   /* bytes: count records */
    PyObject *Text;      /* str: the fetch's whole text, each segment's a slice of it */
    Py_ssize_t Count;
    Py_ssize_t Next;
} SegmentQueue;

static int QueueTraverse(PyObject *self, visitproc visit, void *arg)
{
    SegmentQueue *queue = (SegmentQueue *)self;
    Py_VISIT(queue->Cls);
    Py_VISIT(queue->Breaks);
    Py_VISIT(queue->Positions);
    Py_VISIT(queue->Records);
    Py_VISIT(queue->Text);
    return 0;
}

static int QueueClear(PyObject *self)
{
    SegmentQueue *queue = (SegmentQueue *)self;
    Py_CLEAR(queue->Cls);
    Py_CLEAR(queue->Breaks);
    Py_CLEAR(queue->Positions);
    Py_CLEAR(queue->Records);
    Py_CLEAR(queue->Text);
    return 0;
}

static void QueueDealloc(PyObject *self)
{
    PyObject_GC_UnTrack(self);
    QueueClear(self);
    Py_TYPE(self)->tp_free(self);
}

static PyObject *QueueNext(PyObject *self)
{
    SegmentQueue *queue = (SegmentQueue *)self;
    if (queue->Next >= queue->Count || queue->Records == NULL) {
        return NULL;
    }
    const Py_ssize_t index = queue->Next++;
    const UTTextSegmentRecord *record = (const UTTextSegmentRecord *)PyBytes_AS_STRING(queue->Records) + index;
    const uint64_t characters = (uint64_t)PyUnicode_GET_LENGTH(queue->Text);
    if (record->CharOffset > characters || record->CharLength > characters - record->CharOffset) {
        PyErr_SetString(PyExc_ValueError, "a record's text lies beyond the fetch's text");
        return NULL;
    }
    PyObject *segmentText = PyUnicode_Substring(queue->Text, (Py_ssize_t)record->CharOffset,
                                                (Py_ssize_t)(record->CharOffset + record->CharLength));
    PyObject *number = NULL;
    if (segmentText != NULL) {
        /* A fetch holds at most kIndexes segments, whose indexes are made once. */
        number = index < kIndexes && indexes != NULL ? PyTuple_GET_ITEM(indexes, index) : PyLong_FromSsize_t(index);
        if (index < kIndexes && indexes != NULL) {
            Py_INCREF(number);
        }
    }
    PyObject *segment = number == NULL ? NULL
                        : queue->Cls == segmentType ? NewSegment(queue->Cls)
                                                     : queue->Cls->tp_alloc(queue->Cls, kSegmentItems);
    if (segment == NULL) {
        Py_XDECREF(segmentText);
        Py_XDECREF(number);
        return NULL;
    }
    PyObject *brk = PyTuple_GET_ITEM(queue->Breaks, record->Break == UT_BREAK_PARAGRAPH ? 0
                                                    : record->Break == UT_BREAK_END     ? 1
                                                                                        : 2);
    PyObject *holder = record->HasPosition ? queue->Positions : Py_None;
    Py_INCREF(brk);
    Py_INCREF(Py_None);
    Py_INCREF(holder);
    PyTuple_SET_ITEM(segment, 0, segmentText);
    PyTuple_SET_ITEM(segment, 1, brk);
    PyTuple_SET_ITEM(segment, 2, Py_None);
    PyTuple_SET_ITEM(segment, 3, holder);
    PyTuple_SET_ITEM(segment, 4, number);
    if (queue->Cls == segmentType) {
        PyObject_GC_Track(segment);
    }
    return segment;
}

static PyObject *QueueLengthHint(PyObject *self, PyObject *unused)
{
    (void)unused;
    SegmentQueue *queue = (SegmentQueue *)self;
    return PyLong_FromSsize_t(queue->Count - queue->Next);
}

static PyObject *QueueDrop(PyObject *self, PyObject *unused)
{
    (void)unused;
    SegmentQueue *queue = (SegmentQueue *)self;
    queue->Next = queue->Count;
    Py_RETURN_NONE;
}

static PyMethodDef QueueMethods[] = {
    {"__length_hint__", QueueLengthHint, METH_NOARGS, "the segments not yet made"},
    {"clear", QueueDrop, METH_NOARGS, "drops the segments not yet made"},
    {NULL, NULL, 0, NULL},
};

static PyTypeObject SegmentQueueType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "textfilter._text_objects.SegmentQueue",
    .tp_basicsize = sizeof(SegmentQueue),
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "The segments of one fetch, made as they are asked for.",
    .tp_traverse = QueueTraverse,
    .tp_clear = QueueClear,
    .tp_dealloc = QueueDealloc,
    .tp_iter = PyObject_SelfIter,
    .tp_iternext = QueueNext,
    .tp_methods = QueueMethods,
};

static PyObject *Segments(PyObject *self, PyObject *args)
{
    (void)self;
    PyTypeObject *cls;
    Py_buffer text;
    Py_ssize_t length;
    PyObject *records;
    Py_ssize_t count;
    PyObject *positions;
    PyObject *breaks;
    if (!PyArg_ParseTuple(args, "O!y*nO!nOO!", &PyType_Type, &cls, &text, &length, &PyBytes_Type, &records, &count,
                          &positions, &PyTuple_Type, &breaks)) {
        return NULL;
    }
    SegmentQueue *queue = NULL;
    if (!PyType_IsSubtype(cls, &PyTuple_Type) || PyTuple_GET_SIZE(breaks) != 3 || count < 0 || length < 0 ||
        length > text.len || (size_t)PyBytes_GET_SIZE(records) / sizeof(UTTextSegmentRecord) < (size_t)count) {
        PyErr_SetString(PyExc_ValueError,
                        "not a tuple type, three breaks, a length within the text and the records of count segments");
        goto done;
    }
    queue = PyObject_GC_New(SegmentQueue, &SegmentQueueType);
    if (queue == NULL) {
        goto done;
    }
    queue->Text = NULL;
    queue->Count = count;
    queue->Next = 0;
    Py_INCREF(cls);
    Py_INCREF(breaks);
    Py_INCREF(positions);
    Py_INCREF(records);
    queue->Cls = cls;
    queue->Breaks = breaks;
    queue->Positions = positions;
    queue->Records = records;
    PyObject_GC_Track((PyObject *)queue);
    queue->Text = StrFromUtf8(text.buf, (size_t)length);
    if (queue->Text == NULL) {
        Py_CLEAR(queue);
    }
done:
    PyBuffer_Release(&text);
    return (PyObject *)queue;
}

/* For the tests: whether blocks are decoded at once from now on (when the processor can),
   and whether they were before. */
static PyObject *UseBlocks(PyObject *self, PyObject *args)
{
    (void)self;
    int wanted;
    if (!PyArg_ParseTuple(args, "p", &wanted)) {
        return NULL;
    }
#if defined(BLOCK_DECODE)
    const int before = blockDecodeUsable;
    blockDecodeUsable = wanted && blockDecodeFound;
    return PyBool_FromLong(before);
#else
    (void)wanted;
    Py_RETURN_FALSE;
#endif
}

static PyMethodDef Methods[] = {
    {"_use_blocks", UseBlocks, METH_VARARGS,
     "_use_blocks(flag) -> bool: decode blocks at once from now on (if the processor can); whether it did"},
    {"text", Text, METH_VARARGS, "text(buffer, length) -> str: the first length bytes of buffer, UTF-8"},
    {"read_all", ReadAll, METH_VARARGS,
     "read_all(next_text, reader) -> (status, str): UTTextNextText's texts until it answers 0 or less"},
    {"read_text_all", ReadTextAll, METH_VARARGS,
     "read_text_all(read_text, reader, chunk) -> (status, str): UTTextReadText's text until it answers 0 or less"},
    {"segment_type", SegmentType, METH_VARARGS,
     "segment_type(cls) -> type: cls's subclass whose Segments segments() makes fastest"},
    {"segments", Segments, METH_VARARGS,
     "segments(cls, text, length, records, count, positions, breaks) -> iterator: the Segments of one fetch"},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef Module = {
    PyModuleDef_HEAD_INIT, "_text_objects", "Python's objects made from the host library's text in C.", -1,
    Methods, NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__text_objects(void)
{
#if defined(BLOCK_DECODE)
    if (!blockDecodeFound && __builtin_cpu_supports("ssse3")) {
        MakeGatherTables();
        blockDecodeFound = blockDecodeUsable = 1;
    }
#endif
    if (PyType_Ready(&SegmentQueueType) < 0) {
        return NULL;
    }
    if (indexes == NULL) {
        PyObject *made = PyTuple_New(kIndexes);
        for (Py_ssize_t i = 0; made != NULL && i < kIndexes; ++i) {
            PyObject *number = PyLong_FromSsize_t(i);
            if (number == NULL) {
                Py_CLEAR(made);
                break;
            }
            PyTuple_SET_ITEM(made, i, number);
        }
        if (made == NULL) {
            return NULL;
        }
        indexes = made;
    }
    return PyModule_Create(&Module);
}
