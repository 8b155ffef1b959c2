#!/usr/bin/env bash
# Makes the guide's nine pictures (app/views/Assets/guide) from the running application: the
# program opens a small night, the screens are grabbed under a virtual X server and the parts the
# guide shows are cut out and scaled to the widths the page uses.
#   scripts/guide-pictures.sh PROGRAM [OUT-DIR]
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
out=${2:-$here/app/views/Assets/guide}
work=$(mktemp -d -t guide-pictures.XXXXXX); trap 'rm -rf "$work"' EXIT
PYENV_VERSION=system python3 "$here/tests/fixtures/small_night.py" "$work/night" 8 >/dev/null
first=$(ls "$work/night" | head -1)
screens=${SCREENS:-/work/shared/tools/screens.sh}
bash "$screens" -s 1440x900 -w 12 -a "key Escape" -a "key ctrl+6" -a "key ctrl+8" -a "key ctrl+7" \
  -o "$work/shot.png" -- "$program" "$work/night/$first" >/dev/null
mkdir -p "$out"
# cut SOURCE WxH+X+Y WIDTH NAME
cut() { convert "$work/$1" -crop "$2" +repage -resize "$3x" -strip "$out/$4"; }
cut shot-1.png 960x46+145+81 760 top-bar-folder.png
cut shot-1.png 245x46+1109+81 420 top-bar-filter.png
cut shot-1.png 58x348+83+88 115 side-bar-views.png
cut shot-1.png 58x162+83+461 111 side-bar-library.png
cut shot-1.png 58x158+83+684 102 side-bar-foot.png
cut shot-1.png 452x686+606+135 740 picture-tools.png
cut shot-2.png 1218x690+140+128 620 mosaics.png
cut shot-3.png 1218x690+140+128 620 my-stacks.png
cut shot-4.png 1218x690+140+128 760 annotate-closeups.png
echo "nine pictures in $out"
