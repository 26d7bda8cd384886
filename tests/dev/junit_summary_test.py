#!/usr/bin/env python3
"""scripts/junit-summary.py against what ctest really writes: a scratch project with one test of
each kind ctest tells apart, run twice by ctest --output-junit (as two presets would), then
summed up and reported; and the CPUID line's choice over a table of what tests said.

  junit_summary_test.py SCRIPT CMAKE CTEST GENERATOR MAKE_PROGRAM
"""
import importlib.util
import os
import subprocess
import sys
import tempfile
import textwrap

# The script is imported from its folder in the clone: no byte code beside it.
sys.dont_write_bytecode = True

# name, CMake lines after add_test, what the summary must call it, the reason it must give
CASES = [
    ("passes", "add_test(NAME passes COMMAND true)", "passed", None),
    ("says_way", """add_test(NAME says_way COMMAND sh -c "echo 'CPUID way: rewritten (why)'")""",
     "passed", None),
    ("fails", "add_test(NAME fails COMMAND false)", "failed", None),
    ("says_why", """add_test(NAME says_why COMMAND sh -c "echo noise; echo 'FAIL [case]: the third frame differs'; echo more noise; exit 1")""",
     "failed", None),
    ("times_out", """add_test(NAME times_out COMMAND sleep 5)
                   set_tests_properties(times_out PROPERTIES TIMEOUT 1)""", "failed", None),
    ("skips_by_status", """add_test(NAME skips_by_status COMMAND sh -c "echo 'SKIP: no display here'; exit 77")
                   set_tests_properties(skips_by_status PROPERTIES SKIP_RETURN_CODE 77)""",
     "skipped", "no display here"),
    ("skips_like_gtest", """add_test(NAME skips_like_gtest COMMAND sh -c "echo 'x.cpp:3: Skipped'; echo 'needs two processors'; echo '[  SKIPPED ] A.b'")
                   set_tests_properties(skips_like_gtest PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED")""",
     "skipped", "needs two processors"),
    # One GoogleTest program run as one test (as under Wine) that passes with skipped cases.
    ("gtest_skips_inside", """add_test(NAME gtest_skips_inside COMMAND printf "%s\\r\\n" "[ RUN      ] A.runs" "[       OK ] A.runs (0 ms)" "[ RUN      ] A.needsTwo" "x.cpp:9: Skipped" "needs two processors" "(mask 0x1)" "[  SKIPPED ] A.needsTwo (0 ms)" "[ RUN      ] B.bare" "y.cpp:3: Skipped" "[  SKIPPED ] B.bare (1 ms)" "[  PASSED  ] 1 test." "[  SKIPPED ] 2 tests, listed below:" "[  SKIPPED ] A.needsTwo" "[  SKIPPED ] B.bare")""",
     "passed", None),
    ("disabled", """add_test(NAME disabled COMMAND true)
                   set_tests_properties(disabled PROPERTIES DISABLED ON)""", "skipped", "disabled"),
    # ctest marks these "notrun" like a skip, but counts them as failed.
    ("setup_fails", """add_test(NAME setup_fails COMMAND false)
                   set_tests_properties(setup_fails PROPERTIES FIXTURES_SETUP fixture)""",
     "failed", None),
    ("needs_fixture", """add_test(NAME needs_fixture COMMAND true)
                   set_tests_properties(needs_fixture PROPERTIES FIXTURES_REQUIRED fixture)""",
     "failed", "not run: Fixture dependency failed"),
    ("no_program", "add_test(NAME no_program COMMAND /nonexistent/program)", "failed",
     "not run: Unable to find executable"),
]


# The cases skipped inside a passing test: the name the summary gives each, and its reason.
INNER_SKIPS = [("A.needsTwo in gtest_skips_inside", "needs two processors (mask 0x1)"),
               ("B.bare in gtest_skips_inside", "skipped without a reason")]

KERNEL, REWRITTEN = "trapped by the kernel", "sites rewritten in a copy of the program"

