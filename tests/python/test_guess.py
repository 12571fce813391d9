"""textfilter.detect: the guess at a character set from a path, bytes or a file object."""

import io
import os

import pytest

import textfilter

from conftest import sample_path

GUESS_SET = os.path.join(os.path.dirname(__file__), "..", "guess-set")

KOI8 = "Файл не найден. Проверьте имя файла и повторите попытку ещё раз.\n".encode("koi8_r")


def test_detect_takes_what_open_takes(tmp_path):
    path = tmp_path / "koi8.txt"
    path.write_bytes(KOI8)
    with open(path, "rb") as stream:
        stream.read(3)
        from_object = textfilter.detect(stream)
        assert stream.tell() == 3  # put back where it stood
    # the object was read from where it stood: the same bytes less three
    assert textfilter.detect(KOI8[3:]) == from_object
    for source in (str(path), path, KOI8, bytearray(KOI8), memoryview(KOI8), io.BytesIO(KOI8)):
        guess = textfilter.detect(source)
        assert (guess.charset, guess.file_type) == ("koi8-r", "cyrillic-koi8r-1119"), source
        assert 0 <= guess.confidence <= 100


def test_detect_refuses_text_and_other_objects():
    with pytest.raises(TypeError):
        textfilter.detect(io.StringIO("text"))
    with pytest.raises(TypeError):
        textfilter.detect(42)


@pytest.mark.parametrize("name, charset, file_type", [
    ("de-utf16le-1", "utf-16le", "unicode"),
    ("el-utf16be-1", "utf-16be", "unidentified"),
    ("de-ibm273-1", "ibm273", "ebcdic-273"),
    ("ko-johab-1", "johab", "korean-johab"),
    ("ru-cp866-1", "cp866", "russian-dos-866"),
    # text the rows read alike with the wider sets the detector names (GB18030, UHC, EUC-JP)
    ("zh-gbk-1", "gb2312-cp936", "chinese-gb"),
    ("ko-uhc-1", "euc-kr", "korean-hangul"),
    ("ja-eucjp-1", "euc-jp-jisx0208", "japanese-euc"),
])
def test_detect_names_the_set_and_the_type_to_open_it_as(name, charset, file_type):
    path = os.path.join(GUESS_SET, name)
    guess = textfilter.detect(path)
    assert (guess.charset, guess.file_type, guess.sure) == (charset, file_type, True)
    # opened as the guess says, the file reads as the open without a type reads it
    assert textfilter.convert(path, guess.file_type, guess.charset) == textfilter.convert(path)


def test_a_short_ambiguous_sample_is_unsure_and_info_has_the_confidence():
    guess = textfilter.detect(b"\xcf\xf0\xe8\n")
    assert not guess.sure and guess.confidence < 70
    with textfilter.open(sample_path("cp1251")) as doc:
        info = doc.info
    assert info.guessed and info.guess_confidence == textfilter.detect(sample_path("cp1251")).confidence


@pytest.mark.parametrize("codec, charset", [("gb18030", "gb18030"), ("cp949", "UHC"), ("big5hkscs", "Big5-HKSCS")])
def test_text_beyond_the_rows_is_guessed_as_the_set_that_reads_it(tmp_path, codec, charset):
    text = {"gb18030": "这是一个测试文件，其中有一个€符号和😀，第二句也是中文。\n",
            "cp949": "한국어 텍스트입니다. 똠방각하 펲 파일을 찾을 수 없습니다.\n",
            "big5hkscs": "這是一個測試檔案，用來檢查沒有位元組順序標記的文字。㗎\n"}[codec] * 3
    path = tmp_path / "text"
    path.write_bytes(text.encode(codec))
    guess = textfilter.detect(str(path))
    assert (guess.charset, guess.sure) == (charset, True)
    assert textfilter.convert(str(path)) == text
    assert textfilter.convert(str(path), guess.file_type, guess.charset) == text
