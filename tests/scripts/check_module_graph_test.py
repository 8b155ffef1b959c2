#!/usr/bin/env python3
"""The layering check fails on a tree that breaks the layering, and only then.

Each case writes a small tree that keeps every rule, changes one file to break one rule, and runs
scripts/check-module-graph.py on it. The untouched small tree and the real tree must pass.
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = SOURCE / "scripts" / "check-module-graph.py"

ENGINE_CMAKE = "add_library(m STATIC)\ntarget_include_directories(m PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)\n"
APP_CMAKE = ENGINE_CMAKE


def qml_module(uri):
    return APP_CMAKE + f"qt_add_qml_module(m\n  URI {uri}\n  VERSION 1.0\n  QML_FILES qml/Page.qml)\n"


# A tree that keeps the layering: the engine's core and its two same-named neighbours (edit and
# stacking, each with an app folder of the same name), the app's floors and three feature folders.
CLEAN = {
    "engine/core/CMakeLists.txt": "add_library(core STATIC)\ntarget_include_directories(core PUBLIC "
                                  "${CMAKE_CURRENT_SOURCE_DIR}/.. ${PROJECT_SOURCE_DIR})\n",
    "engine/core/Error.h": "#pragma once\n#include <string>\n",
    "engine/stacking/CMakeLists.txt": ENGINE_CMAKE,
    "engine/stacking/Stacker.h": '#pragma once\n#include "core/Error.h"\n',
    "engine/edit/CMakeLists.txt": ENGINE_CMAKE,
    "engine/edit/Layer.h": '#pragma once\n#include "engine/stacking/Stacker.h"\n',
    "app/base/CMakeLists.txt": APP_CMAKE,
    "app/base/Settings.h": '#pragma once\n#include "core/Error.h"\n',
    "app/shell/CMakeLists.txt": qml_module("Orvella.Shell"),
    "app/shell/Theme.h": '#pragma once\n#include "base/Settings.h"\n',
    "app/shell/qml/Page.qml": "import QtQuick\nItem {}\n",
    "app/screening/CMakeLists.txt": APP_CMAKE,
    "app/screening/ScreeningSource.h": '#pragma once\n#include "shell/Theme.h"\n',
    "app/stacking/CMakeLists.txt": APP_CMAKE,
    "app/stacking/StackingViewModel.h": '#pragma once\n#include "app/screening/ScreeningSource.h"\n'
                                        '#include "engine/stacking/Stacker.h"\n',
    "app/viewmodels/CMakeLists.txt": qml_module("Orvella.ViewModels"),
    "app/viewmodels/MainViewModel.h": '#pragma once\n#include "app/stacking/StackingViewModel.h"\n',
    "app/viewmodels/qml/Page.qml": "import QtQuick\nimport Orvella.Shell\nItem {}\n",
    "app/projects/CMakeLists.txt": APP_CMAKE,
    "app/projects/Opener.h": '#pragma once\n#include "base/Settings.h"\n',
    "app/edit/CMakeLists.txt": qml_module("Orvella.Edit"),
    "app/edit/EditorSource.h": '#pragma once\n#include "engine/edit/Layer.h"\n#include "projects/Opener.h"\n',
    "app/edit/qml/Page.qml": "import QtQuick\nimport Orvella.ViewModels\nItem {}\n",
    "app/workflows/CMakeLists.txt": APP_CMAKE,
    "app/workflows/WorkflowViewModel.h": '#include "app/edit/EditorSource.h"\n#include "viewmodels/MainViewModel.h"\n',
    "tests/app/edit/EditorTests.cpp": '#include "app/edit/EditorSource.h"\n',
}

# (name, the file the case changes, its new text, what the check must say)
BROKEN = [
    ("include upward", "app/base/Settings.h", '#include "shell/Theme.h"\n',
     "upward: app/base -> app/shell: app/base/Settings.h:1"),
    ("engine include upward", "engine/stacking/Stacker.h", '#include "engine/edit/Layer.h"\n',
     "upward: engine/stacking -> engine/edit"),
    ("screening above stacking", "app/screening/ScreeningSource.h", '#include "app/stacking/StackingViewModel.h"\n',
     "upward: app/screening -> app/stacking"),
    ("feature folders in a cycle", "app/projects/Opener.h", '#include "app/edit/EditorSource.h"\n',
     "cycle: app/edit -> app/projects -> app/edit"),
    ("feature pair not listed", "app/projects/Opener.h", '#include "workflows/WorkflowViewModel.h"\n',
     "unlisted feature edge: app/projects -> app/workflows"),
    ("QML import upward", "app/shell/qml/Page.qml", "import QtQuick\nimport Orvella.ViewModels\nItem {}\n",
     "upward: app/shell -> app/viewmodels: app/shell/qml/Page.qml:2"),
    ("QML import of an unlisted feature", "app/viewmodels/qml/Page.qml", "import Orvella.Edit\nItem {}\n",
     "upward: app/viewmodels -> app/edit"),
    ("QML import of no module", "app/edit/qml/Page.qml", "import Orvella.Nowhere\nItem {}\n",
     "unknown QML module: app/edit/qml/Page.qml:1: Orvella.Nowhere"),
    # "edit/EditorSource.h" is the app's file (the engine's edit has none): the edge is projects ->
    # app/edit, not projects -> engine/edit, and the spelling names two folders.
    ("include finds the other same-named folder", "app/projects/Opener.h", '#include "edit/EditorSource.h"\n',
     "cycle: app/edit -> app/projects -> app/edit"),
    ("prefix that names two folders", "app/viewmodels/MainViewModel.h", '#include "edit/Layer.h"\n',
     'ambiguous: app/viewmodels/MainViewModel.h: "edit/Layer.h": "edit/" names app/edit and engine/edit'),
    ("test spelling that names two folders", "tests/app/edit/EditorTests.cpp", '#include "stacking/Stacker.h"\n',
     '"stacking/" names app/stacking and engine/stacking'),
]


def run(tree):
    return subprocess.run([sys.executable, str(SCRIPT), str(tree)], capture_output=True, text=True)


def write(tree, files):
    for name, text in files.items():
        path = tree / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


class ModuleGraphCheck(unittest.TestCase):
    def test_real_tree_keeps_the_layering(self):
        result = run(SOURCE)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("no cycle", result.stdout)

    def test_small_tree_keeps_the_layering(self):
        with tempfile.TemporaryDirectory() as folder:
            write(pathlib.Path(folder), CLEAN)
            result = run(folder)
            self.assertEqual(result.returncode, 0, result.stderr)
            # The edges are found where they are: through the full path, the app's include
            # directory and the QML import.
            for edge in ("app/stacking -> app/screening, engine/stacking", "app/edit -> app/projects, app/viewmodels, engine/edit",
                         "app/viewmodels -> app/shell, app/stacking"):
                self.assertIn(edge, result.stdout)

    def test_each_broken_rule_fails(self):
        for name, changed, text, said in BROKEN:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                write(pathlib.Path(folder), {**CLEAN, changed: text})
                result = run(folder)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(said, result.stderr)


if __name__ == "__main__":
    unittest.main()
