#!/usr/bin/env bash
# Builds the Debian package of Orvella into build/package:
#   scripts/package.sh [--no-screenshot]
# The RelWithDebInfo build of the "package" preset (installed under /usr; no folder of the
# builder's home compiled in), stripped by CPack, with its dependencies computed by dpkg-shlibdeps
# and LibRaw 0.21 (scripts/build-libraw.sh) in the program's own library folder /usr/lib/orvella.
# The package's desktop entry and AppStream description are validated, and the screenshot the
# description names is made of the packaged program (build/package/screenshots/main-window.png,
# to publish at the address the description gives). JOBS sets the build's parallel jobs.
set -euo pipefail
screenshot=1
[ "${1:-}" = "--no-screenshot" ] && screenshot=0
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
need=()
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v file >/dev/null || need+=(file)
if ((${#need[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
libraw=$(bash scripts/build-libraw.sh --folder)
bash scripts/build-libraw.sh

export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 PYENV_VERSION=system
cmake --preset package -DORVELLA_BUNDLED_LIBRAW="$libraw" >/dev/null
cmake --build --preset package -j "${JOBS:-$(nproc)}" --target orvella orvella-bench orvella-stardb
rm -f build/package/orvella_*.deb
(cd build/package && cpack -G DEB >/dev/null)
deb=$(ls build/package/orvella_*.deb)

# What the desktop reads from the package must pass the desktop's own validators.
tree=$(mktemp -d -t orvella-package.XXXXXX); trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
desktop-file-validate "$tree/usr/share/applications/org.orvella.Orvella.desktop"
# The screenshot's web address is checked once it is published; here the file itself is.
appstreamcli validate --no-net "$tree/usr/share/metainfo/org.orvella.Orvella.metainfo.xml"
[ -f "$tree/usr/lib/orvella/libraw_r.so.23" ] || { echo "package.sh: LibRaw is missing from $deb" >&2; exit 1; }
"$tree/usr/bin/orvella" --version >/dev/null

if [ "$screenshot" = 1 ]; then
  bash scripts/app-screenshot.sh "$tree/usr/bin/orvella" build/package/screenshots/main-window.png >/dev/null
fi
echo "$deb"
