// Compiled once for each instruction set Highway targets: foreach_target.h includes this file
// again for each, and the part under HWY_ONCE is compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "PlenwickCore/LanczosResampler.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#ifndef PLENWICK_LANCZOS_RESAMPLER_ARITHMETIC
#define PLENWICK_LANCZOS_RESAMPLER_ARITHMETIC

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace plenwick::lanczos {

// Weights in fixed point, vertical ones in units of 2^-20 and horizontal ones of 2^-15; the
// vertical pass's samples with 7 bits below a level, less 128 so that they lie around zero. A
// Lanczos 3 kernel's positive weights add up to less than 1.3 and the magnitudes of all of them
// to less than 1.6: the vertical pass's sums stay below 255 * 1.3 * 2^20, its samples within
// +-200 levels, and the horizontal pass's sums below 200 * 2^7 * 1.6 * 2^15 < 2^31.
constexpr int verticalBits = 20;
constexpr int columnBits = 7;
constexpr int horizontalBits = 15;
constexpr int columnShift = verticalBits - columnBits;
constexpr int32_t columnHalf = 1 << (columnShift - 1);
constexpr int32_t columnMiddle = 128 << columnBits;
constexpr int outputShift = columnBits + horizontalBits;
constexpr int32_t outputHalf = 1 << (outputShift - 1);

// One sample of the vertical pass, for the end of a row that no vector holds. It rounds as the
// vectors do: half a unit added, then an arithmetic shift.
inline int32_t verticalSample(const uint8_t* const* lines, const int32_t* fixed, int count,
                              size_t x) {
    int32_t sum = 0;
    for (int k = 0; k < count; ++k)
        sum += fixed[k] * lines[k][x];
    return ((sum + columnHalf) >> columnShift) - columnMiddle;
}

} // namespace plenwick::lanczos

#endif

HWY_BEFORE_NAMESPACE();
namespace plenwick::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The vertical pass into `column`: one row as wide as the boxes across, `line` samples. Four
// vectors at a time, so that each weight is broadcast once for them, then one, then the end of
// the row one sample at a time.
void verticalPass(const uint8_t* const* lines, const int32_t* fixed, int count, size_t line,
                  int32_t* column) {
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<uint32_t, decltype(d)> du;
    const hn::Rebind<uint8_t, decltype(d)> bytes;
    const size_t lanes = hn::Lanes(d);
    const auto half = hn::Set(d, lanczos::columnHalf);
    const auto middle = hn::Set(d, lanczos::columnMiddle);
    const auto load = [&](const uint8_t* at) {
        return hn::BitCast(d, hn::PromoteTo(du, hn::LoadU(bytes, at)));
    };
    const auto store = [&](decltype(half) sum, int32_t* at) {
        hn::StoreU(hn::Sub(hn::ShiftRight<lanczos::columnShift>(hn::Add(sum, half)), middle), d,
                   at);
    };
    size_t x = 0;
    for (; x + 4 * lanes <= line; x += 4 * lanes) {
        auto sum0 = hn::Zero(d);
        auto sum1 = hn::Zero(d);
        auto sum2 = hn::Zero(d);
        auto sum3 = hn::Zero(d);
        for (int k = 0; k < count; ++k) {
            const auto weight = hn::Set(d, fixed[k]);
            const uint8_t* at = lines[k] + x;
            sum0 = hn::Add(sum0, hn::Mul(load(at), weight));
            sum1 = hn::Add(sum1, hn::Mul(load(at + lanes), weight));
            sum2 = hn::Add(sum2, hn::Mul(load(at + 2 * lanes), weight));
            sum3 = hn::Add(sum3, hn::Mul(load(at + 3 * lanes), weight));
        }
        store(sum0, column + x);
        store(sum1, column + x + lanes);
        store(sum2, column + x + 2 * lanes);
        store(sum3, column + x + 3 * lanes);
    }
    for (; x + lanes <= line; x += lanes) {
        auto sum = hn::Zero(d);
        for (int k = 0; k < count; ++k)
            sum = hn::Add(sum, hn::Mul(load(lines[k] + x), hn::Set(d, fixed[k])));
        store(sum, column + x);
    }
    for (; x < line; ++x)
        column[x] = lanczos::verticalSample(lines, fixed, count, x);
}

