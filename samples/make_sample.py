#!/usr/bin/env python3
"""Writes sample.epub: a two-chapter EPUB 3 book (with an EPUB 2 NCX) written
for this repository, used by the README's first command and by the tests.

    python3 samples/make_sample.py samples/sample.epub
"""
import sys
import zipfile

CONTAINER = """<?xml version="1.0" encoding="UTF-8"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles>
    <rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>
  </rootfiles>
</container>
"""

OPF = """<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uid">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:identifier id="uid">urn:uuid:6f1c2d64-3b1e-4c55-9a63-0d1a8f2a7c11</dc:identifier>
    <dc:title>The Lamplighter's Almanac</dc:title>
    <dc:creator>Tavoline Contributors</dc:creator>
    <dc:language>en</dc:language>
    <dc:rights>Public domain (CC0 1.0)</dc:rights>
    <meta property="dcterms:modified">2026-01-01T00:00:00Z</meta>
  </metadata>
  <manifest>
    <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
    <item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>
    <item id="css" href="style.css" media-type="text/css"/>
    <item id="ch1" href="Text/chapter1.xhtml" media-type="application/xhtml+xml"/>
    <item id="ch2" href="Text/chapter2.xhtml" media-type="application/xhtml+xml"/>
  </manifest>
  <spine toc="ncx">
    <itemref idref="ch1"/>
    <itemref idref="ch2"/>
  </spine>
</package>
"""

NCX = """<?xml version="1.0" encoding="UTF-8"?>
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">
  <head>
    <meta name="dtb:uid" content="urn:uuid:6f1c2d64-3b1e-4c55-9a63-0d1a8f2a7c11"/>
  </head>
  <docTitle><text>The Lamplighter's Almanac</text></docTitle>
  <navMap>
    <navPoint id="p1" playOrder="1"><navLabel><text>Dusk</text></navLabel><content src="Text/chapter1.xhtml"/></navPoint>
    <navPoint id="p2" playOrder="2"><navLabel><text>Dawn</text></navLabel><content src="Text/chapter2.xhtml"/></navPoint>
  </navMap>
</ncx>
"""

NAV = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">
<head><title>Contents</title></head>
<body>
  <nav epub:type="toc" id="toc">
    <h1>Contents</h1>
    <ol>
      <li><a href="Text/chapter1.xhtml">Dusk</a></li>
      <li><a href="Text/chapter2.xhtml">Dawn</a></li>
    </ol>
  </nav>
</body>
</html>
"""

CSS = """body { font-family: serif; line-height: 1.4; }
h1 { text-align: center; }
p { text-indent: 1.5em; margin: 0; }
"""

CHAPTER = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html>
<html xmlns="http://www.w3.org/1999/xhtml">
<head>
  <title>{title}</title>
  <link rel="stylesheet" type="text/css" href="../style.css"/>
</head>
<body>
  <h1>{title}</h1>
{paragraphs}
</body>
</html>
"""

CHAPTERS = [
    ("Dusk", [
        "The lamplighter came up the hill at the hour when the sky is neither blue nor grey. "
        "He carried a ladder on one shoulder and a brass can of oil in his left hand. "
        "Nobody in the village could remember a time before him.",
        "\u201cAnother night,\u201d he said to the first lamp, as he always did. "
        "The wick caught; the glass fogged, then cleared.",
        "By the seventh lamp the children had gathered to watch. "
        "He let the smallest one hold the taper &#8212; only for a moment &#8212; and she did not drop it.",
    ]),
    ("Dawn", [
        "In the morning he walked the same road backwards, putting the lights out one by one. "
        "It is a strange trade, he thought, to spend half of it undoing the other half.",
        "At the last lamp he stopped. The sun was already on the roofs, and the lamp "
        "was still burning, small and stubborn. He left it alone.",
        "<em>Some things</em>, he wrote that evening in his almanac, "
        "<em>should be allowed to finish on their own.</em>",
    ]),
]


def main(out):
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype", (2026, 1, 1, 0, 0, 0)), "application/epub+zip",
                   compress_type=zipfile.ZIP_STORED)

        def add(name, text):
            info = zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, text.encode("utf-8"))

        add("META-INF/container.xml", CONTAINER)
        add("OEBPS/content.opf", OPF)
        add("OEBPS/toc.ncx", NCX)
        add("OEBPS/nav.xhtml", NAV)
        add("OEBPS/style.css", CSS)
        for i, (title, paras) in enumerate(CHAPTERS, 1):
            body = "\n".join("  <p>%s</p>" % p for p in paras)
            add("OEBPS/Text/chapter%d.xhtml" % i, CHAPTER.format(title=title, paragraphs=body))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "sample.epub")
