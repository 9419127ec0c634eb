// The resampler's arithmetic alone, with no image library: these tests are also built for other
// processors and run under emulation.

#include "LanczosDefinition.hpp"
#include "PlenwickCore/LanczosResampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <hwy/targets.h>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

using namespace plenwick;
using namespace plenwick::test;

namespace {

// Ramps, hard edges and noise in every band, the same on every processor.
Pixels pattern(PixelSize size, int bands) {
    Pixels pixels(static_cast<size_t>(size.width * size.height * bands));
    uint32_t noise = 2026;
    size_t at = 0;
    for (int64_t y = 0; y < size.height; ++y)
        for (int64_t x = 0; x < size.width; ++x)
            for (int band = 0; band < bands; ++band) {
                noise = noise * 1664525u + 1013904223u;
                const int64_t edge = (x / 4 + y / 3 + band) % 3 == 0 ? 160 : 0;
                pixels[at++] =
                    static_cast<uint8_t>((x * 9 + y * 5 + band * 40 + edge + (noise >> 28)) % 256);
            }
    return pixels;
}

// Calls `run` once with each instruction set the resampler was compiled for and this processor
// runs, the portable fallback among them, and once more as the resampler would choose.
void forEachTarget(const std::function<void(const char*)>& run) {
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_TRUE(std::any_of(targets.begin(), targets.end(), [](int64_t target) {
        return target == HWY_SCALAR || target == HWY_EMU128;
    })) << "the portable fallback is not compiled";
    for (const int64_t target : targets) {
        hwy::SetSupportedTargetsForTest(target);
        run(hwy::TargetName(target));
    }
    hwy::SetSupportedTargetsForTest(0);
    run("dispatched");
}

struct Case {
    PixelSize from;
    PixelSize to;
    int bands;
};

// For each width in `widths` and each band count from 1 to 5: shrunk, box-shrunk across,
// enlarged, and each axis kept.
std::vector<Case> cases(std::initializer_list<int64_t> widths, int64_t height) {
    std::vector<Case> all;
    for (const int64_t width : widths)
        for (int bands = 1; bands <= 5; ++bands) {
            const PixelSize from{width, height};
            for (const PixelSize to :
                 {PixelSize{std::max<int64_t>(1, width * 2 / 5), height / 3},
                  PixelSize{std::max<int64_t>(1, width / 20), height / 2},
                  PixelSize{2 * width + 1, height + 2}, PixelSize{width, height / 2},
                  PixelSize{std::max<int64_t>(1, width / 3), height}})
                all.push_back({from, to, bands});
        }
    return all;
}

} // namespace

TEST(LanczosResamplerArithmetic, ComputesTheKernelAsDefinedForRowsOfEveryLength) {
    // Rows of these widths times 1 to 5 bands fill no whole number of vectors of any size, so
    // every target also makes the end of each row one sample at a time.
    const std::vector<Case> all = cases({1, 3, 7, 17, 33, 1023}, 11);
    int64_t total = 0;
    int64_t samples = 0;
    for (const Case& c : all) {
        SCOPED_TRACE(testing::Message()
                     << c.bands << " bands, " << c.from.width << "x" << c.from.height << " to "
                     << c.to.width << "x" << c.to.height);
        const Pixels source = pattern(c.from, c.bands);
        const Pixels defined = definition(source, c.from, c.to, c.bands, true);
        forEachTarget([&](const char* target) {
            SCOPED_TRACE(target);
            const Pixels mine = resample(source, c.from, c.to, c.bands);
            ASSERT_EQ(mine.size(), defined.size());
            const Difference difference = compare(mine, defined);
            EXPECT_LE(difference.largest, 1);
            total += std::lround(difference.mean * static_cast<double>(mine.size()));
            samples += static_cast<int64_t>(mine.size());
        });
    }
    // Fixed point rounds a sample the other way now and then, rarely.
    EXPECT_LT(static_cast<double>(total) / static_cast<double>(samples), 0.02);
}

TEST(LanczosResamplerArithmetic, GivesTheSameBytesOnEveryProcessor) {
    const std::vector<Case> all = cases({5, 31, 250, 1023}, 37);
    Pixels first;
    forEachTarget([&](const char* target) {
        SCOPED_TRACE(target);
        Pixels bytes;
        for (const Case& c : all) {
            const Pixels out = resample(pattern(c.from, c.bands), c.from, c.to, c.bands);
            bytes.insert(bytes.end(), out.begin(), out.end());
        }
        if (first.empty())
            first = bytes;
        ASSERT_EQ(bytes.size(), first.size());
        const auto [mine, theirs] = std::mismatch(bytes.begin(), bytes.end(), first.begin());
        EXPECT_EQ(mine, bytes.end()) << "first different byte at " << (mine - bytes.begin());
        // FNV-1a: the same value on every processor and from every target, x86 and ARM alike.
        uint64_t checksum = 14695981039346656037u;
        for (const uint8_t byte : bytes)
            checksum = (checksum ^ byte) * 1099511628211u;
        EXPECT_EQ(checksum, 13006547636294378994u);
    });
}