// The horizontal pass from `column` into `out`, `width` pixels: up to four bands of a pixel at a
// time, rounded half up, moved back up by 128 levels and clipped to bytes. The spare lanes of a
// pixel's last four are written too, and then overwritten by the next pixel or left in the row's
// spare bytes.
void horizontalPass(const int32_t* column, const int32_t* fixed, const int64_t* firsts, int count,
                    int64_t width, int bands, uint8_t* out) {
    const hn::CappedTag<int32_t, 4> d;
    const hn::Rebind<uint8_t, decltype(d)> bytes;
    const auto lanes = static_cast<int>(hn::Lanes(d));
    const auto half = hn::Set(d, lanczos::outputHalf);
    const auto middle = hn::Set(d, 128);
    for (int64_t position = 0; position < width; ++position) {
        const int32_t* tap = fixed + position * count;
        const int32_t* first = column + firsts[position] * bands;
        for (int band = 0; band < bands; band += lanes) {
            const auto product = [&](int k) {
                return hn::Mul(hn::LoadU(d, first + k * bands + band), hn::Set(d, tap[k]));
            };
            // Two sums, so that each addition need not wait for the one before.
            auto even = hn::Zero(d);
            auto odd = hn::Zero(d);
            int k = 0;
            for (; k + 1 < count; k += 2) {
                even = hn::Add(even, product(k));
                odd = hn::Add(odd, product(k + 1));
            }
            if (k < count)
                even = hn::Add(even, product(k));
            const auto sum = hn::Add(
                hn::ShiftRight<lanczos::outputShift>(hn::Add(hn::Add(even, odd), half)), middle);
            hn::StoreU(hn::DemoteTo(bytes, sum), bytes, out + position * bands + band);
        }
    }
}

} // namespace plenwick::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "PlenwickCore/LanczosResampler.hpp"

#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plenwick {

HWY_EXPORT(verticalPass);
HWY_EXPORT(horizontalPass);

namespace {

constexpr double lobes = 3.0;

// Box rows are summed down this many pixels and rows at a time: the sum of all their bytes in
// one band fits 32 bits.
constexpr int64_t stretchPixels = 4096;
constexpr int64_t rowsAtOnce = 4096;

double kernel(double x) {
    if (x == 0.0)
        return 1.0;
    if (x <= -lobes || x >= lobes)
        return 0.0;
    const double px = std::numbers::pi * x;
    return lobes * std::sin(px) * std::sin(px / lobes) / (px * px);
}

// The sums of `lines` rows `stride` bytes apart, `bytes` long, into `down`.
void sumDown(const uint8_t* source, size_t stride, size_t lines, size_t bytes, uint32_t* down) {
    size_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= bytes; x += 16) {
        __m128i sums[4] = {zero, zero, zero, zero};
        for (size_t r = 0; r < lines; ++r) {
            const __m128i sixteen =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + r * stride + x));
            const __m128i low = _mm_unpacklo_epi8(sixteen, zero);
            const __m128i high = _mm_unpackhi_epi8(sixteen, zero);
            sums[0] = _mm_add_epi32(sums[0], _mm_unpacklo_epi16(low, zero));
            sums[1] = _mm_add_epi32(sums[1], _mm_unpackhi_epi16(low, zero));
            sums[2] = _mm_add_epi32(sums[2], _mm_unpacklo_epi16(high, zero));
            sums[3] = _mm_add_epi32(sums[3], _mm_unpackhi_epi16(high, zero));
        }
        for (int part = 0; part < 4; ++part)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(down + x + 4 * part), sums[part]);
    }
#endif
    for (; x < bytes; ++x) {
        uint32_t sum = 0;
        for (size_t r = 0; r < lines; ++r)
            sum += source[r * stride + x];
        down[x] = sum;
    }
}

// `count` sums of `area` samples each as their means, rounded to the nearest level with ties to
// the even one: rounding them up would brighten boxes of two or four pixels by an eighth of a
// level on average. Adding and taking away 2^52 leaves no fraction, in the default rounding.
void means(const int64_t* sums, size_t count, double area, uint8_t* to) {
    constexpr double noFraction = 0x1p52;
    size_t at = 0;
#if defined(__SSE2__)
    const __m128d areas = _mm_set1_pd(area);
    const __m128d magic = _mm_set1_pd(noFraction);
    for (; at + 4 <= count; at += 4) {
        __m128i whole[2];
        for (int half = 0; half < 2; ++half) {
            const size_t i = at + 2 * static_cast<size_t>(half);
            const __m128d mean = _mm_div_pd(
                _mm_set_pd(static_cast<double>(sums[i + 1]), static_cast<double>(sums[i])), areas);
            whole[half] = _mm_cvttpd_epi32(_mm_sub_pd(_mm_add_pd(mean, magic), magic));
        }
        const __m128i four = _mm_unpacklo_epi64(whole[0], whole[1]);
        const __m128i shorts = _mm_packs_epi32(four, four);
        const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(shorts, shorts));
        std::memcpy(to + at, &bytes, sizeof bytes);
    }
