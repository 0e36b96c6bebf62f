#!/usr/bin/env python3
"""Checks tavoline as a user gets it, installed from a build directory.

    install_check.py prefix CMAKE BUILD_DIR
        `cmake --install` into a temporary prefix: the installed program runs,
        man renders the installed page without a warning, and the page lists
        every option of the program's --help and shows its --version.

    install_check.py deb CPACK BUILD_DIR BOOK [LINTIAN_TAG...]
        `cpack -G DEB` into a temporary directory: the package's fields and
        its computed dependencies, the program unpacked by `dpkg -x` into a
        scratch root runs --version and converts BOOK into a sound archive,
        its page passes the checks above, and lintian reports neither error
        nor warning other than the LINTIAN_TAGs kept on purpose.

Exit status 0 when every check passed, 1 otherwise."""
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

failures = []


def fail(message):
    print("FAIL: " + message)
    failures.append(message)


def run(args, **kwargs):
    """Runs args, failing the check (and raising) when it exits non-zero."""
    r = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if r.returncode != 0:
        raise SystemExit("FAIL: %s exited with %d\n%s%s" %
                         (" ".join(args), r.returncode, r.stdout, r.stderr))
    return r


# An option line of --help: two spaces, then the left part ("-o, --output
# string", "    --calibre[=true|false]") up to the gap before the help text.
OPTION_LINE = re.compile(r"^  ((?:-\w, |    )--[a-z][a-z-]*(?:\[=true\|false\]| \w+)?)   ")


def help_options(help_text):
    return [m.group(1).strip() for m in map(OPTION_LINE.match, help_text.splitlines()) if m]


def check_program(exe):
    """Runs the installed program; returns its version text and help text."""
    version = run([exe, "--version"]).stdout.strip()
    if not version.startswith("tavoline "):
        fail("%s --version printed %r" % (exe, version))
    help_text = run([exe, "--help"]).stderr
    return version[len("tavoline "):], help_text


def check_page(page, version, help_text):
    """man renders the page silently, with groff's warnings on and off, and the
    rendered page has a line for every option of help and the version."""
    if not os.path.isfile(page):
        fail("no manual page " + page)
        return
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C", MANPAGER="cat", PAGER="cat")
    rendered = ""
    for warnings in ([], ["--warnings"]):
        r = run(["man"] + warnings + ["-l", page], env=env)
        if r.stderr:
            fail("man %s-l %s wrote to standard error:\n%s" % (" ".join(warnings), page, r.stderr))
        rendered = r.stdout
    lines = {line.strip() for line in rendered.splitlines()}
    options = help_options(help_text)
    if "-h, --help[=true|false]" not in options:
        fail("no option lines recognised in --help:\n" + help_text)
    for option in options:
        if option not in lines:
            fail("option %r of --help is missing from the page %s" % (option, page))
    if version not in rendered:
        fail("the page %s does not show the version %r" % (page, version))


def check_prefix(cmake, build_dir):
    with tempfile.TemporaryDirectory() as prefix:
        run([cmake, "--install", build_dir, "--prefix", prefix])
        version, help_text = check_program(os.path.join(prefix, "bin", "tavoline"))
        check_page(os.path.join(prefix, "share", "man", "man1", "tavoline.1"), version, help_text)


def check_conversion(exe, book, out_dir):
    os.mkdir(out_dir)
    run([exe, "-o", out_dir, book])
    outputs = glob.glob(os.path.join(out_dir, "*.kepub.epub"))
    if len(outputs) != 1:
        fail("conversion of %s wrote %s" % (book, os.listdir(out_dir)))
        return
    with zipfile.ZipFile(outputs[0]) as z:
        bad = z.testzip()
        if bad is not None:
            fail("entry %s of %s is damaged" % (bad, outputs[0]))
        if z.namelist()[0] != "mimetype":
            fail("the first entry of %s is %s" % (outputs[0], z.namelist()[0]))
        if not any(b"koboSpan" in z.read(n) for n in z.namelist() if n.endswith("html")):
            fail("no Kobo spans in " + outputs[0])


def check_deb(cpack, build_dir, book, kept_tags):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out")
        run([cpack, "-G", "DEB", "--config", os.path.join(build_dir, "CPackConfig.cmake"),
             "-B", out])
        debs = glob.glob(os.path.join(out, "*.deb"))
        if len(debs) != 1:
            raise SystemExit("FAIL: cpack made %s" % os.listdir(out))
        deb = debs[0]
        print("package: " + os.path.basename(deb))

        fields = dict(line.split(": ", 1) for line in run(
            ["dpkg-deb", "-f", deb, "Package", "Version", "Maintainer", "Depends"]
        ).stdout.splitlines())
        print("".join("  %s: %s\n" % kv for kv in fields.items()), end="")
        if fields.get("Package") != "tavoline":
            fail("package name %r" % fields.get("Package"))
        depends = fields.get("Depends", "")
        for library in ("libc6", "libdeflate0", "zlib1g"):
            if not re.search(r"\b%s \(>= " % library, depends):
                fail("no versioned dependency on %s in %r" % (library, depends))

        root = os.path.join(tmp, "root")
        run(["dpkg", "-x", deb, root])
        exe = os.path.join(root, "usr", "bin", "tavoline")
        version, help_text = check_program(exe)
        check_page(os.path.join(root, "usr", "share", "man", "man1", "tavoline.1.gz"),
                   version, help_text)
        with gzip.open(os.path.join(root, "usr", "share", "doc", "tavoline", "changelog.gz"),
                       "rt") as f:
            changelog = f.read()
        expected = "tavoline (%s) " % fields.get("Version")
        if not changelog.startswith(expected) or ("tavoline %s." % version) not in changelog:
            fail("the changelog does not name version %s of tavoline %s:\n%s" %
                 (fields.get("Version"), version, changelog))
        check_conversion(exe, book, os.path.join(tmp, "converted"))

        if not shutil.which("lintian"):
            fail("lintian is missing (scripts/install-deps installs it)")
            return
        args = ["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0"]
        if kept_tags:
            args += ["--suppress-tags", ",".join(kept_tags)]
        r = subprocess.run(args + [deb], capture_output=True, text=True)
        print("lintian:\n" + r.stdout, end="")
        if r.returncode != 0:
            fail("lintian reported errors or warnings (status %d)\n%s" % (r.returncode, r.stderr))


def main(argv):
    if len(argv) >= 3 and argv[0] == "prefix":
        check_prefix(argv[1], argv[2])
    elif len(argv) >= 4 and argv[0] == "deb":
        check_deb(argv[1], argv[2], argv[3], argv[4:])
    else:
        print(__doc__)
        return 2
    if failures:
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
