#!/usr/bin/python3
"""Writes large text files of every family that iconv(1) also reads, for the comparisons,
made to look like real prose: paragraphs of sentences with punctuation and numbers, wrapped
into lines of 40 to 80 columns or left as one long line, headings and list items, blank
lines between paragraphs; Latin words, names and numbers inside the Cyrillic, Hebrew and CJK
texts; for the Latin families French, German, Spanish and English (and Czech where the set
holds it), so that accented letters come at their languages' own frequency. Words are drawn
from each language's common words by a Zipf law (the first word of a list the most often).
Line ends: CR LF or LF by family, NL (0x15) for EBCDIC. The output depends on nothing but
this file (a fixed seed, no download).
32 MB of text for the alphabetic families, 12 MB of characters for the others.
Usage: make_texts.py DIRECTORY"""

import bisect
import itertools
import pathlib
import random
import sys


class Language:
    """The words of one language and how its sentences are written."""

    def __init__(self, words, spaced=True, cased=True, stops=". . . . . . . . ? !", comma=",",
                 quotes=('"', '"'), brackets=("(", ")"), decimal=".", thousands=",",
                 foreign=0.0):
        self.words = words.split()
        weights = [1.0 / (rank + 2.5) for rank in range(len(self.words))]
        self.cumulative = list(itertools.accumulate(weights))
        self.spaced = spaced
        self.cased = cased
        self.stops = stops.split()
        self.comma = comma
        self.quotes = quotes
        self.brackets = brackets
        self.decimal = decimal
        self.thousands = thousands
        self.foreign = foreign  # the share of words taken from FOREIGN (Latin script)

    def word(self, rng):
        return self.words[bisect.bisect(self.cumulative, rng.random() * self.cumulative[-1])]


# Latin-script words met inside text of other scripts: names, brands, abbreviations.
FOREIGN = ("Linux Windows Google Python API USB PDF Wi-Fi iPhone EU NATO OK CPU GPU HTML "
           "Unicode IBM Microsoft Apple Android e-mail online SMS DNA COVID-19 BMW Toyota "
           "Paris London Berlin New York Amazon Facebook YouTube JavaScript SQL IT AI").split()

FRENCH = Language(
    "de la le et les des à en un une du est que pour qui dans par plus pas au sur ne se ce il "
    "elle sont avec son sa ses a été être fait très après année années déjà même où leur nous "
    "vous comme mais ou donc entre aussi tout tous toute cette ces deux trois premier première "
    "dernière ville pays état gouvernement président société système développement économique "
    "français française région général grand grande petit nouvelle nouveau temps jour vie monde "
    "histoire politique période siècle réseau énergie élection député église théâtre musée "
    "château rivière forêt côté problème début façon idée question réponse travail métier "
    "numéro téléphone données résultat qualité sécurité santé activité université étude études "
    "ministère européen européenne accès intérêt là également ça près vers chez depuis pendant "
    "avant ainsi alors encore toujours jamais peu beaucoup bien mieux moins selon contre sans "
    "sous notamment lorsque celui celle quelques plusieurs chaque autre autres fois place partie "
    "enfant enfants famille maison rue école élèves hôpital médecin père mère frère août "
    "février décembre été hiver printemps naître né née créé créée célèbre réalisé présenté "
    "intégré préféré démarré élevé écrit écrite écrivain pièce scène cinéma chanson voilà",
    decimal=",", thousands=" ", quotes=("« ", " »"))

