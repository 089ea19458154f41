#!/usr/bin/env python3
"""Writes the seed corpora of fuzz/corpus/ from the test fixtures and a few hand-made inputs.

Run from anywhere: python3 fuzz/make_seeds.py. The seeds stay small on purpose; the corpus a run
grows lives in build-fuzz/ and is never committed. Each seed is in the encoding its file really
has: the store files, the model's text and UTF-8 feeds in UTF-8, EUC-JP feeds in EUC-JP, and
Corvane.ini in CP932 (UTF-8 behind a byte-order mark for an entry CP932 cannot hold).
Seeds named otherwise than "NN-label" (inputs a run found worth keeping) are left alone.
"""
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
FIXTURES = ROOT / "tests"


def utf8(text):
    return text.encode("utf-8")


def put(name, seeds):
    folder = CORPUS / name
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        if re.match(r"\d\d-", old.name):
            old.unlink()
    for i, (label, data) in enumerate(seeds):
        (folder / f"{i:02d}-{label}").write_bytes(data)


def fixture(path):
    return (FIXTURES / path).read_bytes()


def store_seeds():
    head = b'<?xml version="1.0" encoding="UTF-8" ?>\r\n'

    def project(title=b"P", items=b"", extra=b"", password=b"CBE9"):
        return (b'<rssproject title="' + title + b'">\r\n<title>' + title + b"</title>\r\n"
                b"<ftp><targetdir>/d</targetdir><targetfile>f.rdf</targetfile><host>h</host>"
                b"<user>u</user><password>" + password + b"</password><port>21</port>"
                b"<passive>0</passive></ftp>\r\n" + extra +
                b"<rssdescription><![CDATA[a]]></rssdescription>"
                b"<rssencoding>UTF-8</rssencoding><numexportitems>10</numexportitems>\r\n"
                b"<items>" + items + b"</items></rssproject>\r\n")

    def item(title=b"t", date=b"2026/01/05 9:07:03", desc=b"d", checked=b"-1"):
        return (b"<item><title>" + title + b"</title><url>u</url><datetime>" + date +
                b"</datetime><description><![CDATA[" + desc + b"]]></description><checked>" +
                checked + b"</checked></item>\r\n")

    wrap = lambda body: head + b"<rssprojects>\r\n" + body + b"</rssprojects>\r\n"
    return [
        ("two-projects.xml", fixture("model/fixtures/store_two_projects.xml")),
        ("e2e-rss.xml", fixture("e2e/fixtures/expected-rss.xml")),
        ("e2e-trash.xml", fixture("e2e/fixtures/expected-trash.xml")),
        ("bad-date.xml", wrap(project(items=item(date=b"2026/13/01")))),
        ("bad-flag.xml", wrap(project(items=item(checked=b"maybe")))),
        ("bad-password.xml", wrap(project(password=b"ZZ"))),
        ("odd-password.xml", wrap(project(password=b"CBE")))
        ,
        ("line-breaks.xml", wrap(project(title=b"a&#13;b&#10;c",
                                         items=item(title=b"x&#13;&#10;y", desc=b"1\r2\n\n")))),
        ("cdata-end.xml", wrap(project(items=item(desc=b"]]]]><![CDATA[>")))),
        ("nested.xml", wrap(project(title=b"outer", items=item() + project(title=b"inner",
                                                                            items=item())))),
        ("no-title.xml", wrap(b"<rssproject><items>" + item(title=b"only item") +
                              b"</items></rssproject>")),
        ("numbers.xml", wrap(project(extra=b"<exportonsave>True</exportonsave>"
                                           b"<contentencoded>1.0e3</contentencoded>"
                                           b"<numexportitems>$FFFFFFFF</numexportitems>"))),
        ("japanese.xml", wrap(project(title=utf8("日記 ①ⅰ髙﨑 ｶﾅ"),
                                      items=item(title=utf8("見出し"))))),
        ("not-xml.xml", b"<rssprojects><rssproject>"),
        # Text CP932 cannot hold, and what it holds but EUC-JP feeds write otherwise.
        ("unicode.xml", wrap(project(title=utf8("é 한 😀 𠮷 〜"), items=item(
            title=utf8("～∥－￠￡￢ ‖−¢£¬"), desc=utf8("e\u0301 👨\u200d👩 ]]>😀"))))),
    ]


