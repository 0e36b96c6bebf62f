#!/usr/bin/env python3
"""Checks the quarnet reader against the html5lib tokenizer tests.

Runs quarnet-tokens (in --batch mode, one process for all cases) over every
case of TESTS/tokenizer/*.test that starts in the data state (no
initialStates, or only "Data state"), has no doubleEscaped input and no
lastStartTag, and compares the tokens. Adjacent Character tokens are merged
on both sides; the "errors" field is not compared (our reader flags
malformed constructs on the tokens instead of reporting parse errors).

Some cases differ by design: the reader keeps malformed constructs as
written and flags them (a tag cut off by the end of the input, "</>"), where
the tokenizer drops them. Those are listed in BY_DESIGN, each with its
reason; every other case must match. Cases that fail because of a fault of
the reader go to KNOWN_READER_FAULTS until it is fixed.

Case ids are "FILE: description", with " #N" added to the N-th (N >= 2) case
of a file that has the same description.

Exit status: 0 when no case fails, 1 otherwise, 77 when the tests are absent.
"""

import argparse
import json
import pathlib
import subprocess
import sys

# Reasons for the cases below.
TAG_AT_EOF = ("a tag cut off by the end of the input is delivered as read, flagged incomplete "
              "and unsound (the tokenizer drops it)")
EMPTY_END_TAG = ('"</>" is delivered as an empty bogus comment, flagged bogus '
                 "(the tokenizer drops it)")
DOCTYPE_JUNK_AT_EOF = ("a doctype cut off by the end of the input, with junk after its system "
                       "identifier: quarnet-tokens reports every cut-off doctype as forcing "
                       "quirks, the tokenizer's bogus doctype state does not")

# Cases whose tokens differ from the html5lib tokenizer by design: id -> reason.
BY_DESIGN = {
    "test1.test: Empty end tag": EMPTY_END_TAG,
    "test2.test: Empty end tag with following characters": EMPTY_END_TAG,
    "test2.test: Empty end tag with following tag": EMPTY_END_TAG,
    "test2.test: Empty end tag with following comment": EMPTY_END_TAG,
    "test2.test: Empty end tag with following end tag": EMPTY_END_TAG,
    "test3.test: <!DOCTYPE a PUBLIC''''\\u0000": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a PUBLIC''''x\\u0000": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a PUBLIC'''' \\u0000": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a PUBLIC'''' x\\u0000": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''\\u0000": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''\\u0008": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''\\u000B": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''\\u001F": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM'' \\u0000": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM'' x\\u0000": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''!": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''\"": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''&": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM'''": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''-": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''/": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''0": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''1": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''9": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''<": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''=": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''?": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''@": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''A": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''B": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''Y": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''Z": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''`": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''a": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''b": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''y": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''z": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''{": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPE a SYSTEM''\\uDBC0\\uDC00": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''\\u0000": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''\\u0008": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''\\u000B": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''\\u001F": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''!": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''\"": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''&": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM'''": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''-": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''/": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''0": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''1": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''9": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''<": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''=": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''?": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''@": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''A": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''B": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''Y": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''Z": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''`": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''a": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''b": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''y": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''z": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''{": DOCTYPE_JUNK_AT_EOF,
    "test3.test: <!DOCTYPEa SYSTEM''\\uDBC0\\uDC00": DOCTYPE_JUNK_AT_EOF,
    "test3.test: </>": EMPTY_END_TAG,
    "test4.test: CR EOF in tag name": TAG_AT_EOF,
    "test4.test: Slash EOF in tag name": TAG_AT_EOF,
    "test4.test: EOF in tag name state ": TAG_AT_EOF,
    "test4.test: EOF in before attribute name state": TAG_AT_EOF,
    "test4.test: EOF in attribute name state": TAG_AT_EOF,
    "test4.test: EOF in after attribute name state": TAG_AT_EOF,
    "test4.test: EOF in before attribute value state": TAG_AT_EOF,
    "test4.test: EOF in attribute value (double quoted) state": TAG_AT_EOF,
    "test4.test: EOF in attribute value (single quoted) state": TAG_AT_EOF,
    "test4.test: EOF in attribute value (unquoted) state": TAG_AT_EOF,
    "test4.test: EOF in after attribute value state": TAG_AT_EOF,
}