GERMAN = Language(
    "der die und in den von zu das mit sich des auf für ist im dem nicht ein eine als auch es an "
    "werden aus er hat dass sie nach wird bei einer um am sind noch wie einem über einen so zum "
    "war haben nur oder aber vor zur bis mehr durch man sein wurde sei können schon Jahr Jahre "
    "Zeit Stadt Straße Größe größer Bürger Schüler Schule Universität Regierung Präsident "
    "Gemeinde Kirche Öffentlichkeit öffentlich Übersicht müssen möchte würde wäre während "
    "gegenüber zurück natürlich häufig Qualität Gebäude Brücke grün München Köln Zürich "
    "Österreich Bevölkerung Entwicklung Unternehmen Geschäft Mädchen Frühling Sommer Herbst "
    "Winter Woche Tag heute gestern morgen fünf zwölf dreißig Menschen Leben Arbeit Land Teil "
    "Weg Frage Ende Beispiel Grund später früher gehört geführt erhält erklärt Ärzte Zähne "
    "Häuser Länder Städte Söhne Töchter Väter Mütter Brüder Fußball Spieler Mannschaft Verein "
    "Bahnhof Zug Flughafen Sprache Geschichte Wirtschaft Politik Gesellschaft Verantwortung "
    "zwischen gegen ohne unter etwa bereits wieder immer sehr viele neue ersten großen kleinen",
    decimal=",", thousands=".", quotes=("»", "«"))

SPANISH = Language(
    "de la que el en y a los del se las por un para con no una su al lo como más pero sus le ya "
    "o este sí porque esta entre cuando muy sin sobre también me hasta hay donde quien desde "
    "todo nos durante todos uno les ni contra otros ese eso ante ellos esto antes algunos qué "
    "unos yo otro otras otra él tanto esa estos mucho quienes nada muchos cual poco ella estar "
    "estas algunas algo nosotros años año país ciudad gobierno España México historia política "
    "educación información comunicación situación población región día además así después "
    "según sólo través están está será había fue niño niños señor señora mañana pequeño "
    "compañía música público económico últimos último república nación administración "
    "dirección construcción también árbol jóvenes fútbol equipo partido campeón corazón "
    "canción razón ¿cómo? ¿dónde? ¡sí! pingüino cigüeña vergüenza",
    decimal=",", thousands=".", quotes=("«", "»"))

ENGLISH = Language(
    "the of and to in a is that for it as was with be by on not he this are or his from at "
    "which but have an they you were their one all we can her has there been if more when will "
    "would who so no she other its may these about into time some than them only new years "
    "first also after two could people made most over such many any where those what well "
    "should because each city world government report market data system company school "
    "water history music family children public business service information development "
    "research program support local national international president policy council")

CZECH = Language(
    "a se na v je že to s z do o i jako ale by k ve pro za jsem jsou byl její jeho tak když už "
    "po od které který která také jen jak bude může však ještě mezi let roku není český česká "
    "české republiky Praha Brno město města vláda prezident společnost systém vývoj práce "
    "škola školy děti dítě člověk lidé žena muž řeka řeč říká řekl při před přes příliš "
    "příklad případ především protože zatím již bylo byla měl měla mít být velmi více méně "
    "dobře nový nová nové starý první druhý třetí čtyři pět šest sedm osm devět deset sto "
    "tisíc hodin minut dnes včera zítra týden měsíc rok čas svět země život otázka odpověď "
    "důvod výsledek způsob část strana cesta dům místo ulice náměstí kůň půda úřad účet",
    decimal=",", thousands=" ", quotes=("„", "“"))

RUSSIAN = Language(
    "и в не на я что он с как а то все она так его но да ты к у же вы за бы по только её мне "
    "было вот от меня ещё нет о из ему теперь когда даже ну вдруг ли если уже или ни быть был "
    "него до вас опять уж вам ведь там потом себя ничего ей может они тут где есть надо ней для "
    "мы тебя их чем была сам без будто чего раз тоже себе под будет тогда кто этот того потому "
    "этого какой совсем здесь этом один почти мой тем чтобы сейчас были куда зачем всех никогда "
    "можно при наконец два об другой хоть после над больше тот через эти нас про всего них "
    "много разве три эту моя хорошо свою этой перед иногда лучше чуть том нельзя такой более "
    "всегда конечно всю между год года время город Москва России человек люди жизнь работа "
    "дело страна мир вопрос день объём съезд подъезд щука ёлка Санкт-Петербург правительство "
    "президент компания система развитие государство область район школа университет",
    decimal=",", thousands=" ", quotes=("«", "»"), foreign=0.02)