def feed_seeds():
    def feed(items, encoding=b"UTF-8"):
        return (b'<?xml version="1.0" encoding="' + encoding + b'"?>\r\n'
                b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" '
                b'xmlns:dc="http://purl.org/dc/elements/1.1/" '
                b'xmlns="http://purl.org/rss/1.0/">\r\n'
                b'<channel rdf:about="x"><title>c</title></channel>\r\n' + items +
                b"</rdf:RDF>\r\n")

    def item(title=b"t", date=b"2026-01-05T09:07:03+09:00", desc=b"d"):
        return (b'<item rdf:about="u"><title>' + title + b"</title><link>u</link>"
                b"<description><![CDATA[" + desc + b"]]></description><dc:date>" + date +
                b"</dc:date></item>\r\n")

    seeds = [(p.name, p.read_bytes())
             for p in sorted((FIXTURES / "feed" / "fixtures").glob("*.rdf"))]
    seeds += [
        ("import.rdf", fixture("e2e/fixtures/import.rdf")),
        ("two-items.rdf", fixture("ui/fixtures/two-items.rdf")),
        ("not-rss.xml", fixture("ui/fixtures/not-rss.xml")),
        ("bad-date.rdf", feed(item() + item(date=b"2026-02-30T00:00"))),
        ("no-date.rdf", feed(item(date=b""))),
        ("malformed.rdf", feed(item())[:-20]),
        ("eucjp.rdf", feed(item(title="日本語".encode("euc_jp")), b"EUC-JP")),
        # As this program writes what EUC-JP cannot carry, and NEC row 13 as older versions did.
        ("eucjp-references.rdf", feed(item(title="漢字&#x1F600;".encode("euc_jp"),
                                           desc="ｶﾅ]]>&#x301C;<![CDATA[\u3000".encode("euc_jp") +
                                           b"\xad\xa1"), b"EUC-JP")),
        ("shift-jis.rdf", feed(item(title="日本語ソ表".encode("cp932")), b"Shift_JIS")),
        ("utf8-bom.rdf", b"\xef\xbb\xbf" + feed(item(title=utf8("〜 ① 😀")))),
        ("entities.rdf", feed(item(title=b"&amp;&lt;&#13;&#x10FFFF;&unknown;", desc=b"]]&gt;\r\n\r\n"))),
        ("four-byte.rdf", feed(item(title="\U0001F600 x".encode("utf-8")))),
    ]
    return seeds


def ftp_seed(pieces):
    """pieces: (bytes, how) in order, how being a repeat count or ("line" | "reply" | "lines",
    delta) for a block just about at a bound. FuzzedDataProvider takes the numbers from the end."""
    front = b"".join(p for p, _ in pieces)
    numbers = []
    for p, how in pieces:
        numbers += [len(p) >> 8, len(p) & 0xFF]
        if isinstance(how, tuple):
            bound, delta = how
            kind = {"line": 0xFE, "reply": 0xFD, "lines": 0xFC}[bound]
            numbers += [kind, delta + 3]  # ConsumeIntegralInRange(-3, 3): one byte
        elif how == 1:
            numbers += [0]
        else:
            # ConsumeIntegralInRange(1, 70000) reads three bytes, the first one highest.
            value = how - 1
            numbers += [0xFF, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF]
    return front + bytes(reversed(numbers))


