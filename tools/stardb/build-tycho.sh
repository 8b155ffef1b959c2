#!/bin/sh
# Builds the star database from the Tycho-2 stars of Debian's astrometry-data-tycho2-07 index
# file (BSD licensed) into a cache folder outside the repository, once.
#   tools/stardb/build-tycho.sh ORVELLA-STARDB-PROGRAM [CACHE-DIR]
# The package is ~88 MB; it is downloaded with apt-get and unpacked, never installed.
set -eu
program=$1
cache=${2:-${XDG_CACHE_HOME:-$HOME/.cache}/orvella/stardb}
index=$cache/index-tycho2-07.littleendian.fits
# Tycho-2 holds about 45 stars per square degree: a 0.75° field holds only a dozen or two and a
# 0.4° one half a dozen, so the small bands form patterns with fewer neighbours (three in the
# smallest, which nearly every star starts). That keeps the whole under the 400 MiB the
# application accepts (about 380 MB, 7.9 million patterns: more than 8.4 million would double the
# pattern table).
settings="--bands 0.4,0.75,1.5,4.5,13.5 --pattern-stars 12 --neighbours 3,4,4,5,5 --list-stars 160"
mkdir -p "$cache"
# A database made with other settings (an older script) is made again.
if [ -f "$cache/starsolve.ovdb" ] && [ -f "$cache/starsolve.json" ] &&
   [ "$(cat "$cache/starsolve.settings" 2>/dev/null)" = "$settings" ]; then
  echo "$cache/starsolve.ovdb"
  exit 0
fi
if [ ! -f "$index" ]; then
  work=$(mktemp -d)
  (cd "$work" && apt-get download astrometry-data-tycho2-07-littleendian >/dev/null)
  dpkg-deb -x "$work"/astrometry-data-tycho2-07-littleendian_*.deb "$work/x"
  mv "$work/x/usr/share/astrometry/index-tycho2-07.littleendian.fits" "$index"
  rm -rf "$work"
fi
# shellcheck disable=SC2086
"$program" --out "$cache" --tycho "$index" $settings --version "tycho2-$(date -u +%Y-%m-%d)" >&2
printf '%s\n' "$settings" > "$cache/starsolve.settings"
echo "$cache/starsolve.ovdb"
