#!/usr/bin/env bash
# Makes the screenshot that the AppStream description names: the program opens a small generated
# night under a virtual X server and its window is grabbed (the screens tool of the guide's
# pictures, scripts/guide-pictures.sh).
#   scripts/app-screenshot.sh PROGRAM OUT.png
set -euo pipefail
program=$(realpath "$1")
out=$2
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d -t app-screenshot.XXXXXX); trap 'rm -rf "$work"' EXIT
PYENV_VERSION=system python3 "$here/tests/fixtures/small_night.py" "$work/night" 8 >/dev/null
first=$(ls "$work/night" | head -1)
screens=${SCREENS:-/work/shared/tools/screens.sh}
bash "$screens" -s 1440x900 -w 12 -a "key Escape" -o "$work/shot.png" -- "$program" "$work/night/$first" >/dev/null
mkdir -p "$(dirname "$out")"
convert "$work/shot.png" -strip "$out"
echo "$out"
