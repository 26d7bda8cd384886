#!/usr/bin/env python3
"""Reads the JUnit file of one ctest run (--output-junit).

  junit-summary.py counts FILE   prints "PASSED FAILED SKIPPED"
  junit-summary.py report FILE   prints each failed and each skipped test, with the reason

CTest marks a test "notrun" both when it skipped itself (SKIP_RETURN_CODE,
SKIP_REGULAR_EXPRESSION) and when it could not start (a failed fixture, no executable);
only the first kind is a skip, the second counts as failed, as in ctest's own summary.
"""
import sys
import xml.etree.ElementTree as ET

SKIP_MARKS = ("SKIP_RETURN_CODE=", "SKIP_REGULAR_EXPRESSION_MATCHED")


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


def main(argv):
    if len(argv) != 3 or argv[1] not in ("counts", "report"):
        sys.stderr.write("usage: junit-summary.py counts|report FILE\n")
        return 2
    cases = [(case.get("name"), *classify(case)) for case in ET.parse(argv[2]).iter("testcase")]
    if argv[1] == "counts":
        print(*(sum(1 for _, kind, _ in cases if kind == k) for k in ("passed", "failed", "skipped")))
        return 0
    for name, kind, reason in cases:
        if kind != "passed":
            print(f"  {kind}: {name}" + (f" ({reason})" if reason else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
