#!/usr/bin/env python3
"""Converts every book of a corpus with tavoline three times (default options;
--add-dummy-titlepage --detect-cover; --no-add-dummy-titlepage) and checks the
package layer of each output with Python's XML parser:

  * the package document, read as XML, equals the input's with exactly these
    edits and nothing else: the "calibre:timestamp" meta and the book-producer
    contributor ("bkp") are gone; the manifest item the cover metadata names
    gets the property "cover-image" when it is an image item, no other item
    declares a cover image and the package is EPUB 3; item hrefs are percent-escaped; guide
    references still name the same target (white space between elements and
    the XML declaration are not compared);
  * no edit leaves a blank line: the package has no more lines of white space
    only than the input;
  * a dummy title page, when there is one, is listed in the manifest as
    application/xhtml+xml, is the first spine entry, is in the archive and is
    well-formed XML; with --add-dummy-titlepage there is always one, with
    --no-add-dummy-titlepage never (a book that had one already keeps it);
    a cover image shown on it is in the archive and listed in the manifest,
    a new cover item with the media type of its extension and "cover-image"
    unless another item declares a cover (or the package is EPUB 2, whose
    items have no properties); these additions are the only other edits of
    the package;
  * the NCX, read as XML, equals the input's but for content src attributes,
    each naming the same target with the same fragment;
  * every NCX content src, guide reference and (with default options; content
    documents do not depend on the other two) every a and area href of a
    content document that names a manifest item up to letter case or
    escaping names it exactly as the manifest writes it, relative to the
    referring document.

Which path a reference names is decided here with the rules of EPUB
readers: joined with the referring document's directory, percent-decoded
when that names a file, and compared with the manifest's paths exactly, else
ignoring ASCII case when only one manifest path has that lowered form.

With --epubcheck, EPUBCheck runs instead on the outputs of a small sample of
books (SAMPLE, among them books that gain a title page and a cover item), or
of the books named, with each option set, judged as corpus_archive_check.py
judges them.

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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus_archive_check as archive  # noqa: E402

OCF = "{urn:oasis:names:tc:opendocument:xmlns:container}"
OPF = "{http://www.idpf.org/2007/opf}"
DC = "{http://purl.org/dc/elements/1.1/}"
NCX = "{http://www.daisy.org/z3986/2005/ncx/}"
XHTML = "{http://www.w3.org/1999/xhtml}"
SVG = "{http://www.w3.org/2000/svg}"
XLINK = "{http://www.w3.org/1999/xlink}"
PAGE_ID = "tavoline-titlepage-dummy"
PAGE_FILE = "tavoline-titlepage-dummy.xhtml"
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
IMAGE_TYPES = {".gif": "image/gif", ".jpg": "image/jpeg", ".jpeg": "image/jpeg",
               ".png": "image/png"}

OPTION_SETS = {
    "default": [],
    "titlepage": ["--add-dummy-titlepage", "--detect-cover"],
    "no-titlepage": ["--no-add-dummy-titlepage"],
}

# Books EPUBCheck runs on with every option set: small EPUB 2 and EPUB 3
# books, books that gain a title page by the heuristic, books whose cover is
# found by name or by its declaration, and a fixed-layout book.
SAMPLE = [
    "bmaupin-minimal-v2.epub",
    "bmaupin-minimal-v3.epub",
    "calibre-epub3-sherlock-holmes-from-se.epub",
    "idpf-israelsailing.epub",
    "idpf-regime-anticancer-arabic.epub",
    "idpf-sous-le-vent.epub",
    "pg25063-beggars-opera-cp1252-html.epub",
    "pg972-devils-dictionary-calibre-txt.epub",
]

ASCII_LOWER = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")
HREF_KEEP = set(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                b"-._~!$&'()*+,;=:@/?#")
HEX = set(b"0123456789abcdefABCDEF")


def lower(s):
    return s.translate(ASCII_LOWER)


def escape_href(href):
    """The reference with the bytes it may not hold as they are percent-escaped."""
    b = href.encode("utf-8", "surrogateescape")
    out = bytearray()
    for i, c in enumerate(b):
        if c in HREF_KEEP or c >= 0x80 or (c == 0x25 and i + 2 < len(b)
                                           and b[i + 1] in HEX and b[i + 2] in HEX):
            out.append(c)
        else:
            out += b"%%%02X" % c
    return out.decode("utf-8", "surrogateescape")


def escape_segment(name):
    return escape_href(name.replace("%", "%25").replace("?", "%3F").replace("#", "%23")
                       .replace("/", "%2F"))


def unescape(s):
    """Percent-decodes a path segment; None for a malformed escape."""
    b = s.encode("utf-8", "surrogateescape")
    out = bytearray()
    i = 0
    while i < len(b):
        if b[i] == 0x25:
            if i + 2 >= len(b) or b[i + 1] not in HEX or b[i + 2] not in HEX:
                return None
            out.append(int(b[i + 1:i + 3], 16))
            i += 3
        else:
            out.append(b[i])
            i += 1
    return out.decode("utf-8", "surrogateescape")


def join(directory, ref):
    p = posixpath.normpath(directory + "/" + ref if directory not in ("", ".") else ref)
    return "." if p == "" else p


def epub_href(names, doc, ref):
    """The archive path a manifest href names."""
    d = posixpath.dirname(doc)
    raw = join(d, ref)
    un = unescape(ref)
    if un is None or un == ref:
        return raw
    dec = join(d, un)
    return dec if (dec in names or raw not in names) else raw


class Manifest:
    """The manifest's paths and the hrefs it writes for them."""

    def __init__(self, opf_root, opf_path, names):
        self.opf_path = opf_path
        self.opf_dir = posixpath.dirname(opf_path)
        self.hrefs, self.lowered = {}, {}
        for manifest in opf_root.findall(OPF + "manifest"):
            for item in manifest.findall(OPF + "item"):
                href = item.get("href")
                if href is None:
                    continue
                written = escape_href(href)
                path = epub_href(names, opf_path, written)
                if path in self.hrefs:
                    continue
                self.hrefs[path] = written
                key = lower(path)
                self.lowered[key] = "" if key in self.lowered else path

    def target(self, doc, ref):
        """(path named, exactly?) for a reference that should name an item; ("", False) when
        it names none; None for a reference left alone (no path, absolute, query, scheme)."""
        path = ref.split("#", 1)[0]
        if not path or path.startswith("/") or "?" in path or SCHEME.match(path):
            return None
        d = posixpath.dirname(doc)
        cands = []
        un = unescape(path)
        if un is not None and un != path:
            cands.append(join(d, un))
        cands.append(join(d, path))
        for c in cands:
            if c in self.hrefs:
                return c, True
        for c in cands:
            p = self.lowered.get(lower(c))
            if p:
                return p, False
        return "", False

    def canonical(self, doc, ref):
        """What a reference names, for comparing references written differently."""
        t = self.target(doc, ref)
        if not t or not t[0]:
            return ref
        return t[0] + ("#" + ref.split("#", 1)[1] if "#" in ref else "")

    def written_segments(self, path):
        """The segments of the manifest's href for path, as the archive root sees them."""
        segs = [escape_segment(s) for s in self.opf_dir.split("/") if s and s != "."]
        for s in self.hrefs[path].split("/"):
            if s in ("", "."):
                continue
            if s == "..":
                if segs:
                    segs.pop()
            else:
                segs.append(s)
        return segs

    def check_exact(self, doc, ref, where):
        """A problem when ref names a manifest item other than exactly as the manifest does."""
        t = self.target(doc, ref)
        if not t or not t[0]:
            return None
        path, exact = t
        raw = ref.split("#", 1)[0]
        segs = [s for s in raw.split("/") if s not in ("", ".", "..")]
        want = self.written_segments(path)
        if not exact or want[-len(segs):] != segs:
            return "%s: %r names %s not as the manifest writes it (%s)" % (
                where, ref, path, "/".join(want))
        return None


