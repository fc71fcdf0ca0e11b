#pragma once

// The scanner's engine on a thread of its own for the window, with the
// single-instance lock and the instance channel (orvctl scan ..., "come to
// the front") it holds while it runs.

#include "ScannerHost.h"

#include "core/platform/SingleInstance.h"

#include <functional>
#include <memory>
#include <mutex>

namespace orv {

class Clock;
class StopEvent;
class SettingsFileSet;

struct EngineHostSetup {
    const SettingsFileSet* files = nullptr;
    Clock* clock = nullptr;
    std::string runtimeDir;
    // Reads the settings afresh (at each run).
    std::function<AllSettings()> loadSettings;
    // The camera of a run's settings; stop ends the run (and a waiting open).
    std::function<scan::SourceFactory(const AllSettings&, const StopEvent& stop)> sourceFactory;
    // Called with each new engine and its log before it runs (the alarm
    // actions' wiring); what it returns is called once the engine stopped,
    // before its log closes.
    std::function<std::function<void()>(scan::ScanEngine&, const AllSettings&, scan::ScanLogSink&)> prepareEngine;
    // Each line of the scanner's log (printed by orvscan).
    std::function<void(const std::string&)> logObserver;
    // A command of `orvctl scan` (on the channel's thread): the answer.
    std::function<std::string(const std::string& command, scan::ScanEngine& engine)> command;
    // Another copy asked us to come to the front (on the channel's thread).
    std::function<void()> frontRequest;
};

// Every member is called from one thread (the window's).
class EngineHost : public ScannerHost {
public:
    // lock: the single-instance lock already taken by the caller (may be
    // null: taken by the first resume()).
    EngineHost(EngineHostSetup setup, std::unique_ptr<SingleInstance> lock);
    ~EngineHost() override;

    scan::ScanStatus status() const override;
    void start() override;
    void pause() override;
    const AllSettings& settings() const override { return m_settings; }
    void setPreviewFeed(scan::PreviewFeed feed) override;
    void release(bool keepLock = false) override;
    bool resume(std::string& reason) override;
    bool running() const override;

private:
    class Run;
    EngineHostSetup m_setup;
    std::unique_ptr<SingleInstance> m_lock;
    AllSettings m_settings;
    // The window's feed, changed while the engine runs.
    struct PreviewRelay {
        std::mutex mutex;
        scan::PreviewFeed feed;
    };
    std::shared_ptr<PreviewRelay> m_preview = std::make_shared<PreviewRelay>();
    std::unique_ptr<Run> m_run;
};

} // namespace orv
