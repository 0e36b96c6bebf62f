#!/usr/bin/env python3
"""Checks the trees quarnet-polyglot builds against the html5lib tree tests.

Runs the polyglot oracle (../shared/tools/polyglot-oracle) with
quarnet-polyglot over the tree-construction cases of the html5lib tests and
reads its per-case results. Every output must be well-formed, and every case
must pass except:

- cases whose tree no polyglot output can keep (the oracle names the reason:
  raw markup, comments, names, newlines...);
- BY_DESIGN: cases where the writer deliberately builds another tree than
  HTML parsers, each with its reason (at most 20);
- KNOWN_WRITER_FAULTS: repairs still missing, each with its family, until
  they are built.

A listed case that passes fails the test as well, so that neither list goes
stale: take it out of the list.

Exit status: 0 when nothing fails, 1 otherwise, 77 when the tests or the
oracle are absent.
"""

import argparse
import json
import pathlib
import subprocess
import sys
import tempfile

# quarnet-polyglot reads its input with XML syntax allowed (Options.XMLSyntax),
# as the converter reads XHTML content documents; HTML parsers don't.
XML_DECL = ('"<?xml ...>" at the start is read as an XML declaration and written as the '
            "output's own (HTML parsers make a comment of it)")
CDATA = ("a CDATA section in HTML content is read as text (HTML parsers make a comment of it)")
SELF_CLOSING = ('"/>" on a non-void HTML element closes it (HTML parsers ignore the "/" and '
                "leave it open)")
XML_LANG = ("xml:lang on html is mirrored by lang, as polyglot documents state the language for "
            "both parsers")

# Families of the repairs still missing.
MISNESTED = ("misnested formatting around blocks (adoption agency): the reader has already "
             "closed these otherwise; needs held output or undoing")
BUTTON_FORM = "button nesting and </form> end tags"
SELECT_IN_TABLE = "select inside a table or template"
FRAMESET_COMMENTS = "comments after a frameset"
QUIRKS_P_TABLE = "an open p kept around a table in quirks mode"
MISPLACED_ATTRS = ("attributes of a misplaced html or body start tag, which HTML parsers add to "
                   "the element already open")

# Cases that differ from the trees of HTML parsers by design: id -> reason.
BY_DESIGN = {
    "comments01.dat#12": XML_DECL,
    "comments01.dat#13": XML_DECL,
    "comments01.dat#14": XML_DECL,
    "html5test-com.dat#14": CDATA,
    "tests10.dat#2": CDATA,
    "tests14.dat#4": XML_LANG,
    "tests21.dat#3": CDATA,
    "tests21.dat#14": CDATA,
    "webkit01.dat#46": SELF_CLOSING,
}

# Repairs still missing: id -> family. Take a case out once it passes.
KNOWN_WRITER_FAULTS = {
    "adoption01.dat#1": MISNESTED,
    "adoption01.dat#2": MISNESTED,
    "adoption01.dat#3": BUTTON_FORM,
    "adoption01.dat#5": MISNESTED,
    "adoption01.dat#6": MISNESTED,
    "adoption01.dat#7": MISNESTED,
    "adoption01.dat#8": MISNESTED,
    "adoption01.dat#9": MISNESTED,
    "adoption01.dat#14": MISNESTED,
    "adoption01.dat#15": MISNESTED,
    "adoption02.dat#1": MISNESTED,
    "adoption02.dat#2": MISNESTED,
    "doctype01.dat#31": MISNESTED,
    "html5test-com.dat#21": MISNESTED,
    "noscript01.dat#2": MISNESTED,
    "quirks01.dat#2": MISNESTED,
    "tables01.dat#8": SELECT_IN_TABLE,
    "tables01.dat#18": SELECT_IN_TABLE,
    "template.dat#45": MISNESTED,
    "template.dat#77": MISNESTED,
    "template.dat#91": SELECT_IN_TABLE,
    "template.dat#108": MISNESTED,
    "tests1.dat#23": MISNESTED,
    "tests1.dat#24": BUTTON_FORM,
    "tests1.dat#25": BUTTON_FORM,
    "tests1.dat#31": MISNESTED,
    "tests1.dat#52": MISNESTED,
    "tests1.dat#54": MISNESTED,
    "tests1.dat#57": MISNESTED,
    "tests1.dat#60": MISNESTED,
    "tests1.dat#61": MISNESTED,
    "tests1.dat#71": MISNESTED,
    "tests1.dat#72": MISNESTED,
    "tests1.dat#73": MISNESTED,
    "tests1.dat#74": MISNESTED,
    "tests1.dat#75": MISNESTED,
    "tests1.dat#76": MISNESTED,
    "tests1.dat#78": MISNESTED,
    "tests1.dat#91": MISNESTED,
    "tests1.dat#96": MISNESTED,
    "tests1.dat#97": BUTTON_FORM,
    "tests1.dat#102": MISNESTED,
    "tests16.dat#197": BUTTON_FORM,
    "tests18.dat#34": FRAMESET_COMMENTS,
    "tests19.dat#37": MISPLACED_ATTRS,
    "tests19.dat#38": MISPLACED_ATTRS,
    "tests19.dat#88": MISPLACED_ATTRS,
    "tests19.dat#91": MISNESTED,
    "tests19.dat#92": MISNESTED,
    "tests19.dat#93": MISNESTED,
    "tests19.dat#94": MISNESTED,
    "tests19.dat#95": MISNESTED,
    "tests2.dat#10": MISNESTED,
    "tests2.dat#16": MISPLACED_ATTRS,
    "tests2.dat#53": MISNESTED,
    "tests2.dat#54": MISNESTED,
    "tests2.dat#55": MISNESTED,
    "tests20.dat#42": QUIRKS_P_TABLE,
    "tests22.dat#1": MISNESTED,
    "tests22.dat#2": MISNESTED,
    "tests22.dat#3": MISNESTED,
    "tests22.dat#4": MISNESTED,
    "tests22.dat#5": MISNESTED,
    "tests26.dat#1": MISNESTED,
    "tests26.dat#2": MISNESTED,
    "tests26.dat#3": MISNESTED,
    "tests26.dat#4": MISNESTED,
    "tests26.dat#5": MISNESTED,
    "tests26.dat#6": MISNESTED,
    "tests26.dat#7": MISNESTED,
    "tests26.dat#9": MISNESTED,
    "tests3.dat#24": QUIRKS_P_TABLE,
    "tests6.dat#2": BUTTON_FORM,
    "tests8.dat#9": MISNESTED,
    "tests8.dat#10": MISNESTED,
    "tricky01.dat#1": MISNESTED,
    "tricky01.dat#2": MISNESTED,
    "tricky01.dat#3": MISNESTED,
    "tricky01.dat#5": MISNESTED,
    "tricky01.dat#8": MISNESTED,
    "tricky01.dat#9": MISNESTED,
    "webkit01.dat#17": MISPLACED_ATTRS,
    "webkit01.dat#31": FRAMESET_COMMENTS,
    "webkit01.dat#39": MISNESTED,
    "webkit01.dat#40": MISNESTED,
    "webkit01.dat#41": MISNESTED,
    "webkit02.dat#13": MISNESTED,
    "webkit02.dat#14": MISNESTED,
    "webkit02.dat#15": MISNESTED,
    "webkit02.dat#16": MISNESTED,
}


