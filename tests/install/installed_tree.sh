#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks the tree as a desktop would use it: the
# desktop entry validates, the MIME package compiles and names the type of each model file (by
# its signature too, when the name says nothing or the wrong thing), the thumbnailer entry's Exec
# line, run as a file manager runs it, writes the picture asked for, and every manual page renders.
#
#   installed_tree.sh BUILD_DIR SOURCE_DIR TESTDATA_DIR
set -u
build=$1
testdata=${3:-}

missing=()
for tool in desktop-file-validate update-mime-database xdg-mime mimetype man identify; do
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

dest=$scratch/dest
if ! DESTDIR=$dest cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi
share=$dest/usr/share

# Every program, and the files that make it a desktop program.
for file in bin/dravik-info bin/dravik-render bin/dravik-thumbnailer bin/dravik-convert \
            share/applications/dravik.desktop share/mime/packages/dravik.xml \
            share/icons/hicolor/scalable/apps/dravik.svg share/icons/hicolor/256x256/apps/dravik.png \
            share/thumbnailers/dravik.thumbnailer share/doc/dravik/copyright; do
  [ -f "$dest/usr/$file" ] || fail "not installed: $file"
done
[ "$(identify -format '%wx%h' "$share/icons/hicolor/256x256/apps/dravik.png" 2>/dev/null)" = 256x256 ] ||
  fail "the PNG icon is not 256 x 256"

# The desktop entry: valid, opening a file given to it.
desktop-file-validate "$share/applications/dravik.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=dravik %f' "$share/applications/dravik.desktop" || fail "Exec line of the desktop entry"

# The MIME package, compiled as the system's triggers would compile it, then asked about files
# the way a desktop without its own type library asks (xdg-mime's generic path).
if ! XDG_DATA_DIRS="$share:/usr/share" update-mime-database "$share/mime" >"$scratch/mime.log" 2>&1 ||
   [ -s "$scratch/mime.log" ]; then
  cat "$scratch/mime.log"
  fail "update-mime-database refused the package"
fi
mkdir -p "$scratch/home" "$scratch/files"
filetype() {
  env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
    XDG_DATA_HOME="$scratch/home" XDG_DATA_DIRS="$share:/usr/share" xdg-mime query filetype "$1"
}
check_type() {  # FILE TYPE
  local got
  got=$(filetype "$1")
  [ "$got" = "$2" ] || fail "$(basename "$1"): type $got, wanted $2"
}
printf 'MD5Version 10\ncommandline ""\n\nnumJoints 1\nnumMeshes 0\n' >"$scratch/files/mesh.md5mesh"
printf 'MD5Version 10\ncommandline ""\n\nnumFrames 1\nnumJoints 1\n' >"$scratch/files/walk.md5anim"
printf 'MD5Version 10\ncommandline ""\n\nnumFrames 1\nframeRate 24\nnumCuts 0\n' >"$scratch/files/intro.md5camera"
printf 'MD5Version 6\ncommandline ""\nnumbones 1\n' >"$scratch/files/old.md5mesh"
printf 'MD5Version 6\ncommandline ""\nnumchannels 1\n' >"$scratch/files/old.md5anim"
printf 'PK\003\004' >"$scratch/files/pak000.pk4"
cp "$scratch/files/mesh.md5mesh" "$scratch/files/mesh-without-extension"
cp "$scratch/files/walk.md5anim" "$scratch/files/walk.txt"
cp "$scratch/files/intro.md5camera" "$scratch/files/intro.md5anim"
check_type "$scratch/files/mesh.md5mesh" model/x-md5mesh
check_type "$scratch/files/old.md5mesh" model/x-md5mesh
check_type "$scratch/files/walk.md5anim" model/x-md5anim
check_type "$scratch/files/old.md5anim" model/x-md5anim
check_type "$scratch/files/intro.md5camera" model/x-md5camera
check_type "$scratch/files/pak000.pk4" application/x-pk4
check_type "$scratch/files/mesh-without-extension" model/x-md5mesh
check_type "$scratch/files/walk.txt" model/x-md5anim
check_type "$scratch/files/intro.md5anim" model/x-md5camera
# glTF's types come with the system's MIME database; the desktop entry and the thumbnailer name them.
printf 'glTF\002\000\000\000' >"$scratch/files/model.glb"
printf '{"asset":{"version":"2.0"}}' >"$scratch/files/model.gltf"
check_type "$scratch/files/model.glb" model/gltf-binary
check_type "$scratch/files/model.gltf" model/gltf+json
for entry in "$share/applications/dravik.desktop" "$share/thumbnailers/dravik.thumbnailer"; do
  grep -q '^MimeType=.*model/gltf-binary;.*model/gltf+json;' "$entry" ||
    fail "$(basename "$entry") does not name the glTF types"