# what the tests printed (kind, output), the CPUID line the summary must give
WAY_CASES = [
    ("nothing said", [("passed", "PASS")], None),
    ("the kernel's way", [("passed", "CPUID way: kernel (cpuid_fault)"), ("passed", "")],
     "CPUID: " + KERNEL),
    ("the rewritten way", [("failed", "CPUID way: rewritten\nFAIL")], "CPUID: " + REWRITTEN),
    ("the kernel's way with a cross-check",
     [("passed", "CPUID way: kernel"), ("passed", "x\nCPUID way: rewritten (also) (copy)")],
     f"CPUID: {KERNEL} ({REWRITTEN} too, as a cross-check)"),
    ("only a cross-check ran", [("passed", "CPUID way: rewritten (also)")], "CPUID: " + REWRITTEN),
    ("forced both", [("passed", "CPUID way: rewritten"), ("passed", "CPUID way: kernel")],
     f"CPUID: {KERNEL}, and {REWRITTEN}"),
    ("a skipped test's words", [("skipped", "CPUID way: kernel")], None),
]


def check_way_cases(script, failures):
    spec = importlib.util.spec_from_file_location("junit_summary", script)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    for what, said, want in WAY_CASES:
        got = module.cpuid_line([("t", kind, "", output) for kind, output in said])
        if got != want:
            failures.append(f"CPUID line, {what}: {got!r}, expected {want!r}")


def main(script, cmake, ctest, generator, make_program):
    failures = []
    check_way_cases(script, failures)
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "src")
        os.mkdir(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\nproject(cases NONE)\nenable_testing()\n")
            for _, lines, _, _ in CASES:
                f.write(textwrap.dedent(lines) + "\n")
        junits = []
        for run in ("first", "second"):
            build = os.path.join(work, run)
            subprocess.run([cmake, "-S", source, "-B", build, "-G", generator,
                            "-DCMAKE_MAKE_PROGRAM=" + make_program], check=True,
                           stdout=subprocess.DEVNULL)
            junits.append(os.path.join(build, "junit.xml"))
            subprocess.run([ctest, "--output-junit", junits[-1]], cwd=build,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        junit = junits[0]

        counts = subprocess.run([sys.executable, script, "counts", junit], check=True,
                                capture_output=True, text=True).stdout.split()
        expected = [str(sum(1 for c in CASES if c[2] == kind) +
                        (len(INNER_SKIPS) if kind == "skipped" else 0))
                    for kind in ("passed", "failed", "skipped")]
        if counts != expected:
            failures.append(f"counts {counts}, expected {expected}")

        report = subprocess.run([sys.executable, script, "report", junit], check=True,
                                capture_output=True, text=True).stdout.splitlines()
        # Failures one by one; the skipped ones are left to the one line below.
        for name, _, kind, reason in CASES:
            lines = [line.strip() for line in report if line.strip().split(" ", 2)[1:2] == [name]]
            want = None if kind != "failed" else f"{kind}: {name}" + (f" ({reason})" if reason else "")
            got = lines[0] if lines else None
            if kind == "failed" and reason is None and got is not None:
                got = got.split(" (")[0]  # ctest's own words on a plain failure vary
            if got != want:
                failures.append(f"{name}: reported {got!r}, expected {want!r}")

        # Under a failed test, the lines of its output that say why, and only those.
        heads = [i for i, line in enumerate(report) if line.startswith("  failed: says_why")]
        said = report[heads[0] + 1:] if heads else []
        said = [line.strip() for line in said[:3] if line.startswith("      ")]
        if said != ["FAIL [case]: the third frame differs"]:
            failures.append(f"says_why: the lines under it {said!r}")

        way = subprocess.run([sys.executable, script, "cpuid", junit], check=True,
                             capture_output=True, text=True).stdout
        if way != f"CPUID: {REWRITTEN}\n":
            failures.append(f"the CPUID line of the scratch run: {way!r}")

        # Each skipped test once over both runs, beside its reason, on one line.
        unproven = subprocess.run([sys.executable, script, "unproven", *junits], check=True,
                                  capture_output=True, text=True).stdout.splitlines()
        skipped = [(name, reason) for name, _, kind, reason in CASES if kind == "skipped"]
        skipped += INNER_SKIPS
        wants = [f"{name} (first, second): {reason}" for name, reason in skipped]
        if len(unproven) != 1 or not unproven[0].startswith(f"not proven here ({2 * len(skipped)} skipped): ") \
                or any(want not in unproven[0] for want in wants):
            failures.append(f"the unproven line {unproven!r} lacks one of {wants!r}")
        clean = subprocess.run([sys.executable, script, "unproven", junit], capture_output=True,
                               text=True)
        if "fails" in clean.stdout or "passes" in clean.stdout:
            failures.append(f"the unproven line names a test that ran: {clean.stdout!r}")
    for failure in failures:
        print(failure)
    print("ok" if not failures else f"{len(failures)} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
