#!/usr/bin/env python3
"""Converts every book of a corpus with tavoline and checks the output archives
with independent readers:

  * `unzip -t` and Python's zipfile (testzip() finds no bad entry) accept them;
  * the first entry is "mimetype", stored, exactly "application/epub+zip",
    with no extra field in its local header;
  * every entry that is copied (all but the package document and the HTML
    content documents of the manifest) keeps its compressed bytes and CRC,
    and copies keep their source order;
  * no junk entry (desktop metadata, "__MACOSX/") and no directory entry appears;
  * every rewritten content document is well-formed XML (Python's XML parser).

With --epubcheck, EPUBCheck also runs on the outputs and may report no error
or fatal message ID more often than it does for the input (counted as the
baseline counts them: one per message). Books larger than --epubcheck-max-mb
(default 3; 0 for no limit) are left to manual runs: EPUBCheck takes minutes
on them.

Exit status 0 when every book passes, 1 otherwise, 77 when the corpus is missing.
"""
import argparse
import concurrent.futures
import json
import os
import posixpath
import re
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


def epubcheck_ids(path, workdir):
    report = os.path.join(workdir, os.path.basename(path) + ".json")
    # A quick-starting JVM: each book is a short run of its own.
    subprocess.run(["java", "-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC", "-jar",
                    "/usr/share/java/epubcheck.jar", path, "--json", report],
                   capture_output=True)
    counts = {}
    with open(report, encoding="utf-8") as f:
        for m in json.load(f).get("messages", []):
            if m.get("severity") in ("FATAL", "ERROR"):
                counts[m["ID"]] = counts.get(m["ID"], 0) + 1
    return counts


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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tavoline", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--epubcheck", action="store_true")
    ap.add_argument("--epubcheck-max-mb", type=float, default=3)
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
            checked = [b for b in books if not limit or os.path.getsize(b) <= limit]
            with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
                results = dict(zip(checked, pool.map(lambda b: epubcheck_ids(outputs[b], tmp),
                                                     checked)))
            for b in checked:
                base = known.get(os.path.basename(b), {})
                worse = {i: n for i, n in results[b].items() if n > base.get(i, 0)}
                if worse:
                    print("%s: epubcheck reports more errors than for the input: %r"
                          % (os.path.basename(b), worse))
                    failures += 1
    print("%d books, %d failed" % (len(books), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
