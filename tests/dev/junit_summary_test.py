#!/usr/bin/env python3
"""scripts/junit-summary.py against what ctest really writes: a scratch project with one test of
each kind ctest tells apart, run by ctest --output-junit, then summed up and reported.

  junit_summary_test.py SCRIPT CMAKE CTEST GENERATOR MAKE_PROGRAM
"""
import os
import subprocess
import sys
import tempfile
import textwrap

# name, CMake lines after add_test, what the summary must call it, the reason it must give
CASES = [
    ("passes", "add_test(NAME passes COMMAND true)", "passed", None),
    ("fails", "add_test(NAME fails COMMAND false)", "failed", None),
    ("times_out", """add_test(NAME times_out COMMAND sleep 5)
                   set_tests_properties(times_out PROPERTIES TIMEOUT 1)""", "failed", None),
    ("skips_by_status", """add_test(NAME skips_by_status COMMAND sh -c "echo 'SKIP: no display here'; exit 77")
                   set_tests_properties(skips_by_status PROPERTIES SKIP_RETURN_CODE 77)""",
     "skipped", "no display here"),
    ("skips_like_gtest", """add_test(NAME skips_like_gtest COMMAND sh -c "echo 'x.cpp:3: Skipped'; echo 'needs two processors'; echo '[  SKIPPED ] A.b'")
                   set_tests_properties(skips_like_gtest PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED")""",
     "skipped", "needs two processors"),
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


def main(script, cmake, ctest, generator, make_program):
    failures = []
    with tempfile.TemporaryDirectory() as work:
        source, build = os.path.join(work, "src"), os.path.join(work, "build")
        os.mkdir(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\nproject(cases NONE)\nenable_testing()\n")
            for _, lines, _, _ in CASES:
                f.write(textwrap.dedent(lines) + "\n")
        subprocess.run([cmake, "-S", source, "-B", build, "-G", generator,
                        "-DCMAKE_MAKE_PROGRAM=" + make_program], check=True,
                       stdout=subprocess.DEVNULL)
        junit = os.path.join(build, "junit.xml")
        subprocess.run([ctest, "--output-junit", junit], cwd=build, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

        counts = subprocess.run([sys.executable, script, "counts", junit], check=True,
                                capture_output=True, text=True).stdout.split()
        expected = [str(sum(1 for c in CASES if c[2] == kind))
                    for kind in ("passed", "failed", "skipped")]
        if counts != expected:
            failures.append(f"counts {counts}, expected {expected}")

        report = subprocess.run([sys.executable, script, "report", junit], check=True,
                                capture_output=True, text=True).stdout.splitlines()
        for name, _, kind, reason in CASES:
            lines = [line.strip() for line in report if line.strip().split(" ", 2)[1:2] == [name]]
            want = None if kind == "passed" else f"{kind}: {name}" + (f" ({reason})" if reason else "")
            got = lines[0] if lines else None
            if kind == "failed" and reason is None and got is not None:
                got = got.split(" (")[0]  # ctest's own words on a plain failure vary
            if got != want:
                failures.append(f"{name}: reported {got!r}, expected {want!r}")
    for failure in failures:
        print(failure)
    print("ok" if not failures else f"{len(failures)} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
