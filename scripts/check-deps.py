#!/usr/bin/env python3
"""Checks that scripts/install-deps.sh installs every Python module and outside command the tree uses.

  scripts/check-deps.py [--list] [--install-deps FILE] [--package FILE] [SOURCE_FOLDER]

--list prints every import, command and run-time piece found; --install-deps reads the package
list from FILE instead of SOURCE_FOLDER/scripts/install-deps.sh; --package reads the Debian
package's dependencies from FILE instead of SOURCE_FOLDER/cmake/Packaging.cmake.

It reads the Python imports of every .py file (and of the Python that shell scripts and C++ tests
hand to python3), and the outside commands that shell scripts, Python's subprocess calls, the
commands C++ builds for popen/system/QProcess/ChildProcess, and CMake's find_program and add_test
run. A module is fine when it is in Python's standard library or a .py file of the tree; a command
when it comes with every Debian system (BASE_COMMANDS), is a shell word, or is built here. Anything
else must be in MODULE_PACKAGES or COMMAND_PACKAGES, and its package in install-deps' list. Each
miss is printed with the file and line that needs it, and the check fails.

It also finds what the program loads at run time: the QML modules its QML and C++ import, the Qt
Quick Controls style it sets, the picture formats it hands to Qt's image plug-ins (format words
given to QImageReader, QImageWriter and QImage, lists of picture extensions, resource pictures)
and the libraries it opens with dlopen. Each maps to the Debian package that brings it
(QML_MODULE_PACKAGES, IMAGE_FORMAT_PACKAGES, LOADED_LIBRARY_PACKAGES); the package must be in
install-deps' list, and, for what the program itself loads (app/, engine/), among the
dependencies of its Debian package (CPACK_DEBIAN_PACKAGE_DEPENDS in cmake/Packaging.cmake, or
--package FILE) unless it comes with a library the program links.
"""
import argparse
import ast
import os
import pathlib
import re
import sys

# Third-party Python modules and the Debian package that installs each.
MODULE_PACKAGES = {
    "numpy": "python3-numpy",
    "astropy": "python3-astropy",
    "onnx": "python3-onnx",
    "PIL": "python3-pil",
    "tifffile": "python3-tifffile",
    "scipy": "python3-scipy",
    "matplotlib": "python3-matplotlib",
    "yaml": "python3-yaml",
    "requests": "python3-requests",
    "lxml": "python3-lxml",
    "cv2": "python3-opencv",
    "skimage": "python3-skimage",
    "erfa": "python3-erfa",
    # Parts of Python's standard library that Debian ships apart from python3.
    "tkinter": "python3-tk",
    "distutils": "python3-distutils",
    "lib2to3": "python3-lib2to3",
    "ensurepip": "python3-venv",
}

# Outside commands and the Debian package that installs each.
COMMAND_PACKAGES = {
    "python3": "python3",
    "cmake": "cmake", "ctest": "cmake", "cpack": "cmake",
    "ninja": "ninja-build",
    "ccache": "ccache",
    "git": "git",
    "pkg-config": "pkgconf",
    "make": "build-essential", "gcc": "build-essential", "g++": "build-essential", "cc": "build-essential",
    "c++": "build-essential", "dpkg-buildpackage": "build-essential", "patch": "build-essential",
    "clang": "clang", "clang++": "clang", "lld": "lld", "ld.lld": "lld", "llvm-symbolizer": "llvm-14",
    "autoreconf": "autoconf", "autoconf": "autoconf", "automake": "automake", "libtoolize": "libtool",
    "qmllint": "qt6-declarative-dev-tools", "qmlformat": "qt6-declarative-dev-tools",
    "sqlite3": "sqlite3",
    "zstd": "zstd", "unzstd": "zstd",
    "jq": "jq",
    "tiffinfo": "libtiff-tools", "tiffdump": "libtiff-tools", "tiffcp": "libtiff-tools",
    "tiffset": "libtiff-tools", "tiffsplit": "libtiff-tools",
    "fpack": "libcfitsio-bin", "funpack": "libcfitsio-bin", "fitscopy": "libcfitsio-bin",
    "xvfb-run": "xvfb", "Xvfb": "xvfb", "xauth": "xauth",
    "ctags": "universal-ctags",
    "desktop-file-validate": "desktop-file-utils", "update-desktop-database": "desktop-file-utils",
    "appstreamcli": "appstream",
    "xdg-mime": "xdg-utils", "xdg-open": "xdg-utils", "xdg-desktop-menu": "xdg-utils",
    "xdg-settings": "xdg-utils",
    "rsvg-convert": "librsvg2-bin",
    "gio": "libglib2.0-bin", "gsettings": "libglib2.0-bin",
    "update-mime-database": "shared-mime-info",
    "locale-gen": "locales",
    "curl": "curl", "wget": "wget", "file": "file", "unzip": "unzip", "zip": "zip", "bc": "bc",
    "convert": "imagemagick", "identify": "imagemagick", "magick": "imagemagick",
    "xdotool": "xdotool", "xwd": "x11-apps", "strace": "strace", "gdb": "gdb", "valgrind": "valgrind",
    "sudo": "sudo", "dpkg-shlibdeps": "dpkg-dev", "dpkg-gencontrol": "dpkg-dev", "dpkg-architecture": "dpkg-dev",
    "lz4": "lz4", "xz": "xz-utils", "bzip2": "bzip2", "openssl": "openssl", "ps": "procps",
    "pgrep": "procps", "pkill": "procps", "lsof": "lsof",
}

