#!/usr/bin/env python3
"""Reads the JUnit files of ctest runs (--output-junit).

  junit-summary.py counts FILE        prints "PASSED FAILED SKIPPED"
  junit-summary.py report FILE        prints each failed test, with the reason and the lines
                                      of its output that say why
  junit-summary.py why LOG            prints the lines of a log that say why it failed
  junit-summary.py cpuid FILE         prints the way the run's CPUID was trapped, if any test said
  junit-summary.py unproven FILE...   prints one line naming every skipped test and why, if any

CTest marks a test "notrun" both when it skipped itself (SKIP_RETURN_CODE,
SKIP_REGULAR_EXPRESSION) and when it could not start (a failed fixture, no executable);
only the first kind is a skip, the second counts as failed, as in ctest's own summary.
The skipped tests of every run are named together, once, by `unproven`: each FILE's
run is called after the folder it lies in (build/win64/junit.xml is win64).
A GoogleTest program that runs as one test (under Wine) may pass with cases it skipped:
each such case counts as skipped too, named "CASE in TEST", with its own reason.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

SKIP_MARKS = ("SKIP_RETURN_CODE=", "SKIP_REGULAR_EXPRESSION_MATCHED")

# The line a test prints for each way it made CPUID trap; "(also)" marks a cross-check of the
# other way beside the one the runs used.
WAY_LINE = re.compile(r"^\s*CPUID way: (kernel|rewritten)( \(also\))?")
WAY_TEXT = {"kernel": "trapped by the kernel",
            "rewritten": "sites rewritten in a copy of the program"}


def skip_reason(output, fallback):
    """The test's own words on why it skipped, else ctest's."""
    lines = [line.strip() for line in (output or "").splitlines()]
    for line in lines:
        if line.startswith("SKIP: "):
            return line[len("SKIP: "):]
    # GoogleTest: "file:line: Skipped", then the message, then "[  SKIPPED ] ...".
    for i, line in enumerate(lines):
        if line.endswith("Skipped") and i + 1 < len(lines) and lines[i + 1]:
            if not lines[i + 1].startswith("["):
                return lines[i + 1]
    for line in reversed(lines):
        if line:
            return line
    return fallback


def classify(case):
    """('passed' | 'failed' | 'skipped', reason) of one testcase element."""
    status = case.get("status")
    output = case.findtext("system-out")
    if status == "run":
        return "passed", ""
    if status == "disabled":
        return "skipped", "disabled"
    skipped = case.find("skipped")
    if status == "notrun" and skipped is not None:
        message = skipped.get("message", "")
        if message.startswith(SKIP_MARKS):
            return "skipped", skip_reason(output, message)
        return "failed", "not run: " + message
    failure = case.find("failure")
    message = failure.get("message", "") if failure is not None else ""
    return "failed", message


# The lines of a failed test's output (or a step's log) that say why: the tests' own
# verdicts, GoogleTest's failure texts, the runner's, compilers' and sanitizers' reports.
WHY_LINE = re.compile(r"FAIL|Failure|Expected|Which is|Value of|Actual:|[Ee]rror|ERROR|SUMMARY|"
                      r"Unhandled|Timeout|timed out|wine-run:|warning:")
WHY_MOST = 12


def why_lines(output):
    """The lines of output that say why it failed (at most WHY_MOST), else its last lines."""
    lines = [line.rstrip("\r").strip() for line in (output or "").splitlines()]
    lines = [line for line in lines if line]
    said = [line for line in lines if WHY_LINE.search(line)]
    if len(said) > WHY_MOST:
        said = said[:WHY_MOST - 1] + [f"... and {len(said) - WHY_MOST + 1} lines more"]
    return said or lines[-5:]


GTEST_RUN = re.compile(r"^\[ RUN      \] (\S+)$")
GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$")


def gtest_skips(output):
    """(case, reason) of each case a GoogleTest program's output says it skipped."""
    skips, current, said = [], None, None
    for line in (line.rstrip("\r") for line in output.splitlines()):
        run = GTEST_RUN.match(line)
        if run:
            current, said = run.group(1), None
            continue
        skipped = GTEST_SKIPPED.match(line)
        if skipped and skipped.group(1) == current:
            skips.append((current, " ".join(said or []) or "skipped without a reason"))
            current = None
        elif current is not None and said is None and line.endswith(": Skipped"):
            said = []
        elif current is not None and said is not None and line.strip():
            said.append(line.strip())
    return skips


def cases_of(path):
    """(name, kind, reason, output) of each test of one JUnit file, and of each GoogleTest
    case skipped inside a test that passed."""
    cases = []
    for case in ET.parse(path).iter("testcase"):
        name, output = case.get("name"), case.findtext("system-out") or ""
        kind, reason = classify(case)
        cases.append((name, kind, reason, output))
        if kind == "passed":
            cases += [(f"{inner} in {name}", "skipped", why, "") for inner, why in gtest_skips(output)]
    return cases


def cpuid_line(cases):
    """"CPUID: ..." for the ways the tests that ran said they used; None when none said."""
    ways, cross_checks = set(), set()
    for _, kind, _, output in cases:
        if kind == "skipped":
            continue
        for match in filter(None, map(WAY_LINE.match, output.splitlines())):
            (cross_checks if match.group(2) else ways).add(match.group(1))
    if not ways:
        ways, cross_checks = cross_checks, set()
    if not ways:
        return None
    line = "CPUID: " + ", and ".join(WAY_TEXT[w] for w in sorted(ways))
    others = sorted(cross_checks - ways)
    if others:
        line += " (" + ", ".join(WAY_TEXT[w] for w in others) + " too, as a cross-check)"
    return line


def unproven_line(runs):
    """One line naming the skipped tests of every run, grouped by reason; None when none skipped.

    `runs` is a list of (run name, cases)."""
    by_reason = {}
    for run, cases in runs:
        for name, kind, reason, _ in cases:
            if kind == "skipped":
                by_reason.setdefault(reason, {}).setdefault(name, []).append(run)
    if not by_reason:
        return None
    count = sum(len(runs_of) for names in by_reason.values() for runs_of in names.values())
    parts = []
    for reason, names in by_reason.items():
        tests = ", ".join(f"{name} ({', '.join(runs_of)})" for name, runs_of in names.items())
        parts.append(f"{tests}: {reason}")
    return f"not proven here ({count} skipped): " + "; ".join(parts)


def main(argv):
    commands = {"counts": 1, "report": 1, "cpuid": 1, "why": 1}
    if len(argv) < 3 or (argv[1] in commands and len(argv) != 3) or \
            argv[1] not in (*commands, "unproven"):
        sys.stderr.write("usage: junit-summary.py counts|report|cpuid FILE | why LOG | unproven FILE...\n")
        return 2
    if argv[1] == "unproven":
        runs = [(os.path.basename(os.path.dirname(os.path.abspath(p))), cases_of(p))
                for p in argv[2:]]
        line = unproven_line(runs)
        if line:
            print(line)
        return 0
    if argv[1] == "why":
        with open(argv[2], errors="replace") as log:
            for line in why_lines(log.read()):
                print("    " + line)
        return 0
    cases = cases_of(argv[2])
    if argv[1] == "counts":
        print(*(sum(1 for _, kind, _, _ in cases if kind == k)
                for k in ("passed", "failed", "skipped")))
    elif argv[1] == "cpuid":
        line = cpuid_line(cases)
        if line:
            print(line)
    else:
        for name, kind, reason, output in cases:
            if kind == "failed":
                print(f"  {kind}: {name}" + (f" ({reason})" if reason else ""))
                for line in why_lines(output):
                    print("      " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