HEBREW = Language(
    "של את על לא הוא זה עם כל גם אני היא הם יש אבל כי או אם מה רק אחד שני בין לפני אחרי היום "
    "מחר אתמול ישראל ירושלים תל אביב חיפה ממשלה ראש עיר מדינה בית ספר ילדים אנשים עבודה זמן "
    "שנה שנים חדש ישן גדול קטן טוב מים לחם מכתב שלום תודה בבקשה כן הזה הזאת אותו אותה שלו "
    "שלה שלהם היה היתה היו יהיה להיות אמר אמרה כך עוד מאוד הרבה פחות יותר כמו אצל לפי נגד "
    "בלי תחת מעל חברה חברת מערכת פיתוח כלכלה חינוך בריאות ביטחון צבא משטרה בחירות כנסת",
    cased=False, foreign=0.03)

JAPANESE = Language(
    "の に は を た が で て と し れ さ ある いる も する から な こと として い や れる など "
    "なっ ない この ため その あっ よう また もの という あり まで られ なる へ か だ これ "
    "によって おり より による ず なり られる において ば なかっ なく しかし について せ "
    "だっ できる それ ので なお のみ でき における および いう さらに でも たり に関する "
    "たち ます ん に対して 特に 及び これら とき では ほか ながら うち そして とともに "
    "ただし それぞれ または ほど ところ ここ 日本 東京 大阪 京都 会社 政府 時間 今日 "
    "明日 天気 文章 漢字 学校 先生 学生 電話 新聞 経済 社会 問題 研究 開発 技術 情報 "
    "世界 地域 関係 市場 国際 環境 教育 文化 歴史 言葉 仕事 家族 友達 駅 電車 映画 音楽 "
    "料理 データ システム サービス コンピュータ インターネット ソフトウェア ファイル "
    "テキスト プログラム ユーザー メール ニュース 発表 利用 提供 確認 必要 場合 可能 "
    "現在 以上 以下 企業 製品 価格 増加 減少 結果 報告 調査 計画 事業 地方 全国 首相",
    spaced=False, cased=False, stops="。 。 。 。 。 。 ？", comma="、",
    quotes=("「", "」"), brackets=("（", "）"), foreign=0.03)

CHINESE = Language(
    "的 是 在 了 和 不 有 也 都 就 很 会 这 一个 我们 中国 经济 发展 社会 政府 问题 工作 "
    "时间 今天 北京 上海 公司 市场 技术 研究 国家 人民 城市 文化 教育 历史 世界 网络 数据 "
    "系统 服务 用户 手机 电脑 软件 学生 老师 朋友 家庭 生活 环境 企业 产品 价格 增长 "
    "提高 进行 已经 可以 因为 所以 但是 如果 没有 这个 那个 什么 怎么 非常 比较 重要 "
    "主要 需要 通过 根据 目前 以及 其中 关于 对于 他们 自己 人们 地区 国际 合作 管理 "
    "信息 银行 投资 能源 健康 医院 交通 安全 政策 改革 开放 建设 科学 方面 情况 同时",
    spaced=False, cased=False, stops="。 。 。 。 。 。 ？ ！", comma="，",
    quotes=("“", "”"), brackets=("（", "）"), foreign=0.03)

TRADITIONAL = Language(
    "的 是 在 了 和 不 有 也 都 就 很 會 這 一個 我們 中國 經濟 發展 社會 政府 問題 工作 "
    "時間 今天 臺北 香港 公司 市場 技術 研究 國家 人民 城市 文化 教育 歷史 世界 網路 資料 "
    "系統 服務 用戶 手機 電腦 軟體 學生 老師 朋友 家庭 生活 環境 企業 產品 價格 增長 "
    "提高 進行 已經 可以 因為 所以 但是 如果 沒有 這個 那個 什麼 怎麼 非常 比較 重要 "
    "主要 需要 通過 根據 目前 以及 其中 關於 對於 他們 自己 人們 地區 國際 合作 管理 "
    "資訊 銀行 投資 能源 健康 醫院 交通 安全 政策 改革 開放 建設 科學 方面 情況 同時",
    spaced=False, cased=False, stops="。 。 。 。 。 。 ？ ！", comma="，",
    quotes=("「", "」"), brackets=("（", "）"), foreign=0.03)

