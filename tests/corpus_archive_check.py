#!/usr/bin/env python3
"""Converts every book of a corpus with tavoline and checks the output archives
with independent readers:

  * `unzip -t` and Python's zipfile (testzip() finds no bad entry) accept them;
  * the first entry is "mimetype", stored, exactly "application/epub+zip",
    with no extra field in its local header;
  * every entry that is copied (all but the package document, the HTML
    content documents of the manifest and an NCX whose references were
    re-pointed) keeps its compressed bytes and CRC, and copies keep their
    source order; a dummy title page comes right before the package document;
  * no junk entry (desktop metadata, "__MACOSX/") and no directory entry appears;
  * every rewritten content document is well-formed XML (Python's XML parser).

With --epubcheck, EPUBCheck also runs on the outputs, and a book fails when
the output has an error or fatal message the input book does not already have:

  1. Output messages matching BY_DESIGN (what the converter adds on purpose),
     or KNOWN_FAULTS for that book (converter faults still to be fixed, kept
     narrow and visible), are dropped; each known fault met is printed.
  2. Fast path: the book passes when no remaining message ID occurs more often
     than the baseline (epubcheck-baseline.tsv next to the corpus) counts it
     for the input; EPUBCheck reports one message per ID and text, with all
     its locations.
  3. Otherwise EPUBCheck runs on the input too, and the output messages are
     compared with the input's by ID and text; locations are left out, the
     converter keeping file names. A message whose text the input does not
     have fails the book, unless all its locations lie in documents EPUBCheck
     could not parse in the input (fatal RSC-016): the input has no messages
     for those, and the converter's repaired markup shows their old faults.
     The new messages are printed with their first location.

Books larger than --epubcheck-max-mb (default 3; 0 for no limit), and books
with a content document larger than --epubcheck-max-doc-mb (default 3, of
uncompressed input; 0 for no limit), are left to manual runs: EPUBCheck takes
minutes on them (a quarter of an hour on a 6 MB document full of spans).

Exit status 0 when every book passes, 1 otherwise, 77 when the corpus is missing.
"""
import argparse
import atexit
import concurrent.futures
import json
import os
import posixpath
import queue
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

JUNK = {"Thumbs.db", "thumbs.db", ".DS_STORE", ".DS_Store", "iTunesArtwork.plist",
        "iTunesMetadata.plist", "calibre_bookmarks.txt"}
OCF = "{urn:oasis:names:tc:opendocument:xmlns:container}"
OPF = "{http://www.idpf.org/2007/opf}"


def is_junk(name):
    if name.startswith("__MACOSX/"):
        return True
    return name.rstrip("/").rsplit("/", 1)[-1] in JUNK


def is_dir(info):
    if info.filename.endswith("/"):
        return True
    system = info.create_system
    if system in (3, 19):
        return (info.external_attr >> 16) & 0o170000 == 0o040000
    return bool(info.external_attr & 0x10)


def replaced_names(z):
    """The package document and the content documents, as the converter finds them."""
    opf_path, contents = package_and_contents(z)
    return {opf_path} | contents


def package_and_contents(z):
    """The package document's path and the set of content document entries."""
    root = ET.fromstring(z.read("META-INF/container.xml"))
    opf_path = None
    for rf in root.iter(OCF + "rootfile"):
        if rf.get("media-type") == "application/oebps-package+xml":
            opf_path = rf.get("full-path")
            break
    names = set()
    opf = ET.fromstring(z.read(opf_path))
    base = posixpath.dirname(opf_path)
    entries = [i.filename for i in z.infolist()]
    for manifest in opf.findall(OPF + "manifest"):
        for item in manifest.findall(OPF + "item"):
            href, mt = item.get("href", ""), item.get("media-type", "")
            seg = href.rsplit("/", 1)[-1]
            ext = seg[seg.rfind("."):].lower() if "." in seg else ""
            if mt in ("application/xhtml+xml", "text/html") or ext in (".htm", ".html", ".xhtml"):
                from urllib.parse import unquote
                raw = posixpath.normpath(posixpath.join(base, href))
                dec = posixpath.normpath(posixpath.join(base, unquote(href)))
                path = dec if (dec in entries or raw not in entries) else raw
                if path in entries:
                    names.add(path)
                else:
                    for e in entries:
                        if e.lower() == path.lower():
                            names.add(e)
                            break
    return opf_path, names


