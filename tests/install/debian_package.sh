#!/usr/bin/env bash
# Builds the Debian package from the build folder into a scratch folder and checks it: every
# file under /usr, the library dependencies computed, lintian without errors, and apt able to
# install it here (simulated: the package is not really installed).
#
#   debian_package.sh BUILD_DIR SOURCE_DIR
set -u
build=$1

missing=()
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIP: missing ${missing[*]} (scripts/install-deps.sh installs them)"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
shopt -s nullglob
debs=("$scratch"/dravik_*_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  ls "$scratch"
  echo "FAIL: no single dravik_VERSION_ARCH.deb"
  exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "dravik_${version}_${arch}.deb" ] || fail "file name $(basename "$deb")"

# Nothing outside /usr.
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v -e '^\./usr/' -e '^\./$' -e '^\./usr$')
[ -z "$outside" ] || fail "files outside /usr: $outside"
for file in ./usr/bin/dravik-thumbnailer ./usr/share/applications/dravik.desktop \
            ./usr/share/mime/packages/dravik.xml ./usr/share/thumbnailers/dravik.thumbnailer \
            ./usr/share/man/man1/dravik-thumbnailer.1.gz; do
  dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx "$file" || fail "not in the package: $file"
done

# Computed library dependencies, and a description beyond its synopsis.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libpng16-16 libegl1; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 2 ] || fail "no long description"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"

# Lintian: errors fail, warnings are shown.
lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1
grep -v 'root privileges' "$scratch/lintian.log"
grep -q '^E:' "$scratch/lintian.log" && fail "lintian reports errors"

# apt would install it with what this system's archives hold.
if command -v apt-get >/dev/null; then
  apt-get install -s -q "$deb" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "apt-get install -s"; }
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "package $(basename "$deb") OK"
