#!/usr/bin/env python3
"""The dependency check fails on a tree that uses a module or command install-deps leaves out, and only then.

Each case writes a small tree whose install-deps lists what it uses, takes one package out of the
list or adds one use, and runs scripts/check-deps.py on it: the failure must name the file and
line that needs the package. The untouched small tree, the uses that need nothing and the real
tree must pass.
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = SOURCE / "scripts" / "check-deps.py"

PACKAGES = ["python3", "python3-numpy", "python3-pil", "libtiff-tools", "zstd", "jq", "sqlite3", "libcfitsio-bin"]


def install_deps(packages):
    return "#!/usr/bin/env bash\npackages=(\n  " + " ".join(packages) + "\n)\necho done\n"


# A tree that uses each package of PACKAGES once, in each way the check reads.
CLEAN = {
    "tests/fixtures/picture.py": "import os\nimport numpy as np\nfrom PIL import Image\nimport helper\n",
    "tests/fixtures/helper.py": "import sys\n",
    "tests/fixtures/variants.py": "import subprocess\nsubprocess.run(['tiffcp'] + ['-c', 'lzw'], check=True)\n",
    "tests/engine/PackTests.cpp": 'std::string Pack(const std::string& f) {\n'
                                  '    return Capture("zstd -q -f -o \'" + f + ".zst\' \'" + f + "\'");\n}\n',
    "tests/engine/ReadTests.cpp": 'void Read() {\n    const std::string command = "jq -r \'.a\' file 2>&1";\n'
                                  '    FILE* pipe = ::popen(command.c_str(), "r");\n}\n',
    "tests/CMakeLists.txt": "find_program(ORVELLA_SQLITE3_CLI sqlite3)\n",
    "bench/pack.sh": "#!/usr/bin/env bash\nset -e\nfor f in *.fits; do fpack -r \"$f\"; done\n"
                     "python3 - <<'PY'\nimport numpy\nPY\n",
    "scripts/install-deps.sh": install_deps(PACKAGES),
}

# Uses that need no package of install-deps.
NEED_NOTHING = {
    "tests/fixtures/optional.py": "try:\n    import scipy\nexcept ImportError:\n    scipy = None\n",
    "tests/fixtures/stdlib.py": "import json, sqlite3, concurrent.futures\nfrom collections import deque\n",
    "tests/fixtures/sky/__init__.py": "",
    "tests/fixtures/uses_sky.py": "import sky.stars\nfrom sky import stars\n",
    "tests/app/QmlTests.cpp": 'void Load() { component.setData("import QtQuick\\nimport Orvella.Views\\nItem {}"); }\n',
    "tests/app/ProseTests.cpp": 'void Run() {\n    if (std::system(command.c_str()) != 0) return "failed";\n'
                                '    EXPECT_EQ(Shell("tiffinfo x").find("rror"), std::string::npos);\n}\n',
    "tests/app/BaseTests.cpp": 'void Hash() { Capture("sha256sum \'" + file + "\'"); }\n',
    "bench/peer.sh": "#!/usr/bin/env bash\ncommand -v siril-cli >/dev/null || exit 2\n"
                     "running=$((running - 1))\nneed=(); command -v jq >/dev/null || need+=(jq)\n",
}

# name: (files to add or change, package to take out of install-deps, text the failure must hold)
BROKEN = {
    "a Python import": ({}, "python3-pil", "tests/fixtures/picture.py:3: imports PIL"),
    "a Python import in a shell heredoc": (
        {"tests/fixtures/picture.py": "import os\n", "tests/fixtures/variants.py": "import os\n"},
        "python3-numpy", "bench/pack.sh:5: imports numpy"),
    "a module no package is known for": (
        {"tests/fixtures/extra.py": "import os\nimport frobnicate\n"}, None, "tests/fixtures/extra.py:2: imports frobnicate"),
    "a standard module Debian ships apart": (
        {"tests/fixtures/window.py": "import tkinter\n"}, None, "tests/fixtures/window.py:1: imports tkinter, but"),
    "a Python subprocess call": ({}, "libtiff-tools", "tests/fixtures/variants.py:2: runs tiffcp"),
    "a command C++ hands to a shell": ({}, "zstd", "tests/engine/PackTests.cpp:2: runs zstd"),
    "a command line C++ builds first": ({}, "jq", "tests/engine/ReadTests.cpp:2: runs jq"),
    "a program CMake looks for": ({}, "sqlite3", "tests/CMakeLists.txt:1: runs sqlite3"),
    "a command of a shell script": ({}, "libcfitsio-bin", "bench/pack.sh:3: runs fpack"),
    "a command no package is known for": (
        {"tests/engine/ToolTests.cpp": 'void T() { std::system("frobtool --all \'x\'"); }\n'}, None,
        "tests/engine/ToolTests.cpp:1: runs frobtool"),
    "a Python import in a C++ literal": (
        {"tests/fixtures/picture.py": "import os\n", "bench/pack.sh": "#!/usr/bin/env bash\n",
         "tests/app/PyTests.cpp": 'void P() { Python("import sys, numpy as np\\nprint(1)"); }\n'},
        "python3-numpy", "tests/app/PyTests.cpp:1: imports numpy"),
}


class CheckDepsTest(unittest.TestCase):
    def run_check(self, files, packages, install_deps_file=None):
        with tempfile.TemporaryDirectory() as folder:
            tree = pathlib.Path(folder)
            for name, text in {**files, "scripts/install-deps.sh": install_deps(packages)}.items():
                (tree / name).parent.mkdir(parents=True, exist_ok=True)
                (tree / name).write_text(text)
            return subprocess.run([sys.executable, str(SCRIPT), str(tree)], capture_output=True, text=True)

    def test_clean_tree_passes(self):
        result = self.run_check(CLEAN, PACKAGES)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_uses_that_need_no_package_pass(self):
        result = self.run_check({**CLEAN, **NEED_NOTHING}, PACKAGES)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_each_missing_package_fails_naming_its_file(self):
        for name, (changes, package, expected) in BROKEN.items():
            with self.subTest(name):
                result = self.run_check({**CLEAN, **changes}, [p for p in PACKAGES if p != package])
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(expected, result.stdout)

    def test_real_tree_passes(self):
        result = subprocess.run([sys.executable, str(SCRIPT), str(SOURCE)], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_real_tree_without_a_package_fails_naming_the_file_that_needs_it(self):
        listed = (SOURCE / "scripts" / "install-deps.sh").read_text()
        test_script = (SOURCE / "scripts" / "test.sh").read_text().splitlines()
        sanitizer_run = next(n for n, line in enumerate(test_script, 1) if "ctest --preset asan" in line)
        cases = {
            "python3-pil": "tests/fixtures/renamed_frames.py:17: imports PIL, but",
            # The sanitizer run uses the symbolizer without naming it.
            "llvm-14": f"scripts/test.sh:{sanitizer_run}: runs llvm-symbolizer, but scripts/install-deps.sh "
                       f"does not install llvm-14",
        }
        for package, expected in cases.items():
            with self.subTest(package), tempfile.TemporaryDirectory() as folder:
                self.assertIn(f" {package} ", listed)
                copy = pathlib.Path(folder) / "install-deps.sh"
                copy.write_text(listed.replace(f" {package} ", " "))
                result = subprocess.run([sys.executable, str(SCRIPT), "--install-deps", str(copy), str(SOURCE)],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(expected, result.stdout)

if __name__ == "__main__":
    unittest.main()
