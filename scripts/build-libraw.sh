#!/usr/bin/env bash
# Builds the LibRaw the raw reader needs (0.21 or 0.22; Debian 12 ships 0.20) from the source
# package of Debian's next release, once, into a cache folder outside the repository:
#   ${XDG_CACHE_HOME:-~/.cache}/orvella/libraw   (lib/libraw_r.so.*, licences/, and a stamp naming
#                                                the source)
# The reader looks there before the system's copy. A stamp that names another source version
# rebuilds it. The newer release's source index lives in a private apt state folder, and nothing
# from that release is installed on the system.
#   scripts/build-libraw.sh            build when missing or stale
#   scripts/build-libraw.sh --folder   print the cache folder
set -euo pipefail

release=trixie
source_package=libraw
source_version=0.21.4-2+deb13u1
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

base=${XDG_CACHE_HOME:-$HOME/.cache}/orvella
cache=$base/libraw
stamp=$cache/source-version

if [ "${1:-}" = "--folder" ]; then
  echo "$cache"
  exit 0
fi

fresh() {
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$source_version" ] && compgen -G "$cache/lib/libraw_r.so.*" >/dev/null &&
    [ -f "$cache/licences/COPYRIGHT" ]
}
fresh && exit 0

mkdir -p "$base"
exec 9>"$base/libraw.lock"
flock 9
fresh && exit 0  # another run built it while this one waited

# The Debian archives this machine already installs from: the entries for its own release and
# for that release's security updates.
. /etc/os-release
archive_of() {
  apt-get indextargets --format '$(RELEASE) $(TARGET_OF) $(REPO_URI)' |
    awk -v suite="$1" '$1 == suite && $2 == "deb" { print $3; exit }'
}
archive=$(archive_of "${VERSION_CODENAME:-}")
security=$(archive_of "${VERSION_CODENAME:-}-security")
if [ -z "$archive" ]; then
  echo "build-libraw: no apt source for the Debian release '${VERSION_CODENAME:-?}' found" >&2
  exit 1
fi

work=$(mktemp -d /tmp/orvella-libraw-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/parts" "$work/src"
{
  echo "deb-src [signed-by=$keyring] $archive $release main"
  [ -z "$security" ] || echo "deb-src [signed-by=$keyring] $security $release-security main"
} >"$work/sources.list"
apt_private=(-o Dir::Etc::sourcelist="$work/sources.list" -o Dir::Etc::sourceparts="$work/parts"
  -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Get::List-Cleanup=0)
if [ "$(id -u)" -eq 0 ]; then apt_private+=(-o APT::Sandbox::User=root); fi

echo "build-libraw: building LibRaw from $source_package $source_version (once; cached in $cache)"
apt-get "${apt_private[@]}" -qq update
# The source files with the checksums of the signed index; apt fetches and checks each. The
# package description (.dsc) is not needed: its files are unpacked and patched below.
if ! uris=$(apt-get "${apt_private[@]}" -qq source --print-uris "$source_package=$source_version" 2>/dev/null); then
  # A later Debian revision has replaced this one in the archive: any 0.21 or 0.22 serves the reader.
  newest=
  for v in $(apt-cache "${apt_private[@]}" showsrc "$source_package" | awk '/^Version:/ { print $2 }'); do
    case "$v" in 0.21.* | 0.22.*) ;; *) continue ;; esac
    if [ -z "$newest" ] || dpkg --compare-versions "$v" gt "$newest"; then newest=$v; fi
  done
  if [ -z "$newest" ]; then
    echo "build-libraw: $source_package $source_version (or another 0.21 or 0.22) is not in $release" >&2
    exit 1
  fi
  echo "build-libraw: $source_version is gone from the archive; building $newest"
  uris=$(apt-get "${apt_private[@]}" -qq source --print-uris "$source_package=$newest")
fi
while read -r uri file _size hash; do
  uri=${uri#\'}
  uri=${uri%\'}
  case "$file" in *.dsc) continue ;; esac
  /usr/lib/apt/apt-helper "${apt_private[@]}" -qq download-file "$uri" "$work/$file" "$hash" >/dev/null
done < <(grep "^'" <<<"$uris")

orig=$(compgen -G "$work/${source_package}_*.orig.tar.*" | head -n1)
debian=$(compgen -G "$work/${source_package}_*.debian.tar.*" | head -n1)
tar -xf "$orig" -C "$work/src"
tree=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d | head -n1)
tar -xf "$debian" -C "$tree"
# Debian's patches (the security fixes of the release), in the order of its series.
if [ -f "$tree/debian/patches/series" ]; then
  while read -r patch _; do
    case "$patch" in '' | '#'*) continue ;; esac
    patch -s -p1 -d "$tree" <"$tree/debian/patches/$patch"
  done <"$tree/debian/patches/series"
fi

staging=$cache.new-$$
rm -rf "$staging"
(
  cd "$tree"
  log=$work/build.log
  trap 'tail -n 40 "$log" >&2' ERR
  autoreconf -fi >"$log" 2>&1
  # The thread-safe library only; no OpenMP (the reader runs its own threads), no samples.
  ./configure --prefix="$staging" --disable-static --disable-examples --disable-openmp \
    --enable-jpeg --enable-lcms CFLAGS=-O2 CXXFLAGS=-O2 >>"$log" 2>&1
  make -j"$(nproc)" lib/libraw_r.la >>"$log" 2>&1
  mkdir -p "$staging/lib"
  cp -P lib/.libs/libraw_r.so* "$staging/lib/"
  # Its licence texts travel with every copy of the library (the Debian package ships them).
  mkdir -p "$staging/licences"
  cp COPYRIGHT LICENSE.* "$staging/licences/"
  cp debian/copyright "$staging/licences/debian-copyright"
)
echo "$source_version" >"$staging/source-version"
rm -rf "$cache"
mv "$staging" "$cache"
echo "build-libraw: LibRaw ready in $cache/lib"
