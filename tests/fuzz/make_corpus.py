#!/usr/bin/env python3
"""make_corpus.py -- writes the seed corpora of the fuzz targets.

Usage: tests/fuzz/make_corpus.py [target...]   (default: every target below)

Each target's seeds go to tests/fuzz/corpus/<target>/, one file per seed,
named after what it holds; the directory is emptied first. The seeds are
small meaningful inputs in each target's input format (see the comment at
the top of each *_fuzz.cpp), so that a short run starts from coverage.
"""
import codecs
import hashlib
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# ---- Packed text: bytes 0x0A, 0x0D, 0x20-0x7F and 0xA0-0xFF stand for
# themselves; other characters take two or three bytes.


def rotl(b):
    return ((b << 1) | (b >> 7)) & 0xFF


def is_lead(b):
    return b not in (0, 0x0A, 0x0D) and rotl(b) < 64


def needs_long(h):
    return h >= 63 or h in (20, 22, 24, 26)


def pack_char(ch):
    h, l = ch >> 8, ch & 0xFF
    if h == 0:
        return bytes([0x0C, l]) if is_lead(l) else bytes([l])
    if l == 0:
        return bytes([0x0B, h])
    if needs_long(h):
        return bytes([0x9F, h, l])
    return bytes([((h >> 1) | ((h & 1) << 7)) & 0xFF, l])


def pack(text):
    return b"".join(pack_char(ord(c)) for c in text)


# ---- match_fuzz: two bytes of flags, the text, a zero byte, the pattern.

IGNORE_CASE = 0x100


def match_seeds():
    rows = [
        ("plain", 0, "setup.i18n", "setup.i18n"),
        ("star-suffix", 0, "fr.i18n", "*.i18n"),
        ("star-prefix", 0, "vexal.conf", "vexal*"),
        ("stars", 0, "a/b/c/d.txt", "*/*/*.txt"),
        ("question", 0, "abc", "a?c"),
        ("question-miss", 0, "ac", "a?c"),
        ("star-empty", 0, "", "*"),
        ("empty-both", 0, "", ""),
        ("case", IGNORE_CASE, "README.TXT", "readme.*"),
        ("case-latin1", IGNORE_CASE, "CAF\u00c9", "caf\u00e9"),
        ("case-greek", IGNORE_CASE, "\u0391\u0392\u0393", "\u03b1\u03b2?"),
        ("tag", ord("]"), "[ABC:17] rest", "[???:*"),
        ("tag-short", ord("]"), "[AB:17]", "[???:*"),
        ("terminator", ord("/"), "usr/lib", "u*"),
        ("wide", 0, "\u65e5\u672c\u8a9e.txt", "*\u8a9e*"),
        ("backtrack", 0, "aaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*b"),
        ("backtrack-miss", 0, "aaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*b"),
        ("many-stars", 0, "x" * 40, "*" * 40 + "y"),
        ("tab", 0, "a\tb", "a?b"),
        ("long-form", 0, "\uffff\u3f00\u1400", "*\u1400"),
    ]
    for name, flags, text, pattern in rows:
        yield name, struct.pack("<H", flags) + pack(text) + b"\0" + pack(pattern)
        # The same row in UTF-8, the form MatchExprUTF8 reads.
        if any(ord(c) >= 0x80 or c == "\t" for c in text + pattern):
            yield name + "-utf8", (struct.pack("<H", flags) + text.encode("utf-8", "surrogatepass")
                                   + b"\0" + pattern.encode("utf-8", "surrogatepass"))
    # Raw bytes that are no well-formed packed text.
    yield "cut-lead", struct.pack("<H", 0) + b"ab\x81\0*\x81"
    yield "no-pattern", struct.pack("<H", 0) + b"text only"


# ---- parse_fuzz: numeric literals and packed text.


def parse_seeds():
    literals = ["0", "7", "42", "18446744073709551615", "18446744073709551616",
                "0x1F", "0X1f", "0x", "0777", "08", "3.14", "1.", "1e10", "1e",
                "2.5e-3", "-5", "+5", "12abc", " 12", "0xFFFFFFFFFFFFFFFFF"]
    for text in literals:
        yield "number-" + text.replace(".", "dot").replace("+", "plus").replace(" ", "sp"), \
            text.encode()
    for name, text in [("latin1", "d\u00e9j\u00e0 vu"), ("tab", "a\tb"),
                       ("cjk", "\u65e5\u672c\u8a9e"), ("zero-low", "\u0100\u4e00"),
                       ("long", "\uffff\u3f00\u1400\u1600"), ("mixed", "0x1F \u00e9\u20ac")]:
        yield "packed-" + name, pack(text)
    yield "cut-lead", b"12\x81"
    yield "cut-long", b"\x9f\x14"


# ---- utf_fuzz: UTF-8, ASCII, Latin-1 and packed bytes.


