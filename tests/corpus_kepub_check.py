#!/usr/bin/env python3
"""Converts every book of a corpus with tavoline and checks the Kobo markup of
each converted content document with independent parsers:

  * the document is well-formed XML (Python's XML parser);
  * every element with the class word "koboSpan" has an id of the form
    kobo.P.S, ids are unique in the document, and (P, S) never decreases in
    document order;
  * the text of the body (every text node in document order, outside script
    and style) equals the text html5lib reads from the body of the input
    document: the spans, the wrapper divisions and the style elements add no
    text, and no text may be lost or moved. Normalised on both sides, because
    the converter changes exactly these characters: U+FFFD is removed from all
    text; NUL and the other characters XML does not allow are removed (the
    writer turns them into U+FFFD, which is then removed); a form feed becomes
    a space (the writer's replacement for it);
  * no text other than white space lies in the body outside a Kobo span,
    except inside pre, svg, math, audio, video, script, style, title and
    textarea (not checked for documents that carried Kobo spans before);
  * converting the output again with --reprocess-kepub keeps every span id in
    order, keeps the body text as html5lib reads it from the first output, and
    leaves exactly one copy of each style element the conversion adds.

The input is decoded as the converter decodes it (byte order mark, then the
charset the document declares in its first 1024 bytes, then UTF-8 when the
bytes are valid UTF-8, else windows-1252) and the decoded text is given to
html5lib, so that both sides read the same characters.

ALLOWED lists documents whose HTML tree differs from the converter's output by
design, with the reason; their text comparison is reported but not counted.

Exit status 0 when every book passes, 1 otherwise, 77 when the corpus is missing.
"""
import argparse
import concurrent.futures
import os
import posixpath
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile
from urllib.parse import unquote

if __name__ == "__main__":
    try:
        import html5lib  # noqa: F401
    except ImportError:
        # The Debian package installs it for the system interpreter.
        if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
        raise

import html5lib  # noqa: E402
from html5lib._inputstream import EncodingParser  # noqa: E402

XHTML = "{http://www.w3.org/1999/xhtml}"
OCF = "{urn:oasis:names:tc:opendocument:xmlns:container}"
OPF = "{http://www.idpf.org/2007/opf}"
SPAN_ID = re.compile(r"^kobo\.(\d+)\.(\d+)$")
NO_SPANS = {"pre", "svg", "math", "audio", "video", "script", "style", "title", "textarea"}
SKIP_TEXT = {"script", "style"}
# Characters the converter removes from text (see the module comment).
REMOVED = re.compile("[\x00-\x08\x0b\x0e-\x1f\ufffd\ufffe\uffff\ud800-\udfff]")

# Documents (book, entry) whose body text is known to differ, with the reason.
ALLOWED = {
    ("w3c-pub-xml-external-id.epub", "EPUB/content_001.xhtml"):
        "the doctype has an internal subset; HTML parsers end the doctype at its first '>' and "
        "read the rest of the subset as text that starts the body before the head, while the "
        "converter reads the XHTML document's doctype whole, as XML parsers do",
}


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def normalise(text):
    return REMOVED.sub("", text.replace("\x0c", " "))


def content_documents(z):
    """The HTML and XHTML content documents of the manifest."""
    root = ET.fromstring(z.read("META-INF/container.xml"))
    opf_path = next(rf.get("full-path") for rf in root.iter(OCF + "rootfile")
                    if rf.get("media-type") == "application/oebps-package+xml")
    opf = ET.fromstring(z.read(opf_path))
    base = posixpath.dirname(opf_path)
    entries = {i.filename for i in z.infolist()}
    lower = {e.lower(): e for e in entries}
    docs = []
    for item in opf.iter(OPF + "item"):
        href, mt = item.get("href", ""), item.get("media-type", "")
        seg = href.rsplit("/", 1)[-1]
        ext = seg[seg.rfind("."):].lower() if "." in seg else ""
        if mt not in ("application/xhtml+xml", "text/html") and ext not in (".htm", ".html", ".xhtml"):
            continue
        raw = posixpath.normpath(posixpath.join(base, href))
        dec = posixpath.normpath(posixpath.join(base, unquote(href)))
        path = dec if (dec in entries or raw not in entries) else raw
        path = path if path in entries else lower.get(path.lower())
        if path and path not in docs:
            docs.append(path)
    return docs