MAX_BY_DESIGN = 20


def main():
    here = pathlib.Path(__file__).resolve().parent
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tool", required=True, help="path of quarnet-polyglot")
    ap.add_argument("--tests", default=str(here.parent.parent / "shared" / "html5lib-tests"),
                    help="html5lib-tests directory (its *.dat tree tests)")
    ap.add_argument("--oracle", default=str(here.parent.parent / "shared" / "tools" /
                                            "polyglot-oracle"), help="path of polyglot-oracle")
    ap.add_argument("--jobs", default="2")
    args = ap.parse_args()

    tests, oracle = pathlib.Path(args.tests), pathlib.Path(args.oracle)
    if not any(tests.glob("*.dat")) or not oracle.is_file():
        print(f"skipped: no *.dat in {tests} or no {oracle}")
        return 77
    if len(BY_DESIGN) > MAX_BY_DESIGN:
        print(f"BY_DESIGN lists {len(BY_DESIGN)} cases, more than {MAX_BY_DESIGN}")
        return 1

    with tempfile.TemporaryDirectory() as tmp:
        report = pathlib.Path(tmp) / "cases.json"
        proc = subprocess.run([str(oracle), "--cmd", args.tool, "--suite", str(tests), "--json",
                               str(report), "-j", args.jobs], capture_output=True, text=True,
                              check=False)
        if not report.is_file():
            print(proc.stdout + proc.stderr)
            print("the oracle wrote no results")
            return 1
        cases = json.loads(report.read_text(encoding="utf-8"))["cases"]

    problems = []
    seen = set()
    for case in cases:
        cid, result = case["id"], case["result"]
        seen.add(cid)
        listed = BY_DESIGN.get(cid) or KNOWN_WRITER_FAULTS.get(cid)
        if result in ("not-well-formed", "command-failed", "timeout"):
            problems.append(f"{cid}: {result} {case.get('detail', '')}".rstrip())
        elif result == "pass":
            if listed:
                problems.append(f"{cid}: passes now; take it out of the list ({listed})")
        elif not case["impossible"] and not listed:
            problems.append(f"{cid}: {result}\n{case.get('diff', '')}")
    for cid in sorted(set(BY_DESIGN) | set(KNOWN_WRITER_FAULTS)):
        if cid not in seen:
            problems.append(f"{cid}: listed, but the suite has no such case")

    passed = sum(c["result"] == "pass" for c in cases)
    print(f"{len(cases)} cases: {passed} pass, {len(BY_DESIGN)} differ by design, "
          f"{len(KNOWN_WRITER_FAULTS)} known writer faults")
    for p in problems:
        print(p)
    print(f"{len(cases) - len(problems)} passed, {len(problems)} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
