#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the text-option fixtures and the rows each must give, worked out
by Python's own decoders, into a folder:

    text_fixtures.py <folder>

For each fixture <name>.bin is the file, <name>.rows the rows as
RowFetchManyEx gives them (each followed by one LF), and a line of
index.txt says "<name> <options> <text kind>".
"""
import io
import os
import random
import sys

BOM, UTF16LE, UTF16BE, CR_ENDS_LINE = 0x01, 0x02, 0x04, 0x08
BYTES, UTF8, TEXT_UTF16LE, TEXT_UTF16BE = 0, 1, 2, 3
LINE_LIMIT = 16383
# A reader that decodes reads 65536 bytes at a time: the ends of its first
# two reads.
UTF16_READS = (65536, 131072)


def universal_newlines(text):
    """Python's own newline=None: CR LF and a lone CR become LF."""
    return io.StringIO(text, newline=None).read()


def expected(data, options):
    """The rows and the text kind that rowfetch must give for data."""
    unmarked = TEXT_UTF16LE if options & UTF16LE else TEXT_UTF16BE if options & UTF16BE else BYTES
    looked_for = [mark for mark, kind in ((b"\xef\xbb\xbf", UTF8), (b"\xff\xfe", TEXT_UTF16LE),
                                          (b"\xfe\xff", TEXT_UTF16BE)) if options & BOM or kind == unmarked]
    if any(len(data) < len(mark) and mark.startswith(data) for mark in looked_for):
        # What may yet become a mark waits for the rest of it.
        return [], unmarked
    kind = BYTES
    if options & BOM and data.startswith(b"\xef\xbb\xbf"):
        kind = UTF8
    elif data.startswith(b"\xff\xfe") and options & (BOM | UTF16LE):
        kind = TEXT_UTF16LE
    elif data.startswith(b"\xfe\xff") and options & (BOM | UTF16BE):
        kind = TEXT_UTF16BE
    elif options & UTF16LE:
        kind = TEXT_UTF16LE
    elif options & UTF16BE:
        kind = TEXT_UTF16BE

    if kind in (TEXT_UTF16LE, TEXT_UTF16BE):
        codec = "utf-16-le" if kind == TEXT_UTF16LE else "utf-16-be"
        mark = "\ufeff".encode(codec)
        body = data[2:] if data.startswith(mark) else data
        # An odd last byte waits for its other half.
        text = body[:len(body) // 2 * 2].decode(codec, errors="replace")
        if options & CR_ENDS_LINE:
            text = universal_newlines(text)
        content = text.encode("utf-8")
    else:
        content = data[3:] if kind == UTF8 else data
        if options & CR_ENDS_LINE:
            content = universal_newlines(content.decode("latin-1")).encode("latin-1")

    # The line rules, on the bytes: LF ends a line, CR and SUB are dropped,
    # 16383 kept bytes make a piece, and a last line without an LF counts
    # when it keeps a byte.
    rows = []
    *lines, last = content.split(b"\n")
    for line, ended in [(line, True) for line in lines] + [(last, False)]:
        kept = line.replace(b"\r", b"").replace(b"\x1a", b"")
        while len(kept) >= LINE_LIMIT:
            rows.append(kept[:LINE_LIMIT])
            kept = kept[LINE_LIMIT:]
        if ended or kept:
            rows.append(kept)
    return rows, kind


def straddling(codec, newline="\n"):
    """Characters of every UTF-16 and UTF-8 width, shifted one unit at a time
    across the ends of reads, with line ends among them."""
    chunk = "\U0001F600b\u00e9\u4e2d" + newline
    return "".join("a" * shift + chunk * 40 for shift in range(8)).encode(codec) * 8


def bmp_mix(newlines):
    """Long runs of characters of one, two and three UTF-8 bytes, mixed,
    with a surrogate pair, a NUL or a U+FFFF now and then."""
    rng = random.Random(26)
    alphabets = ["abc xyz,.", "абвгд ежз", "中文字 東京", "\u07ff\u0800\uffff\u00e9", "\U0001F600"]
    out = []
    for _ in range(4000):
        run = rng.choice(alphabets[:4] if rng.random() < 0.9 else alphabets)
        out.append("".join(rng.choice(run) for _ in range(rng.randrange(1, 60))))
        out.append(rng.choice(newlines) if rng.random() < 0.3 else rng.choice(["", " ", "\x00", "\x1a"]))
    return "".join(out)


def fixtures():
    text = "Name\tCity\nЖанна\tКиїв\r\nZoë\t東京 😀\nlast line"
    cr_text = "a\rb\r\nc\r\rd\n\re\r"
    yield "le_marked", text.encode("utf-16"), BOM
    yield "be_marked", b"\xfe\xff" + text.encode("utf-16-be"), BOM
    yield "le_forced", text.encode("utf-16-le"), UTF16LE
    yield "le_forced_marked", b"\xff\xfe" + text.encode("utf-16-le"), UTF16LE
    yield "be_forced", text.encode("utf-16-be"), UTF16BE
    yield "be_forced_marked", b"\xfe\xff" + text.encode("utf-16-be"), UTF16BE
    yield "le_forced_be_mark", b"\xfe\xff" + text.encode("utf-16-le"), UTF16LE
    yield "bom_default_be", text.encode("utf-16-be"), BOM | UTF16BE
    yield "bom_le_over_be", b"\xff\xfe" + text.encode("utf-16-le"), BOM | UTF16BE
    yield "utf8_marked", b"\xef\xbb\xbf" + text.encode(), BOM
    yield "utf8_marked_twice", b"\xef\xbb\xbf\xef\xbb\xbfx\n", BOM
    yield "unmarked_bytes", text.encode() + b"\xff\xfe", BOM
    yield "mark_alone_le", b"\xff\xfe", BOM
    yield "mark_alone_utf8", b"\xef\xbb\xbf", BOM
    yield "mark_prefix_only", b"\xef\xbb", BOM
    yield "empty", b"", BOM
    yield "empty_utf16", b"", UTF16LE
    yield "odd_length", "ab\ncd".encode("utf-16-le") + b"e", UTF16LE
    yield "odd_byte_after_high", "ab\n".encode("utf-16-le") + b"\x3d\xd8" + b"e", UTF16LE
    yield "broken_surrogates", "x\ud800y\udc00z\ud83d\n\ud83d\ude00\udc00\ud800".encode("utf-16-le", "surrogatepass"), UTF16LE
    yield "nul_sub_cr", "a\x00b\x1ac\rd\n\x00\n".encode("utf-16-le"), UTF16LE
    yield "cr_ends_bytes", cr_text.encode(), CR_ENDS_LINE
    yield "cr_ends_utf16", cr_text.encode("utf-16-le"), UTF16LE | CR_ENDS_LINE
    yield "cr_ends_be_marked", b"\xfe\xff" + cr_text.encode("utf-16-be"), BOM | CR_ENDS_LINE
    yield "cr_kept_dropped", cr_text.encode("utf-16-le"), UTF16LE
    # A CR as the last byte of a read, with and without its LF next.
    for end in (16384, 32768):
        for after in (b"\n", b"x\n"):
            body = b"y" * (end - 1) + b"\r" + after + b"z\rw\n"
            name = "cr_at_%d_%s" % (end, "lf" if after == b"\n" else "x")
            yield name, body, CR_ENDS_LINE
    for end in UTF16_READS:
        for after in ("\n", "x\n"):
            body = ("y" * (end // 2 - 1) + "\r" + after + "z").encode("utf-16-le")
            name = "cr16_at_%d_%s" % (end, "lf" if after == "\n" else "x")
            yield name, body, UTF16LE | CR_ENDS_LINE
    # A surrogate pair whose high half is the last unit of the first read.
    for end in UTF16_READS:
        yield "pair_at_%d_le" % end, ("y" * (end // 2 - 1) + "\U0001F600z\n").encode("utf-16-le"), UTF16LE
        yield "pair_at_%d_be_marked" % end, b"\xfe\xff" + ("y" * (end // 2 - 2) + "\U0001F600z\n").encode("utf-16-be"), BOM
    yield "straddle_le", straddling("utf-16-le"), UTF16LE
    yield "straddle_be_marked", b"\xfe\xff" + straddling("utf-16-be"), BOM
    yield "straddle_cr_ends", straddling("utf-16-le", "\r"), UTF16LE | CR_ENDS_LINE
    yield "straddle_crlf_ends", straddling("utf-16-le", "\r\n"), UTF16LE | CR_ENDS_LINE
    yield "bmp_mix_le", bmp_mix(["\n"]).encode("utf-16-le"), UTF16LE
    yield "bmp_mix_be_marked", b"\xfe\xff" + bmp_mix(["\n", "\r\n"]).encode("utf-16-be"), BOM
    yield "bmp_mix_cr", bmp_mix(["\n", "\r", "\r\n"]).encode("utf-16-le"), UTF16LE | CR_ENDS_LINE
    # Lines of UTF-8 longer than a piece, cut inside characters.
    yield "long_lines", ("é" * 9000 + "\n" + "😀" * 4096 + "\n" + "x" * 16383 + "\n").encode("utf-16"), BOM


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    index = []
    for name, data, options in fixtures():
        rows, kind = expected(data, options)
        with open(os.path.join(folder, name + ".bin"), "wb") as f:
            f.write(data)
        with open(os.path.join(folder, name + ".rows"), "wb") as f:
            f.write(b"".join(row + b"\n" for row in rows))
        index.append("%s %d %d\n" % (name, options, kind))
    with open(os.path.join(folder, "index.txt"), "w") as f:
        f.writelines(index)


if __name__ == "__main__":
    main()
