#!/usr/bin/env bash
# Makes the Debian package of a build into a folder, as the README's steps do.
#   Tools/make-package.sh BUILD_FOLDER OUT_FOLDER
set -euo pipefail
build=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
cd "$build"
cpack -G DEB -B "$out/cpack" >/dev/null
mv "$out"/cpack/*.deb "$out/"
rm -rf "$out/cpack"
ls "$out"/*.deb