def ncx_path(z, opf_path):
    """The NCX's path: the item the spine's toc names, else the first item of the NCX type."""
    opf = ET.fromstring(z.read(opf_path))
    base = posixpath.dirname(opf_path)
    items = [i for m in opf.findall(OPF + "manifest") for i in m.findall(OPF + "item")]
    spine = opf.find(OPF + "spine")
    toc = spine.get("toc") if spine is not None and len(spine) else None
    href = next((i.get("href") for i in items if toc and i.get("id") == toc), None)
    if href is None:
        href = next((i.get("href") for i in items
                     if i.get("media-type") == "application/x-dtbncx+xml"), None)
    if href is None:
        return None
    from urllib.parse import unquote
    raw = posixpath.normpath(posixpath.join(base, href))
    dec = posixpath.normpath(posixpath.join(base, unquote(href)))
    names = set(z.namelist())
    return dec if (dec in names or raw not in names) else raw


def raw_data(path, info):
    with open(path, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        name_len, extra_len = struct.unpack("<HH", header[26:30])
        f.seek(info.header_offset + 30 + name_len + extra_len)
        return f.read(info.compress_size), extra_len


def check_book(src, out):
    problems = []
    r = subprocess.run(["unzip", "-tqq", out], capture_output=True, text=True)
    if r.returncode != 0:
        problems.append("unzip -t: " + (r.stdout + r.stderr).strip()[:300])
    with zipfile.ZipFile(out) as zo, zipfile.ZipFile(src) as zs:
        bad = zo.testzip()
        if bad is not None:
            problems.append("zipfile.testzip: bad entry %r" % bad)
        infos = zo.infolist()
        first = infos[0]
        if first.filename != "mimetype" or first.compress_type != zipfile.ZIP_STORED:
            problems.append("first entry is %r (method %d)" % (first.filename, first.compress_type))
        elif zo.read(first) != b"application/epub+zip":
            problems.append("mimetype content %r" % zo.read(first))
        else:
            _, extra_len = raw_data(out, first)
            if extra_len or first.extra:
                problems.append("mimetype has an extra field")
        if sum(1 for i in infos if i.filename == "mimetype") != 1:
            problems.append("more than one mimetype entry")
        for i in infos:
            if is_junk(i.filename) or is_dir(i):
                problems.append("junk or directory entry %r" % i.filename)

        replaced = replaced_names(zs)
        _, contents = package_and_contents(zs)
        out_names = {i.filename for i in infos}
        for name in sorted(contents & out_names):
            try:
                ET.fromstring(zo.read(name))
            except ET.ParseError as e:
                problems.append("content document %r is not well-formed XML: %s" % (name, e))
        src_infos = zs.infolist()
        last_by_name = {i.filename: i for i in src_infos}
        # The NCX is rewritten (and written after the package document) only
        # when one of its references changed; the dummy title page is new.
        opf_path = package_and_contents(zs)[0]
        out_order = [i.filename for i in infos]
        ncx = ncx_path(zs, opf_path)
        if (ncx in last_by_name and ncx in out_order and opf_path in out_order
                and out_order.index(ncx) > out_order.index(opf_path)):
            replaced = replaced | {ncx}
        page = posixpath.join(posixpath.dirname(opf_path), "tavoline-titlepage-dummy.xhtml")
        if page in out_order and page not in last_by_name:
            if out_order.index(page) != out_order.index(opf_path) - 1:
                problems.append("the dummy title page is not written right before the package")
            infos = [i for i in infos if i.filename != page]
        copies = [i for i in src_infos
                  if i.filename != "mimetype" and not is_dir(i) and not is_junk(i.filename)
                  and not (i.filename in replaced and last_by_name[i.filename] is i)]
        out_copies = infos[1:1 + len(copies)]
        if [i.filename for i in out_copies] != [i.filename for i in copies]:
            problems.append("copied entries out of order or missing")
        else:
            for s, o in zip(copies, out_copies):
                if s.CRC != o.CRC or raw_data(src, s)[0] != raw_data(out, o)[0]:
                    problems.append("copied entry %r changed" % s.filename)
        expected_rest = sorted(n for n in replaced if n in last_by_name)
        rest = sorted(i.filename for i in infos[1 + len(copies):])
        if rest != expected_rest:
            problems.append("replaced entries %r, expected %r" % (rest, expected_rest))
    return problems


# Messages the converter causes on purpose: (message ID, pattern for the whole
# message text, reason).
BY_DESIGN = [
    ("RSC-005",
     r'Error while parsing file: element "span" not allowed here; '
     r'expected the element end-tag or text',
     "every sentence is wrapped in a koboSpan, also in elements whose content "
     "EPUBCheck allows to be text only (time without datetime, rp)"),
    ("RSC-005",
     r'Error while parsing file: attribute "charset" not allowed here; expected attribute '
     r'"content", "dir", "http-equiv", "lang", "name", "scheme" or "xml:lang"',
     "the writer declares the encoding with <meta charset>, which the XHTML 1.1 "
     "DTD of EPUB 2 books lacks"),
    ("RSC-005",
     r'Error while parsing file: attribute "class" not allowed here; expected attribute '
     r'"dir", "lang", "media", "title", "xml:lang" or "xml:space"',
     "the injected <style class=\"kobostylehacks\"> block; the XHTML 1.1 DTD of EPUB 2 "
     "books has no class on style"),
]

# Converter faults not fixed yet: (book, message ID, pattern for the whole
# message text, diagnosis). Remove an entry once its fault is fixed.
KNOWN_FAULTS = [
    ("idpf-hefty-water.epub", "RSC-005",
     r'Error while parsing file: element "switch" not allowed here; .*',
     "known converter fault: the writer drops the xmlns declaration of "
     "<switch xmlns=\"http://www.idpf.org/2007/ops\"> (and of the CML inside it), so "
     "switch turns into an XHTML element"),
    ("idpf-hefty-water.epub", "OPF-015",
     r'The property "switch" should not be declared in the OPF file\.',
     "known converter fault: follows from the lost switch namespace above; the manifest "
     "keeps the switch property for a document that no longer has one"),
]


EPUBCHECK_JAR = "/usr/share/java/epubcheck.jar"
EPUBCHECK_BATCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "EpubCheckBatch.java")


