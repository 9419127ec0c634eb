#!/usr/bin/env bash
# resampler.sh [PHOTO] [RUNS]
# Megapixels per second of the resample alone, through each instruction set the resampler is
# compiled for and this processor runs, next to libvips' vips_resize on the same pixels, both on
# one thread, with the ratio of each to vips_resize. Without PHOTO, a generated 12-megapixel image.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
cmake --preset release >/dev/null
cmake --build --preset release --target plenwick-resampler-bench >/dev/null
build/release/bench/plenwick-resampler-bench "$@"
