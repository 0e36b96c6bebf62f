#!/usr/bin/env python3
"""Converts every book of a corpus with tavoline --smarten-punctuation and
checks the output with independent readers:

  * in the body of each content document, no text node outside pre, code,
    script and style holds a straight double quote, "--" or "..." (each text
    node on its own: punctuation split by a tag is two texts);
  * the body text equals the text html5lib reads from the body of the input
    document once both are folded to ASCII: curly quotes to straight ones,
    the dashes to the hyphens they are made of (the en dash to "--", the em
    dash to "---": with both as "-", "----", an em dash and a hyphen, could
    not be told from "--"), the ellipsis to "...", the signs and fractions
    to "(c)", "(r)", "(tm)", "1/4", "1/2", "3/4". The folding goes further
    on both sides alike where the conversion maps more than one spelling to
    one character: a pair of apostrophes or of backticks is a double quote,
    ". . ." is "...", and the signs are read in any case. Text is normalised
    as corpus_kepub_check.py does it;
  * the Kobo spans and the XML are checked as corpus_kepub_check.py checks
    them, the archive as corpus_archive_check.py checks it;
  * with --epubcheck, EPUBCheck finds no error the input does not have
    (corpus_archive_check.py's comparison, with its baseline and limits).

corpus_kepub_check.py's ALLOWED documents are reported but not counted.

Exit status 0 when every book passes, 1 otherwise, 77 when the corpus is missing.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

if __name__ == "__main__":
    try:
        import html5lib  # noqa: F401
    except ImportError:
        # The Debian package installs it for the system interpreter.
        if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
        raise

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import html5lib  # noqa: E402
import corpus_archive_check as archive  # noqa: E402
import corpus_kepub_check as kepub  # noqa: E402

XHTML = kepub.XHTML
# Elements whose text keeps its straight punctuation.
UNCONVERTED = {"pre", "code", "script", "style"}
STRAIGHT = re.compile(r'"|--|\.\.\.')

FOLD = str.maketrans({
    "\u2018": "'", "\u2019": "'", "\u201c": '"', "\u201d": '"',
    "\u2013": "--", "\u2014": "---", "\u2026": "...",
    "\u00a9": "(c)", "\u00ae": "(r)", "\u2122": "(tm)",
    "\u00bc": "1/4", "\u00bd": "1/2", "\u00be": "3/4",
})
SIGN = re.compile(r"\((c|r|tm)\)", re.I)


def fold(text):
    """Text with its typographic punctuation as ASCII, each spelling as one."""
    text = kepub.normalise(text).translate(FOLD)
    text = text.replace("``", '"').replace("''", '"').replace(". . .", "...")
    return SIGN.sub(lambda m: m.group(0).lower(), text)


def straight_texts(body):
    """Text nodes of the body outside UNCONVERTED elements that hold straight
    punctuation the conversion replaces."""
    found = []

    def check(text):
        if text and STRAIGHT.search(text):
            found.append(text)

    def walk(el):
        check(el.text)
        for child in el:
            if isinstance(child.tag, str) and kepub.local(child.tag) not in UNCONVERTED:
                walk(child)
            check(child.tail)

    walk(body)
    return found


def check_document(book, name, src, out):
    problems = []
    try:
        root = ET.fromstring(out)
    except ET.ParseError as e:
        return ["not well-formed: %s" % e]
    body = kepub.find_body(root)
    if body is None:
        return ["no XHTML body"]
    kepub.check_spans(root, problems)
    if b"koboSpan" not in src:
        kepub.check_outside(body, problems)
    found = straight_texts(body)
    if found:
        m = STRAIGHT.search(found[0])
        problems.append("%d texts keep straight punctuation, the first %r" %
                        (len(found), found[0][max(0, m.start() - 30):m.end() + 30]))
    doc = html5lib.parse(kepub.decode(src), treebuilder="etree", namespaceHTMLElements=True)
    want = fold(kepub.body_text(doc.find(XHTML + "body")))
    got = fold(kepub.body_text(body))
    if want != got:
        msg = "folded body text differs from the input's " + kepub.first_difference(want, got)
        reason = kepub.ALLOWED.get((book, name))
        problems.append(("allowed (%s): " % reason + msg) if reason else msg)
    return problems


def check_book(book, out_path):
    problems = ["archive: " + p for p in archive.check_book(book, out_path)]
    with zipfile.ZipFile(book) as zin, zipfile.ZipFile(out_path) as zout:
        out_names = set(zout.namelist())
        docs = kepub.content_documents(zin)
        for name in docs:
            if name not in out_names:
                problems.append("%s: missing from the output" % name)
                continue
            for p in check_document(os.path.basename(book), name, zin.read(name), zout.read(name)):
                problems.append("%s: %s" % (name, p))
    return len(docs), problems


def epubcheck(args, books, outputs, tmp):
    """Failures of the EPUBCheck comparison; prints what it finds."""
    known = archive.baseline(args.corpus)
    limit = args.epubcheck_max_mb * 1024 * 1024
    doc_limit = args.epubcheck_max_doc_mb * 1024 * 1024
    checked = [b for b in books if (not limit or os.path.getsize(b) <= limit)
               and (not doc_limit or archive.largest_content(b) <= doc_limit)]
    for b in books:
        if b not in checked:
            print("%s: left out of the EPUBCheck run (too large)" % os.path.basename(b))
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        results = dict(zip(checked, pool.map(
            lambda b: archive.new_epubcheck_errors(b, outputs[b], tmp,
                                                   known.get(os.path.basename(b), {})),
            checked)))
    failures = 0
    for b in checked:
        failures += archive.report_epubcheck(os.path.basename(b), *results[b])
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tavoline", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--epubcheck", action="store_true")
    ap.add_argument("--epubcheck-max-mb", type=float, default=3)
    ap.add_argument("--epubcheck-max-doc-mb", type=float, default=3)
    ap.add_argument("books", nargs="*", help="only these books (file names in the corpus)")
    args = ap.parse_args()
    if not os.path.isdir(args.corpus):
        print("corpus not found: " + args.corpus)
        return 77
    if args.epubcheck and not os.path.exists("/usr/share/java/epubcheck.jar"):
        print("epubcheck not installed")
        return 77
    books = sorted(os.path.join(args.corpus, b) for b in os.listdir(args.corpus)
                   if b.endswith(".epub") and (not args.books or b in args.books))
    with tempfile.TemporaryDirectory() as tmp:
        r = subprocess.run([args.tavoline, "--smarten-punctuation", "-o", tmp, *books],
                           capture_output=True, text=True)
        if r.returncode != 0:
            print(r.stdout + r.stderr)
            print("tavoline failed with status %d" % r.returncode)
            return 1
        outputs = {b: os.path.join(tmp, os.path.basename(b)[:-len(".epub")] + "_converted.kepub.epub")
                   for b in books}
        failures, documents = 0, 0
        with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
            for b, (n, problems) in zip(books, pool.map(check_book, books,
                                                        [outputs[b] for b in books])):
                documents += n
                for p in problems:
                    print("%s: %s" % (os.path.basename(b), p))
                failures += any(": allowed (" not in p for p in problems)
        if args.epubcheck:
            failures += epubcheck(args, books, outputs, tmp)
    print("%d books, %d content documents, %d failures" % (len(books), documents, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
