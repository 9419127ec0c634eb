# shellcheck shell=bash
# Sourced by the set-up and the benchmark scripts: installs the Debian packages they need.

# as_root COMMAND [ARG...] runs a command as root, through sudo when this is not root already.
as_root() {
    if ((EUID == 0)); then
        "$@"
    else
        sudo "$@"
    fi
}

# ensure_packages PACKAGE... installs those that are not installed yet.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    echo "Installing: ${missing[*]}"
    # Another install on the machine holds apt's locks for a while; wait for it rather than fail.
    local wait=(-o DPkg::Lock::Timeout=900)
    as_root apt-get "${wait[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive as_root apt-get "${wait[@]}" install -y \
        --no-install-recommends "${missing[@]}"
}

# debian_release prints the major version of the Debian release this runs on (12, 13...).
debian_release() {
    (
        source /etc/os-release
        echo "${VERSION_ID%%.*}"
    )
}
