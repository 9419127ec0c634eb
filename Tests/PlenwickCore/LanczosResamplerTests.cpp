#include "LanczosDefinition.hpp"
#include "PlenwickCore/ImageLibrary.hpp"
#include "PlenwickCore/LanczosResampler.hpp"
#include "TestSupport.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <malloc.h>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>

using namespace plenwick;
using namespace plenwick::test;
using vips::VImage;

namespace {

// A real photo's pixels, sRGB, with 1 to 5 bands (the extra ones copies of the colours).
Pixels photo(const std::string& fixture, int bands, PixelSize& size) {
    VImage rgb = VImage::new_from_file((test::fixtures() / fixture).c_str())
                     .colourspace(VIPS_INTERPRETATION_sRGB);
    VImage image = bands <= 3
                       ? rgb.extract_band(0, VImage::option()->set("n", bands))
                       : rgb.bandjoin(rgb.extract_band(0, VImage::option()->set("n", bands - 3)));
    image = image.cast(VIPS_FORMAT_UCHAR).copy_memory();
    size = {image.width(), image.height()};
    const auto* data = static_cast<const uint8_t*>(image.data());
    return Pixels(data, data + size.width * size.height * bands);
}

Pixels photo(int bands, PixelSize& size) {
    return photo("orientation/hopper_orientation_6.jpg", bands, size);
}

} // namespace

TEST(LanczosResampler, ComputesTheKernelAsDefinedOnARealPhoto) {
    ASSERT_TRUE(ImageLibrary::start("plenwick-tests"));
    struct Case {
        int bands;
        int64_t width;
        int64_t height;
    };
    // The photo is 128 by 128.
    const Case cases[] = {
        {3, 96, 96},   // the large output's usual shrink
        {3, 51, 51},   // the small output's
        {3, 18, 42},   // unequal axes, one shrunk sevenfold
        {3, 8, 8},     // sixteenfold: the least reduction that is box-shrunk first
        {3, 5, 7},     // boxes of three, the last one short, and of two
        {3, 3, 128},   // one axis box-shrunk, the other kept
        {3, 128, 64},  // one axis kept
        {3, 256, 192}, // enlarged
        {3, 1, 1},     {1, 64, 42}, {2, 64, 42},
        {4, 64, 42},   {5, 64, 42}, // more bands than one vector holds
        {1, 5, 7},     {5, 5, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bands << " bands to " << c.width << "x" << c.height);
        PixelSize from;
        const Pixels source = photo(c.bands, from);
        const PixelSize to{c.width, c.height};
        const Pixels mine = resample(source, from, to, c.bands);
        const Pixels defined = definition(source, from, to, c.bands, true);
        ASSERT_EQ(mine.size(), defined.size());
        const Difference difference = compare(mine, defined);
        // Fixed-point arithmetic rounds a sample the other way now and then.
        EXPECT_LE(difference.largest, 1);
        EXPECT_LT(difference.mean, 0.02);
    }
}

TEST(LanczosResampler, PlacesItsKernelWhereLibvipsDoes) {
    ASSERT_TRUE(ImageLibrary::start("plenwick-tests"));
    PixelSize from;
    const Pixels source = photo(3, from);
    VImage image = VImage::new_from_memory(const_cast<uint8_t*>(source.data()), source.size(),
                                           static_cast<int>(from.width),
                                           static_cast<int>(from.height), 3, VIPS_FORMAT_UCHAR);
    for (PixelSize to : {PixelSize{96, 96}, PixelSize{51, 64}}) {
        SCOPED_TRACE(testing::Message() << to.width << "x" << to.height);
        const Pixels mine = resample(source, from, to, 3);
        VImage theirs = image
                            .resize(static_cast<double>(to.width) / static_cast<double>(from.width),
                                    VImage::option()
                                        ->set("vscale", static_cast<double>(to.height) /
                                                            static_cast<double>(from.height))
                                        ->set("kernel", VIPS_KERNEL_LANCZOS3))
                            .copy_memory();
        ASSERT_EQ(theirs.width(), to.width);
        ASSERT_EQ(theirs.height(), to.height);
        const auto* theirPixels = static_cast<const uint8_t*>(theirs.data());
        // libvips pads its edges its own way and quantises its kernel's offsets, so only the
        // mean over the inside is compared: a kernel half a pixel off misses by several levels.
        constexpr int64_t margin = 4;
        double total = 0.0;
        int64_t count = 0;
        for (int64_t y = margin; y < to.height - margin; ++y)
            for (int64_t x = margin * 3; x < (to.width - margin) * 3; ++x, ++count) {
                const size_t i = static_cast<size_t>(y * to.width * 3 + x);
                total += std::abs(int(mine[i]) - int(theirPixels[i]));
            }
        EXPECT_LT(total / static_cast<double>(count), 0.5);
    }
}

