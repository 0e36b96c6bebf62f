#!/usr/bin/env python3
"""Runs tavoline on hostile books and hostile output paths, all generated here
at run time, and checks for each row of the table the exit status, a message
and the row's bounds:

  * peak resident memory of the tavoline process (its own rusage, from
    wait4), where a row gives a limit;
  * no temporary file (".tavoline.*") left in the output directory;
  * an earlier output at the output path unchanged (or, for a special file
    standing there, still that file);
  * outputs that are written pass Python's zipfile and `unzip -t`, and hold
    no entry name unsafe as a path.

The signal rows run the real program on a book that takes a few seconds to
convert and send SIGINT, SIGTERM and SIGHUP once its temporary file exists.

Exit status 0 when every row passes, 1 otherwise."""
import argparse
import glob
import io
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import zipfile

CONTAINER = b"""<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>"""

OPF = b"""<?xml version="1.0"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>t</dc:title></metadata>
<manifest>
<item id="c1" href="ch1.xhtml" media-type="application/xhtml+xml"/>
<item id="img" href="image.png" media-type="image/png"/>
</manifest>
<spine><itemref idref="c1"/></spine>
</package>"""

EARLIER = b"earlier output\n" * 100


def write_book(path, chapter=b"<html><body><p>Hi.</p></body></html>", opf=OPF, extra=()):
    """A small EPUB; `chapter` and `opf` may be bytes or a generator of byte
    pieces (streamed into the archive, so large documents never sit in memory
    here); `extra` adds (name, bytes) entries as they are, duplicates too."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), b"application/epub+zip", zipfile.ZIP_STORED)
        z.writestr("META-INF/container.xml", CONTAINER)
        for name, data in (("OEBPS/content.opf", opf), ("OEBPS/ch1.xhtml", chapter)):
            if isinstance(data, bytes):
                z.writestr(name, data)
                continue
            with z.open(name, "w", force_zip64=True) as f:
                for piece in data:
                    f.write(piece)
        z.writestr("OEBPS/image.png", b"PNG")
        for name, data in extra:
            info = zipfile.ZipInfo("x")
            info.filename = name  # as it is: ZipInfo would clean it
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)


def repeat(piece, total):
    chunk = piece * max(1, (1 << 20) // len(piece))
    done = 0
    while done < total:
        yield chunk
        done += len(chunk)


def big_opf():
    yield OPF
    yield from repeat(b" ", 100 << 20)


def many_attributes(n):
    attrs = b" ".join(b'a%d="v"' % i for i in range(n))
    return b"<html><body><p " + attrs + b">Hi.</p></body></html>"


def wrapped(piece, total, head=b"<html><body>", tail=b"</body></html>"):
    """A chapter of `piece` repeated to `total` bytes, streamed."""
    yield head
    yield from repeat(piece, total)
    yield tail


def slow_chapter():
    yield b"<html><body>"
    yield from repeat(b"<p>Hi. Hi. Hi. Hi.</p>\n", 40 << 20)
    yield b"</body></html>"


class Row:
    def __init__(self, name, book=None, output_kind="absent", args=(), status=0, message="",
                 max_rss_mb=None, sig=None, verbose=False, max_seconds=None):
        self.name, self.book, self.output_kind, self.args = name, book, output_kind, list(args)
        self.status, self.message, self.max_rss_mb, self.sig = status, message, max_rss_mb, sig
        self.verbose, self.max_seconds = verbose, max_seconds


def make_output(kind, out):
    """Puts what the row wants at the output path; returns a check that it is
    still there afterwards."""
    if kind == "absent":
        return lambda: True
    if kind == "earlier":
        with open(out, "wb") as f:
            f.write(EARLIER)
        return lambda: open(out, "rb").read() == EARLIER
    if kind == "directory":
        os.mkdir(out)
        return lambda: os.path.isdir(out) and not os.listdir(out)
    if kind == "fifo":
        os.mkfifo(out)
        return lambda: stat.S_ISFIFO(os.lstat(out).st_mode)
    if kind == "socket":
        s = socket.socket(socket.AF_UNIX)
        s.bind(out)
        return lambda: stat.S_ISSOCK(os.lstat(out).st_mode)
    if kind == "device":
        os.symlink("/dev/null", out)
        return lambda: os.path.realpath(out) == "/dev/null" and stat.S_ISCHR(os.stat(out).st_mode)
    raise ValueError(kind)


def check_archive(path):
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad is not None:
            return "zipfile finds a bad entry %r" % bad
        for name in z.namelist():
            if name.startswith("/") or "\0" in name or ".." in name.replace("\\", "/").split("/"):
                return "unsafe entry name %r in the output" % name
    if shutil.which("unzip"):
        r = subprocess.run(["unzip", "-tqq", path], capture_output=True)
        if r.returncode != 0:
            return "unzip -t fails: %s" % r.stdout.decode(errors="replace")
    return None


def run_row(tavoline, row, tmp):
    book = os.path.join(tmp, "book.epub")
    out = os.path.join(tmp, "out", "book.kepub.epub")
    os.makedirs(os.path.dirname(out))
    if row.book:
        row.book(book)
    still_there = make_output(row.output_kind, out)
    # "-o DIR" names the output directory when DIR exists, so a directory at
    # the output path is reached through its parent (--inplace: no
    # "_converted" in the name).
    args = row.args + ["-o", out]
    if row.output_kind == "directory":
        args = row.args + ["--inplace", "-o", os.path.dirname(out)]
    cmd = [tavoline] + (["--verbose"] if row.verbose else []) + args + [book]
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if row.sig:
        # Wait for the temporary file: the conversion is then under way.
        deadline = time.monotonic() + 60
        while not glob.glob(os.path.join(tmp, "out", ".tavoline.*")):
            if proc.poll() is not None or time.monotonic() > deadline:
                break
            time.sleep(0.01)
        time.sleep(0.2)
        if proc.poll() is None:
            proc.send_signal(row.sig)
    output = proc.stdout.read().decode(errors="replace")
    _, wait_status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(wait_status)
    seconds = time.monotonic() - start
    problems = []
    if proc.returncode != row.status:
        problems.append("exit status %d, want %d" % (proc.returncode, row.status))
    if row.message not in output:
        problems.append("no %r in the output" % row.message)
    rss_mb = usage.ru_maxrss / 1024
    if row.max_rss_mb is not None and rss_mb >= row.max_rss_mb:
        problems.append("peak RSS %.0f MB, limit %d MB" % (rss_mb, row.max_rss_mb))
    if row.max_seconds is not None and seconds > row.max_seconds:
        problems.append("took %.1f s, limit %d s" % (seconds, row.max_seconds))
    left = glob.glob(os.path.join(tmp, "out", ".tavoline.*"))
    if left:
        problems.append("temporary files left: %s" % left)
    # A successful row replaces an earlier output; anything else keeps it.
    if (row.status != 0 or row.output_kind != "earlier") and not still_there():
        problems.append("what stood at the output path was changed")
    if row.status == 0 and os.path.isfile(out) and row.output_kind in ("absent", "earlier"):
        if (fault := check_archive(out)):
            problems.append(fault)
    print("%-44s %s  (%.1f s, %.0f MB)" % (row.name, "FAIL" if problems else "ok", seconds, rss_mb))
    for p in problems:
        print("    " + p)
    if problems:
        print("    output:\n" + "".join("      " + l + "\n" for l in output.splitlines()[-15:]))
    return not problems


ROWS = [
    Row("output path is a directory", write_book, "directory", status=1,
        message='is a directory: only a regular file is replaced'),
    Row("output path is a FIFO", write_book, "fifo", status=1, message="is a FIFO"),
    Row("output path is a socket", write_book, "socket", status=1, message="is a socket"),
    Row("output path is a link to /dev/null", write_book, "device", status=1,
        message="is a device"),
    Row("earlier output replaced by a good book", write_book, "earlier", status=0,
        message="1 converted"),
    Row("package document inflating to 100 MiB", lambda p: write_book(p, opf=big_opf()), "earlier",
        status=1, message="past the limit of 64 MiB", max_rss_mb=256),
    # Documents far larger than their books: memory must stay bounded
    # whatever the document's size (the output passes the size up to which a
    # document is held whole, and is deflated into the archive as it comes).
    Row("document of 256 MiB of spaces", lambda p: write_book(
        p, wrapped(b" ", 256 << 20, b"<html><body><p>", b"</p></body></html>")), "earlier",
        status=0, message="1 converted", max_rss_mb=256),
    Row("document of 96 MiB of nested <div>", lambda p: write_book(
        p, wrapped(b"<div>", 96 << 20, tail=b"")), "earlier", status=0, message="1 converted",
        max_rss_mb=256),
    Row("document of 24 MiB of short sentences", lambda p: write_book(
        p, wrapped(b"Hi. ", 24 << 20, b"<html><body><p>", b"</p></body></html>")), "earlier",
        status=0, message="1 converted", max_rss_mb=256),
    Row("duplicate and unsafe entry names", lambda p: write_book(p, extra=[
        ("OEBPS/image.png", b"PNG later"), ("/abs.txt", b"x"), ("OEBPS/../../up.txt", b"x"),
        ("nul\0.txt", b"x")]), "earlier", verbose=True, status=0,
        message='duplicate entry left out'),
    Row("one start tag with 100,000 attributes", lambda p: write_book(p, many_attributes(100000)),
        "absent", status=0, message="1 converted", max_seconds=15),
]
for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    ROWS.append(Row("%s during a conversion" % sig.name, lambda p: write_book(p, slow_chapter()),
                    "earlier", sig=sig, status=128 + sig,
                    message="Interrupted by %s; stopped working on" % sig.name))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tavoline", required=True)
    ap.add_argument("rows", nargs="*", help="run only rows whose name holds one of these")
    a = ap.parse_args()
    ok = True
    for row in ROWS:
        if a.rows and not any(r in row.name for r in a.rows):
            continue
        with tempfile.TemporaryDirectory() as tmp:
            ok = run_row(a.tavoline, row, tmp) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