def canon(el, skip=()):
    """An element as a comparable value: white space between elements left out."""
    text = el.text if el.text and el.text.strip() else ""
    tail = el.tail if el.tail and el.tail.strip() else ""
    return (el.tag, tuple(sorted(el.attrib.items())), text, tail,
            tuple(canon(c, skip) for c in el if c not in skip))


def first_difference(a, b, path="/"):
    if a[:4] != b[:4]:
        return "%s: input %r, output %r" % (path + str(a[0]), a[:4], b[:4])
    for i, (x, y) in enumerate(zip(a[4], b[4])):
        if x != y:
            return first_difference(x, y, "%s%s[%d]/" % (path, a[0], i))
    return "%s%s: %d children in the input, %d in the output" % (path, a[0], len(a[4]), len(b[4]))


def decode(data):
    for bom, codec in ((b"\xef\xbb\xbf", "utf-8"), (b"\xff\xfe", "utf-16-le"),
                       (b"\xfe\xff", "utf-16-be")):
        if data.startswith(bom):
            return data[len(bom):].decode(codec, "replace")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("latin-1")


def blank_lines(text):
    lines = text.split("\n")
    return sum(1 for l in lines[:-1] if not l.strip(" \t\r"))


def words(value):
    return (value or "").split()


def expected_package(root):
    """The input package with the edits of the rewrite (in place)."""
    parents = {c: p for p in root.iter() for c in p}
    for el in list(root.iter()):
        bkp = el.tag == DC + "contributor" and "bkp" in (el.get("role"), el.get(OPF + "role"))
        stamp = el.tag == OPF + "meta" and el.get("name") == "calibre:timestamp"
        if (bkp or stamp) and el in parents:
            parents[el].remove(el)
    depth = {root: 1}
    for p in root.iter():
        for c in p:
            depth[c] = depth[p] + 1
    cover_id, cover_depth = "cover", None
    ids = {}
    for el in root.iter():
        if el.tag == OPF + "meta" and el.get("name") == "cover" and (
                cover_depth is None or depth[el] < cover_depth):
            cover_depth, cover_id = depth[el], el.get("content", "cover")
        if el.get("id") is not None and (el.get("id") not in ids
                                         or depth[el] < depth[ids[el.get("id")]]):
            ids[el.get("id")] = el
    items = list(root.iter(OPF + "item"))
    declared = [i for i in items if "cover-image" in words(i.get("properties"))]
    cover = ids.get(cover_id)
    if (epub3(root) and cover is not None and cover.tag == OPF + "item"
            and (cover.get("media-type") or "").startswith("image/")
            and (not declared or declared[0] is cover)):
        add_property(cover, "cover-image")
    for item in items:
        if item.get("href") is not None:
            item.set("href", escape_href(item.get("href")))