KOREAN = Language(
    "그리고 하지만 우리 사람 한국 서울 부산 정부 경제 사회 문제 시간 오늘 내일 날씨 학교 "
    "선생님 학생 회사 가족 친구 음악 영화 음식 문화 역사 세계 기술 개발 연구 정보 시스템 "
    "서비스 사용자 데이터 컴퓨터 인터넷 있다 없다 하다 되다 이다 같다 보다 많다 좋다 "
    "새로운 중요한 다른 모든 이런 그런 것은 것이 수 있는 있습니다 합니다 했다 한다 된다 "
    "대한 위한 통해 에서 으로 에게 까지 부터 대통령 국회 지역 시장 기업 제품 가격 결과 "
    "조사 계획 사업 국민 생각 말했다 밝혔다 가장 또한 이번 지난 올해 내년 최근 현재",
    cased=False, foreign=0.03)

# Text sources: a mix of languages, a paragraph each.
WORDS = {
    "western": (FRENCH, GERMAN, SPANISH, ENGLISH),
    "european": (FRENCH, GERMAN, SPANISH, CZECH, ENGLISH),
    "cyrillic": (RUSSIAN,),
    "hebrew": (HEBREW,),
    "japanese": (JAPANESE,),
    "chinese": (CHINESE,),
    "traditional": (TRADITIONAL,),
    "korean": (KOREAN,),
}

# file name, words, Python codec, command's type, iconv's name, ICU's name
FAMILIES = [
    ("cp1252", "western", "cp1252", "western-ansi-1252", "CP1252", "windows-1252"),
    ("cp1251", "cyrillic", "cp1251", "cyrillic-ansi-1251", "CP1251", "windows-1251"),
    ("cp1255", "hebrew", "cp1255", "hebrew-ansi-1255", "CP1255", "windows-1255"),
    ("shift_jis", "japanese", "cp932", "japanese-shiftjis", "CP932", "windows-932"),
    ("euc-jp", "japanese", "euc_jp", "japanese-euc", "EUC-JP", "ibm-954_P101-2007"),
    ("iso-2022-jp", "japanese", "iso2022_jp", "japanese-jis", "ISO-2022-JP", "ISO_2022,locale=ja,version=0"),
    ("gbk", "chinese", "gbk", "chinese-gb", "GBK", "windows-936-2000"),
    ("big5", "traditional", "big5", "chinese-big5", "CP950", "windows-950-2000"),
    ("cp949", "korean", "cp949", "korean-hangul", "CP949", "windows-949-2000"),
    ("utf-8-cjk", "japanese", "utf-8", "utf8-text", "UTF-8", "UTF-8"),
    ("utf-8-latin", "european", "utf-8", "utf8-text", "UTF-8", "UTF-8"),
    ("utf-16le", "european", "utf-16-le", "unicode", "UTF-16LE", "UTF-16LE"),
    ("ibm037", "western", "cp037", "ebcdic-37", "IBM037", "ibm-37"),
]

# Each family's line end; "\x85" is written by cp037 as EBCDIC's NL (0x15).
LINE_ENDS = {
    "cp1252": "\r\n", "cp1251": "\n", "cp1255": "\r\n", "shift_jis": "\r\n", "euc-jp": "\n",
    "iso-2022-jp": "\n", "gbk": "\r\n", "big5": "\r\n", "cp949": "\r\n", "utf-8-cjk": "\n",
    "utf-8-latin": "\n", "utf-16le": "\r\n", "ibm037": "\x85",
}


