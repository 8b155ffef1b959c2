#!/usr/bin/env python3
"""The sanitizer-report judge fails a run on every report of ours and passes over only glibc's own
per-thread state, whether or not the symbolizer named its frames.

The leak of ours is a real report: a small program is built with the address sanitizer and run
with and without symbols. glibc's dlerror record is written as the checker prints it on a root with
and without glibc's symbols (its frames are glibc's, below the allocator, and nothing else).
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = SOURCE / "scripts" / "sanitizer-reports.py"

GLIBC_UNNAMED = """=================================================================
==4242==ERROR: LeakSanitizer: detected memory leaks

Direct leak of 24 byte(s) in 1 object(s) allocated from:
    #0 0x55d0c1a2f2a7 in malloc (/src/build/asan/tests/app/workflows/app_workflows_tests+0x6a02a7) (BuildId: 1a2b)
    #1 0x7f5e2a484fd0  (/lib/x86_64-linux-gnu/libc.so.6+0x84fd0) (BuildId: 93ac61ec5a8eb1396f9fbd350e3169a558528a40)

SUMMARY: AddressSanitizer: 24 byte(s) leaked in 1 allocation(s).
"""
GLIBC_DYNSYM = GLIBC_UNNAMED.replace("#1 0x7f5e2a484fd0  (", "#1 0x7f5e2a484fd0 in dlsym (").replace(
    "SUMMARY", "Indirect leak of 40 byte(s) in 1 object(s) allocated from:\n"
    "    #0 0x55d0c1a2f2a7 in malloc (/src/app_tests+0x6a02a7)\n"
    "    #1 0x7f5e2a4a1234  (/lib/x86_64-linux-gnu/libc.so.6+0xa1234)\n\nSUMMARY")
ADDRESS_ERROR = """==77==ERROR: AddressSanitizer: SEGV on unknown address 0x000000000018
    #0 0x7f00 in QDir::fromNativeSeparators(QString const&) (/lib/x86_64-linux-gnu/libQt6Core.so.6+0x1)
SUMMARY: AddressSanitizer: SEGV (/lib/x86_64-linux-gnu/libQt6Core.so.6+0x1) in QDir::fromNativeSeparators
"""
UNDEFINED = "/src/engine/core/Rounding.cpp:12:5: runtime error: signed integer overflow\n"


def log_of(*tests):
    """A CTest log holding each (name, output) as one test's run."""
    parts = []
    for i, (name, output) in enumerate(tests, 1):
        parts.append(f"{i}/{len(tests)} Testing: {name}\n{i}/{len(tests)} Test: {name}\nCommand: \"/x\"\n"
                     f"Output:\n----------------------------------------------------------\n{output}"
                     f"<end of output>\nTest time =   0.10 sec\n----------------------------------------------------------\n"
                     "Test Passed.\n")
    return "".join(parts)


class SanitizerReportsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = pathlib.Path(tempfile.mkdtemp(prefix="orvella-sanitizer-reports-test-"))
        program = cls.folder / "leak_of_ours"
        subprocess.run(["clang++", "-fsanitize=address", "-fno-omit-frame-pointer", "-g", "-O1",
                        str(SOURCE / "tests" / "scripts" / "leak_of_ours.cpp"), "-o", str(program)], check=True)
        cls.ours = {}
        for symbolize in ("1", "0"):
            run = subprocess.run([str(program)], capture_output=True, text=True,
                                 env={"ASAN_OPTIONS": f"detect_leaks=1:symbolize={symbolize}", "LSAN_OPTIONS": "exitcode=0"})
            cls.ours[symbolize] = run.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def judge(self, log, reports=None):
        path = self.folder / "LastTest.log"
        path.write_text(log)
        args = [sys.executable, str(SCRIPT), str(path)] + ([str(reports)] if reports else [])
        return subprocess.run(args, capture_output=True, text=True)

    def test_the_real_leak_of_ours_is_a_leak_the_checker_reports(self):
        for symbolize, output in self.ours.items():
            self.assertIn("Direct leak of 24 byte(s) in 1 object(s)", output, symbolize)

    def test_each_log_fails_or_passes_as_its_reports_say(self):
        cases = [
            ("glibc's record, frames unnamed", [("WorkflowWindowTest.A", GLIBC_UNNAMED)], 0, []),
            ("glibc's record named from its exported symbols, with its text", [("MosaicWindowTest.B", GLIBC_DYNSYM)], 0, []),
            ("no report at all", [("Plain.Test", "[  PASSED  ] 1 test.\n")], 0, []),
            ("a leak of ours with symbols", [("Ours.Named", self.ours["1"])], 1, ["Ours.Named: Direct leak", "LeakOfOurs"]),
            ("a leak of ours without symbols", [("Ours.Unnamed", self.ours["0"])], 1, ["Ours.Unnamed: Direct leak", "leak_of_ours+0x"]),
            ("glibc's beside ours: only ours fails", [("Glibc.Only", GLIBC_UNNAMED), ("Ours.Too", self.ours["1"])], 1,
             ["Ours.Too: Direct leak"]),
            ("an address error in a passing test", [("Window.Exit", "[  PASSED  ] 1 test.\n" + ADDRESS_ERROR)], 1,
             ["Window.Exit: ==77==ERROR: AddressSanitizer: SEGV"]),
            ("undefined behaviour", [("Engine.Round", UNDEFINED)], 1, ["Engine.Round: " + UNDEFINED.strip()]),
        ]
        for what, tests, code, words in cases:
            with self.subTest(what):
                run = self.judge(log_of(*tests))
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                for word in words:
                    self.assertIn(word, run.stdout)
                self.assertNotIn("Glibc.Only", run.stdout)

    def test_reports_of_started_programs_are_judged_from_their_files(self):
        reports = self.folder / "reports"
        reports.mkdir()
        (reports / "child.101").write_text(GLIBC_UNNAMED)
        self.assertEqual(self.judge(log_of(), reports).returncode, 0)
        (reports / "child.102").write_text(self.ours["0"])
        run = self.judge(log_of(("Plain.Test", "ok\n")), reports)
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertIn("child.102 (a program a test started): Direct leak", run.stdout)
        self.assertNotIn("child.101", run.stdout)
        self.assertIn("sanitizers: 1 leak(s) of glibc's own per-thread state passed over", run.stdout)


if __name__ == "__main__":
    unittest.main()
