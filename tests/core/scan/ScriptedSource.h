#pragma once

// A camera that plays a script on a manual clock: pictures that arrive
// after a while, stalls, damaged pictures, failures. The engine sees it
// through the same interface as the FFmpeg source.

#include "ScanScenes.h"

#include "ManualClock.h"
#include "core/scan/FrameSource.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::scan::test {

// A manual clock whose local time moves with its steady time, so the
// schedule sees the waits pass.
class WallClock : public orv::test::ManualClock {
public:
    explicit WallClock(LocalDateTime start) : ManualClock(start), m_start(start), m_origin(steady()) {}
    LocalDateTime local() const override;

private:
    LocalDateTime m_start;
    std::chrono::milliseconds m_origin;
};

struct ScriptStep {
    ReadStatus status = ReadStatus::Frame;
    std::shared_ptr<const Plane> picture; // for Frame
    std::chrono::milliseconds after{100}; // clock time until it arrives
    std::optional<std::chrono::milliseconds> timestamp; // default: the clock
};

// One opening of the camera: whether open() succeeds, then its steps.
struct CameraScript {
    bool opens = true;
    std::deque<ScriptStep> steps;
    bool recording = false;
};

// What the tests look at afterwards.
struct CameraRecord {
    std::vector<std::chrono::milliseconds> openedAt; // every open() call
    int closes = 0;
};

class ScriptedSource : public FrameSource {
public:
    ScriptedSource(CameraScript script, orv::test::ManualClock& clock, CameraRecord& record, StopEvent& end)
        : m_script(std::move(script)), m_clock(clock), m_record(record), m_end(end)
    {
    }
    bool open(int maxAnalysisWidth, std::string& reason) override;
    ReadStatus read(SourceFrame& frame, std::chrono::milliseconds wait, const StopEvent& stop,
                    std::string& reason) override;
    void close() override { ++m_record.closes; }
    std::string description() const override { return "scripted camera"; }
    bool isRecording() const override { return m_script.recording; }

private:
    CameraScript m_script;
    orv::test::ManualClock& m_clock;
    CameraRecord& m_record;
    StopEvent& m_end;
    std::shared_ptr<const Plane> m_current;
};

} // namespace orv::scan::test
