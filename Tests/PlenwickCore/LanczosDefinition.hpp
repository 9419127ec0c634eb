#pragma once

// What the resampler's tests compare it with: the Lanczos 3 sum as written in textbooks, in
// doubles, with no vectors, fixed point or libraries.

#include "PlenwickCore/LanczosResampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

namespace plenwick::test {

using Pixels = std::vector<uint8_t>;

inline Pixels resample(const Pixels& pixels, PixelSize from, PixelSize to, int bands) {
    LanczosResampler resampler(from, to, bands);
    const size_t line = static_cast<size_t>(to.width * bands);
    Pixels out(line * static_cast<size_t>(to.height));
    for (int64_t y = 0; y < to.height; ++y)
        std::memcpy(out.data() + static_cast<size_t>(y) * line, resampler.row(pixels.data(), y),
                    line);
    return out;
}

// The pixels in a box along an axis resampled from `from` to `to`: one reduced sixteen times or
// more is first averaged over boxes of an eighth of that.
inline int64_t boxOf(int64_t from, int64_t to) {
    return std::max<int64_t>(1, from / (8 * to));
}

// The textbook definition, in doubles, one axis after the other: each output sample is the
// normalised Lanczos 3 sum over the source, the kernel stretched by the shrink factor, pixel
// centres matched, edges repeated. With `boxFirst`, the sum runs over the boxes instead, each
// rounded to the nearest byte (ties to even) and placed at the centre of its pixels.
inline Pixels definition(const Pixels& pixels, PixelSize from, PixelSize to, int bands,
                         bool boxFirst) {
    auto weight = [](double x) {
        if (x == 0.0)
            return 1.0;
        if (std::abs(x) >= 3.0)
            return 0.0;
        const double px = std::numbers::pi * x;
        return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
    };
    const int64_t boxWidth = boxFirst ? boxOf(from.width, to.width) : 1;
    const int64_t boxHeight = boxFirst ? boxOf(from.height, to.height) : 1;
    const PixelSize boxes{(from.width + boxWidth - 1) / boxWidth,
                          (from.height + boxHeight - 1) / boxHeight};
    std::vector<double> boxed(static_cast<size_t>(boxes.width * boxes.height * bands));
    for (int64_t j = 0; j < boxes.height; ++j)
        for (int64_t i = 0; i < boxes.width; ++i)
            for (int band = 0; band < bands; ++band) {
                double sum = 0.0;
                int64_t count = 0;
                for (int64_t y = j * boxHeight; y < std::min((j + 1) * boxHeight, from.height); ++y)
                    for (int64_t x = i * boxWidth; x < std::min((i + 1) * boxWidth, from.width);
                         ++x, ++count)
                        sum += pixels[static_cast<size_t>((y * from.width + x) * bands + band)];
                boxed[static_cast<size_t>((j * boxes.width + i) * bands + band)] =
                    std::nearbyint(sum / static_cast<double>(count));
            }
    // For each output position along an axis: the box and weight of every tap.
    auto taps = [&](int64_t in, int64_t out, int64_t box, int64_t count) {
        std::vector<std::vector<std::pair<int64_t, double>>> all(static_cast<size_t>(out));
        const double scale = static_cast<double>(in) / static_cast<double>(out);
        const double stretch = std::max(1.0, scale);
        const auto size = static_cast<double>(box);
        for (int64_t o = 0; o < out; ++o) {
            const double centre = (static_cast<double>(o) + 0.5) * scale - 0.5;
            double sum = 0.0;
            for (auto i = static_cast<int64_t>((centre - 3.0 * stretch) / size) - 2;
                 i <= static_cast<int64_t>((centre + 3.0 * stretch) / size) + 2; ++i) {
                const double position = (static_cast<double>(i) + 0.5) * size - 0.5;
                const double w = weight((position - centre) / stretch);
                all[o].emplace_back(std::clamp<int64_t>(i, 0, count - 1), w);
                sum += w;
            }
            for (auto& tap : all[o])
                tap.second /= sum;
        }
        return all;
    };
    const auto across = taps(from.width, to.width, boxWidth, boxes.width);
    const auto down = taps(from.height, to.height, boxHeight, boxes.height);
    std::vector<double> rows(static_cast<size_t>(boxes.width * to.height * bands));
    for (int64_t y = 0; y < to.height; ++y)
        for (int64_t x = 0; x < boxes.width * bands; ++x)
            for (auto [row, rowWeight] : down[y])
                rows[static_cast<size_t>(y * boxes.width * bands + x)] +=
                    rowWeight * boxed[static_cast<size_t>(row * boxes.width * bands + x)];
    Pixels out(static_cast<size_t>(to.width * to.height * bands));
    for (int64_t y = 0; y < to.height; ++y)
        for (int64_t x = 0; x < to.width; ++x)
            for (int band = 0; band < bands; ++band) {
                double sum = 0.0;
                for (auto [column, columnWeight] : across[x])
                    sum += columnWeight *
                           rows[static_cast<size_t>((y * boxes.width + column) * bands + band)];
                out[static_cast<size_t>((y * to.width + x) * bands + band)] =
                    static_cast<uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
            }
    return out;
}

struct Difference {
    int largest = 0;
    double mean = 0.0;
};

inline Difference compare(const Pixels& a, const Pixels& b) {
    Difference difference;
    double total = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        difference.largest = std::max(difference.largest, d);
        total += d;
    }
    difference.mean = total / static_cast<double>(a.size());
    return difference;
}

} // namespace plenwick::test