# Programs the benchmarks compare against where a user has installed them; the project installs
# none of them and runs without them.
OPTIONAL_COMMANDS = {"siril-cli", "siril", "solve-field"}

# Commands a run needs without naming them: (file, the line that starts the run, command).
IMPLICIT_COMMANDS = [
    # The sanitizer runtime names each report's frames with LLVM's symbolizer; without it the leak
    # suppressions that match function names match nothing, and every suppressed leak fails the run.
    ("scripts/test.sh", re.compile(r"\bctest --preset asan\b"), "llvm-symbolizer"),
]

# QML modules and the Debian packages a module needs at run time: its own, and those of the modules
# its QML imports in turn (Qt's modules name few of them as package dependencies).
_QUICK = ["qml6-module-qtquick", "qml6-module-qtqml", "qml6-module-qtqml-models", "qml6-module-qtqml-workerscript"]
_CONTROLS = _QUICK + ["qml6-module-qtquick-controls", "qml6-module-qtquick-templates", "qml6-module-qtquick-window",
                      "qml6-module-qtquick-layouts"]
QML_MODULE_PACKAGES = {
    "QtQml": ["qml6-module-qtqml", "qml6-module-qtqml-models", "qml6-module-qtqml-workerscript"],
    "QtQml.Models": ["qml6-module-qtqml-models"],
    "QtQml.WorkerScript": ["qml6-module-qtqml-workerscript"],
    "QtQuick": _QUICK,
    "QtQuick.Window": _QUICK + ["qml6-module-qtquick-window"],
    "QtQuick.Layouts": _QUICK + ["qml6-module-qtquick-layouts"],
    "QtQuick.Shapes": _QUICK + ["qml6-module-qtquick-shapes"],
    "QtQuick.Templates": _QUICK + ["qml6-module-qtquick-templates"],
    "QtQuick.Controls": _CONTROLS,
    "QtQuick.Controls.Basic": _CONTROLS,
    "QtQuick.Controls.Fusion": _CONTROLS,
    "QtQuick.Controls.Material": _CONTROLS,
    "QtQuick.Controls.Universal": _CONTROLS,
    "QtQuick.Controls.Imagine": _CONTROLS,
    # The dialogs are written in QML with the controls, the layouts and the folder list model.
    "QtQuick.Dialogs": _CONTROLS + ["qml6-module-qtquick-dialogs", "qml6-module-qt-labs-folderlistmodel"],
    "Qt.labs.folderlistmodel": ["qml6-module-qt-labs-folderlistmodel"],
    "Qt.labs.qmlmodels": ["qml6-module-qt-labs-qmlmodels", "qml6-module-qtqml-models"],
    "Qt.labs.settings": ["qml6-module-qt-labs-settings"],
    "QtCore": ["qml6-module-qtcore"],
    "QtTest": _QUICK + ["qml6-module-qttest"],
}