def utf_seeds():
    texts = [("ascii", b"plain ASCII text\n"), ("empty", b""),
             ("utf8-latin", "d\u00e9j\u00e0 vu".encode()),
             ("utf8-cjk", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8".encode()),
             ("utf8-euro", "\u20ac 5".encode()),
             ("utf8-bmp-end", "\uffff".encode()),
             ("utf8-astral", "\U0001F600".encode()),
             ("utf8-overlong", b"\xc0\x80\xe0\x80\x80"),
             ("utf8-cut", b"ab\xe6\x97"),
             ("utf8-lone-trail", b"\x80\xbf"),
             ("utf8-surrogate", b"\xed\xa0\x80"),
             ("latin1", "caf\u00e9 cr\u00e8me".encode("latin-1")),
             ("cp850", "caf\u00e9 \u2591".encode("cp850")),
             ("packed-cjk", pack("\u65e5\u672c\u8a9e")),
             ("packed-tab", pack("a\tb\x01")),
             ("nul-inside", b"ab\0cd")]
    return texts


# ---- dict_fuzz: two bytes n, an image of n bytes, then the texts to look
# up, separated by zero bytes.

MAGIC = b"VxlI18n\0"


def lang_id(code):
    value = 0
    for i, c in enumerate(code.encode()[:4]):
        value |= c << (8 * i)
    return value


def source_tag(text):
    """(start, end) of the first "[???:...]" group shorter than 20 bytes, or None."""
    at = text.find(b"[")
    while at >= 0:
        close = text.find(b"]", at + 1)
        if close < 0:
            return None
        group = text[at:close + 1]
        if len(group) <= 19 and len(group) >= 5 and group[4:5] == b":":
            return at, close + 1
        at = text.find(b"[", at + 1)
    return None


def key(text):
    tag = source_tag(text)
    if tag is not None:
        text = text[:tag[0]] + b"[ERR-ID]" + text[tag[1]:]
    return hashlib.md5(text).digest()


def dictionary(code, name, pairs):
    entries = sorted(((key(pack(i)), pack(s)) for i, s in pairs),
                     key=lambda e: struct.unpack("<i", e[0][:4])[0])
    count = len(entries)
    start = 32 + 20 * count
    offsets, texts = [], b""
    for _, translation in entries:
        offsets.append(start + len(texts))
        texts += translation + b"\0"
    header = MAGIC + struct.pack("<III", count, 0, lang_id(code))
    header += name[:6].encode().ljust(12, b"\0")
    return (header + b"".join(struct.pack("<I", o) for o in offsets)
            + b"".join(d for d, _ in entries) + texts)


def dict_input(image, texts):
    return struct.pack("<H", len(image)) + image + b"\0".join(pack(t) for t in texts)


def dict_seeds():
    french = [("Yes", "Oui"), ("No", "Non"), ("%s created\n", "%s cr\u00e9\u00e9\n"),
              ("Disk full [ERR-ID]", "Disque plein [ERR-ID]"), ("[ERR-ID] x", "tagged x")]
    japanese = [("Yes", "\u306f\u3044"), ("No", "\u3044\u3044\u3048"),
                ("Error [ERR-ID]: %s", "\u30a8\u30e9\u30fc [ERR-ID]: %s")]
    many = [("Message %d" % i, "Texte %d" % i) for i in range(40)]
    lookups = ["Yes", "No", "Maybe", "%s created\n", "Disk full [ABC:17]", "Disk full [XYZ:9]",
               "[ABC:1] x", "[AB:17] x", "", "Error [SET:42]: %s"]
    fr = dictionary("fr", "French", french)
    ja = dictionary("ja", "Japanese", japanese)
    seeds = [
        ("french", dict_input(fr, lookups)),
        ("japanese", dict_input(ja, lookups)),
        ("many-entries", dict_input(dictionary("ptBR", "Portuguese", many),
                                    ["Message %d" % i for i in range(0, 45, 4)])),
        ("one-entry", dict_input(dictionary("de", "German", [("Yes", "Ja")]), ["Yes", "No"])),
        ("empty-dictionary", dict_input(dictionary("it", "Italian", []), ["Yes"])),
        ("empty-text-entry", dict_input(dictionary("es", "Spanish", [("", "vac\u00edo")]), [""])),
        ("no-language", dict_input(dictionary("", "None", french), lookups)),
        ("no-texts", dict_input(fr, [])),
        ("empty-image", dict_input(b"", ["Yes"])),
        ("magic-only", dict_input(MAGIC, ["Yes"])),
        ("bad-magic", dict_input(b"VxlI18N\0" + fr[8:], lookups)),
        ("header-cut", dict_input(fr[:31], lookups)),
        ("tables-cut", dict_input(fr[:32 + 20 * len(french) - 1], lookups)),
        ("last-text-unterminated", dict_input(fr[:-1], lookups)),
        ("count-too-large", dict_input(fr[:8] + struct.pack("<I", 99) + fr[12:], lookups)),
        ("count-overflowing",
         dict_input(fr[:8] + struct.pack("<I", 0xFFFFFFFF) + fr[12:], lookups)),
        ("offset-past-end", dict_input(fr[:36] + struct.pack("<I", len(fr)) + fr[40:], lookups)),
        ("offset-into-tables", dict_input(fr[:32] + struct.pack("<I", 36) + fr[36:], lookups)),
    ]
    # Two entries whose keys share their first four bytes ("Key 23441" and
    # "Key 76227"): only the full comparison tells them apart.
    seeds.append(("shared-first-word",
                  dict_input(dictionary("fr", "French", [("Key 23441", "A"), ("Key 76227", "B")]),
                             ["Key 23441", "Key 76227", "Key 00000"])))
    # Unsorted digests: the search must stay inside the table.
    image = bytearray(dictionary("fr", "French", many))
    first, second = 32 + 4 * len(many), 32 + 4 * len(many) + 16
    image[first:first + 16], image[second:second + 16] = image[second:second + 16], image[first:first + 16]
    seeds.append(("unsorted", dict_input(bytes(image), ["Message %d" % i for i in range(10)])))
    return seeds


# ---- codepage_fuzz: one byte (0 interface, 1 file system), then the table:
# 128 entries for the bytes 0x80-0xFF (a value below 128 marks a lead byte
# and names its trail subtable, 1..N), then N subtables of 192 entries for
# the trail bytes 0x40-0xFF; all 16-bit little-endian.


def single_byte_table(codec):
    entries = []
    for b in range(0x80, 0x100):
        try:
            ch = ord(bytes([b]).decode(codec))
        except UnicodeDecodeError:
            ch = 0x5F
        entries.append(ch if ch >= 0x80 else 0x5F)
    return entries


def double_byte_table(codec, max_leads=None):
    singles, subtables = [], []
    for b in range(0x80, 0x100):
        trail = []
        for t in range(0x40, 0x100):
            try:
                chars = bytes([b, t]).decode(codec)
                trail.append(ord(chars) if len(chars) == 1 and ord(chars) <= 0xFFFF else 0)
            except UnicodeDecodeError:
                trail.append(0)
        is_lead = any(trail) and (max_leads is None or len(subtables) < max_leads)
        if is_lead:
            subtables.append(trail)
            singles.append(len(subtables))
        else:
            try:
                ch = ord(bytes([b]).decode(codec))
            except UnicodeDecodeError:
                ch = 0x5F
            singles.append(ch if ch >= 0x80 else 0x5F)
    return singles + [c for sub in subtables for c in sub]


def table_bytes(entries):
    return struct.pack("<%dH" % len(entries), *entries)


def codepage_seeds():
    seeds = []
    for which, page in ((0, "ui"), (1, "fs")):
        for codec in ("cp850", "cp437", "cp1252", "latin-1", "cp866"):
            seeds.append(("%s-%s" % (page, codec),
                          bytes([which]) + table_bytes(single_byte_table(codec))))
    seeds.append(("ui-cp932-3-leads", bytes([0]) + table_bytes(double_byte_table("cp932", 3))))
    seeds.append(("fs-cp936-2-leads", bytes([1]) + table_bytes(double_byte_table("cp936", 2))))
    seeds.append(("fs-cp949-1-lead", bytes([1]) + table_bytes(double_byte_table("cp949", 1))))
    seeds.append(("ui-cp932", bytes([0]) + table_bytes(double_byte_table("cp932"))))
    cp850 = single_byte_table("cp850")
    one_lead = list(cp850)
    one_lead[1] = 1
    trail = [0] * 192
    trail[0x5F - 0x40] = 0x4E00
    trail[0x40 - 0x40] = 0x4E01
    seeds.append(("fs-one-lead-5f-trail", bytes([1]) + table_bytes(one_lead + trail)))
    same = list(cp850)
    same[0x10] = same[0x20] = 0x00E9  # one character at two codes
    seeds.append(("ui-character-twice", bytes([0]) + table_bytes(same)))
    # Refused tables: the code page must stay as it was.
    seeds.append(("ui-short", bytes([0]) + table_bytes(cp850[:127])))
    seeds.append(("ui-lead-without-subtable", bytes([0]) + table_bytes(one_lead)))
    bad_lead = list(one_lead)
    bad_lead[2] = 2  # names a second subtable that is not there
    seeds.append(("fs-lead-past-subtables", bytes([1]) + table_bytes(bad_lead + trail)))
    zero_lead = list(cp850)
    zero_lead[3] = 0
    seeds.append(("ui-lead-zero", bytes([0]) + table_bytes(zero_lead)))
    seeds.append(("fs-empty", bytes([1])))
    return seeds


TARGETS = {
    "match_fuzz": match_seeds,
    "parse_fuzz": parse_seeds,
    "utf_fuzz": utf_seeds,
    "dict_fuzz": dict_seeds,
    "codepage_fuzz": codepage_seeds,
}


def main(names):
    for name in names or TARGETS:
        directory = os.path.join(HERE, "corpus", name)
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        count = 0
        for seed_name, data in TARGETS[name]():
            with open(os.path.join(directory, seed_name), "wb") as f:
                f.write(data)
            count += 1
        print("%s: %d seeds" % (name, count))


if __name__ == "__main__":
    main(sys.argv[1:])
