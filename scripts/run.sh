#!/usr/bin/env bash
# Builds Orvella and starts it.
#   scripts/run.sh [--software-rendering] [--night] [FILE...]   the application (its window)
#   scripts/run.sh FOLDER                                       the headless job on a folder: every
#                                                               frame in it is read (and, where the build
#                                                               has them, measured and judged)
# --software-rendering draws without OpenGL, for machines without a working GPU driver.
set -euo pipefail

# The plate-solving star database: built once from Debian's Tycho-2 index files into a cache
# outside the repository, then handed to the program. A failure only means no solving.
prepare_star_database() {
  [ -n "${HALVORA_STARDB_FILE:-}" ] && return 0
  cmake --build --preset default -j "$(nproc)" --target orvella-stardb >/dev/null || return 0
  local db
  if db=$(sh tools/stardb/build-tycho.sh build/default/tools/stardb/orvella-stardb 2>/tmp/orvella-stardb.log); then
    export HALVORA_STARDB_FILE="$db"
  else
    echo "run.sh: the star database could not be built (see /tmp/orvella-stardb.log); plate solving is off." >&2
  fi
}
if [ $# -eq 0 ] || [ ! -d "$1" ]; then
  # Files named relative to where the script was called from stay valid after the cd below.
  args=()
  for a in "$@"; do
    if [ "${a#-}" = "$a" ] && [ -e "$a" ]; then args+=("$(realpath "$a")"); else args+=("$a"); fi
  done
  cd "$(dirname "$0")/.."
  bash scripts/install-deps.sh
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 PYENV_VERSION=system
  cmake --preset default -DORVELLA_WERROR=OFF >/dev/null
  cmake --build --preset default -j "$(nproc)" --target orvella
  prepare_star_database
  exec build/default/app/main/orvella ${args[@]+"${args[@]}"}
fi
folder=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 PYENV_VERSION=system
cmake --preset default -DORVELLA_WERROR=OFF >/dev/null
cmake --build --preset default -j "$(nproc)" --target orvella-bench
tool=build/default/bench/orvella-bench
prepare_star_database
usage=$("$tool" 2>&1 || true)
if grep -q '^  scan ' <<<"$usage"; then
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
