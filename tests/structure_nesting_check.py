#!/usr/bin/env python3
"""Checks that the quarnet reader's token streams are properly nested.

Runs `quarnet-tokens --structure` over every input and reads its lines
("+NAME" a start tag that opened an element, "-NAME" an end tag that closed
one, "~NAME" an implied end tag, "~" alone that of an untracked element,
"=NAME", "!NAME" and "." tokens that open or close nothing). The stream is
properly nested when every "+" is closed by exactly one later "-" or "~" of
the same name, innermost first, nothing is left open at the end, and no "-"
or "~" comes while nothing is open. Names compare ASCII case-insensitively,
with NUL as U+FFFD, in HTML mode, and byte for byte in XML mode; "~" alone
closes whatever is innermost.

Inputs, each set read the way it is meant to be read:
  --html5lib DIR   the #data of every tree-construction test DIR/*.dat (HTML,
                   with scripting on for #script-on tests) and the input of
                   every tokenizer test DIR/tokenizer/*.test (HTML)
  --pages DIR      every .html, .htm and .xhtml file in DIR, such as the real
                   pages ../shared/tools/real-html-corpus.sh collects (HTML,
                   and again as HTML with XML syntax)
  --books DIR      every content document of every EPUB in DIR (manifest items
                   of type application/xhtml+xml or text/html, and entries
                   named .html, .htm, .xhtml), read as the converter reads
                   them: HTML with XML syntax
A byte-order mark of UTF-16 or UTF-32 is decoded to UTF-8 first, as the
converter does; other encodings keep tags in ASCII and are read as they are.

Each failure is printed with its input and the first offending line of the
structure output. Exit status 0 when every input is nested, 1 otherwise, 77
when none of the inputs exists.
"""
import argparse
import codecs
import concurrent.futures
import json
import os
import pathlib
import posixpath
import re
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

# The reader settings of each kind of input, as quarnet-tokens options.
HTML = ("--structure",)
HTML_SCRIPTING = ("--structure", "--scripting")
XML_SYNTAX = ("--structure", "--xml-syntax")

CONTENT_TYPES = {"application/xhtml+xml", "text/html"}
CONTENT_SUFFIXES = (".html", ".htm", ".xhtml")
BOMS = ((codecs.BOM_UTF32_LE, "utf-32-le"), (codecs.BOM_UTF32_BE, "utf-32-be"),
        (codecs.BOM_UTF16_LE, "utf-16-le"), (codecs.BOM_UTF16_BE, "utf-16-be"))

# A batch for one quarnet-tokens run: at most this many documents or bytes.
BATCH_DOCS = 400
BATCH_BYTES = 4 << 20


def as_utf8(data):
    """The document with a UTF-16 or UTF-32 byte-order mark decoded to
    UTF-8 (UTF-32 marks are tested first: the UTF-32 LE mark starts with the
    UTF-16 LE one)."""
    for bom, codec in BOMS:
        if data.startswith(bom):
            text = data[len(bom):].decode(codec, "replace")
            return codecs.BOM_UTF8 + text.encode("utf-8", "surrogatepass")
    return data


HEADINGS = {b"h1", b"h2", b"h3", b"h4", b"h5", b"h6"}


def name_key(name, html):
    """The name as end tags match it: in HTML, lowered with NUL as U+FFFD,
    and every heading as one (HTML's </h1> closes an open h3)."""
    if not html:
        return name
    key = name.replace(b"\0", "\ufffd".encode()).lower()
    return b"h1" if key in HEADINGS else key


def check(lines, html):
    """The first nesting fault of one document's structure lines, as a
    message, or None."""
    stack = []  # (key, line number, line) of the open elements
    for n, line in enumerate(lines, 1):
        op = line[:1]
        if op == b"+":
            stack.append((name_key(line[1:], html), n, line))
        elif op == b"-" or op == b"~":
            if not stack:
                return "line %d %r: closes an element while none is open" % (n, line)
            key, opened, start = stack.pop()
            if line != b"~" and name_key(line[1:], html) != key:
                return "line %d %r: closes %r of line %d" % (n, line, start, opened)
        elif op not in (b"=", b"!", b".") or (op == b"." and len(line) != 1):
            return "line %d %r: not a structure line" % (n, line)
    if stack:
        shown = ", ".join("%r (line %d)" % (s[2], s[1]) for s in stack[-3:])
        return "end (line %d): %d element%s left open, innermost %s" % (
            len(lines), len(stack), "" if len(stack) == 1 else "s", shown)
    return None


def run_batch(tool, options, docs):
    """Runs quarnet-tokens once over docs [(label, bytes, html)]; returns
    [(label, message)] for the documents that fail."""
    batch = bytearray()
    for _, data, _ in docs:
        batch += b"%d\n" % len(data)
        batch += data
    proc = subprocess.run([tool, "--batch", *options], input=bytes(batch),
                          capture_output=True, check=False)
    if proc.returncode not in (0, 1):
        return [(docs[0][0] + (" (and %d more)" % (len(docs) - 1) if len(docs) > 1 else ""),
                 "quarnet-tokens %s failed with status %d: %s" % (
                     " ".join(options), proc.returncode, proc.stderr.decode("utf-8", "replace")))]
    if proc.returncode == 1 and len(docs) > 1:
        # The reader failed on some document: find out on which.
        failures = []
        for doc in docs:
            failures += run_batch(tool, options, [doc])
        return failures
    out = proc.stdout.split(b"\n")
    failures = []
    start = 0
    for label, _, html in docs:
        try:
            end = out.index(b"", start)
        except ValueError:
            return failures + [(label, "quarnet-tokens gave output for fewer documents")]
        if proc.returncode == 1:
            msg = "the reader failed: " + proc.stderr.decode("utf-8", "replace").strip()
        else:
            msg = check(out[start:end], html)
        if msg:
            failures.append((label, "%s [quarnet-tokens %s]" % (msg, " ".join(options))))
        start = end + 1
    return failures