def number(language, rng):
    """A number as the language writes it: a year, a count, an amount, a share, a date."""
    kind = rng.random()
    if kind < 0.3:
        return str(rng.randint(1800, 2030))
    if kind < 0.55:
        return str(rng.randint(1, 99))
    if kind < 0.7:
        value = rng.randint(1000, 9999999)
        return f"{value:,}".replace(",", language.thousands)
    if kind < 0.85:
        return f"{rng.randint(0, 99)}{language.decimal}{rng.randint(0, 9)}%"
    return f"{rng.randint(1, 28):02}.{rng.randint(1, 12):02}.{rng.randint(1950, 2030)}"


def sentence(language, rng):
    words = []
    for _ in range(rng.randint(4, 24)):
        roll = rng.random()
        if roll < 0.04:
            words.append(number(language, rng))
        elif roll < 0.04 + language.foreign:
            words.append(rng.choice(FOREIGN))
        else:
            words.append(language.word(rng))
        if rng.random() < 0.07:
            words[-1] += language.comma
    if rng.random() < 0.05:
        at = rng.randrange(len(words))
        words[at] = language.quotes[0] + words[at] + language.quotes[1]
    elif rng.random() < 0.04:
        at = rng.randrange(len(words))
        words[at] = language.brackets[0] + words[at] + language.brackets[1]
    if language.cased:
        words[0] = words[0][:1].upper() + words[0][1:]
    words[-1] = words[-1].rstrip(language.comma) + rng.choice(language.stops)
    if language.spaced:
        return " ".join(words)
    # Unspaced scripts keep a space only around Latin words and numbers.
    text = ""
    for word in words:
        latin = word[:1].isascii()
        if text and (latin or text[-1:].isascii()):
            text += " "
        text += word
    return text


def wrap(paragraph, width, spaced):
    """The paragraph in lines of at most width characters, broken at spaces (or anywhere in
    an unspaced script)."""
    lines = []
    while len(paragraph) > width:
        cut = paragraph.rfind(" ", 0, width + 1) if spaced else width
        if cut <= 0:
            cut = width
        lines.append(paragraph[:cut].rstrip())
        paragraph = paragraph[cut:].lstrip()
    lines.append(paragraph)
    return lines


def text(source, characters, line_end="\r\n"):
    """About characters characters of prose in the languages of source (an entry of WORDS),
    with line_end between lines."""
    rng = random.Random(f"{characters}:{[language.words[0] for language in source]}")
    lines = []
    count = 0
    while count < characters:
        language = rng.choice(source)
        wide = not language.spaced
        kind = rng.random()
        if kind < 0.08:
            # A heading: a few words, no stop.
            heading = sentence(language, rng).rstrip("".join(language.stops))
            block = [heading[: rng.randint(12, 40)].rstrip()]
        elif kind < 0.13:
            # A list: items of one short sentence each.
            block = [f"{index}. {sentence(language, rng)}" if rng.random() < 0.5 else f"- {sentence(language, rng)}"
                     for index in range(1, rng.randint(3, 7))]
        else:
            paragraph = (" " if language.spaced else "").join(
                sentence(language, rng) for _ in range(rng.randint(1, 8)))
            if kind < 0.33:
                block = [paragraph]  # left unwrapped: one long line
            else:
                width = rng.randint(20, 40) if wide else rng.randint(60, 80)
                block = wrap(paragraph, width, language.spaced)
        block.append("")
        lines.extend(block)
        count += sum(len(line) + len(line_end) for line in block)
    return line_end.join(lines)


def main():
    directory = pathlib.Path(sys.argv[1])
    directory.mkdir(parents=True, exist_ok=True)
    texts = {}
    with open(directory / "families", "w") as listing:
        for name, words, codec, file_type, iconv_name, icu_name in FAMILIES:
            if words not in texts:
                wide = words in ("japanese", "chinese", "traditional", "korean")
                texts[words] = text(WORDS[words], (12 if wide else 32) << 20, "\n")
            content = texts[words].replace("\n", LINE_ENDS[name])
            (directory / f"{name}.txt").write_bytes(content.encode(codec))
            listing.write(f"{name} {file_type} {iconv_name} {icu_name}\n")


if __name__ == "__main__":
    main()