# Picture formats by the word or extension the code gives Qt, and what brings their image plug-in:
# (the package install-deps must list, the package the program must depend on, or None when the
# plug-in comes with a Qt library the program links, so that dpkg-shlibdeps names it).
_BUILT_IN = ("qt6-base-dev", None)     # read and written by QtGui itself
_GUI_PLUGIN = ("qt6-base-dev", None)   # plug-ins of libqt6gui6
_SVG_PLUGIN = ("qt6-svg-dev", None)    # the plug-in of libqt6svg6, which the program links
_MORE_FORMATS = ("qt6-image-formats-plugins", "qt6-image-formats-plugins")
IMAGE_FORMAT_PACKAGES = {
    "png": _BUILT_IN, "bmp": _BUILT_IN, "ppm": _BUILT_IN, "pgm": _BUILT_IN, "pbm": _BUILT_IN, "xbm": _BUILT_IN,
    "xpm": _BUILT_IN,
    "jpg": _GUI_PLUGIN, "jpeg": _GUI_PLUGIN, "gif": _GUI_PLUGIN, "ico": _GUI_PLUGIN, "cur": _GUI_PLUGIN,
    "svg": _SVG_PLUGIN, "svgz": _SVG_PLUGIN,
    "webp": _MORE_FORMATS, "tif": _MORE_FORMATS, "tiff": _MORE_FORMATS, "tga": _MORE_FORMATS,
    "wbmp": _MORE_FORMATS, "icns": _MORE_FORMATS, "mng": _MORE_FORMATS,
}
# Extensions that lists in the code name for files the tree reads or writes with its own code
# (TIFF), not through Qt's image plug-ins.
OWN_FORMATS = {"tif", "tiff"}

# Libraries opened with dlopen, by the name the code gives (with or without "lib" and ".so..."):
# (the package install-deps must list, the package the program must depend on); None where the
# program's package carries its own copy (LibRaw, in /usr/lib/orvella) or nothing is needed.
LOADED_LIBRARY_PACKAGES = {
    "jxl": ("libjxl-dev", "libjxl0.7"),
    "jxl_threads": ("libjxl-dev", "libjxl0.7"),
    "raw": None,
    "raw_r": None,
}
LIBRARY_NAME = re.compile(r"^(?:lib)?([A-Za-z][\w+-]*?)(?:\.so(?:\.[\d.]+)?)?$")

# Folders whose code the installed program runs: what it loads must come with its package.
PROGRAM_FOLDERS = ("app", "engine", "gpu-engine")

# Commands every Debian system has (its essential and required packages, as in
# `debootstrap --variant=minbase`), and the shell's own words.
BASE_COMMANDS = set("""
    sh bash dash env cat cp mv rm ln ls mkdir rmdir mktemp touch chmod chown chgrp stat readlink realpath
    basename dirname pwd echo printf test true false sleep date head tail wc sort uniq cut tr tee
    seq yes nproc id whoami uname hostname sha256sum sha1sum md5sum cksum od dd du df sync truncate
    split csplit comm join paste expand fmt fold nl pr shuf tac xargs find grep egrep fgrep sed awk
    mawk tar gzip gunzip zcat diff cmp mount umount kill nice nohup timeout install expr base64
    dpkg dpkg-query dpkg-deb dpkg-divert apt apt-get apt-cache apt-config apt-key debconf-set-selections
    getent su runuser login chroot mountpoint more which tempfile ldconfig ischroot start-stop-daemon
    locale localedef iconv ldd getconf apt-helper flock setpriv unshare nsenter setsid
    . : [ [[ alias bg bind break builtin caller case cd command compgen complete continue declare dirs
    disown do done elif else esac eval exec exit export fc fg fi for function getopts hash help history
    if in jobs let local logout mapfile popd pushd read readarray readonly return select set shift shopt
    source suspend then time times trap type typeset ulimit umask unalias unset until wait while
""".split())

# Names in string literals that run a command through a shell or a child process.
RUNNERS = re.compile(r"\b(popen|system|QProcess|setProgram|startDetached|posix_spawnp?|exec[lv]p?e?|ChildProcess|"
                     r"Shell|Capture|Run|command|cmd)\b")
STRICT_RUNNERS = re.compile(r"\b(popen|system|Shell|Capture)\s*\(|\b(command|cmd)\s*(\+?=|\()")
# What comes right before a literal that is a whole command line: a runner's opening parenthesis
# (perhaps through one wrapper such as std::string( or QStringLiteral(), an assignment or a brace.
STARTS_COMMAND = re.compile(r"(?:\b(?:popen|system|Shell|Capture|Run|start|setProgram|startDetached)\s*\(|[={])"
                            r"\s*(?:[\w:]+\()?$")
