#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need.
# Idempotent and quiet: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-dialogs qml6-module-qtqml-workerscript
  qml6-module-qtquick-templates qml6-module-qtquick-shapes qml6-module-qtqml-models
  qml6-module-qt-labs-folderlistmodel qml6-module-qttest qml6-module-qtcore
  qml6-module-qt-labs-qmlmodels qml6-module-qt-labs-settings qml6-module-qtqml qt6-svg-dev qt6-image-formats-plugins
  libgl-dev
  libtbb-dev libeigen3-dev libzstd-dev liblz4-dev zlib1g-dev libpugixml-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libraw-dev libjxl-dev
  libsqlite3-dev libopencv-dnn-dev ocl-icd-opencl-dev opencl-clhpp-headers
  opencl-c-headers pocl-opencl-icd libgtest-dev libgmock-dev libbenchmark-dev
  libcfitsio-bin python3 python3-astropy python3-numpy python3-onnx python3-pil libtiff-tools
  libcpp-httplib-dev libpcre2-dev xvfb xauth fonts-dejavu-core fonts-dejavu-extra clang
  libclang-rt-14-dev llvm-14 lld sqlite3 zstd jq locales universal-ctags
  python3-tifffile autoconf automake libtool liblcms2-dev libjpeg-dev pkgconf
  desktop-file-utils appstream xdg-utils librsvg2-bin libglib2.0-bin shared-mime-info
  dpkg-dev file imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${#missing[@]} package(s): ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The number-formatting tests run under a German locale to prove locale independence.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null 2>&1 || true
  fi
fi

# Debian 12's LibRaw (0.20) is too old for the raw reader: build 0.21 once into a cache folder.
# Without it raw files stay unreadable, which the raw tests report.
if ! bash "$(dirname "$0")/build-libraw.sh"; then
  echo "install-deps: LibRaw could not be built; camera raw files stay unreadable" >&2
fi
