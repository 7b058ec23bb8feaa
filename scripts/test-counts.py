#!/usr/bin/env python3
"""Prints the GoogleTest cases run, passed, failed and skipped over every CTest test, read from
the JUnit file of a ctest run (ctest --output-junit <file> --test-output-size-passed ...):
each test program prints its own counts, and a CTest test may run one case, a suite or a whole
program.

    test-counts.py <junit file>"""
import re
import sys
import xml.etree.ElementTree as ElementTree


def main():
    root = ElementTree.parse(sys.argv[1]).getroot()
    ran = passed = failed = skipped = programs = others = 0
    for case in root.iter('testcase'):
        out = ''.join(node.text or '' for node in case.iter('system-out'))
        runs = re.findall(r'^\[==========\] (\d+) tests? from \d+ test suites? ran', out, re.M)
        if not runs:
            others += 1
            continue
        programs += 1
        ran += sum(int(n) for n in runs)
        passed += sum(int(n) for n in re.findall(r'^\[  PASSED  \] (\d+) tests?\.', out, re.M))
        failed += sum(int(n) for n in re.findall(r'^\[  FAILED  \] (\d+) tests?, listed below', out, re.M))
        skipped += sum(int(n) for n in re.findall(r'^\[  SKIPPED \] (\d+) tests?, listed below', out, re.M))
    print(f'GoogleTest: {ran} test cases run, {passed} passed, {failed} failed, {skipped} skipped '
          f'(in {programs} CTest tests; {others} other CTest tests)')


if __name__ == '__main__':
    main()