# A command line: the command, then nothing, an option, a quoted or a $-argument, or a redirection.
COMMAND_LINE = re.compile(r"^\s*(?:[A-Za-z_][A-Za-z0-9_]*=\S*\s+)*[A-Za-z/][A-Za-z0-9_./+-]*(?:\s*$|\s+[-'\"$<>])")
SYSTEM_FOLDERS = ("/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/")
WORD = re.compile(r"^[A-Za-z][A-Za-z0-9_.+-]*$")
ASSIGNMENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*=")
SCANNED = ("tests", "bench", "scripts", "tools", "app", "engine", "gpu-engine", "cmake", "packaging", ".ci")
QML_MODULE = re.compile(r"^(Qt|Orvella)")


def install_deps_packages(path):
    """The words of install-deps' packages=( ... ) list."""
    text = path.read_text()
    match = re.search(r"^packages=\((.*?)^\)", text, re.S | re.M)
    if not match:
        raise SystemExit(f"check-deps: {path} has no packages=( ... ) list")
    words = set()
    for line in match.group(1).splitlines():
        words.update(line.split("#", 1)[0].split())
    return words


class Needs:
    def __init__(self, source):
        self.source = source
        self.modules = []   # (file, line, module)
        self.commands = []  # (file, line, command, strict)
        self.runtime = []   # (file, line, kind, name, loaded by the installed program)

    def where(self, path):
        return str(path.relative_to(self.source))

    def module(self, path, line, name):
        self.modules.append((self.where(path), line, name.split(".")[0]))

    def command(self, path, line, name, strict=True):
        self.commands.append((self.where(path), line, os.path.basename(name), strict))

    def loaded(self, path, line, kind, name):
        """A piece the code loads at run time: kind is "qml", "style", "format" or "library"."""
        where = self.where(path)
        self.runtime.append((where, line, kind, name, where.split("/")[0] in PROGRAM_FOLDERS))


# --- Python ---------------------------------------------------------------------------------------

def optional_imports(tree):
    """Import nodes guarded by `except ImportError`: the code runs without them."""
    guarded = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Try):
            names = set()
            for handler in node.handlers:
                for n in ast.walk(handler.type) if handler.type else []:
                    if isinstance(n, ast.Name):
                        names.add(n.id)
            if names & {"ImportError", "ModuleNotFoundError"}:
                for statement in node.body:
                    for n in ast.walk(statement):
                        if isinstance(n, (ast.Import, ast.ImportFrom)):
                            guarded.add(n)
    return guarded


def first_word(text):
    words = text.split()
    while words and ASSIGNMENT.match(words[0]):
        words.pop(0)
    return words[0] if words else ""


def scan_python(needs, path, text, line_offset=0):
    try:
        tree = ast.parse(text)
    except SyntaxError:
        return False
    guarded = optional_imports(tree)
    for node in ast.walk(tree):
        line = node.lineno + line_offset if hasattr(node, "lineno") else 0
        if isinstance(node, ast.Import) and node not in guarded:
            for alias in node.names:
                needs.module(path, line, alias.name)
        elif isinstance(node, ast.ImportFrom) and node.level == 0 and node not in guarded:
            needs.module(path, line, node.module)
        elif isinstance(node, ast.Call):
            func = node.func
            name = func.attr if isinstance(func, ast.Attribute) else func.id if isinstance(func, ast.Name) else ""
            if not node.args:
                continue
            arg = node.args[0]
            if name in ("run", "Popen", "call", "check_call", "check_output", "system", "popen"):
                while isinstance(arg, ast.BinOp):  # ['tool'] + arguments
                    arg = arg.left
                if isinstance(arg, (ast.List, ast.Tuple)) and arg.elts:
                    arg = arg.elts[0]
                if isinstance(arg, ast.Constant) and isinstance(arg.value, str) and first_word(arg.value):
                    needs.command(path, line, first_word(arg.value))
            elif name == "which" and isinstance(arg, ast.Constant) and isinstance(arg.value, str):
                needs.command(path, line, arg.value)
    return True


# --- Shell ----------------------------------------------------------------------------------------

SHELL_SPLIT = re.compile(r"\|\||&&|[|;&`]|\$\(|\(|\)|\{|\}|\bthen\b|\bdo\b|\belse\b|\bif\b|\bwhile\b|\buntil\b|!")
HEREDOC = re.compile(r"<<-?\s*(['\"]?)([A-Za-z_]+)\1")
WRAPPERS = {"exec", "command", "time", "nice", "nohup", "env", "sudo", "$SUDO", "builtin", "then", "do", "else",
            "if", "while", "until", "!", "xargs", "timeout", "chroot"}


