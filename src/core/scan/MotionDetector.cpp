/*
 * Turns each picture into a coarse grid of cell averages and compares it with an older grid from a
 * time-ordered history. Before comparing, it fits the reference's brightness and contrast to the
 * current picture. Points whose fitted difference passes a threshold count only when enough
 * changed neighbours surround them. reset() empties the history, so the next valid picture only
 * becomes a new reference. A picture too uniform to judge also empties the history.
 */
#include "MotionDetector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace orv::scan {

namespace {

// Step per sharpness 1 to 5; index 0 is the automatic step computed in stepFor().
constexpr int kStepOf[] = {0, 1, 2, 4, 8, 16};
// Fast cameras keep at most this many grids for the reference.
constexpr std::size_t kMaxHistory = 64;
// The brightness fit never stretches the contrast beyond this factor.
constexpr double kMaxGain = 4.0;

using Histogram = std::array<int, 256>;

// Counts the points at each of the 256 levels.
Histogram histogram(const std::vector<std::uint8_t>& points)
{
    Histogram h{};
    for (const std::uint8_t v : points)
        ++h[v];
    return h;
}

// The level below which `fraction` of the points lie.
int percentile(const Histogram& h, int total, double fraction)
{
    // At least one point is wanted, so a fraction near 0 still returns the lowest level in use.
    // Example: total 100 and fraction 0.95 give want 95, the first level where 95 points are
    // reached.
    const long long want = std::max<long long>(1, static_cast<long long>(std::ceil(total * fraction)));
    long long seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += h[static_cast<std::size_t>(v)];
        if (seen >= want)
            return v;
    }
    // Reached only when the histogram holds fewer than `want` points.
    return 255;
}

// The median deviation from the median: the picture's contrast, robust
// against the part a moving object changes.
int medianDeviation(const Histogram& h, int total, int median)
{
    // Folds the levels around the median into distances 0 to 255 and takes their median.
    Histogram dev{};
    for (int v = 0; v < 256; ++v)
        dev[static_cast<std::size_t>(std::abs(v - median))] += h[static_cast<std::size_t>(v)];
    return percentile(dev, total, 0.5);
}

} // namespace

MotionDetector::MotionDetector(const DetectorSettings& settings) : m_settings(settings)
{
    // Out-of-range settings are clamped, so kStepOf and baseThreshold never index or scale outside
    // their ranges.
    m_settings.sensibility = std::clamp(m_settings.sensibility, 0, 100);
    m_settings.differences = std::clamp(m_settings.differences, 0, 100);
    m_settings.sharpness = std::clamp(m_settings.sharpness, 0, 5);
}

int MotionDetector::stepFor(int width) const
{
    // Per column, a cell sums step rows (or about half when every other row is read), so step 64
    // gives at most 64 × 255 = 16320, within uint16.
    int step = m_settings.sharpness == 0
                   ? std::max(1, (width + kAutoPointsAcross / 2) / kAutoPointsAcross)
                   : kStepOf[m_settings.sharpness];
    // The row sums hold at most 64 rows of 255.
    return std::clamp(step, 1, 64);
}

int MotionDetector::baseThreshold(int sensibility)
{
    // Sensibility 100 gives 3, 50 gives 43 and 0 gives 83.
    return 3 + (100 - std::clamp(sensibility, 0, 100)) * 4 / 5;
}

void MotionDetector::reset() { m_history.clear(); }

void MotionDetector::reduce(const LumaView& picture, int step, std::vector<std::uint8_t>& out)
{
    out.resize(static_cast<std::size_t>(m_gw) * static_cast<std::size_t>(m_gh));
    // Columns past m_gw * step and rows past m_gh * step are left out of every cell.
    const int used = m_gw * step;
    m_rowSums.resize(static_cast<std::size_t>(used));
    // Large cells are averaged over every other row: as good against noise,
    // half the memory read.
    const int rowStep = step >= 4 ? 2 : 1;
    // Example: step 8 reads rows 0, 2, 4 and 6, so a cell is 8 × 4 = 32 samples. Its mean rounds
    // as (total + 16) / 32.
    const int rowsPerCell = (step + rowStep - 1) / rowStep;
    const std::uint32_t cell = static_cast<std::uint32_t>(step) * static_cast<std::uint32_t>(rowsPerCell);
    std::uint16_t* sums = m_rowSums.data();
    for (int gy = 0; gy < m_gh; ++gy) {
        std::fill_n(sums, used, std::uint16_t{0});
        for (int y = gy * step; y < (gy + 1) * step; y += rowStep) {
            const std::uint8_t* row = picture.data + static_cast<std::ptrdiff_t>(y) * picture.stride;
            for (int x = 0; x < used; ++x)
                sums[x] = static_cast<std::uint16_t>(sums[x] + row[x]);
        }
        std::uint8_t* dst = out.data() + static_cast<std::size_t>(gy) * static_cast<std::size_t>(m_gw);
        for (int gx = 0; gx < m_gw; ++gx) {
            std::uint32_t total = 0;
            const std::uint16_t* s = sums + static_cast<std::ptrdiff_t>(gx) * step;
            for (int i = 0; i < step; ++i)
                total += s[i];
            dst[gx] = static_cast<std::uint8_t>((total + cell / 2) / cell);
        }
    }
}