def epub3(root):
    """Whether the package's items may carry properties (EPUB 3 and later)."""
    m = re.match(r"\d+", root.get("version") or "")
    return bool(m) and int(m.group()) >= 3


def add_property(el, prop):
    w = words(el.get("properties"))
    if prop not in w:
        el.set("properties", " ".join(w + [prop]))


def check_titlepage(mode, zs, zo, opf_path, out_root, exp_root, had_page, names_out, stats):
    """Problems of the title page; removes its additions from out_root and makes the
    matching edit of exp_root."""
    problems = []
    manifest = out_root.find(OPF + "manifest")
    spine = out_root.find(OPF + "spine")
    page_items = [i for i in out_root.iter(OPF + "item") if i.get("id") == PAGE_ID]
    src_page_items = [i for i in exp_root.iter(OPF + "item") if i.get("id") == PAGE_ID]
    added = len(page_items) > len(src_page_items)
    if mode == "titlepage" and not added and not had_page:
        problems.append("forced on, but no title page was added")
    if mode == "no-titlepage" and added:
        problems.append("forced off, but a title page was added")
    if not added:
        return problems
    stats["title pages"] = 1
    item = page_items[-1]
    if item.get("href") != PAGE_FILE or item.get("media-type") != "application/xhtml+xml":
        problems.append("title page item %r" % (item.attrib,))
    page = posixpath.join(posixpath.dirname(opf_path), PAGE_FILE)
    if page not in names_out:
        return problems + ["title page %s missing from the archive" % page]
    try:
        page_root = ET.fromstring(zo.read(page))
    except ET.ParseError as e:
        return problems + ["title page not well-formed: %s" % e]
    refs = list(spine) if spine is not None else []
    if not refs or refs[0].tag != OPF + "itemref" or refs[0].get("idref") != PAGE_ID:
        problems.append("the title page is not the first spine entry")
    else:
        spine.remove(refs[0])
    manifest.remove(item)

    img = page_root.find(".//" + XHTML + "img")
    if img is None:
        return problems
    stats["covers shown"] = 1
    cover = join(posixpath.dirname(page), unescape(img.get("src", "")) or "")
    if cover not in names_out:
        return problems + ["cover image %s of the title page missing" % cover]
    declared = not epub3(exp_root) or any("cover-image" in words(i.get("properties"))
                                          for i in exp_root.iter(OPF + "item"))
    names_src = set(zs.namelist())
    listed = Manifest(exp_root, opf_path, names_src)
    path = cover if cover in listed.hrefs else listed.lowered.get(lower(cover))
    if path:
        if not declared:
            for i in exp_root.iter(OPF + "item"):
                if i.get("href") is not None and epub_href(names_src, opf_path,
                                                           i.get("href")) == path:
                    add_property(i, "cover-image")
                    break
        return problems
    new = [i for i in manifest.findall(OPF + "item")
           if (i.get("id") or "").startswith("tavoline-cover")
           and i.get("id") not in {e.get("id") for e in exp_root.iter()}]
    if len(new) != 1:
        return problems + ["the title page shows %s, which no manifest item lists" % cover]
    ext = posixpath.splitext(cover)[1].lower()
    want_props = None if declared else "cover-image"
    if (epub_href(names_src, opf_path, new[0].get("href", "")) != cover
            or new[0].get("media-type") != IMAGE_TYPES.get(ext)
            or new[0].get("properties") != want_props):
        problems.append("cover item %r for %s" % (new[0].attrib, cover))
    manifest.remove(new[0])
    stats["cover items added"] = 1
    return problems


