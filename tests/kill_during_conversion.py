#!/usr/bin/env python3
"""Kills tavoline with SIGKILL while it converts a book over an earlier
output, and checks that the earlier output is intact: a conversion writes to a
temporary file and only a complete file is renamed over the output.

Exit status 0 on success, 1 on failure, 77 (skipped) when the kill never came
while the conversion was running."""
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def main(tavoline, book):
    if not os.path.exists(book):
        print("book not found: " + book)
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "book.kepub.epub")
        earlier = b"earlier output\n" * 1000
        for attempt in range(30):
            with open(out, "wb") as f:
                f.write(earlier)
            proc = subprocess.Popen([tavoline, "-o", out, book],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            caught = False
            deadline = time.monotonic() + 60
            while proc.poll() is None and time.monotonic() < deadline:
                if glob.glob(os.path.join(tmp, ".tavoline.*")):
                    os.kill(proc.pid, signal.SIGKILL)
                    caught = True
                    break
                time.sleep(0.0005)
            proc.wait()
            if not caught:
                continue
            with open(out, "rb") as f:
                if f.read() != earlier:
                    # The rename may have happened just before the kill.
                    if glob.glob(os.path.join(tmp, ".tavoline.*")):
                        print("output changed while a temporary file remained")
                        return 1
                    continue
            print("killed during conversion on attempt %d; earlier output intact" % (attempt + 1))
            return 0
    print("the conversion always finished before the kill")
    return 77


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