def shell_lines(text):
    """Logical lines (continuations joined), each with its first line number; heredoc bodies apart."""
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        start = i
        line = lines[i]
        while line.endswith("\\") and i + 1 < len(lines):
            i += 1
            line = line[:-1] + " " + lines[i]
        i += 1
        heredoc = HEREDOC.search(line)
        body = []
        if heredoc:
            while i < len(lines) and lines[i].strip() != heredoc.group(2):
                body.append(lines[i])
                i += 1
            i += 1
        yield start + 1, line, body, (start + 2 if heredoc else 0)


def strip_quoted(line):
    """The line without its comment and with quoted text blanked (commands in quotes are not run)."""
    out, quote = [], None
    for i, c in enumerate(line):
        if quote:
            out.append(c if c == quote else " ")
            if c == quote:
                quote = None
        elif c in "'\"":
            quote = c
            out.append(c)
        elif c == "#" and (i == 0 or line[i - 1] in " \t;"):
            break
        else:
            out.append(c)
    return "".join(out)


def scan_shell(needs, path, text):
    functions = set(re.findall(r"^\s*(?:function\s+)?([A-Za-z_][\w-]*)\s*\(\)", text, re.M))
    in_array = False
    in_case = 0
    for number, raw, body, body_start in shell_lines(text):
        if body:
            # A heredoc handed to python3 is Python.
            if re.search(r"python3?\b|\$python|\$\{?python", raw):
                scan_python(needs, path, "\n".join(body), body_start - 1)
        line = strip_quoted(raw)
        # Arithmetic and one-line arrays hold no commands.
        line = re.sub(r"\$\(\(.*?\)\)|\(\(.*?\)\)", " ", line)
        line = re.sub(r"([A-Za-z_][A-Za-z0-9_]*\+?=)\([^()]*\)", r"\1x", line)
        if in_array:
            in_array = ")" not in line
            continue
        if re.match(r"^\s*[A-Za-z_][A-Za-z0-9_]*\+?=\($", line.rstrip()) or re.match(
                r"^\s*[A-Za-z_][A-Za-z0-9_]*\+?=\([^)]*$", line):
            in_array = True
            continue
        if re.search(r"\bcase\b.*\bin\s*$", line):
            in_case += 1
            continue
        if re.match(r"^\s*esac\b", line):
            in_case -= 1
            continue
        if in_case:
            # Pattern lines: `a | b)` start a branch; what follows the `)` is a command.
            match = re.match(r"^\s*[^()]*\)\s*(.*)$", line)
            if match:
                line = match.group(1)
        for segment in SHELL_SPLIT.split(line):
            words = segment.split()
            while words and (ASSIGNMENT.match(words[0]) or words[0] in WRAPPERS or words[0].startswith("-")):
                words.pop(0)
            if not words:
                continue
            word = words[0]
            if not WORD.match(word.lstrip("/").replace("/", "")) or word in functions:
                continue
            if "/" in word and not word.startswith(SYSTEM_FOLDERS):
                continue
            needs.command(path, number, word)


# --- C++ and CMake --------------------------------------------------------------------------------

PY_IMPORT = re.compile(r"(?:^|\n|;)\s*(?:import\s+([\w.]+(?:\s+as\s+\w+)?(?:\s*,\s*[\w.]+(?:\s+as\s+\w+)?)*)"
                       r"|from\s+([\w.]+)\s+import\b)")
COMMAND_START = re.compile(r"(?:^|(?:\|\||&&|[|;]|\$\()\s*)((?:[A-Za-z_][A-Za-z0-9_]*=\S*\s+)*)([A-Za-z/][A-Za-z0-9_./+-]*)(?=\s|$)")


def unescape(text):
    return text.replace("\\n", "\n").replace("\\t", "\t").replace('\\"', '"').replace("\\\\", "\\")


CPP_TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/|R"(?P<delim>[^(\s"]*)\((?P<raw>.*?)\)(?P=delim)"'
                       r'|"(?P<text>(?:[^"\\\n]|\\.)*)"|\'(?:[^\'\\\n]|\\.)+\'', re.S)


def blank(text):
    return re.sub(r"[^\n]", " ", text)


def cpp_code_and_literals(text):
    """The code with comments and literals blanked (same length, same lines) and the string
    literals by their offset."""
    code, literals, last = [], {}, 0
    for match in CPP_TOKEN.finditer(text):
        code.append(text[last:match.start()])
        token = match.group(0)
        if match.group("text") is not None or match.group("raw") is not None:
            literals[match.start()] = unescape(match.group("text")) if match.group("text") is not None \
                else match.group("raw")
            code.append('"' + blank(token[2:]) + '"')
        elif token.startswith("'"):
            code.append(token)
        else:
            code.append(blank(token))
        last = match.end()
    code.append(text[last:])
    return "".join(code), literals


