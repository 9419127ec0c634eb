// The resample alone: megapixels of source per second through each instruction set the resampler
// was compiled for and this processor runs, next to libvips' vips_resize with its Lanczos 3
// kernel on the same pixels, both on one thread.
//   plenwick-resampler-bench [PHOTO] [RUNS]
// Without PHOTO, a 4032 by 3024 image of ramps, edges and noise. The best of RUNS (default 5) is
// shown for each.

#include "PlenwickCore/LanczosResampler.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <hwy/targets.h>
#include <vector>

#include <vips/vips8>

using plenwick::LanczosResampler;
using plenwick::PixelSize;
using vips::VImage;

namespace {

// Builds a 4032 by 3024 RGB test image: ramps from x/20 and y/15, a 60-step offset per band, a
// checkerboard of 64 by 48 blocks that adds 90 to alternate blocks for hard edges, and 0 to 15 of
// noise. For example, x 64, y 0, band 1 lands in an odd block and gets 3 + 60 + 90 plus noise.
VImage made() {
    const int width = 4032;
    const int height = 3024;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    uint32_t noise = 18;
    size_t at = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int band = 0; band < 3; ++band) {
                // A fixed linear congruential step seeded with 18, so every run makes the same
                // pixels; its top four bits are the noise.
                noise = noise * 1664525u + 1013904223u;
                const int edge = (x / 64 + y / 48) % 2 ? 90 : 0;
                pixels[at++] = static_cast<uint8_t>(
                    (x / 20 + y / 15 + band * 60 + edge + static_cast<int>(noise >> 28)) % 256);
            }
    // new_from_memory wraps `pixels` without copying, so the image must be rendered into memory
    // that libvips owns before the vector is freed on return.
    return VImage::new_from_memory(pixels.data(), pixels.size(), width, height, 3,
                                   VIPS_FORMAT_UCHAR)
        .copy() // a memory image's own copy_memory would keep pointing at `pixels`
        .copy_memory();
}

// The best of `runs` timings of `work`, in seconds.
double best(int runs, const std::function<void()>& work) {
    // Starts huge so the first run always replaces it.
    double fastest = 1e30;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        fastest = std::min(fastest, took.count());
    }
    return fastest;
}

} // namespace

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0]))
        vips_error_exit(nullptr);
    // One thread and no operation cache, so each timed resize is computed again on a single core
    // and matches the resampler's single thread.
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    // A RUNS that atoi reads as zero, negative or non-numeric becomes 1.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    try {
        // A PHOTO is brought to three 8-bit sRGB bands, dropping any alpha, to match the packed
        // RGB rows the resampler reads.
        VImage image = argc > 1 ? VImage::new_from_file(argv[1])
                                      .colourspace(VIPS_INTERPRETATION_sRGB)
                                      .extract_band(0, VImage::option()->set("n", 3))
                                      .cast(VIPS_FORMAT_UCHAR)
                                : made();
        // Decoding happens here, outside the timings, and data() then gives one contiguous buffer.
        image = image.copy_memory();
        const PixelSize from{image.width(), image.height()};
        // The exporter's sizes from a 12-megapixel phone photo, and from one that JPEG
        // shrink-on-load has halved.
        struct Change {
            PixelSize source;
            PixelSize to;
        };
        // For the default image: 2016 by 1512. The three changes are then to 1080 by 810, 2048 by
        // 1536 and 1080 by 810.
        const PixelSize half{from.width / 2, from.height / 2};
        for (const Change change : {Change{from, {1080, from.height * 1080 / from.width}},
                                    Change{from, {2048, from.height * 2048 / from.width}},
                                    Change{half, {1080, half.height * 1080 / half.width}}}) {
            const PixelSize source = change.source;
            const PixelSize to = change.to;
            // The smaller source is the top-left crop, copied so that its rows are packed at its
            // own width.
            VImage input = source == from ? image
                                          : image
                                                .crop(0, 0, static_cast<int>(source.width),
                                                      static_cast<int>(source.height))
                                                .copy_memory();
            const auto* rows = static_cast<const uint8_t*>(input.data());
            // 4032 by 3024 gives 12.19 megapixels.
            const double inputMegapixels = static_cast<double>(source.width * source.height) / 1e6;
            const double theirs = best(runs, [&] {
                // Separate horizontal and vertical scales give exactly `to`. libvips is lazy, so
                // write_to_memory is what does the work; the buffer is then freed.
                VImage out =
                    input.resize(static_cast<double>(to.width) / static_cast<double>(source.width),
                                 VImage::option()
                                     ->set("vscale", static_cast<double>(to.height) /
                                                         static_cast<double>(source.height))
                                     ->set("kernel", VIPS_KERNEL_LANCZOS3));
                size_t length = 0;
                g_free(out.write_to_memory(&length));
            });
            std::printf("%lldx%lld to %lldx%lld, 3 bands (Mpx of source per second)\n",
                        static_cast<long long>(source.width), static_cast<long long>(source.height),
                        static_cast<long long>(to.width), static_cast<long long>(to.height));
            std::printf("  %-10s %8.1f\n", "vips_resize", inputMegapixels / theirs);
            // Each target the processor can run is forced in turn; passing 0 afterwards restores
            // normal dispatch.
            for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
                hwy::SetSupportedTargetsForTest(target);
                const double mine = best(runs, [&] {
                    // Setting up the resampler is timed too, as is every output row, whose results
                    // are not kept.
                    LanczosResampler resampler(source, to, 3);
                    for (int64_t y = 0; y < to.height; ++y)
                        resampler.row(rows, y);
                });
                // A ratio above 1 means faster than vips_resize.
                std::printf("  %-10s %8.1f  %5.2fx vips_resize\n", hwy::TargetName(target),
                            inputMegapixels / mine, theirs / mine);
            }
            hwy::SetSupportedTargetsForTest(0);
        }
    } catch (const vips::VError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
