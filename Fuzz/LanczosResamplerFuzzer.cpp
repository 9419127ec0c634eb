// The resampler over any pair of sizes (1 by N, N by 1, reductions and enlargements of thousands of
// times) and 1 to 5 bands: it reads and writes only inside its buffers, the portable fallback
// gives the same bytes as the instruction set it dispatches to, and a flat image stays flat.
#include "PlenwickCore/LanczosResampler.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <hwy/targets.h>
#include <vector>

using plenwick::LanczosResampler;
using plenwick::PixelSize;

namespace {

// Sides of up to 4096 pixels; the source within a quarter of a million pixels and the output
// within 65536, so that an input runs in well under a second under the sanitizers.
constexpr int64_t largestSource = 1 << 18;
constexpr int64_t largestOutput = 1 << 16;

int64_t side(const uint8_t* data) {
    return 1 + ((data[0] | data[1] << 8) & 0xFFF);
}

PixelSize bounded(int64_t width, int64_t height, int64_t area) {
    return {width, std::min(height, std::max<int64_t>(1, area / width))};
}

std::vector<uint8_t> resample(const std::vector<uint8_t>& pixels, PixelSize from, PixelSize to,
                              int bands) {
    LanczosResampler resampler(from, to, bands);
    const auto line = static_cast<size_t>(to.width * bands);
    std::vector<uint8_t> out(line * static_cast<size_t>(to.height));
    for (int64_t y = 0; y < to.height; ++y)
        std::memcpy(out.data() + static_cast<size_t>(y) * line, resampler.row(pixels.data(), y),
                    line);
    return out;
}

} // namespace

// Nine bytes of sizes, band count and kind of image, then the pixels, repeated as needed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10)
        return 0;
    const PixelSize from = bounded(side(data), side(data + 2), largestSource);
    const PixelSize to = bounded(side(data + 4), side(data + 6), largestOutput);
    const int bands = 1 + data[8] % 5;
    const bool flat = data[8] >= 128;
    const uint8_t* pattern = data + 9;
    const size_t length = size - 9;

    std::vector<uint8_t> pixels(static_cast<size_t>(from.width * from.height * bands));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = flat ? pattern[0] : pattern[i % length];

    const std::vector<uint8_t> dispatched = resample(pixels, from, to, bands);
    if (flat && std::any_of(dispatched.begin(), dispatched.end(),
                            [&](uint8_t sample) { return sample != pattern[0]; }))
        __builtin_trap();

    // The targets run from the best to the portable fallback.
    hwy::SetSupportedTargetsForTest(hwy::SupportedAndGeneratedTargets().back());
    const std::vector<uint8_t> fallback = resample(pixels, from, to, bands);
    hwy::SetSupportedTargetsForTest(0);
    if (fallback != dispatched)
        __builtin_trap();
    return 0;
}