def scan_cpp(needs, path, text):
    code, all_literals = cpp_code_and_literals(text)
    offsets = sorted(all_literals)
    for statement in re.finditer(r"[^;{}]*(?:;|\{|\}|$)", code):
        begin, end = statement.span()
        literals = [(o, all_literals[o]) for o in offsets if begin <= o < end]
        if not literals:
            continue
        body = statement.group(0)
        for offset, literal in literals:
            line = code.count("\n", 0, offset) + 1
            for match in PY_IMPORT.finditer(literal):
                names = match.group(1) or match.group(2)
                for name in names.split(","):
                    name = name.split()[0]
                    if match.group(1) and QML_MODULE.match(name):
                        continue  # a QML import
                    needs.module(path, line, name)
        # A program looked up on the PATH by name.
        for offset, literal in literals:
            if re.search(r"\b(?:OnPath|findExecutable)\s*\(\s*(?:QStringLiteral\s*\()?\s*$", code[begin:offset]) \
                    and WORD.match(literal):
                needs.command(path, code.count("\n", 0, offset) + 1, literal)
        if not RUNNERS.search(body):
            continue
        # A literal right after a runner's parenthesis or an assignment, in a statement that hands
        # a command line to a shell, starts with the command: an unknown word there fails.
        # Elsewhere only words of the tables count, at the start of a literal or after a pipe or a
        # command list.
        strict_statement = STRICT_RUNNERS.search(body) is not None
        for offset, literal in literals:
            line = code.count("\n", 0, offset) + 1
            for match in COMMAND_START.finditer(literal):
                word = match.group(2)
                if "/" in word and not word.startswith(SYSTEM_FOLDERS):
                    continue
                name = os.path.basename(word)
                if name in COMMAND_PACKAGES or name in OPTIONAL_COMMANDS:
                    needs.command(path, line, word)
                elif (strict_statement and match.start() == 0 and COMMAND_LINE.match(literal) and
                      STARTS_COMMAND.search(code[begin:offset])):
                    needs.command(path, line, word)


def scan_cmake(needs, path, text):
    text = re.sub(r"#[^\n]*", "", text)
    for match in re.finditer(r"\bfind_program\s*\(\s*\S+\s+(NAMES\s+)?([^)]*)\)", text):
        line = text.count("\n", 0, match.start()) + 1
        for word in match.group(2).split():
            if word.isupper() or word.startswith("$"):
                break  # PATHS, REQUIRED, NO_DEFAULT_PATH ... end the names
            needs.command(path, line, word)
    for match in re.finditer(r"\badd_test\s*\(\s*NAME\s+\S+\s+COMMAND\s+([^\s)]+)", text):
        word = match.group(1)
        if not word.startswith("$") and not word.startswith("\""):
            needs.command(path, text.count("\n", 0, match.start()) + 1, word, strict=False)


# --- What the program loads at run time -----------------------------------------------------------

QML_IMPORT = re.compile(r"(?:^|\n)[ \t]*import[ \t]+([A-Za-z][\w.]*)")
DOT_EXTENSION = re.compile(r"^\.(\w+)$")
IMAGE_CALL = re.compile(r"\b(QImageReader|QImageWriter|QImage|QPixmap|save|load|loadFromData|fromData|setFormat)\b")
RESOURCE_PICTURE = re.compile(r"^(?:qrc:/|:/).*\.(\w+)$")  # a picture of the program's resources


def scan_qml(needs, path, text):
    for match in QML_IMPORT.finditer(text):
        if not match.group(1).startswith("Orvella"):
            needs.loaded(path, text.count("\n", 0, match.start(1)) + 1, "qml", match.group(1))
    for match in re.finditer(r'"([^"\n]*)"', text):
        picture = RESOURCE_PICTURE.match(match.group(1))
        if picture and picture.group(1).lower() in IMAGE_FORMAT_PACKAGES:
            needs.loaded(path, text.count("\n", 0, match.start()) + 1, "format", picture.group(1).lower())


