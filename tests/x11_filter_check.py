#!/usr/bin/env python3
"""Fails when a window-key suite of a test program is not run on the X server.

The suites whose name holds "EditorKeys" drive the editors through window-system input
and are meant to run on the X server too; parameterised ones are listed with a prefix
("Editors/EditorKeysHeldEdits"). Lists the program's tests and matches each such test
against the X server run's filter as GoogleTest does ("*" and "?" wildcards, positive
patterns before the first "-", negative ones after it); a suite the filter leaves out on
purpose is named in the filter's negative part.
Usage: x11_filter_check.py <test program> <gtest filter>
"""
import fnmatch
import subprocess
import sys


def matches(name, patterns):
    return any(fnmatch.fnmatchcase(name, p) for p in patterns if p)


def selected(name, gtest_filter):
    positive, _, negative = gtest_filter.partition("-")
    pos = positive.split(":") if positive else ["*"]
    return matches(name, pos) and not matches(name, negative.split(":"))


def listed_tests(program):
    out = subprocess.run([program, "--gtest_list_tests"], capture_output=True, text=True, check=True).stdout
    tests, suite = [], None
    for line in out.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        else:
            tests.append(suite + line.split("#")[0].strip())
    return tests


def main():
    program, gtest_filter = sys.argv[1], sys.argv[2]
    negative = gtest_filter.partition("-")[2].split(":")
    missed = [t for t in listed_tests(program)
              if "EditorKeys" in t.split(".")[0] and not selected(t, gtest_filter) and not matches(t, negative)]
    for t in missed:
        print("not run on the X server:", t)
    print(f"{len(missed)} window-key tests left out of the filter")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