# Python codecs for the WHATWG encodings whose Python namesakes differ.
CODECS = {"shift_jis": "cp932", "gbk": "gb18030", "euc-kr": "cp949", "big5": "big5hkscs"}


def decode_windows_1252(data):
    # The WHATWG windows-1252 maps the five bytes cp1252 leaves undefined to
    # the C1 controls of the same value.
    return "".join(chr(b) if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else bytes([b]).decode("cp1252")
                   for b in data) if any(b in (0x81, 0x8D, 0x8F, 0x90, 0x9D) for b in data) \
        else data.decode("cp1252")


def decode(data):
    """The document's text, decoded as the converter decodes it."""
    if data.startswith(b"\xef\xbb\xbf"):
        return data[3:].decode("utf-8", "replace")
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le", "replace")
    if data.startswith(b"\xfe\xff"):
        return data[2:].decode("utf-16-be", "replace")
    head = data[:1024]
    name = None
    enc = EncodingParser(head).getEncoding()
    if enc is not None:
        name = enc.name
    else:
        m = re.match(rb"<\?xml[^>]*?encoding\s*=\s*[\"']([A-Za-z0-9._:-]+)[\"']", head)
        if m:
            import webencodings
            e = webencodings.lookup(m.group(1).decode("ascii"))
            name = e.name if e else None
    if name in ("utf-16le", "utf-16be", "utf-16"):
        name = "utf-8"  # a prescan never selects UTF-16 for ASCII-compatible bytes
    if name is None:
        try:
            data.decode("utf-8")
            name = "utf-8"
        except UnicodeDecodeError:
            name = "windows-1252"
    if name == "windows-1252":
        return decode_windows_1252(data)
    return data.decode(CODECS.get(name, name), "replace")


def body_text(body):
    """The text nodes of a body element in document order, without scripts and styles."""
    out = []

    def walk(el):
        if el.text:
            out.append(el.text)
        for child in el:
            if local(child.tag) not in SKIP_TEXT and isinstance(child.tag, str):
                walk(child)
            if child.tail:
                out.append(child.tail)

    walk(body)
    return "".join(out)


def classes(el):
    return (el.get("class") or "").split()


def find_body(root):
    return root.find(XHTML + "body") if root.tag == XHTML + "html" else None


def span_ids(root):
    return [el.get("id") for el in root.iter() if "koboSpan" in classes(el)]


def check_spans(root, problems):
    seen, last = set(), (-1, -1)
    for sid in span_ids(root):
        m = SPAN_ID.match(sid or "")
        if not m:
            problems.append("Kobo span with id %r" % sid)
            continue
        if sid in seen:
            problems.append("duplicate span id %s" % sid)
        seen.add(sid)
        ps = (int(m.group(1)), int(m.group(2)))
        if ps < last:
            problems.append("span id %s after kobo.%d.%d" % (sid, last[0], last[1]))
        last = ps


def check_outside(body, problems):
    """Text other than white space outside spans, where spans are made."""
    found = []

    def walk(el, covered):
        covered = covered or "koboSpan" in classes(el) or local(el.tag) in NO_SPANS
        if el.text and not covered and not el.text.isspace():
            found.append(el.text)
        for child in el:
            if isinstance(child.tag, str):
                walk(child, covered)
            if child.tail and not covered and not child.tail.isspace():
                found.append(child.tail)

    walk(body, False)
    if found:
        problems.append("%d texts outside spans, the first %r" % (len(found), found[0][:60]))


def first_difference(a, b):
    n = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    return "at %d: input %r, output %r" % (n, a[max(0, n - 30):n + 40], b[max(0, n - 30):n + 40])