#endif
    for (; at < count; ++at)
        to[at] =
            static_cast<uint8_t>(static_cast<double>(sums[at]) / area + noFraction - noFraction);
}

// The pixels of `down`, `width` of them with `bands` samples each, added into the boxes of `box`
// pixels at `sums`; the first box has `first` of its pixels in `down`. With four bands or fewer,
// a pixel's samples are added as one vector: `down` has room for three more samples after the
// last pixel, and a box's part of `down` fits 32 bits in each lane.
void sumAcross(const uint32_t* down, int64_t width, int bands, int64_t box, int64_t first,
               int64_t* sums) {
    for (int64_t pixel = 0, end = std::min(first, width); pixel < width;
         pixel = end, end = std::min(end + box, width), sums += bands) {
#if defined(__SSE2__)
        if (bands <= 4) {
            __m128i sum = _mm_setzero_si128();
            for (int64_t at = pixel; at < end; ++at)
                sum = _mm_add_epi32(
                    sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(down + at * bands)));
            uint32_t lanes[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sum);
            for (int band = 0; band < bands; ++band)
                sums[band] += lanes[band];
            continue;
        }
#endif
        for (int band = 0; band < bands; ++band) {
            int64_t sum = 0;
            for (int64_t at = pixel; at < end; ++at)
                sum += down[at * bands + band];
            sums[band] += sum;
        }
    }
}

// Copies of the edge pixels, `padding` of them on both sides of the `line` samples of `column`.
void padEdges(int32_t* column, size_t line, int bands, int64_t padding) {
    for (int64_t pad = 1; pad <= padding; ++pad) {
        std::memcpy(column - pad * bands, column, static_cast<size_t>(bands) * sizeof(int32_t));
        std::memcpy(column + line + (pad - 1) * bands, column + line - bands,
                    static_cast<size_t>(bands) * sizeof(int32_t));
    }
}

} // namespace

LanczosResampler::Taps LanczosResampler::taps(int64_t from, int64_t to) {
    Taps taps;
    Axis& axis = taps.axis;
    // From sixteen times on, boxes of an eighth of the reduction leave the kernel eight to twelve
    // times: the pixels a box merges then lie so close under the kernel that real photos move by
    // one level at most (up to three in thumbnails of 80 pixels). Boxes of half the reduction
    // moved their edges by up to fifteen.
    axis.box = std::max<int64_t>(1, from / (8 * to));
    axis.length = (from + axis.box - 1) / axis.box;
    // Centres sit in the middle of their pixels on both grids, as libvips places them, and a
    // box's in the middle of its own; positions and the kernel's reach are counted in boxes.
    const double scale =
        static_cast<double>(from) / static_cast<double>(axis.box) / static_cast<double>(to);
    const double stretch = std::max(1.0, scale);
    const double support = lobes * stretch;
    // The kernel is zero from `support` out, so no more positions than this lie inside it.
    axis.count = static_cast<int>(std::ceil(2.0 * support));
    axis.first.resize(static_cast<size_t>(to));
    taps.weights.resize(static_cast<size_t>(to) * static_cast<size_t>(axis.count));
    std::vector<double> weights(static_cast<size_t>(axis.count));
    for (int64_t position = 0; position < to; ++position) {
        const double centre = (static_cast<double>(position) + 0.5) * scale - 0.5;
        const auto first = static_cast<int64_t>(std::floor(centre - support)) + 1;
        double sum = 0.0;
        for (int k = 0; k < axis.count; ++k) {
            weights[k] = kernel((static_cast<double>(first + k) - centre) / stretch);
            sum += weights[k];
        }
        axis.first[position] = first;
        float* stored = &taps.weights[static_cast<size_t>(position * axis.count)];
        for (int k = 0; k < axis.count; ++k)
            stored[k] = static_cast<float>(weights[k] / sum);
    }
    return taps;
}

// The weights of `taps` in units of 2^-bits, each position's summing to exactly 2^bits (the
// rounding error goes to its largest weight) so that a flat area stays flat.
std::vector<int32_t> LanczosResampler::fixedPoint(const Taps& taps, int bits) {
    const auto count = static_cast<size_t>(taps.axis.count);
    const int32_t one = 1 << bits;
    std::vector<int32_t> fixed(taps.weights.size());
    for (size_t base = 0; base < fixed.size(); base += count) {
        int32_t sum = 0;
        size_t largest = base;
        for (size_t k = base; k < base + count; ++k) {
            fixed[k] = static_cast<int32_t>(std::lround(taps.weights[k] * static_cast<float>(one)));
            sum += fixed[k];
            if (taps.weights[k] > taps.weights[largest])
                largest = k;
        }
        fixed[largest] += one - sum;
    }
    return fixed;
}

