#!/usr/bin/env bash
# Runs a command in a fresh Debian chroot with a clone of this repository's HEAD and nothing beside
# it, as a newcomer on that release would: the tests of both supported releases, and the install of
# a built package on a machine that never saw the build.
#   Tools/in-debian-chroot.sh RELEASE [--with FILE]... [--out FOLDER] [--compiler-cache FOLDER] \
#       -- COMMAND [ARG...]
# RELEASE is a Debian suite (bookworm, trixie). COMMAND runs as root in the clone, /root/plenwick;
# each FILE is copied into /root beforehand, and the --out FOLDER is /root/out inside, to take what
# COMMAND makes out of the chroot. With --compiler-cache, ccache is installed in the chroot and
# CMake's builds there compile through it into that FOLDER. Needs root, mmdebstrap and zstd.
#
# The bare system is made once and kept as a tarball, rebuilt when a week old; downloaded packages
# are kept between runs too. Both live in PLENWICK_CHROOT_CACHE (default /var/cache/plenwick-chroots).
set -euo pipefail
cd "$(dirname "$0")/.."
source Tools/packages.sh

usage() {
    echo "usage: $0 RELEASE [--with FILE]... [--out FOLDER] [--compiler-cache FOLDER]" \
        "-- COMMAND [ARG...]" >&2
    exit 2
}
(($#)) || usage
release=$1
shift
extras=()
out=""
compiler_cache=""
while (($#)) && [[ $1 != -- ]]; do
    (($# >= 2)) || usage
    case $1 in
    --with) extras+=("$(realpath "$2")") ;;
    --out) out=$(mkdir -p "$2" && realpath "$2") ;;
    --compiler-cache) compiler_cache=$(mkdir -p "$2" && realpath "$2") ;;
    *) usage ;;
    esac
    shift 2
done
[[ ${1:-} == -- && $# -ge 2 ]] || usage
shift
((EUID == 0)) || {
    echo "$0: a chroot needs root" >&2
    exit 1
}
ensure_packages mmdebstrap zstd git

cache=${PLENWICK_CHROOT_CACHE:-/var/cache/plenwick-chroots}
base="$cache/$release.tar.zst"
archives="$cache/$release-archives"
mkdir -p "$cache" "$archives/partial"
if [[ ! -s $base || -n $(find "$base" -mtime +6) ]]; then
    echo "Making a bare $release system"
    mmdebstrap --quiet --variant=apt --mode=root \
        "$release" "$cache/$release.new.tar.zst"
    mv "$cache/$release.new.tar.zst" "$base"
fi

root=$(mktemp -d /var/tmp/plenwick-chroot.XXXXXX)
mounted=()
# Unmounts before removing, and removes nothing beyond the chroot's own file system, so that a
# failed unmount cannot take the host's /dev or /proc with it.
cleanup() {
    local point
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        point=${mounted[i]}
        umount -R "$point" 2>/dev/null || umount -R -l "$point" || true
    done
    if findmnt -rn -o TARGET | grep -q "^$root/"; then
        echo "$0: $root still has mounts; left in place" >&2
        return
    fi
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT
# A stopped run (a timeout, Ctrl-C) unmounts and removes its chroot too.
trap 'exit 143' TERM
trap 'exit 130' INT
# The copies are made slaves, so that unmounting them never reaches the host's own mounts.
bind() {
    mkdir -p "$root$2"
    mount "${@:3}" "$1" "$root$2"
    mounted+=("$root$2")
    mount --make-rslave "$root$2"
}

tar --zstd -xpf "$base" -C "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
bind proc /proc -t proc
bind /sys /sys --rbind
# The whole /dev, for the loop devices the file-staging tests mount file systems on.
bind /dev /dev --rbind
bind "$archives" /var/cache/apt/archives --bind
[[ -z $out ]] || bind "$out" /root/out --bind
environment=(HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb LANG=C.UTF-8)
if [[ -n $compiler_cache ]]; then
    bind "$compiler_cache" /var/cache/ccache --bind
    environment+=(CCACHE_DIR=/var/cache/ccache CCACHE_BASEDIR=/root/plenwick CCACHE_NOHASHDIR=1
        CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
git clone --quiet --no-hardlinks "$PWD" "$root/root/plenwick"
if [[ -n $compiler_cache ]]; then
    chroot "$root" /bin/bash -c 'source /root/plenwick/Tools/packages.sh && ensure_packages ccache' \
        >/dev/null
fi
for extra in "${extras[@]}"; do
    cp "$extra" "$root/root/"
done

chroot "$root" /usr/bin/env -i "${environment[@]}" \
    /bin/bash -c 'cd /root/plenwick && exec "$@"' chroot "$@"
