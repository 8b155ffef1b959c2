#!/usr/bin/env bash
# Builds Orvella and runs its main job on the folder given: every frame in it is read (and, where
# the build has them, measured and judged) by the headless tool.
set -euo pipefail
if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: scripts/run.sh FOLDER" >&2
  exit 2
fi
folder=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 PYENV_VERSION=system
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target orvella-bench
tool=build/default/bench/orvella-bench
if "$tool" 2>&1 | grep -q '^  scan '; then
  exec "$tool" scan "$folder"
fi
mapfile -d '' files < <(find "$folder" -maxdepth 1 -type f \( -iname '*.fit' -o -iname '*.fits' -o -iname '*.fts' \
  -o -iname '*.fz' -o -iname '*.xisf' -o -iname '*.tif' -o -iname '*.tiff' -o -iname '*.cr2' -o -iname '*.cr3' \
  -o -iname '*.nef' -o -iname '*.nrw' -o -iname '*.pef' -o -iname '*.dng' \) -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "No frame files in $folder." >&2
  exit 1
fi
exec "$tool" read "${files[@]}"