def scan_cpp_runtime(needs, path, text):
    code, literals = cpp_code_and_literals(text)
    offsets = sorted(literals)

    def line_of(offset):
        return code.count("\n", 0, offset) + 1

    # QML that C++ hands to the engine.
    for offset in offsets:
        for match in QML_IMPORT.finditer(literals[offset]):
            if match.group(1).startswith(("Qt", "QtQuick")):
                needs.loaded(path, line_of(offset), "qml", match.group(1))
    for statement in re.finditer(r"[^;{}]*(?:;|\{|\}|$)", code):
        begin, end = statement.span()
        inside = [o for o in offsets if begin <= o < end]
        if not inside:
            continue
        body = statement.group(0)
        if "setStyle" in body and "QQuickStyle" in body:
            for o in inside:
                needs.loaded(path, line_of(o), "style", "QtQuick.Controls." + literals[o])
        if IMAGE_CALL.search(body):
            for o in inside:
                if literals[o].lower() in IMAGE_FORMAT_PACKAGES:
                    needs.loaded(path, line_of(o), "format", literals[o].lower())
    # Lists of picture extensions: what the code decodes by file name.
    group = []
    for offset in offsets + [None]:
        if offset is not None and group:
            between = code[group[-1] + 1:offset]
            between = between[between.find('"') + 1:] if '"' in between else between
            if re.fullmatch(r"[\s,]*", between) and DOT_EXTENSION.match(literals[offset]):
                group.append(offset)
                continue
        if len(group) >= 2 and all(DOT_EXTENSION.match(literals[o]) for o in group):
            for o in group:
                extension = literals[o][1:].lower()
                if extension in IMAGE_FORMAT_PACKAGES and extension not in OWN_FORMATS:
                    needs.loaded(path, line_of(o), "format", extension)
        group = [offset] if offset is not None and DOT_EXTENSION.match(literals[offset]) else []
    for offset in offsets:
        picture = RESOURCE_PICTURE.match(literals[offset])
        if picture and picture.group(1).lower() in IMAGE_FORMAT_PACKAGES:
            needs.loaded(path, line_of(offset), "format", picture.group(1).lower())
    # Libraries opened by name.
    if re.search(r"\bdlopen\s*\(", code):
        for offset in offsets:
            name = LIBRARY_NAME.match(literals[offset])
            if not name:
                continue
            if name.group(1) in LOADED_LIBRARY_PACKAGES or re.match(r"^lib[\w+-]+\.so", literals[offset]):
                needs.loaded(path, line_of(offset), "library", name.group(1))


def package_depends(path):
    """The package names of the Debian package's Depends field, alternatives included."""
    if not path.exists():
        return None
    match = re.search(r'set\(\s*CPACK_DEBIAN_PACKAGE_DEPENDS\s+"([^"]*)"', path.read_text())
    if not match:
        return set()
    names = set()
    for entry in match.group(1).split(","):
        for alternative in entry.split("|"):
            words = alternative.split()
            if words:
                names.add(words[0])
    return names


def runtime_problems(needs, listed, depends, depends_file):
    problems = []
    for where, line, kind, name, program in needs.runtime:
        if kind in ("qml", "style"):
            what = (f"imports the QML module {name}" if kind == "qml" else
                    f"sets the Qt Quick Controls style of the QML module {name}")
            packages = QML_MODULE_PACKAGES.get(name)
            if packages is None:
                problems.append(f"{where}:{line}: {what}, and no Debian package is known for it "
                                f"(QML_MODULE_PACKAGES in scripts/check-deps.py)")
                continue
            install, runtime = packages, packages
        elif kind == "format":
            what = f"hands {name} pictures to Qt's image plug-ins"
            install_package, runtime_package = IMAGE_FORMAT_PACKAGES[name]
            install, runtime = [install_package], [runtime_package] if runtime_package else []
        else:
            what = f"opens the library {name} at run time"
            if name not in LOADED_LIBRARY_PACKAGES:
                problems.append(f"{where}:{line}: {what}, and no Debian package is known for it "
                                f"(LOADED_LIBRARY_PACKAGES in scripts/check-deps.py)")
                continue
            packages = LOADED_LIBRARY_PACKAGES[name]
            install, runtime = ([packages[0]], [packages[1]]) if packages else ([], [])
        for package in install:
            if package not in listed:
                problems.append(f"{where}:{line}: {what}, but scripts/install-deps.sh does not install {package}")
        if program and depends is not None:
            for package in runtime:
                if package not in depends:
                    problems.append(f"{where}:{line}: {what}, but the Debian package ({depends_file}) does not "
                                    f"depend on {package}")
    return problems


# --- The check ------------------------------------------------------------------------------------

