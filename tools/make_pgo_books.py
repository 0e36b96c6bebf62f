#!/usr/bin/env python3
"""Writes the training books of the profile-guided release build into
data/pgo/: copies of public-domain and CC0 books from the test corpus with
their images, fonts and media left out (the training run converts only the
markup, so those would only weigh on the repository).

    python3 tools/make_pgo_books.py ../shared/corpus/books data/pgo
"""
import os
import sys
import zipfile

BOOKS = [
    "calibre-epub3-sherlock-holmes-from-se",  # calibre XHTML, EPUB 3
    "se-edwin-a-abbott_flatland",  # Standard Ebooks XHTML, footnotes, poetry
    "pg41568-whitehead-mathematics-pandoc-mathml",  # MathML
    "pg20866-infantry-drill-regulations-xhtml-latin1-tables",  # ISO-8859-1, tables
    "pg21937-icelandic-plays-latin1-htm",  # HTML 4 tag soup, named references
    "pg25063-beggars-opera-cp1252-html",  # windows-1252 tag soup
]

MEDIA = (".jpg", ".jpeg", ".png", ".gif", ".ttf", ".otf", ".woff", ".woff2", ".mp3", ".mp4")


def strip(src_path, dst_path):
    with zipfile.ZipFile(src_path) as src, zipfile.ZipFile(dst_path, "w") as dst:
        for info in src.infolist():
            name = info.filename.lower()
            if name.endswith(MEDIA) or "/images/" in name:
                continue
            method = zipfile.ZIP_STORED if info.filename == "mimetype" else zipfile.ZIP_DEFLATED
            dst.writestr(info, src.read(info), compress_type=method, compresslevel=9)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    corpus, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for book in BOOKS:
        strip(os.path.join(corpus, book + ".epub"), os.path.join(out, book + ".epub"))


if __name__ == "__main__":
    main()