class EpubCheckers:
    """Long-lived EPUBCheck processes (EpubCheckBatch.java), one per calling
    thread at a time: a JVM started for every book spends more CPU starting
    than checking a small one. Without a Java compiler, which running the
    batch source needs, every book gets a quick-starting JVM of its own."""

    def __init__(self):
        self.idle = queue.SimpleQueue()
        self.batch = shutil.which("javac") is not None

    def check(self, path, report):
        if not self.batch:
            subprocess.run(["java", "-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC", "-jar",
                            EPUBCHECK_JAR, path, "--json", report], capture_output=True)
            return
        try:
            proc = self.idle.get_nowait()
        except queue.Empty:
            proc = subprocess.Popen(["java", "-XX:+UseSerialGC", "-cp", EPUBCHECK_JAR,
                                     EPUBCHECK_BATCH], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, text=True)
            atexit.register(proc.stdin.close)
        if os.path.exists(report):
            os.remove(report)
        proc.stdin.write("%s\t%s\n" % (path, report))
        proc.stdin.flush()
        if proc.stdout.readline().rstrip("\n") != report:
            raise RuntimeError("EpubCheckBatch stopped (status %s) checking %s"
                               % (proc.wait(), path))
        self.idle.put(proc)


EPUBCHECKERS = EpubCheckers()


def epubcheck_messages(path, report):
    """EPUBCheck's error and fatal messages for a book, as dicts of the JSON report."""
    EPUBCHECKERS.check(path, report)
    with open(report, encoding="utf-8") as f:
        return [m for m in json.load(f).get("messages", [])
                if m.get("severity") in ("FATAL", "ERROR")]


def locations(message):
    """The message's locations, without the note that stands for the ones left out."""
    return [l for l in message.get("locations") or []
            if not re.match(r"There (is|are) \d+ additional location", l.get("path") or "")]


def where(message):
    locs = locations(message)
    if not locs:
        return "no location"
    l = locs[0]
    return "%s:%s" % (l.get("path"), l.get("line"))


def matches(entry_id, pattern, message):
    return message["ID"] == entry_id and re.fullmatch(pattern, message["message"], re.S)


def unparsed_documents(source, contents):
    """The input's content documents EPUBCheck could not parse (fatal RSC-016)."""
    fatal = [m for m in source if m["ID"] == "RSC-016"]
    if not fatal:
        return set()
    # The report lists 25 locations of a message at most; when the messages count
    # as many documents as there are, all of them are meant.
    if sum(len(locations(m)) + (m.get("additionalLocations") or 0) for m in fatal) \
            >= len(contents):
        return set(contents)
    return {l.get("path") for m in fatal for l in locations(m)}


