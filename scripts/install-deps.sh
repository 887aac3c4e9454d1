#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Does nothing (and needs no network) when every package is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6opengl6-dev libgl-dev libglu1-mesa-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick fonts-liberation fontconfig
  libfast-float-dev nlohmann-json3-dev libcli11-dev libpng-dev libjpeg62-turbo-dev
  libfreetype-dev libfontconfig-dev zlib1g-dev libzip-dev
  clang libclang-rt-14-dev
  # Installing like a desktop program: the icon's PNG, manual pages from --help, the checks of the
  # installed tree (desktop entry, MIME database and look-up) and of the Debian package.
  librsvg2-bin help2man man-db groff-base desktop-file-utils shared-mime-info xdg-utils
  libfile-mimeinfo-perl file dpkg-dev fakeroot lintian
  # The export tests run the Khronos glTF validator under Node (npm comes with this package).
  nodejs
  # glTF import: the reader and the two mesh-compression decoders.
  libtinygltf-dev libdraco-dev libmeshoptimizer-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