LanczosResampler::LanczosResampler(PixelSize from, PixelSize to, int bands)
    : m_from(from), m_to(to), m_bands(bands) {
    Taps vertical = taps(from.height, to.height);
    Taps horizontal = taps(from.width, to.width);
    m_verticalFixed = fixedPoint(vertical, lanczos::verticalBits);
    m_horizontalFixed = fixedPoint(horizontal, lanczos::horizontalBits);
    m_vertical = std::move(vertical.axis);
    m_horizontal = std::move(horizontal.axis);
    const auto line = static_cast<size_t>(m_horizontal.length * bands);
    // The first tap of an edge pixel lies `count` positions out at most; one spare pixel lets
    // the last band of the last pixel be read as part of four samples.
    m_padding = m_horizontal.count + 1;
    m_column.resize(line + static_cast<size_t>(2 * m_padding * bands));
    m_lines.resize(static_cast<size_t>(m_vertical.count));
    if (m_vertical.box > 1 || m_horizontal.box > 1) {
        const auto slots =
            static_cast<size_t>(std::min<int64_t>(m_vertical.count, m_vertical.length));
        m_boxed.resize(line * slots);
        m_boxedIndex.assign(slots, -1);
        m_sums.resize(line);
        m_down.resize(static_cast<size_t>(std::min(stretchPixels, from.width) * bands + 3));
    }
    m_row.resize(static_cast<size_t>(to.width * bands + 3));
}

const uint8_t* LanczosResampler::boxedRow(const uint8_t* pixels, int64_t index) {
    const size_t line = m_sums.size();
    const auto slot = static_cast<size_t>(index) % m_boxedIndex.size();
    uint8_t* boxed = m_boxed.data() + slot * line;
    if (m_boxedIndex[slot] == index)
        return boxed;
    m_boxedIndex[slot] = index;

    const int64_t top = index * m_vertical.box;
    const int64_t rows = std::min(m_vertical.box, m_from.height - top);
    const int64_t box = m_horizontal.box;
    const auto sourceLine = static_cast<size_t>(m_from.width * m_bands);
    std::fill(m_sums.begin(), m_sums.end(), 0);
    // Down a stretch of columns first, where whole vectors of bytes add up at once, then across
    // into the boxes, so that the slower sums across are made once for all the rows.
    for (int64_t start = 0; start < m_from.width; start += stretchPixels) {
        const int64_t width = std::min(stretchPixels, m_from.width - start);
        for (int64_t done = 0; done < rows; done += rowsAtOnce) {
            const uint8_t* source = pixels + static_cast<size_t>(top + done) * sourceLine +
                                    static_cast<size_t>(start * m_bands);
            sumDown(source, sourceLine, static_cast<size_t>(std::min(rowsAtOnce, rows - done)),
                    static_cast<size_t>(width * m_bands), m_down.data());
            sumAcross(m_down.data(), width, m_bands, box, box - start % box,
                      &m_sums[static_cast<size_t>(start / box * m_bands)]);
        }
    }
    // The last box across may hold fewer columns.
    const auto whole = static_cast<size_t>((m_from.width / box) * m_bands);
    means(m_sums.data(), whole, static_cast<double>(rows * box), boxed);
    means(m_sums.data() + whole, line - whole, static_cast<double>(rows * (m_from.width % box)),
          boxed + whole);
    return boxed;
}

void LanczosResampler::gatherLines(const uint8_t* pixels, int64_t y) {
    const auto line = static_cast<size_t>(m_horizontal.length * m_bands);
    for (int k = 0; k < m_vertical.count; ++k) {
        const int64_t index =
            std::clamp<int64_t>(m_vertical.first[y] + k, 0, m_vertical.length - 1);
        m_lines[k] =
            m_boxed.empty() ? pixels + static_cast<size_t>(index) * line : boxedRow(pixels, index);
    }
}

const uint8_t* LanczosResampler::row(const uint8_t* pixels, int64_t y) {
    const auto line = static_cast<size_t>(m_horizontal.length * m_bands);
    int32_t* column = m_column.data() + m_padding * m_bands;
    gatherLines(pixels, y);
    HWY_DYNAMIC_DISPATCH(verticalPass)
    (m_lines.data(), &m_verticalFixed[static_cast<size_t>(y * m_vertical.count)], m_vertical.count,
     line, column);
    padEdges(column, line, m_bands, m_padding);
    HWY_DYNAMIC_DISPATCH(horizontalPass)
    (column, m_horizontalFixed.data(), m_horizontal.first.data(), m_horizontal.count, m_to.width,
     m_bands, m_row.data());
    return m_row.data();
}

} // namespace plenwick

#endif // HWY_ONCE
