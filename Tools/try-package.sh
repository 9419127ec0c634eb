#!/usr/bin/env bash
# Installs a Plenwick package as a user would on a machine that never built it, and shares a HEIC
# photo with the installed program: every export spec must get its JPEG.
#   Tools/try-package.sh PACKAGE.deb PHOTO.heic
set -euo pipefail
package=$(realpath "$1")
photo=$(realpath "$2")
cd "$(dirname "$0")/.."
source Tools/packages.sh
# Without recommended packages: what the package depends on must be enough to read a HEIC.
ensure_packages "$package" >/dev/null

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
status=0
HOME=$home XDG_CONFIG_HOME=$home/.config /usr/bin/plenwick-share --no-window "$photo" || status=$?
name=$(basename "${photo%.*}")
missing=0
for folder in instagram threads facebook; do
    jpeg="$home/Pictures/Socials/$folder/$name.jpg"
    if [[ -f $jpeg && $(head -c 3 "$jpeg" | od -An -tx1 | tr -d ' \n') == ffd8ff ]]; then
        echo "exported: $folder/$name.jpg"
    else
        echo "missing: $folder/$name.jpg" >&2
        missing=1
    fi
done
((status == 0 && missing == 0)) || {
    echo "plenwick-share exited with $status" >&2
    exit 1
}
