/*
 * textfilter._text_objects: Python's objects made from the host library's text in C.
 *
 * The package reads the library's text as UTF-8 (always well-formed: the reader writes it)
 * and hands it out as str. In pure Python that is one decode with Python's UTF-8 codec and,
 * for a document's segments, one slice, one tuple and one Segment each, a few hundred
 * nanoseconds a segment. Here a str is made in one pass of counting and one of writing, in
 * the narrowest kind that holds its characters, and a fetch's Segments in one call. The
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
 *   segments(cls, text, records, count, positions, breaks) -> list
 *       The count segments of one UTTextNextMany fetch: text and records are its buffers,
 *       cls the tuple subclass made (five items: the text, its break, None, positions or
 *       None when the record has no position, the index), breaks the tuple of Break
 *       members (PARAGRAPH, END, LIMIT); a break other than the first two is LIMIT.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdint.h>
#include <string.h>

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

#define IS_CONTINUATION(byte) (((byte)&0xC0) == 0x80)

#define DEFINE_WRITE(NAME, UNIT, WIDEN)                                                        \
    static int NAME(const unsigned char *bytes, size_t length, UNIT *out, const UNIT *last)   \
    {                                                                                          \
        const unsigned char *end = bytes + length;                                             \
        (void)last;                                                                            \
        while (bytes < end) {                                                                  \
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

DEFINE_WRITE(WriteUcs1, Py_UCS1, WIDEN_1)
DEFINE_WRITE(WriteUcs2, Py_UCS2, WIDEN_2)
DEFINE_WRITE(WriteUcs4, Py_UCS4, WIDEN_4)

/* The str of length bytes of UTF-8; NULL with Python's own UnicodeDecodeError when they are
   not well-formed. */
static PyObject *StrFromUtf8(const unsigned char *bytes, size_t length)
{
    const Measure measure = MeasureUtf8(bytes, length);
    PyObject *text = PyUnicode_New(measure.Characters, measure.Widest);
    if (text == NULL) {
        return NULL;
    }
    int written;
    switch (PyUnicode_KIND(text)) {
    case PyUnicode_1BYTE_KIND:
        written = WriteUcs1(bytes, length, PyUnicode_1BYTE_DATA(text), PyUnicode_1BYTE_DATA(text) + measure.Characters);
        break;
    case PyUnicode_2BYTE_KIND:
        written = WriteUcs2(bytes, length, PyUnicode_2BYTE_DATA(text), PyUnicode_2BYTE_DATA(text) + measure.Characters);
        break;
    default:
        written = WriteUcs4(bytes, length, PyUnicode_4BYTE_DATA(text), PyUnicode_4BYTE_DATA(text) + measure.Characters);
        break;
    }
    if (!written) {
        /* Not what the reader writes: Python's codec says where and why. */
        Py_DECREF(text);
        return PyUnicode_DecodeUTF8((const char *)bytes, (Py_ssize_t)length, "strict");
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
    /* Each read's text (whole characters) becomes a str while it lies in the reader's memory,
       and the strs are joined: the text is never gathered as UTF-8 first. */
    PyObject *parts = PyList_New(0);
    if (parts == NULL) {
        return NULL;
    }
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
        PyObject *part = StrFromUtf8((const unsigned char *)text, length);
        if (part == NULL || PyList_Append(parts, part) != 0) {
            Py_XDECREF(part);
            Py_DECREF(parts);
            return NULL;
        }
        Py_DECREF(part);
    }
    PyObject *whole;
    const Py_ssize_t count = PyList_GET_SIZE(parts);
    if (count == 1) {
        whole = PyList_GET_ITEM(parts, 0);
        Py_INCREF(whole);
    } else {
        PyObject *empty = PyUnicode_New(0, 0);
        whole = empty != NULL ? PyUnicode_Join(empty, parts) : NULL;
        Py_XDECREF(empty);
    }
    Py_DECREF(parts);
    if (whole == NULL) {
        return NULL;
    }
    return Py_BuildValue("(iN)", (int)status, whole);
}

static PyObject *Segments(PyObject *self, PyObject *args)
{
    (void)self;
    PyTypeObject *cls;
    Py_buffer text;
    Py_buffer records;
    Py_ssize_t count;
    PyObject *positions;
    PyObject *breaks;
    if (!PyArg_ParseTuple(args, "O!y*y*nOO!", &PyType_Type, &cls, &text, &records, &count, &positions,
                          &PyTuple_Type, &breaks)) {
        return NULL;
    }
    PyObject *made = NULL;
    if (!PyType_IsSubtype(cls, &PyTuple_Type) || PyTuple_GET_SIZE(breaks) != 3 || count < 0 ||
        (size_t)records.len / sizeof(UTTextSegmentRecord) < (size_t)count) {
        PyErr_SetString(PyExc_ValueError, "not a tuple type, three breaks and the records of count segments");
        goto done;
    }
    made = PyList_New(count);
    if (made == NULL) {
        goto done;
    }
    const UTTextSegmentRecord *record = records.buf;
    for (Py_ssize_t i = 0; i < count; ++i, ++record) {
        if (record->TextOffset > (uint64_t)text.len || record->TextLength > (uint64_t)text.len - record->TextOffset) {
            PyErr_SetString(PyExc_ValueError, "a record's text lies beyond the buffer");
            Py_CLEAR(made);
            goto done;
        }
        PyObject *segmentText = StrFromUtf8((const unsigned char *)text.buf + record->TextOffset, record->TextLength);
        PyObject *index = segmentText != NULL ? PyLong_FromSsize_t(i) : NULL;
        PyObject *segment = index != NULL ? cls->tp_alloc(cls, 5) : NULL;
        if (segment == NULL) {
            Py_XDECREF(segmentText);
            Py_XDECREF(index);
            Py_CLEAR(made);
            goto done;
        }
        PyObject *brk = PyTuple_GET_ITEM(breaks, record->Break == UT_BREAK_PARAGRAPH ? 0
                                                 : record->Break == UT_BREAK_END     ? 1
                                                                                     : 2);
        PyObject *holder = record->HasPosition ? positions : Py_None;
        Py_INCREF(brk);
        Py_INCREF(Py_None);
        Py_INCREF(holder);
        PyTuple_SET_ITEM(segment, 0, segmentText);
        PyTuple_SET_ITEM(segment, 1, brk);
        PyTuple_SET_ITEM(segment, 2, Py_None);
        PyTuple_SET_ITEM(segment, 3, holder);
        PyTuple_SET_ITEM(segment, 4, index);
        PyList_SET_ITEM(made, i, segment);
    }
done:
    PyBuffer_Release(&text);
    PyBuffer_Release(&records);
    return made;
}

static PyMethodDef Methods[] = {
    {"text", Text, METH_VARARGS, "text(buffer, length) -> str: the first length bytes of buffer, UTF-8"},
    {"read_all", ReadAll, METH_VARARGS,
     "read_all(next_text, reader) -> (status, str): UTTextNextText's texts until it answers 0 or less"},
    {"segments", Segments, METH_VARARGS,
     "segments(cls, text, records, count, positions, breaks) -> list: the Segments of one fetch"},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef Module = {
    PyModuleDef_HEAD_INIT, "_text_objects", "Python's objects made from the host library's text in C.", -1,
    Methods, NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__text_objects(void)
{
    return PyModule_Create(&Module);
}
