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

PACKAGES = ["python3", "python3-numpy", "python3-pil", "libtiff-tools", "zstd", "jq", "sqlite3", "libcfitsio-bin",
            "qml6-module-qtquick", "qml6-module-qtqml", "qml6-module-qtqml-models", "qml6-module-qtqml-workerscript",
            "qml6-module-qtquick-controls", "qml6-module-qtquick-templates", "qml6-module-qtquick-window",
            "qml6-module-qtquick-layouts", "qml6-module-qtquick-dialogs", "qml6-module-qt-labs-folderlistmodel",
            "qt6-base-dev", "qt6-svg-dev", "qt6-image-formats-plugins", "libjxl-dev"]

# What the Debian package depends on: the run-time pieces of RUNTIME below.
DEPENDS = ["qml6-module-qtquick", "qml6-module-qtqml", "qml6-module-qtqml-models", "qml6-module-qtqml-workerscript",
           "qml6-module-qtquick-controls", "qml6-module-qtquick-templates", "qml6-module-qtquick-window",
           "qml6-module-qtquick-layouts", "qml6-module-qtquick-dialogs", "qml6-module-qt-labs-folderlistmodel",
           "qt6-image-formats-plugins", "libjxl0.7 (>= 0.7)"]


def packaging(depends):
    return 'set(CPACK_DEBIAN_PACKAGE_DEPENDS\n  "' + ", ".join(depends) + '")\n'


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
    # What the program loads at run time: QML modules, a style, image plug-ins and a library.
    "app/views/qml/Main.qml": 'import QtQuick\nimport QtQuick.Controls\nimport Orvella.Shell\n'
                              'Item { Image { source: "qrc:/assets/logo.svg" } }\n',
    "app/edit/Dialogs.cpp": 'void Ask() { component.setData("import QtQuick.Dialogs\\nFileDialog {}\\n", QUrl()); }\n',
    "app/shell/Start.cpp": 'void Start() { QQuickStyle::setStyle(QStringLiteral("Fusion")); }\n',
    "engine/frames/Pictures.cpp": 'const std::vector<std::string> kNames{".jpg", ".png",\n    ".webp"};\n',
    "app/export/Shot.cpp": 'void Shot(QImage& image) { image.save(QStringLiteral("a"), "JPEG"); }\n',
    "app/export/Jxl.cpp": 'void* Open() {\n    return dlopen("libjxl.so.0.7", RTLD_NOW);\n}\n',
    "cmake/Packaging.cmake": packaging(DEPENDS),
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
    # Names of TIFF files, whose reader is the tree's own, and pictures Qt itself decodes.
    "app/stores/Files.cpp": 'bool IsTiff(std::string_view n) { return n == ".tif" || n == ".tiff"; }\n'
                            'const char* kSaved[] = {".jpg", ".tif", ".tiff"};\nvoid Keep() { image.save(f, "PNG"); }\n',
    "tests/app/PathTests.cpp": 'void P() { EXPECT_EQ(LocalPathOf(QStringLiteral("/data/M 42.tif")), x); }\n',
    # A library the package carries itself.
    "engine/frames/Raw.cpp": 'void* Open() { return dlopen("libraw_r.so.23", RTLD_NOW); }\n',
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
    "a QML module of the program's QML": (
        {}, "qml6-module-qtquick-layouts",
        "app/views/qml/Main.qml:2: imports the QML module QtQuick.Controls, but scripts/install-deps.sh does not "
        "install qml6-module-qtquick-layouts"),
    "a QML module of QML in a C++ literal": (
        {}, "qml6-module-qtquick-dialogs",
        "app/edit/Dialogs.cpp:1: imports the QML module QtQuick.Dialogs, but scripts/install-deps.sh does not install "
        "qml6-module-qtquick-dialogs"),
    "a QML module of a test's QML": (
        {"tests/app/qml/tst_view.qml": "import QtTest\nTestCase {}\n"}, None,
        "tests/app/qml/tst_view.qml:1: imports the QML module QtTest, but scripts/install-deps.sh does not install "
        "qml6-module-qttest"),
    "a QML module no package is known for": (
        {"app/views/qml/Map.qml": "import QtLocation\nItem {}\n"}, None,
        "app/views/qml/Map.qml:1: imports the QML module QtLocation, and no Debian package is known for it"),
    "a picture extension Qt decodes": (
        {}, "qt6-image-formats-plugins",
        "engine/frames/Pictures.cpp:2: hands webp pictures to Qt's image plug-ins, but scripts/install-deps.sh does "
        "not install qt6-image-formats-plugins"),
    "a format word handed to QImage": (
        {"app/export/Shot.cpp": 'void Shot(QImage& image) { image.save(QStringLiteral("a"), "tga"); }\n'},
        "qt6-image-formats-plugins",
        "app/export/Shot.cpp:1: hands tga pictures to Qt's image plug-ins, but scripts/install-deps.sh"),
    "a resource picture": (
        {}, "qt6-svg-dev", "app/views/qml/Main.qml:4: hands svg pictures to Qt's image plug-ins, but"),
    "a library opened at run time": (
        {}, "libjxl-dev", "app/export/Jxl.cpp:2: opens the library jxl at run time, but scripts/install-deps.sh"),
    "a library no package is known for": (
        {"app/export/Heif.cpp": 'void* Open() { return dlopen("libheif.so.1", RTLD_NOW); }\n'}, None,
        "app/export/Heif.cpp:1: opens the library heif at run time, and no Debian package is known for it"),
    "a Python import in a C++ literal": (
        {"tests/fixtures/picture.py": "import os\n", "bench/pack.sh": "#!/usr/bin/env bash\n",
         "tests/app/PyTests.cpp": 'void P() { Python("import sys, numpy as np\\nprint(1)"); }\n'},
        "python3-numpy", "tests/app/PyTests.cpp:1: imports numpy"),
}


