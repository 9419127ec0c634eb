#!/usr/bin/env bash
# Builds the resampler and its tests that need no image library for 64-bit ARM with Debian's
# cross compiler, and runs them under qemu: the checksum they hold must come out the same there
# as on x86, through every instruction set Highway compiles for ARM (NEON, SVE) and its portable
# fallback. Adds the arm64 architecture to dpkg for Highway and GoogleTest when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source Tools/packages.sh

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    as_root dpkg --add-architecture arm64
fi
ensure_packages cmake ninja-build pkg-config g++-aarch64-linux-gnu qemu-user-static \
    libhwy-dev:arm64 libgtest-dev:arm64

build=build/aarch64
cmake -S Tools/Cross -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/Tools/Cross/aarch64-linux-gnu.cmake" >/dev/null
cmake --build "$build" --parallel 2
qemu-aarch64-static "$build/LanczosResamplerArithmeticTests"