# Cases that fail because of faults of the reader (not by design). They are
# reported as such and do not fail this test while the fix is pending; each
# entry names the fault. Remove an entry once the reader is fixed: a listed
# case that matches is reported so that the list does not go stale.
KNOWN_READER_FAULTS = {
}


def selected(test):
    states = test.get("initialStates")
    if states is not None and states != ["Data state"]:
        return False
    return not test.get("doubleEscaped") and "lastStartTag" not in test


def normalize(tokens):
    """Merges adjacent Character tokens and gives every StartTag its
    self-closing flag."""
    out = []
    for tok in tokens:
        tok = list(tok)
        if tok[0] == "Character" and out and out[-1][0] == "Character":
            out[-1][1] += tok[1]
            continue
        if tok[0] == "StartTag" and len(tok) == 3:
            tok.append(False)
        out.append(tok)
    return out


def load_cases(tokenizer_dir):
    cases = []  # (id, input, expected tokens)
    for path in sorted(tokenizer_dir.glob("*.test")):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        seen = {}
        for test in data.get("tests", []):
            desc = test["description"]
            seen[desc] = seen.get(desc, 0) + 1
            if not selected(test):
                continue
            case_id = f"{path.name}: {desc}"
            if seen[desc] > 1:
                case_id += f" #{seen[desc]}"
            cases.append((case_id, test["input"], normalize(test["output"])))
    return cases


def run_tool(tool, inputs):
    """Runs the tool once over all inputs; returns one token list (or an
    error text) per input."""
    batch = bytearray()
    for text in inputs:
        data = text.encode("utf-8", "surrogatepass")
        batch += b"%d\n" % len(data) + data
    proc = subprocess.run([tool, "--batch"], input=bytes(batch), capture_output=True, check=False)
    if proc.returncode not in (0, 1):
        sys.exit(f"quarnet-tokens failed with status {proc.returncode}:\n"
                 + proc.stderr.decode("utf-8", "replace"))
    docs = proc.stdout.decode("utf-8").split("\n\n")
    if docs and docs[-1] == "":
        docs.pop()
    if len(docs) != len(inputs):
        sys.exit(f"quarnet-tokens gave {len(docs)} results for {len(inputs)} inputs")
    results = []
    for doc in docs:
        results.append([json.loads(line) for line in doc.split("\n") if line])
    return results


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--tool", required=True, help="path of quarnet-tokens")
    ap.add_argument("--tests", required=True, help="html5lib-tests directory")
    ap.add_argument("--verbose", action="store_true", help="print every differing case")
    args = ap.parse_args()

    tokenizer_dir = pathlib.Path(args.tests) / "tokenizer"
    if not tokenizer_dir.is_dir():
        print(f"skipped: {tokenizer_dir} not found")
        return 77

    cases = load_cases(tokenizer_dir)
    results = run_tool(args.tool, [c[1] for c in cases])

    matched = by_design = known = 0
    failing = []
    stale = []
    ids = set()
    for (case_id, text, want), got in zip(cases, results):
        ids.add(case_id)
        got = normalize(got)
        same = got == want
        if case_id in BY_DESIGN:
            if same:
                stale.append(f"{case_id}: listed as differing by design, but matches")
            else:
                by_design += 1
                if args.verbose:
                    print(f"by design: {case_id}: {BY_DESIGN[case_id]}")
            continue
        if case_id in KNOWN_READER_FAULTS:
            if same:
                stale.append(f"{case_id}: listed as a reader fault, but matches")
            else:
                known += 1
                if args.verbose:
                    print(f"known reader fault: {case_id}: {KNOWN_READER_FAULTS[case_id]}")
            continue
        if same:
            matched += 1
        else:
            failing.append((case_id, text, want, got))

    for case_id in sorted((set(BY_DESIGN) | set(KNOWN_READER_FAULTS)) - ids):
        stale.append(f"{case_id}: listed, but no such case")

    for case_id, text, want, got in failing:
        print(f"FAIL {case_id}\n  input: {json.dumps(text)}\n  want:  {json.dumps(want)}\n"
              f"  got:   {json.dumps(got)}")
    for line in stale:
        print(f"STALE {line}")
    print(f"html5lib tokenizer: {len(cases)} cases: {matched} matched, {by_design} differ by "
          f"design, {known} known reader faults, {len(failing)} failing")
    return 1 if failing or stale else 0


if __name__ == "__main__":
    sys.exit(main())