def check_document(book, name, src, out, again):
    """Problems of one converted document; those of allowed documents are prefixed."""
    problems = []
    try:
        root = ET.fromstring(out)
    except ET.ParseError as e:
        return ["not well-formed: %s" % e]
    body = find_body(root)
    if body is None:
        return ["no XHTML body"]
    check_spans(root, problems)
    had_spans = b"koboSpan" in src
    if not had_spans:
        check_outside(body, problems)

    doc = html5lib.parse(decode(src), treebuilder="etree", namespaceHTMLElements=True)
    want = normalise(body_text(doc.find(XHTML + "body")))
    got = normalise(body_text(body))
    if want != got:
        msg = "body text differs from the input's " + first_difference(want, got)
        reason = ALLOWED.get((book, name))
        problems.append(("allowed (%s): " % reason + msg) if reason else msg)

    if again is not None:
        try:
            root2 = ET.fromstring(again)
        except ET.ParseError as e:
            return problems + ["converted again: not well-formed: %s" % e]
        if span_ids(root2) != span_ids(root):
            problems.append("converted again: span ids changed")
        # The second conversion reads the first output as HTML parsers do,
        # which can differ from its XML reading where polyglot markup cannot
        # say the same to both (a second leading newline in pre).
        body2 = find_body(root2)
        want2 = normalise(body_text(html5lib.parse(out.decode("utf-8"), treebuilder="etree",
                                                   namespaceHTMLElements=True).find(XHTML + "body")))
        if body2 is None or normalise(body_text(body2)) != want2:
            problems.append("converted again: body text differs from the HTML reading of the "
                            "first output " + first_difference(want2, normalise(body_text(body2))))
        styles = [c for el in root2.iter(XHTML + "style") for c in classes(el)
                  if c == "kobostylehacks" or c.startswith("tavoline-")]
        first = [c for el in root.iter(XHTML + "style") for c in classes(el)
                 if c == "kobostylehacks" or c.startswith("tavoline-")]
        if styles != first or styles.count("kobostylehacks") != 1:
            problems.append("converted again: styles %r (first conversion: %r)" % (styles, first))
    return problems


def check_book(book, out_path, again_path):
    problems = []
    with zipfile.ZipFile(book) as zin, zipfile.ZipFile(out_path) as zout:
        zagain = zipfile.ZipFile(again_path) if again_path else None
        out_names = set(zout.namelist())
        again_names = set(zagain.namelist()) if zagain else set()
        docs = content_documents(zin)
        for name in docs:
            if name not in out_names:
                problems.append("%s: missing from the output" % name)
                continue
            src, out = zin.read(name), zout.read(name)
            again = zagain.read(name) if name in again_names else None
            if zagain and again is None:
                problems.append("%s: missing after converting again" % name)
            for p in check_document(os.path.basename(book), name, src, out, again):
                problems.append("%s: %s" % (name, p))
        if zagain:
            zagain.close()
    return len(docs), problems


def run(tavoline, outdir, inputs, extra=()):
    r = subprocess.run([tavoline, *extra, "-o", outdir, *inputs], capture_output=True, text=True)
    if r.returncode != 0:
        print(r.stdout + r.stderr)
        print("tavoline failed with status %d" % r.returncode)
    return r.returncode == 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tavoline", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("books", nargs="*", help="only these books (file names in the corpus)")
    args = ap.parse_args()
    if not os.path.isdir(args.corpus):
        print("corpus not found: " + args.corpus)
        return 77
    books = sorted(os.path.join(args.corpus, b) for b in os.listdir(args.corpus)
                   if b.endswith(".epub") and (not args.books or b in args.books))
    with tempfile.TemporaryDirectory() as tmp:
        first, second = os.path.join(tmp, "first"), os.path.join(tmp, "again")
        os.mkdir(first)
        os.mkdir(second)
        if not run(args.tavoline, first, books):
            return 1
        outputs = {b: os.path.join(first, os.path.basename(b)[:-len(".epub")] + "_converted.kepub.epub")
                   for b in books}
        if not run(args.tavoline, second, [outputs[b] for b in books], ["--reprocess-kepub"]):
            return 1
        made = sorted(os.listdir(second))
        again = {}
        for b in books:
            stem = os.path.basename(outputs[b])[:-len(".kepub.epub")]
            match = [m for m in made if m.startswith(stem) and m.endswith(".kepub.epub")]
            again[b] = os.path.join(second, match[0]) if len(match) == 1 else None

        failures, documents = 0, 0
        with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
            results = pool.map(check_book, books, [outputs[b] for b in books],
                               [again[b] for b in books])
            for b, (n, problems) in zip(books, results):
                documents += n
                if again[b] is None:
                    problems.append("no output of the second conversion")
                counted = [p for p in problems if ": allowed (" not in p]
                for p in problems:
                    print("%s: %s" % (os.path.basename(b), p))
                failures += bool(counted)
    print("%d books, %d content documents, %d books failed" % (len(books), documents, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
