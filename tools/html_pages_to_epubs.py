#!/usr/bin/env python3
"""Packs a folder of HTML pages into minimal EPUB 2 books, so that the
converter and the corpus checks can be run over pages that are not books:

    python3 tools/html_pages_to_epubs.py PAGES OUT [--per-book N]
    python3 tests/corpus_kepub_check.py --tavoline build/rel/src/cli/tavoline --corpus OUT

Pages are grouped by the part of their file name before the first "__" (the
package, for the folder that ../shared/tools/real-html-corpus.sh fills) and
packed N to a book (150 by default), in name order, as XHTML items of the
manifest and the spine under their own bytes: the converter detects their
encoding as it does for any content document. Books are named
"html-GROUP-K.epub".
"""
import argparse
import collections
import os
import zipfile
from xml.sax.saxutils import escape

CONTAINER = (
    '<?xml version="1.0"?><container version="1.0" '
    'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
    '<rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
    "</rootfiles></container>"
)


def package(title, hrefs):
    items = "".join('<item id="i%d" href="%s" media-type="application/xhtml+xml"/>' % (i, h)
                    for i, h in enumerate(hrefs))
    spine = "".join('<itemref idref="i%d"/>' % i for i in range(len(hrefs)))
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="id">'
            '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">'
            "<dc:title>%s</dc:title><dc:identifier id=\"id\">%s</dc:identifier>"
            "<dc:language>en</dc:language></metadata>"
            "<manifest>%s</manifest><spine>%s</spine></package>") % (
                escape(title), escape(title), items, spine)


def write_book(path, title, pages):
    hrefs = []
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("mimetype", "application/epub+zip", compress_type=zipfile.ZIP_STORED)
        z.writestr("META-INF/container.xml", CONTAINER, compress_type=zipfile.ZIP_DEFLATED)
        for i, page in enumerate(pages):
            ext = os.path.splitext(page)[1].lower() or ".html"
            href = "p%04d%s" % (i, ext)
            with open(page, "rb") as f:
                z.writestr("OEBPS/" + href, f.read(), compress_type=zipfile.ZIP_DEFLATED)
            hrefs.append(href)
        z.writestr("OEBPS/content.opf", package(title, hrefs),
                   compress_type=zipfile.ZIP_DEFLATED)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("pages")
    ap.add_argument("out")
    ap.add_argument("--per-book", type=int, default=150)
    args = ap.parse_args()
    groups = collections.defaultdict(list)
    for name in sorted(os.listdir(args.pages)):
        if name.lower().endswith((".html", ".htm", ".xhtml")):
            groups[name.split("__")[0]].append(os.path.join(args.pages, name))
    os.makedirs(args.out, exist_ok=True)
    books = 0
    for group, pages in sorted(groups.items()):
        for k in range(0, len(pages), args.per_book):
            title = "html-%s-%02d" % (group, k // args.per_book)
            write_book(os.path.join(args.out, title + ".epub"), title, pages[k:k + args.per_book])
            books += 1
    print("%d pages in %d books in %s" % (sum(len(p) for p in groups.values()), books, args.out))


if __name__ == "__main__":
    main()