def files(source):
    for top in SCANNED:
        folder = source / top
        if not folder.is_dir():
            continue
        for path in sorted(folder.rglob("*")):
            # Build folders and the fuzzers' sample inputs hold no code of the tree.
            if path.is_file() and not any(part in ("build", "corpus") for part in path.relative_to(source).parts[:-1]):
                yield path


def main(argv):
    arguments = argparse.ArgumentParser(description="Checks that install-deps installs what the tree uses.")
    arguments.add_argument("--list", action="store_true")
    arguments.add_argument("--install-deps", type=pathlib.Path)
    arguments.add_argument("--package", type=pathlib.Path)
    arguments.add_argument("source", nargs="?", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parents[1])
    options = arguments.parse_args(argv[1:])
    show = options.list
    source = options.source.resolve()
    listed = install_deps_packages(options.install_deps or source / "scripts" / "install-deps.sh")
    needs = Needs(source)
    local_modules = set()
    built = set()
    for path in files(source):
        name = path.name
        if name.endswith(".py"):
            local_modules.add(path.parent.name if name == "__init__.py" else path.stem)
            scan_python(needs, path, path.read_text(errors="replace"))
        elif name.endswith(".sh") or path.parent.name == ".ci":
            scan_shell(needs, path, path.read_text(errors="replace"))
        elif name.endswith((".cpp", ".h", ".hpp")):
            text = path.read_text(errors="replace")
            scan_cpp(needs, path, text)
            scan_cpp_runtime(needs, path, text)
        elif name.endswith(".qml"):
            scan_qml(needs, path, path.read_text(errors="replace"))
        elif name == "CMakeLists.txt" or name.endswith(".cmake"):
            text = path.read_text(errors="replace")
            built.update(re.findall(r"\badd_executable\s*\(\s*([\w.+-]+)", text))
            scan_cmake(needs, path, text)
    for name, starts_run, command in IMPLICIT_COMMANDS:
        path = source / name
        if path.is_file():
            lines = path.read_text(errors="replace").splitlines()
            line = next((number for number, text in enumerate(lines, 1) if starts_run.search(text)), 1)
            needs.command(path, line, command)
    if (source / "CMakeLists.txt").exists():
        scan_cmake(needs, source / "CMakeLists.txt", (source / "CMakeLists.txt").read_text())
    stdlib = set(sys.stdlib_module_names) | set(sys.builtin_module_names)

    if show:
        for where, line, module in needs.modules:
            print(f"{where}:{line}: module {module}")
        for where, line, command, _ in needs.commands:
            print(f"{where}:{line}: command {command}")
        for where, line, kind, name, program in needs.runtime:
            print(f"{where}:{line}: {kind} {name}" + (" (the program)" if program else ""))
    problems = []
    for where, line, module in needs.modules:
        package = MODULE_PACKAGES.get(module)
        if package is None and (module in stdlib or module in local_modules or module == "__future__"):
            continue
        if package is None:
            problems.append(f"{where}:{line}: imports {module}, which is not in Python's standard library nor "
                            f"in this tree, and no Debian package is known for it (MODULE_PACKAGES in "
                            f"scripts/check-deps.py)")
        elif package not in listed:
            problems.append(f"{where}:{line}: imports {module}, but scripts/install-deps.sh does not install {package}")
    for where, line, command, strict in needs.commands:
        if (command in BASE_COMMANDS or command in OPTIONAL_COMMANDS or command in built or
                command.startswith(("orvella", "halvora"))):
            continue
        package = COMMAND_PACKAGES.get(command)
        if package is None:
            if strict:
                problems.append(f"{where}:{line}: runs {command}, which no Debian system has by itself, and no "
                                f"package is known for it (COMMAND_PACKAGES or BASE_COMMANDS in "
                                f"scripts/check-deps.py)")
        elif package not in listed:
            problems.append(f"{where}:{line}: runs {command}, but scripts/install-deps.sh does not install {package}")
    depends_file = options.package or source / "cmake" / "Packaging.cmake"
    depends = package_depends(depends_file)
    shown_depends = depends_file.relative_to(source) if depends_file.is_relative_to(source) else depends_file
    problems += runtime_problems(needs, listed, depends, shown_depends)
    for problem in sorted(set(problems)):
        print(problem)
    if problems:
        print(f"check-deps: {len(set(problems))} dependency problem(s)")
        return 1
    print(f"check-deps: {len(needs.modules)} imports, {len(needs.commands)} commands and {len(needs.runtime)} "
          f"pieces loaded at run time, each installed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