def check_references(manifest, root, doc, tag_attrs, what, stats):
    problems = []
    for tag, attrs in tag_attrs:
        for el in root.iter(tag):
            for a in attrs:
                ref = el.get(a)
                if ref is None:
                    continue
                p = manifest.check_exact(doc, ref, what)
                if p:
                    problems.append(p)
                elif (manifest.target(doc, ref) or ("",))[0]:
                    stats["references naming items"] = stats.get("references naming items", 0) + 1
    return problems


def mask(root, tag, attr, manifest, doc):
    for el in root.iter(tag):
        if el.get(attr) is not None:
            el.set(attr, manifest.canonical(doc, el.get(attr)))


def check_package(mode, zs, zo, stats):
    problems = []
    opf_path, contents = archive.package_and_contents(zs)
    names_src, names_out = set(zs.namelist()), set(zo.namelist())
    src_bytes, out_bytes = zs.read(opf_path), zo.read(opf_path)
    exp_root, out_root = ET.fromstring(src_bytes), ET.fromstring(out_bytes)
    manifest = Manifest(exp_root, opf_path, names_src)

    if blank_lines(decode(out_bytes)) > blank_lines(decode(src_bytes)):
        problems.append("the package has %d blank lines, the input %d" % (
            blank_lines(decode(out_bytes)), blank_lines(decode(src_bytes))))
    problems += check_references(manifest, out_root, opf_path, [(OPF + "reference", ["href"])],
                                 "guide", stats)
    expected_package(exp_root)
    had_page = posixpath.join(posixpath.dirname(opf_path), PAGE_FILE) in names_src
    problems += check_titlepage(mode, zs, zo, opf_path, out_root, exp_root, had_page, names_out,
                                stats)
    for root in (exp_root, out_root):
        mask(root, OPF + "reference", "href", manifest, opf_path)
    if canon(exp_root) != canon(out_root):
        problems.append("package differs from the expected edits at " +
                        first_difference(canon(exp_root), canon(out_root)))

    ncx = archive.ncx_path(zs, opf_path)
    if ncx and ncx in names_src and ncx in names_out:
        try:
            src_ncx, out_ncx = ET.fromstring(zs.read(ncx)), ET.fromstring(zo.read(ncx))
        except ET.ParseError as e:
            src_ncx = out_ncx = None
            problems.append("NCX not well-formed: %s" % e)
        if out_ncx is not None:
            problems += check_references(manifest, out_ncx, ncx, [(NCX + "content", ["src"])],
                                         "NCX", stats)
            for root in (src_ncx, out_ncx):
                mask(root, NCX + "content", "src", manifest, ncx)
            if canon(src_ncx) != canon(out_ncx):
                problems.append("NCX differs from the input at " +
                                first_difference(canon(src_ncx), canon(out_ncx)))

    if mode == "default":
        for doc in sorted(contents & names_out):
            try:
                root = ET.fromstring(zo.read(doc))
            except ET.ParseError:
                continue  # corpus_archive_check reports it
            problems += check_references(
                manifest, root, doc,
                [(XHTML + "a", ["href"]), (XHTML + "area", ["href"]),
                 (SVG + "a", ["href", XLINK + "href"])], doc, stats)
    return problems


