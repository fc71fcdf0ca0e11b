#pragma once

// The motion analysis on a plain luminance plane (see docs/scanner.md for
// the method and every number).
//
// Each picture is reduced to a grid of cells, step x step pixels each, whose
// mean is the analysed point ("Sharpness": the step). The current grid is
// compared with the grid of the analysed picture before it, or with the one
// about kReferenceAge earlier when pictures come faster, so slow motion is
// not lost between two close pictures. Before comparing, the reference is
// fitted to the current picture's brightness and contrast (median and
// median deviation of both grids), so a light switched on, automatic
// exposure or dusk changes nothing. A point changed when its difference
// passes a threshold set by "Sensibility" and raised by the picture's own
// noise (the median difference). A changed point counts only when at least
// two of its eight neighbours changed too: noise, JPEG artefacts and
// shimmering spots are isolated. A detection is a counted share of at least
// "Differences" percent. A picture whose spread is almost nil (covered lens,
// dead picture) is reported as uniform and never detects.

#include "LumaPlane.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

namespace orv::scan {

struct DetectorSettings {
    int sensibility = 85; // 0..100 %, 100 the most sensitive
    int differences = 5;  // 0..100 % of the analysed points
    int sharpness = 0;    // 0 Auto, 1 every point, 2 1/2, 3 1/4, 4 1/8, 5 1/16
};

struct Analysis {
    bool ready = false;     // a reference existed to compare with
    bool detected = false;
    bool uniform = false;   // the picture has no detail
    double share = 0;       // counted changed points, percent of all points
    int changedPoints = 0;  // before the isolated points are dropped
    int countedPoints = 0;
    int totalPoints = 0;
    int threshold = 0;      // the point threshold used (levels)
    double gain = 1, offset = 0; // the brightness fit applied to the reference
};

class MotionDetector {
public:
    static constexpr std::chrono::milliseconds kReferenceAge{400};
    // Auto's aim: about this many points across the picture.
    static constexpr int kAutoPointsAcross = 160;
    // A picture whose points spread over fewer levels is uniform.
    static constexpr int kUniformSpread = 6;

    explicit MotionDetector(const DetectorSettings& settings = {});

    // The spacing of the analysed points for a picture this wide.
    int stepFor(int width) const;
    // The point threshold of a sensibility before the noise is added.
    static int baseThreshold(int sensibility);

    // Analyses one picture taken at time `at` (any monotonic clock).
    // A picture of another size (or an empty one) starts over.
    Analysis analyse(const LumaView& picture, std::chrono::milliseconds at);
    // Forgets the reference (camera reopened, scanning resumed).
    void reset();

    // The points of the last ready analysis, gridWidth() x gridHeight()
    // cells of step() pixels, row by row: 1 where the change counted.
    const std::vector<std::uint8_t>& countedPoints() const { return m_counted; }
    int gridWidth() const { return m_gw; }
    int gridHeight() const { return m_gh; }
    int step() const { return m_step; }

private:
    struct Grid {
        std::chrono::milliseconds at{0};
        std::vector<std::uint8_t> points;
    };
    void reduce(const LumaView& picture, int step, std::vector<std::uint8_t>& out);
    const Grid* reference(std::chrono::milliseconds at) const;

    DetectorSettings m_settings;
    int m_width = 0, m_height = 0, m_step = 1, m_gw = 0, m_gh = 0;
    std::deque<Grid> m_history; // oldest first, spanning about kReferenceAge
    std::vector<std::uint8_t> m_changed;
    std::vector<std::uint8_t> m_counted;
    std::vector<std::uint16_t> m_rowSums;
};

} // namespace orv::scan
