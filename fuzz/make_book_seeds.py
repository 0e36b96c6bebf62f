#!/usr/bin/env python3
"""Writes the seed inputs of zip_reader_fuzz and convert_fuzz from the
repository's sample book: the book as it is, stored without compression,
with ZIP64 records, with a duplicate entry and with unsafe names. Each
convert_fuzz seed starts with the options byte.

    python3 fuzz/make_book_seeds.py samples/sample.epub fuzz/corpus
"""
import io
import os
import sys
import zipfile


def rewrite(src, compress, zip64=False, extra=()):
    out = io.BytesIO()
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(out, "w") as zout:
        for info in zin.infolist():
            data = zin.read(info)
            method = zipfile.ZIP_STORED if info.filename == "mimetype" else compress
            if zip64:
                with zout.open(zipfile.ZipInfo(info.filename), "w", force_zip64=True) as f:
                    f.write(data)
                continue
            zout.writestr(info.filename, data, method)
        for name, data in extra:
            info = zipfile.ZipInfo("x")
            info.filename = name
            zout.writestr(info, data)
    return out.getvalue()


def main(sample, corpus):
    with open(sample, "rb") as f:
        book = f.read()
    seeds = {
        "sample": book,
        "stored": rewrite(sample, zipfile.ZIP_STORED),
        "zip64": rewrite(sample, zipfile.ZIP_DEFLATED, zip64=True),
        "hostile-names": rewrite(sample, zipfile.ZIP_STORED, extra=[
            ("OEBPS/nav.xhtml", b"<p>later</p>"), ("/abs", b"x"), ("../up", b"x")]),
    }
    for target in ("zip", "convert"):
        os.makedirs(os.path.join(corpus, target), exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(corpus, "zip", name), "wb") as f:
            f.write(data)
        for cfg in (0, 0x0F):
            with open(os.path.join(corpus, "convert", "%s-%02x" % (name, cfg)), "wb") as f:
                f.write(bytes([cfg]) + data)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