def check_book(mode, book, out):
    """The problems of one output, and counts of what was checked."""
    stats = {}
    try:
        with zipfile.ZipFile(book) as zs, zipfile.ZipFile(out) as zo:
            return check_package(mode, zs, zo, stats), stats
    except Exception as e:  # a crash of the check is a failure of the book
        return ["check failed: %r" % e], stats


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tavoline", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--epubcheck", action="store_true")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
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
    failures = set()
    with tempfile.TemporaryDirectory() as tmp:
        outputs = {}
        for mode, extra in OPTION_SETS.items():
            outdir = os.path.join(tmp, mode)
            os.mkdir(outdir)
            inputs = books if not args.epubcheck or args.books else [
                b for b in books if os.path.basename(b) in SAMPLE]
            r = subprocess.run([args.tavoline, *extra, "-o", outdir, *inputs],
                               capture_output=True, text=True)
            if r.returncode != 0:
                print(r.stdout + r.stderr)
                print("tavoline %s failed with status %d" % (" ".join(extra), r.returncode))
                return 1
            for b in inputs:
                stem = os.path.basename(b)[:-len(".epub")]
                outputs[mode, b] = os.path.join(outdir, stem + "_converted.kepub.epub")
        keys = sorted(outputs)
        if args.epubcheck:
            known = archive.baseline(args.corpus)
            with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
                results = list(pool.map(
                    lambda k: archive.new_epubcheck_errors(
                        k[1], outputs[k], os.path.dirname(outputs[k]),
                        known.get(os.path.basename(k[1]), {})), keys))
            for (mode, b), (new, notes) in zip(keys, results):
                if archive.report_epubcheck("%s (%s)" % (os.path.basename(b), mode), new, notes):
                    failures.add(b)
        else:
            with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
                results = list(pool.map(check_book, [k[0] for k in keys], [k[1] for k in keys],
                                        [outputs[k] for k in keys]))
            totals = {}
            for (mode, b), (problems, stats) in zip(keys, results):
                for p in problems:
                    print("%s (%s): %s" % (os.path.basename(b), mode, p))
                if problems:
                    failures.add(b)
                for k, n in stats.items():
                    totals[mode, k] = totals.get((mode, k), 0) + n
            for (mode, k), n in sorted(totals.items()):
                print("%s: %d %s" % (mode, n, k))
    print("%d books, %d option sets, %d books failed" % (
        len(inputs), len(OPTION_SETS), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