done
if [ -n "$testdata" ] && [ -d "$testdata" ]; then
  check_type "$testdata/md5/bob/Bob.md5mesh" model/x-md5mesh
  check_type "$testdata/md5/bob/Bob.md5anim" model/x-md5anim
  check_type "$testdata/ase/ThreeCubesGreen.ASE" model/x-ase
  check_type "$testdata/lwo/boxuv.lwo" image/x-lwo
  cp "$testdata/ase/ThreeCubesGreen.ASE" "$scratch/files/cubes.obj"
  cp "$testdata/lwo/uvtest.lwo" "$scratch/files/uvtest"
  cp "$testdata/md5/bob/Bob.md5mesh" "$scratch/files/bob.txt"
  check_type "$scratch/files/cubes.obj" model/x-ase
  check_type "$scratch/files/uvtest" image/x-lwo
  check_type "$scratch/files/bob.txt" model/x-md5mesh
fi

# The thumbnailer entry: its Exec line with %s, %u, %i and %o filled in as a file manager does,
# each field one argument, the program found on the PATH.
if [ -n "$testdata" ] && [ -d "$testdata" ]; then
  exec_line=$(sed -n 's/^Exec=//p' "$share/thumbnailers/dravik.thumbnailer")
  input="$scratch/files/with space.ase"
  cp "$testdata/ase/ThreeCubesGreen.ASE" "$input"
  output="$scratch/thumb out.png"
  uri="file://$(printf '%s' "$input" | sed 's/ /%20/g')"
  args=()
  read -r -a words <<<"$exec_line"
  for word in "${words[@]}"; do
    case $word in
      %s) args+=(256) ;;
      %u) args+=("$uri") ;;
      %i) args+=("$input") ;;
      %o) args+=("$output") ;;
      *) args+=("$word") ;;
    esac
  done
  if ! PATH="$dest/usr/bin:$PATH" EGL_PLATFORM=surfaceless "${args[@]}"; then
    fail "the thumbnailer entry's command failed: $exec_line"
  elif [ "$(identify -format '%wx%h %[channels]' "$output")" != "256x256 srgba" ]; then
    fail "thumbnail is $(identify -format '%wx%h %[channels]' "$output"), wanted 256x256 srgba"
  else
    [ "$(identify -format '%[Thumb::URI]' "$output")" = "$uri" ] || fail "Thumb::URI"
    [ "$(identify -format '%[Thumb::MTime]' "$output")" = "$(stat -c %Y "$input")" ] || fail "Thumb::MTime"
  fi
fi

# A manual page for every program installed, each rendering without a complaint from man or groff.
for program in "$dest"/usr/bin/*; do
  name=$(basename "$program")
  page=$share/man/man1/$name.1.gz
  if [ ! -f "$page" ]; then
    fail "no manual page for $name"
    continue
  fi
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$scratch/man.err")
  [ -s "$scratch/man.err" ] && { cat "$scratch/man.err"; fail "man -l $name.1.gz complains"; }
  grep -q "^NAME" <<<"$text" && grep -q "$name" <<<"$text" && grep -q -- "--help" <<<"$text" ||
    fail "manual page of $name lacks its name or options"
done

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "installed tree OK"
