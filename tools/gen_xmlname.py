#!/usr/bin/env python3
"""Writes src/quarnet/xmlname_table.inc: the code points from U+0080 up that
may start an XML 1.0 name, then those that may continue one, as sorted
inclusive ranges. It asks the XML 1.0 parser bundled with Python (expat)
about every BMP code point; supplementary characters are not name characters
in XML 1.0.

    python3 tools/gen_xmlname.py > src/quarnet/xmlname_table.inc
"""
import xml.parsers.expat


def accepted(doc):
    p = xml.parsers.expat.ParserCreate("utf-8")
    try:
        p.Parse(doc.encode("utf-8", "surrogatepass"), True)
        return True
    except (xml.parsers.expat.ExpatError, UnicodeEncodeError):
        return False


def ranges(pred):
    out, start = [], None
    for cp in range(0x80, 0x10000):
        ok = not (0xD800 <= cp <= 0xDFFF) and pred(chr(cp))
        if ok and start is None:
            start = cp
        elif not ok and start is not None:
            out.append((start, cp - 1))
            start = None
    if start is not None:
        out.append((start, 0xFFFF))
    return out


def emit(name, rs):
    print("constexpr CharRange %s[] = {" % name)
    for lo, hi in rs:
        print("    {0x%04X, 0x%04X}," % (lo, hi))
    print("};")


def main():
    print("// Code points from U+0080 up that may start an XML 1.0 name (letters and")
    print("// ideographs of Appendix B), then those that may continue one (adding")
    print("// combining characters, digits and extenders), as sorted inclusive ranges.")
    print("// Made by asking an XML 1.0 parser about every BMP code point; supplementary")
    print("// characters are not name characters in XML 1.0.")
    emit("kNameStart", ranges(lambda c: accepted("<%s/>" % c)))
    emit("kNameChar", ranges(lambda c: accepted("<a%s/>" % c)))


if __name__ == "__main__":
    main()
