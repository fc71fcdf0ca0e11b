#pragma once

// Detection events: an event starts at the first detection and ends after
// 5 s without one. While it lasts, which analysed pictures are stored: the
// first at once, then one per analysed picture with motion, at most two a
// second.

#include "core/base/Clock.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orv::scan {

struct MotionEvent {
    int number = 0; // 1, 2, ... in the run
    // On the engine's clock (a recording's timestamps in replay).
    std::chrono::milliseconds start{0};
    std::chrono::milliseconds end{0}; // the last detection until it ends
    LocalDateTime startLocal;
    bool finished = false;
    // The largest share of changed points seen, in percent.
    double peakShare = 0;
    // A live event may last all day: of its stored pictures, the paths of
    // the first and of the last kKeptPictures are kept, in order (back() is
    // the newest); pictureCount counts them all.
    static constexpr std::size_t kKeptPictures = 64;
    std::vector<std::string> pictures;
    int pictureCount = 0;
    void addPicture(const std::string& path);
};

struct EventRules {
    std::chrono::milliseconds endAfter{5000};
    std::chrono::milliseconds minPictureInterval{500};
};

class MotionEvents {
public:
    enum class Step {
        None,     // nothing happens
        Started,  // a new event started with this picture
        Continued // an event goes on
    };
    struct Outcome {
        Step step = Step::None;
        bool store = false; // store this picture
        bool ended = false; // the previous event ended before this picture
    };

    explicit MotionEvents(EventRules rules = {}) : m_rules(rules) {}

    // One analysed picture at time now; detected: the analysis saw motion.
    Outcome picture(std::chrono::milliseconds now, const LocalDateTime& local, bool detected, double share);
    // Ends the running event when 5 s passed without a detection; true when
    // it ended (the event is then in finished()).
    bool tick(std::chrono::milliseconds now);
    // Ends any running event now (stop, pause, camera lost).
    bool finish();

    bool active() const { return m_current.has_value(); }
    const MotionEvent* current() const { return m_current ? &*m_current : nullptr; }
    MotionEvent* current() { return m_current ? &*m_current : nullptr; }
    // The event that ended last.
    const MotionEvent& lastFinished() const { return m_last; }
    // When the running event ends without another detection.
    std::optional<std::chrono::milliseconds> endsAt() const;

private:
    EventRules m_rules;
    std::optional<MotionEvent> m_current;
    MotionEvent m_last;
    std::optional<std::chrono::milliseconds> m_lastStored;
    int m_count = 0;
};

} // namespace orv::scan
