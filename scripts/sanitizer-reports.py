#!/usr/bin/env python3
"""Judges the sanitizer reports of a test run: those in the CTest log (Testing/Temporary/LastTest.log,
every test's output, of passing and failing runs alike) and those the programs the tests start
wrote to files of their own in REPORTS_FOLDER (their output is the tests', not CTest's).

  sanitizer-reports.py LASTTEST_LOG [REPORTS_FOLDER]

Prints each report that fails the run, under the test that printed it, and exits 1 when there is
one. An address or undefined-behaviour report always fails. A leak fails unless every frame of its
stack below the allocator lies in glibc: that is glibc's own per-thread state (the record of a
thread's last failed dlopen or dlsym, freed only when the thread asks again or ends, which it may
not have done when the check runs at exit). Such a stack is known by its module, so it is told
apart whether or not the symbolizer could name its frames; a leak of ours always shows a frame of
ours, since the unwinder walks our frame pointers. Leaks the suppression file names never get here.
"""
import pathlib
import re
import sys

TEST = re.compile(r"^\d+/\d+ Test: (.+)$")
END = "<end of output>"
LEAK_HEADER = re.compile(r"^(Direct|Indirect) leak of \d+ byte\(s\) in \d+ object\(s\) allocated from:")
FRAME = re.compile(r"^\s*#(\d+) 0x[0-9a-f]+")
GLIBC_FRAME = re.compile(r"\(/\S*/libc\.so\.6\+0x[0-9a-f]+\)")
OTHER_REPORT = re.compile(r"SUMMARY: (AddressSanitizer|UndefinedBehaviorSanitizer): (?!\d+ byte\(s\) leaked)"
                          r"|Sanitizer: CHECK failed|: runtime error: |ERROR: AddressSanitizer:")


def outputs(text):
    """(test name, output lines) for every run of every test in the log."""
    name, lines, inside = None, [], False
    for line in text.splitlines():
        match = TEST.match(line)
        if match:
            name, lines, inside = match.group(1), [], False
        elif line.startswith("Output:") and name is not None:
            inside = True
        elif line.startswith(END) and inside:
            yield name, lines
            inside = False
        elif inside:
            lines.append(line)


def leaks(lines):
    """Each leak of a report: its header and its frames."""
    i = 0
    while i < len(lines):
        if LEAK_HEADER.match(lines[i]):
            header, frames = lines[i], []
            i += 1
            while i < len(lines) and FRAME.match(lines[i]):
                frames.append(lines[i])
                i += 1
            yield header, frames
        else:
            i += 1


def glibc_own(frames):
    below_allocator = frames[1:]
    return bool(below_allocator) and all(GLIBC_FRAME.search(f) for f in below_allocator)


def judge(text):
    """(failing reports as text, number of glibc-own leaks passed over)."""
    failing, passed_over = [], 0
    for name, lines in outputs(text):
        for line in lines:
            if OTHER_REPORT.search(line):
                failing.append(f"{name}: {line.strip()}")
        for header, frames in leaks(lines):
            if glibc_own(frames):
                passed_over += 1
            else:
                failing.append(f"{name}: {header}\n" + "\n".join(frames))
    return failing, passed_over


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip())
    failing, passed_over = judge(read(sys.argv[1]))
    if len(sys.argv) == 3:
        for report in sorted(pathlib.Path(sys.argv[2]).glob("*")):
            text = read(report)
            # One program's output, named by its file, in the log's form.
            more_failing, more_passed_over = judge(f"1/1 Test: {report.name} (a program a test started)\nOutput:\n"
                                                   f"{text}\n<end of output>\n")
            failing += more_failing
            passed_over += more_passed_over
    for report in failing:
        print(report)
    if passed_over:
        print(f"sanitizers: {passed_over} leak(s) of glibc's own per-thread state passed over")
    if failing:
        print(f"sanitizers: {len(failing)} report(s) above fail the run (full log: {sys.argv[1]})")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