def new_epubcheck_errors(book, output, workdir, base):
    """Output messages the input does not have, and notes on known faults met."""
    name = os.path.basename(book)
    met = {}
    messages = []
    for m in epubcheck_messages(output, os.path.join(workdir, name + ".out.json")):
        if any(matches(i, p, m) for i, p, _ in BY_DESIGN):
            continue
        fault = next((f for f in KNOWN_FAULTS if f[0] == name and matches(f[1], f[2], m)), None)
        if fault:
            met.setdefault(fault, []).append(m)
            continue
        messages.append(m)
    notes = ["%s at %s (%d message(s)), %s" % (f[1], where(ms[0]), len(ms), f[3])
             for f, ms in met.items()]
    counts = {}
    for m in messages:
        counts[m["ID"]] = counts.get(m["ID"], 0) + 1
    if all(n <= base.get(i, 0) for i, n in counts.items()):
        return [], notes
    source = epubcheck_messages(book, os.path.join(workdir, name + ".in.json"))
    known = {(m["ID"], m["message"]) for m in source}
    with zipfile.ZipFile(book) as z:
        contents = package_and_contents(z)[1]
    unparsed = unparsed_documents(source, contents)
    new = []
    for m in messages:
        if (m["ID"], m["message"]) in known:
            continue
        # Locations left out of the report are only known to be unparsed documents
        # when all of the input's documents are.
        locs = locations(m)
        if (m["severity"] == "ERROR" and locs
                and (not m.get("additionalLocations") or unparsed == contents)
                and all(l.get("path") in unparsed for l in locs)):
            continue
        new.append(m)
    return new, notes


def report_epubcheck(label, new, notes):
    """Prints new_epubcheck_errors' findings for a book; 1 when it fails, else 0."""
    for n in notes:
        print("%s: %s" % (label, n))
    if not new:
        return 0
    print("%s: epubcheck reports errors the input does not have:" % label)
    for m in new:
        print("    %s %s (%s)" % (m["ID"], m["message"], where(m)))
    return 1


def baseline(corpus):
    path = os.path.join(os.path.dirname(corpus.rstrip("/")), "epubcheck-baseline.tsv")
    known = {}
    with open(path, encoding="utf-8") as f:
        next(f)
        for line in f:
            cols = line.rstrip("\n").split("\t")
            counts = {}
            for sev, ident, n in re.findall(r"([FEW]):([A-Z]+[-_]\d+) x(\d+)", line):
                if sev in ("F", "E"):
                    counts[ident] = int(n)
            known[cols[0]] = counts
    return known


def largest_content(path):
    """The uncompressed size of the book's largest content document."""
    with zipfile.ZipFile(path) as z:
        contents = package_and_contents(z)[1]
        return max((i.file_size for i in z.infolist() if i.filename in contents), default=0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tavoline", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--epubcheck", action="store_true")
    ap.add_argument("--epubcheck-max-mb", type=float, default=3)
    ap.add_argument("--epubcheck-max-doc-mb", type=float, default=3)
    args = ap.parse_args()
    if not os.path.isdir(args.corpus):
        print("corpus not found: " + args.corpus)
        return 77
    if args.epubcheck and not os.path.exists("/usr/share/java/epubcheck.jar"):
        print("epubcheck not installed")
        return 77
    books = sorted(os.path.join(args.corpus, b) for b in os.listdir(args.corpus)
                   if b.endswith(".epub"))
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        r = subprocess.run([args.tavoline, "-o", tmp] + books, capture_output=True, text=True)
        if r.returncode != 0:
            print(r.stdout + r.stderr)
            print("tavoline failed with status %d" % r.returncode)
            return 1
        outputs = {}
        for b in books:
            stem = os.path.basename(b)[:-len(".epub")]
            outputs[b] = os.path.join(tmp, stem + "_converted.kepub.epub")
            problems = check_book(b, outputs[b])
            for p in problems:
                print("%s: %s" % (os.path.basename(b), p))
            failures += bool(problems)
        if args.epubcheck:
            known = baseline(args.corpus)
            limit = args.epubcheck_max_mb * 1024 * 1024
            doc_limit = args.epubcheck_max_doc_mb * 1024 * 1024
            checked = [b for b in books if (not limit or os.path.getsize(b) <= limit)
                       and (not doc_limit or largest_content(b) <= doc_limit)]
            for b in books:
                if b not in checked:
                    print("%s: left out of the EPUBCheck run (too large)" % os.path.basename(b))
            # Two workers: EPUBCheck is CPU-bound and the test machines have two cores.
            with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
                results = dict(zip(checked, pool.map(
                    lambda b: new_epubcheck_errors(b, outputs[b], tmp,
                                                   known.get(os.path.basename(b), {})),
                    checked)))
            for b in checked:
                failures += report_epubcheck(os.path.basename(b), *results[b])
    print("%d books, %d failed" % (len(books), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