# Run-time pieces the Debian package must name: (the entry taken out of DEPENDS, the failure's text).
NOT_IN_THE_PACKAGE = {
    "a QML module": ("qml6-module-qtquick-dialogs",
                     "app/edit/Dialogs.cpp:1: imports the QML module QtQuick.Dialogs, but the Debian package "
                     "(cmake/Packaging.cmake) does not depend on qml6-module-qtquick-dialogs"),
    "the modules a module's QML imports": ("qml6-module-qt-labs-folderlistmodel",
                                           "app/edit/Dialogs.cpp:1: imports the QML module QtQuick.Dialogs, but the "
                                           "Debian package (cmake/Packaging.cmake) does not depend on "
                                           "qml6-module-qt-labs-folderlistmodel"),
    "the style's module": ("qml6-module-qtquick-controls",
                           "app/shell/Start.cpp:1: sets the Qt Quick Controls style of the QML module "
                           "QtQuick.Controls.Fusion, but the Debian package"),
    "an image plug-in": ("qt6-image-formats-plugins",
                         "engine/frames/Pictures.cpp:2: hands webp pictures to Qt's image plug-ins, but the Debian "
                         "package (cmake/Packaging.cmake) does not depend on qt6-image-formats-plugins"),
    "a library opened at run time": ("libjxl0.7 (>= 0.7)",
                                     "app/export/Jxl.cpp:2: opens the library jxl at run time, but the Debian "
                                     "package (cmake/Packaging.cmake) does not depend on libjxl0.7"),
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

    def test_each_piece_the_package_leaves_out_fails_naming_its_file(self):
        for name, (entry, expected) in NOT_IN_THE_PACKAGE.items():
            with self.subTest(name):
                changed = {**CLEAN, "cmake/Packaging.cmake": packaging([d for d in DEPENDS if d != entry])}
                result = self.run_check(changed, PACKAGES)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(expected, result.stdout)
        # A test's QML and pictures are no business of the package.
        tests_only = {**CLEAN, "tests/app/qml/tst_view.qml": "import QtTest\nTestCase {}\n"}
        result = self.run_check(tests_only, PACKAGES + ["qml6-module-qttest"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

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

    def test_real_tree_without_the_image_plugins_fails(self):
        # The WebP decoder comes with Qt's image plug-ins, which neither the build machine nor the
        # package would have without their names.
        for name, text in (("install-deps.sh", (SOURCE / "scripts" / "install-deps.sh").read_text()),
                           ("Packaging.cmake", (SOURCE / "cmake" / "Packaging.cmake").read_text())):
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                self.assertIn(" qt6-image-formats-plugins", text)
                copy = pathlib.Path(folder) / name
                copy.write_text(text.replace(" qt6-image-formats-plugins,", "").replace(" qt6-image-formats-plugins", ""))
                option = "--install-deps" if name == "install-deps.sh" else "--package"
                result = subprocess.run([sys.executable, str(SCRIPT), option, str(copy), str(SOURCE)],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertRegex(result.stdout, r"engine/frames/FitsReader\.cpp:\d+: hands webp pictures to Qt's image "
                                                r"plug-ins, but .* qt6-image-formats-plugins")


if __name__ == "__main__":
    unittest.main()