def ftp_reply_seeds():
    once = 1
    return [
        ("greeting", ftp_seed([(b"220 ready\r\n", once)])),
        ("split", ftp_seed([(b"22", once), (b"0 rea", once), (b"dy\r", once), (b"\n", once)])),
        ("two-in-one", ftp_seed([(b"150 go\r\n226 done\r\n", once)])),
        ("multi-line", ftp_seed([(b"220-Welcome\r\n  to here\r\n220-still\r\n", once),
                                 (b"2201 not the end\r\n220 ready\r\n", once)])),
        ("short-end", ftp_seed([(b"230-hello\r\nxy\r\n", once)])),
        ("lf-only", ftp_seed([(b"250 ok\n331 pass\n", once)])),
        ("pending", ftp_seed([(b"150 go\r\n226 do", once)])),
        ("long-line", ftp_seed([(b"220 " + b"x" * 252, once), (b"y" * 256, 256),
                                (b"\r\n", once)])),
        ("many-lines", ftp_seed([(b"211-start\r\n", once), (b" line\r\n", 4096),
                                 (b"211 end\r\n", once)])),
        ("big-reply", ftp_seed([(b"211-start\r\n", once), (b"z" * 254 + b"\r\n", 4096),
                                (b"211 end\r\n", once)])),
        ("after-error", ftp_seed([(b"x" * 500, 256), (b"\n220 again\r\n", once)])),
        # Each bound met exactly.
        ("line-at-bound-crlf", ftp_seed([(b"x", ("line", 0)), (b"\r\n", once)])),
        ("line-at-bound-lf", ftp_seed([(b"x", ("line", 0)), (b"\n", once)])),
        ("lines-at-bound", ftp_seed([(b"211-x\r\n", once), (b"a\r\n", ("lines", -2)),
                                     (b"211 end\r\n", once)])),
        ("bytes-at-bound", ftp_seed([(b"211-x\r\n", once), (b"b" * 300 + b"\n", ("reply", -1)),
                                     (b"\n211 end\r\n", once)])),
        # Found by this harness: a line one byte over the bound ended by a LF alone, which the
        # reader once let through ("x" * 65537 + "\n"; the input as libFuzzer minimised it).
        ("line-over-bound-lf", b"x\n230 \xfe\x01\x00"),
    ]


def date_seeds():
    texts = [
        "2026-01-05T09:07:03+09:00", "2005-03-07T10:00Z", "x 2026-02-29T00:00:00",
        "2024-02-29T23:59:59-05:00", "9999-12-31T23:59:59", "0001-01-01T00:00",
        "2026-13-01T00:00", "2005/03/07 10:00", "2005/3/7", " 2026/02/28 ", "2026/01/05 9:07:03",
        "0001/01/01 0:00:00", "9999/12/31 23:59:59", "2005/03/0710:00", "1899/12/29 6:00",
    ]
    return [(f"d{i}", t.encode()) for i, t in enumerate(texts)]


def text_seed(text, max_bytes, flags, in_cdata=0):
    """FuzzedDataProvider takes the numbers from the end: ConsumeIntegralInRange(-2, 300) two
    bytes, the last one highest, then the flags and the CDATA choice one byte each."""
    value = max_bytes + 2
    return text + bytes([in_cdata, flags, value & 0xFF, value >> 8])


def text_seeds():
    return [
        ("ascii", text_seed(b"plain & <text> \"quoted\" ]]> end", 10, 7)),
        ("japanese", text_seed(utf8("日本語のテキスト、半角ｶﾀｶﾅ、①ⅰ髙﨑"), 7, 5, 1)),
        ("cut-character", text_seed(utf8("あいうえお") + b"\xe3\x81", 9, 4)),
        ("bad-bytes-before-markup", text_seed(b"\xe3<\xc3&\xf0\x9f\"\xe3\x81]]>\x85]]>", 3, 1)),
        ("unicode", text_seed(utf8("日本語 ü € \U0001F600 e\u0301 👨\u200d👩 ❤\ufe0f"), 12, 2)),
        ("bad-utf8", text_seed(b"\xC0\x80\xED\xA0\x80\xF8\x88\x80\x80\x80\xE3\x81", 0, 0)),
        ("eucjp", text_seed("漢字かな".encode("euc_jp") + b"\x8E\xB1\xAD\xA1\x8F\xB0\xA1\x8E", 5, 6)),
        ("jis-twins", text_seed(utf8("～〜∥‖－−￠¢￡£￢¬―—"), 11, 4, 1)),
        ("duplicates", text_seed(utf8("≒∵¬纊髙﨑ⅰ\ue000"), 11, 4)),
        ("controls", text_seed(utf8("\x1a\x1c\x7f\x80\xa0\ufffe\uffff\x00"), 4, 3)),
    ]