TEST(LanczosResampler, KeepsAFlatAreaFlatAtEverySize) {
    struct Case {
        PixelSize from;
        PixelSize to;
    };
    const Case cases[] = {
        {{2820, 9}, {2048, 7}}, {{9, 1586}, {3, 1152}}, {{1, 1}, {5, 3}},
        {{1, 40}, {1, 7}},      {{40, 1}, {3, 1}},      {{17, 19}, {1, 1}},
    };
    for (const Case& c : cases)
        for (int value : {0, 1, 128, 254, 255}) {
            SCOPED_TRACE(testing::Message() << c.from.width << "x" << c.from.height << " to "
                                            << c.to.width << "x" << c.to.height << " of " << value);
            const Pixels flat(static_cast<size_t>(c.from.width * c.from.height * 3),
                              static_cast<uint8_t>(value));
            const Pixels out = resample(flat, c.from, c.to, 3);
            EXPECT_EQ(out, Pixels(out.size(), static_cast<uint8_t>(value)));
        }
}

TEST(LanczosResampler, MovesRealPhotosLittleWhereItBoxShrinksFirst) {
    ASSERT_TRUE(ImageLibrary::start("plenwick-tests"));
    struct Case {
        const char* fixture;
        PixelSize to;
    };
    // Each reduced sixteen to thirty times, in boxes of two and three.
    const Case cases[] = {
        {"orientation/Landscape_1.jpg", {90, 60}}, {"heic/arrow.heic", {160, 213}},
        {"heic/arrow.heic", {100, 133}},           {"heic/example.heic", {80, 53}},
        {"heic/img_751.heic", {60, 45}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fixture << " to " << c.to.width << "x" << c.to.height);
        PixelSize from;
        const Pixels source = photo(c.fixture, 3, from);
        const Difference difference =
            compare(resample(source, from, c.to, 3), definition(source, from, c.to, 3, false));
        // Against the kernel over every pixel, with nothing box-shrunk: one level at most from
        // 90 pixels up, where unboxed output is within one level too; up to three in the smallest
        // thumbnails, where a box is a larger part of the picture.
        EXPECT_LE(difference.largest, 3);
        EXPECT_LT(difference.mean, 0.15);
    }
}

TEST(LanczosResampler, TakesMemoryInProportionToItsOutputNotItsSource) {
    struct Case {
        PixelSize from;
        PixelSize to;
    };
    const Case cases[] = {
        {{9'000'000, 1}, {2048, 1}},
        {{1, 9'000'000}, {1, 2048}},
        {{400'000, 30}, {2048, 1}},
        {{4032, 3024}, {1080, 810}},
    };
    // What malloc has handed out and not taken back, from its heap and in mappings of their own.
    auto allocated = [] {
        const struct mallinfo2 info = mallinfo2();
        return static_cast<int64_t>(info.uordblks + info.hblkhd);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.width << "x" << c.from.height << " to "
                                        << c.to.width << "x" << c.to.height);
        const Pixels source(static_cast<size_t>(c.from.width * c.from.height * 3), 128);
        const int64_t before = allocated();
        LanczosResampler resampler(c.from, c.to, 3);
        for (int64_t y = 0; y < c.to.height; ++y)
            ASSERT_EQ(resampler.row(source.data(), y)[0], 128);
        // Its tables and a few rows, for outputs of 2048 pixels: a few megabytes, where weights
        // for every source pixel took tens to hundreds of megabytes.
        EXPECT_LT(allocated() - before, 8 << 20);
    }
}
