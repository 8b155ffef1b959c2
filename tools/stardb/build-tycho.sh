#!/bin/sh
# Builds the star database from the Tycho-2 stars of Debian's astrometry-data-tycho2-07 index
# file (BSD licensed) into a cache folder outside the repository, once.
#   tools/stardb/build-tycho.sh ORVELLA-STARDB-PROGRAM [CACHE-DIR]
# The package is ~88 MB; it is downloaded with apt-get and unpacked, never installed.
set -eu
program=$1
cache=${2:-${XDG_CACHE_HOME:-$HOME/.cache}/orvella/stardb}
index=$cache/index-tycho2-07.littleendian.fits
mkdir -p "$cache"
if [ -f "$cache/starsolve.ovdb" ] && [ -f "$cache/starsolve.json" ]; then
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
# Tycho-2 holds about 45 stars per square degree: fields of about a degree and wider.
"$program" --out "$cache" --tycho "$index" --bands 1.5,4.5,13.5 --pattern-stars 12 --neighbours 5 \
  --list-stars 160 --version "tycho2-$(date -u +%Y-%m-%d)" >&2
echo "$cache/starsolve.ovdb"