// m_history must not be empty and is ordered oldest first, so the loop stops at the first grid
// that is too new.
const MotionDetector::Grid* MotionDetector::reference(std::chrono::milliseconds at) const
{
    // The newest grid at least kReferenceAge old, else the oldest one.
    const Grid* chosen = &m_history.front();
    for (const Grid& g : m_history) {
        if (g.at <= at - kReferenceAge)
            chosen = &g;
        else
            break;
    }
    return chosen;
}

Analysis MotionDetector::analyse(const LumaView& picture, std::chrono::milliseconds at)
{
    Analysis result;
    // An unusable view yields a result that is not ready and drops the history, so the next good
    // picture starts a new reference.
    if (!picture.data || picture.width <= 0 || picture.height <= 0 || picture.stride < picture.width) {
        reset();
        return result;
    }
    if (picture.width != m_width || picture.height != m_height) {
        reset();
        m_width = picture.width;
        m_height = picture.height;
        // At least a few points each way, whatever the step asked for.
        m_step = std::clamp(stepFor(picture.width), 1, std::max(1, std::min(picture.width, picture.height) / 4));
        m_gw = picture.width / m_step;
        m_gh = picture.height / m_step;
    }
    if (!m_history.empty() && at < m_history.back().at)
        reset(); // the clock went back (a new recording): start over

    Grid current{at, {}};
    reduce(picture, m_step, current.points);
    const int total = m_gw * m_gh;
    result.totalPoints = total;

    const Histogram hc = histogram(current.points);
    // A picture with too little spread between its 5% and 95% levels is not compared. The history
    // is cleared so it never serves as a reference.
    if (percentile(hc, total, 0.95) - percentile(hc, total, 0.05) < kUniformSpread) {
        result.uniform = true;
        reset();
        return result;
    }
    if (m_history.empty()) {
        m_history.push_back(std::move(current));
        return result;
    }

    const Grid& ref = *reference(at);
    const Histogram hr = histogram(ref.points);
    const int medC = percentile(hc, total, 0.5);
    const int medR = percentile(hr, total, 0.5);
    const int devC = medianDeviation(hc, total, medC);
    const int devR = medianDeviation(hr, total, medR);
    // Maps reference levels onto the current picture's. Example: reference median 100 and
    // deviation 20, current median 150 and deviation 30. This gives gain 1.5 and offset 0, so
    // level 120 becomes 180.
    double gain = devR > 0 && devC > 0 ? static_cast<double>(devC) / devR : 1.0;
    gain = std::clamp(gain, 1.0 / kMaxGain, kMaxGain);
    const double offset = medC - gain * medR;
    result.gain = gain;
    result.offset = offset;
    std::array<std::int16_t, 256> fitted{};
    for (int v = 0; v < 256; ++v)
        fitted[static_cast<std::size_t>(v)] =
            static_cast<std::int16_t>(std::clamp(static_cast<int>(std::lround(gain * v + offset)), 0, 255));

    // Differences after the fit, and their median: the picture's own noise.
    std::vector<std::uint8_t>& diff = m_changed;
    diff.resize(static_cast<std::size_t>(total));
    Histogram hd{};
    for (int i = 0; i < total; ++i) {
        const int d = std::abs(current.points[static_cast<std::size_t>(i)] - fitted[ref.points[static_cast<std::size_t>(i)]]);
        diff[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(d);
        ++hd[static_cast<std::size_t>(d)];
    }
    // The median difference is taken as noise and raises the threshold by twice its value.
    // Example: sensibility 50 with noise 5 gives threshold 53.
    const int noise = percentile(hd, total, 0.5);
    const int threshold = std::min(255, baseThreshold(m_settings.sensibility) + 2 * noise);
    result.threshold = threshold;

    for (auto& d : diff)
        d = d > threshold ? 1 : 0;
    int changed = 0, counted = 0;
    m_counted.assign(static_cast<std::size_t>(total), 0);
    for (int y = 0; y < m_gh; ++y) {
        for (int x = 0; x < m_gw; ++x) {
            if (!diff[static_cast<std::size_t>(y * m_gw + x)])
                continue;
            ++changed;
            int neighbours = 0;
            for (int ny = std::max(0, y - 1); ny <= std::min(m_gh - 1, y + 1); ++ny)
                for (int nx = std::max(0, x - 1); nx <= std::min(m_gw - 1, x + 1); ++nx)
                    neighbours += diff[static_cast<std::size_t>(ny * m_gw + nx)];
            // The 3x3 sum includes the point itself. A point counts only with at least two changed
            // neighbours, so lone or paired noise points are ignored.
            if (neighbours - 1 >= 2) {
                ++counted;
                m_counted[static_cast<std::size_t>(y * m_gw + x)] = 1;
            }
        }
    }
    result.ready = true;
    result.changedPoints = changed;
    result.countedPoints = counted;
    result.share = 100.0 * counted / total;
    // counted > 0 keeps differences 0 from reporting a detection when no point counts.
    result.detected = counted > 0 && result.share >= m_settings.differences;

    m_history.push_back(std::move(current));
    // Keep one grid at least kReferenceAge old, and nothing older.
    while (m_history.size() > 2 && m_history[1].at <= at - kReferenceAge)
        m_history.pop_front();
    while (m_history.size() > kMaxHistory)
        m_history.pop_front();
    return result;
}

} // namespace orv::scan