def ini_seeds():
    return [
        ("e2e.ini", fixture("e2e/fixtures/expected-Corvane.ini")),
        ("others.ini", b"; comment\r\n[Window]\r\nLeft=10\r\n\r\n[History]\r\nTitle0=a\r\n"
                       b"Url0=http://x/\r\n\r\n[Other]\r\nkey = value\r\n"),
        ("case.ini", b"[history]\nTITLE0=x\ntitle1=y\nTitle2=\nTitle3=z\n[HISTORY]\nUrl0=u\n"),
        ("cr-only.ini", b"pre=1\r[ History ]\rTitle0=\x93\xfa\x96\x7b\r[\x93\xfa]\rk=v"),
        ("no-history.ini", b"[A]\r\nb=c\r\n[B]\r\n"),
        # Entries CP932 cannot hold are UTF-8 behind a byte-order mark.
        ("utf8-entries.ini", b"[History]\r\nTitle0=\xef\xbb\xbf" + utf8("é 😀 〜") +
                             b"\r\nTitle1=\x93\xfa\x96\x7b\r\nUrl0=\xef\xbb\xbf" +
                             utf8("http://例え.jp/〜") + b"\r\n"),
        ("edits.ini", b"[A]\r\nk=v\r\n\r\n\x00\x00\x01A\x01k\x02vv\x01\x01B\x01x\x01y"),
        # A key with a CR in it, then a key of a section behind it (found by this harness: such a
        # key makes a line of its own when the file is read again).
        ("key-with-cr.ini", bytes.fromhex(
            "70726500ffffffffffffffffffffffffffffffffffffffffffffffffffffffffff0000003d310d5b"
            "cb4a697300267279205d0dffff5400746c6520c693fa967b0d5bffffffffffffffffffffffffffff"
            "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
            "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff")),
    ]


def known_hosts_seeds():
    import base64
    import hashlib
    import hmac

    def key(kind, fill):
        blob = len(kind).to_bytes(4, "big") + kind + bytes([fill]) * 16
        return kind + b" " + base64.b64encode(blob)

    salt = bytes(range(20))
    hashed = b"|1|" + base64.b64encode(salt) + b"|" + base64.b64encode(
        hmac.new(salt, b"example.com", hashlib.sha1).digest())
    return [
        ("plain", b"example.com " + key(b"ssh-ed25519", 1) + b" c\n[example.com]:2222 " +
                  key(b"ssh-rsa", 2) + b"\n"),
        ("list-and-pattern", b"a.example,example.com,b.example " + key(b"ssh-ed25519", 3) +
                             b"\r\n[*.com]:2222,!x.com " + key(b"ecdsa-sha2-nistp256", 4)),
        ("hashed", hashed + b" " + key(b"ssh-ed25519", 5) + b"\n# comment\n\n"),
        ("markers", b"@revoked example.com " + key(b"ssh-ed25519", 6) +
                    b"\n@cert-authority *.com " + key(b"ssh-ed25519", 7) + b"\n"),
        ("damaged", b"example.com ssh-rsa AAAA@@@@\nexample.com ssh-ed25519\n"
                    b"example.com ssh-rsa /////w==\n|1|x|y " + key(b"ssh-rsa", 8) + b"\n"),
    ]


def main():
    put("store", store_seeds())
    put("feed", feed_seeds())
    put("ftp_reply", ftp_reply_seeds())
    put("date", date_seeds())
    put("text", text_seeds())
    put("ini", ini_seeds())
    put("known_hosts", known_hosts_seeds())


if __name__ == "__main__":
    main()