def batches(inputs):
    """Groups inputs [(label, bytes, options, html)] into batches of one
    option set: (options, [(label, bytes, html)])."""
    groups = {}
    for label, data, options, html in inputs:
        groups.setdefault(options, []).append((label, data, html))
    for options, docs in groups.items():
        cur, size = [], 0
        for doc in docs:
            if cur and (len(cur) >= BATCH_DOCS or size + len(doc[1]) > BATCH_BYTES):
                yield options, cur
                cur, size = [], 0
            cur.append(doc)
            size += len(doc[1])
        if cur:
            yield options, cur


def html5lib_inputs(root):
    inputs = []
    for path in sorted(root.glob("*.dat")):
        lines = path.read_bytes().split(b"\n")
        i = 0
        while i < len(lines):
            if lines[i] != b"#data":
                i += 1
                continue
            start = i + 1
            i = start
            while i < len(lines) and not lines[i].startswith(b"#"):
                i += 1
            data = b"\n".join(lines[start:i])
            options = HTML
            while i < len(lines) and lines[i] != b"#data":
                if lines[i] == b"#script-on":
                    options = HTML_SCRIPTING
                i += 1
            inputs.append(("%s:%d" % (path, start), data, options, True))
    for path in sorted((root / "tokenizer").glob("*.test")):
        tests = json.loads(path.read_text(encoding="utf-8")).get("tests", [])
        for k, test in enumerate(tests):
            text = test["input"]
            if test.get("doubleEscaped"):
                text = re.sub(r"\\u([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), text)
            label = "%s: test %d %r" % (path, k, test.get("description", ""))
            inputs.append((label, text.encode("utf-8", "surrogatepass"), HTML, True))
    return inputs


def page_inputs(root):
    inputs = []
    for path in sorted(root.iterdir()):
        if path.suffix.lower() in CONTENT_SUFFIXES and path.is_file():
            data = as_utf8(path.read_bytes())
            inputs.append((str(path), data, HTML, True))
            inputs.append((str(path), data, XML_SYNTAX, True))
    return inputs


def manifest_documents(z):
    """Names of the entries the package's manifest lists as HTML or XHTML
    documents; empty when the package cannot be read."""
    try:
        container = ET.fromstring(z.read("META-INF/container.xml"))
        opf = next(e.get("full-path") for e in container.iter() if e.tag.endswith("rootfile"))
        package = ET.fromstring(z.read(opf))
    except (KeyError, ET.ParseError, StopIteration, TypeError, zipfile.BadZipFile):
        return set()
    base = posixpath.dirname(opf)
    names = set()
    for item in package.iter():
        if item.tag.endswith("}item") and item.get("media-type") in CONTENT_TYPES:
            href = item.get("href", "").split("#")[0]
            names.add(posixpath.normpath(posixpath.join(base, href)).lstrip("/"))
    return names


def book_inputs(root):
    inputs = []
    for path in sorted(root.glob("*.epub")):
        try:
            with zipfile.ZipFile(path) as z:
                listed = manifest_documents(z)
                for info in z.infolist():
                    name = info.filename
                    if info.is_dir():
                        continue
                    if name in listed or name.lower().endswith(CONTENT_SUFFIXES):
                        data = as_utf8(z.read(info))
                        inputs.append(("%s!%s" % (path, name), data, XML_SYNTAX, True))
        except (zipfile.BadZipFile, OSError) as e:
            print("%s: not read: %s" % (path, e))
    return inputs


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tokens", required=True, help="path of quarnet-tokens")
    ap.add_argument("--html5lib", help="html5lib-tests directory")
    ap.add_argument("--pages", help="directory of HTML pages")
    ap.add_argument("--books", help="directory of EPUB books")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--show", type=int, default=20, help="failures printed (0: all)")
    args = ap.parse_args()

    inputs = []
    for root, load in ((args.html5lib, html5lib_inputs), (args.pages, page_inputs),
                       (args.books, book_inputs)):
        if not root:
            continue
        root = pathlib.Path(root)
        if not root.is_dir():
            print("%s: not found" % root)
            continue
        found = load(root)
        print("%s: %d inputs" % (root, len(found)))
        inputs += found
    if not inputs:
        print("skipped: no inputs")
        return 77

    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for result in pool.map(lambda b: run_batch(args.tokens, b[0], b[1]), batches(inputs)):
            failures += result
    shown = failures if args.show == 0 else failures[:args.show]
    for label, msg in shown:
        print("FAIL %s: %s" % (label, msg))
    if len(shown) < len(failures):
        print("... and %d more failures" % (len(failures) - len(shown)))
    print("%d inputs checked, %d not properly nested" % (len(inputs), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
