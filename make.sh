#!/usr/bin/env bash
# Set-up, build and the main jobs of Plenwick on Debian 12 and 13.
#   ./make.sh demo    install what is missing, build, share a few sample photos
#   ./make.sh test    install what is missing, build, run every test
#   ./make.sh bench   install what is missing, build, time Plenwick against the usual tools
set -euo pipefail
cd "$(dirname "$0")"
source Tools/packages.sh

PACKAGES=(
    cmake ninja-build g++ pkg-config git ca-certificates
    libvips-dev libvips-tools libsqlite3-dev libcurl4-openssl-dev
    libexpat1-dev nlohmann-json3-dev libutf8proc-dev libsystemd-dev libhwy-dev
    qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
    libgl-dev libgtest-dev libgmock-dev dpkg-dev
    dbus dbus-daemon python3 python3-dbusmock openssl xdg-utils locales libc-l10n
    scdoc desktop-file-utils appstream lintian btrfs-progs
    python3-nautilus gir1.2-nautilus-4.0
)
# What differs by release: KDE's Share menu plugin builds against the release's KDE Frameworks;
# since Debian 13, libheif's codecs are packages of their own, without whose decoders HEIC and AVIF
# photos would not be read at all (and the tests write such photos with the encoders).
case $(debian_release) in
12) PACKAGES+=(libkf5purpose-dev) ;;
*)
    PACKAGES+=(libheif-plugin-libde265 libheif-plugin-x265 libheif-plugin-dav1d libheif-plugin-aomenc)
    PACKAGES+=(libkf6purpose-dev)
    ;;
esac
# bench/run.sh adds nodejs and npm only when npm is missing: some nodejs packages bring
# their own npm and conflict with the npm package.
BENCH_PACKAGES=(imagemagick time libheif-examples linux-perf)

# The tests run the windows and the share in each language Plenwick speaks, and check that
# records and log lines read the same in every locale.
TEST_LOCALES=(de_DE fr_FR es_ES)
ensure_test_locale() {
    local missing=() name
    for name in "${TEST_LOCALES[@]}"; do
        locale -a 2>/dev/null | grep -qix "$name.utf-\?8" || missing+=("$name")
    done
    ((${#missing[@]})) || return 0
    for name in "${missing[@]}"; do
        as_root sed -i "s/^# *\($name.UTF-8 UTF-8\)/\1/" /etc/locale.gen
        grep -q "^$name.UTF-8 UTF-8" /etc/locale.gen ||
            echo "$name.UTF-8 UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    done
    as_root locale-gen
}

# build [TARGET...]: the release preset, all of it or just the targets named.
build() {
    cmake --preset release >/dev/null
    cmake --build --preset release ${1:+--target "$@"}
}

# The folder the share writes into: the Pictures folder that user-dirs.dirs names, + Socials.
output_root() {
    local pictures=""
    local dirs="${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs"
    if [[ -f $dirs ]]; then
        pictures=$(sed -n 's/^XDG_PICTURES_DIR="\(.*\)"$/\1/p' "$dirs" | tail -n 1)
        pictures=${pictures/#\$HOME/$HOME}
    fi
    [[ -n $pictures && $pictures != "$HOME" && $pictures != "$HOME/" ]] || pictures="$HOME/Pictures"
    echo "$pictures/Socials"
}

demo() {
    local samples=build/samples
    rm -rf "$samples"
    build/release/Tools/plenwick-samples "$samples"
    echo "Sharing the sample photos in $samples: $(cd "$samples" && echo *)"
    local started
    started=$(mktemp)
    build/release/plenwick-share "$samples"/* || true
    local root
    root=$(output_root)
    echo "The files went to $root:"
    find "$root" -name '*.jpg' -newer "$started" -printf '  %P\n' | sort
    rm -f "$started"
}

case "${1:-}" in
demo)
    ensure_packages "${PACKAGES[@]}"
    build plenwick-share plenwick plenwick-samples
    demo
    ;;
test)
    ensure_packages "${PACKAGES[@]}"
    ensure_test_locale
    build
    ctest --preset release
    ;;
bench)
    ensure_packages "${PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
    build
    bench/run.sh "${@:2}"
    bench/resampler.sh
    ;;
*)
    echo "usage: $0 demo|test|bench" >&2
    exit 2
    ;;
esac
