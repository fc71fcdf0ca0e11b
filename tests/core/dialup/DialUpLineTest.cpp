/*
 * Tests the dial-up line's requests, failures, waits, inactivity countdown and hang-up rules
 * against ScriptedService, a backend whose phone book, connections and dial outcome each test
 * sets. The fixture wraps the service in a TRas, gives the line the test's manual clock, and
 * gathers every text the line logs under a mutex, because keepers and helper threads log from
 * other threads. Tests read those texts back with takeLines, which also empties them, and check
 * which names the service was asked to dial or hang up.
 */
#include "core/dialup/DialUpLine.h"
#include "core/dialup/DialUpLineKeeper.h"

#include "ManualClock.h"

#include "core/worker/LogDate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// A dial-up service whose phone book and lines the test sets; a dial comes
// up at once (or fails, or stays on its way), as the service reports it.
class ScriptedService : public DialUpBackend {
public:
    // dial, hangUp and finishDial call m_listener without a check, so the listener must be set
    // before any of them runs.
    void setListener(Listener* listener) override { m_listener = listener; }
    std::vector<DialUpEntry> entries() const override
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    std::vector<DialUpConnection> connections() const override
    {
        std::lock_guard lock(m_mutex);
        return m_connections;
    }
    std::string defaultDialUpEntry() const override { return {}; }
    // Records the name first, then answers one of three ways on the calling thread: the scripted
    // failure, nothing when staysDialling is set (the test later ends the dial with finishDial),
    // or progress state 0, the connection added and the connected state.
    void dial(const std::string& name) override
    {
        {
            std::lock_guard lock(m_mutex);
            dials.push_back(name);
        }
        // Atomic because helper threads poll dialCount to learn that a dial has started; the dials
        // list is only read on the test thread.
        ++dialCount;
        if (failure) {
            m_listener->dialFailed(failure->first, failure->second);
            return;
        }
        if (staysDialling)
            return;
        m_listener->dialState(0);
        bringUp(name);
        m_listener->dialState(TRas::kConnected);
    }
    // Removes every connection with that name at once and reports the change, so a hang-up here
    // never fails or waits.
    void hangUp(const std::string& name) override
    {
        {
            std::lock_guard lock(m_mutex);
            hangUps.push_back(name);
            std::erase_if(m_connections, [&](const DialUpConnection& c) { return c.name == name; });
        }
        m_listener->connectionsChanged();
    }
    EditorStart editEntry(const std::string&) override { return EditorStart::NoEditor; }
    EditorStart createEntry() override { return EditorStart::NoEditor; }

    void addEntry(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        // The id is the name with a suffix, enough to keep entries distinct.
        m_entries.push_back({name, name + "-id"});
    }
    // Up as another program brings it up (nothing reported to us).
    void bringUp(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        m_connections.push_back({name, true});
    }
    // The dial that stayed on its way comes up.
    void finishDial(const std::string& name)
    {
        bringUp(name);
        m_listener->dialState(TRas::kConnected);
    }
    bool up(const std::string& name) const
    {
        // Works on a copy taken under the lock, so the test thread can call it while another
        // thread dials.
        const auto c = connections();
        return std::any_of(c.begin(), c.end(), [&](const DialUpConnection& x) { return x.name == name; });
    }

    // Once set, every later dial fails with this code and text; nothing resets it within a test.
    std::optional<std::pair<int, std::string>> failure;
    bool staysDialling = false;
    std::vector<std::string> dials;
    std::atomic<int> dialCount{0};
    std::vector<std::string> hangUps;

private:
    mutable std::mutex m_mutex;
    Listener* m_listener = nullptr;
    std::vector<DialUpEntry> m_entries;
    std::vector<DialUpConnection> m_connections;
};

// The entry the fixture's settings select; "Abroad" is added before it, so it is not the first one
// listed.
const std::string kEntry = "Orange GSM";

class DialUpLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ownership moves into TRas below; the raw pointer stays usable for as long as the line
        // lives.
        auto owned = std::make_unique<ScriptedService>();
        service = owned.get();
        service->addEntry("Abroad");
        service->addEntry(kEntry);
        line = std::make_unique<DialUpLine>(std::make_unique<TRas>(std::move(owned)), clock,
                                            [this](const std::string& text, DialUpLine::LineKind) {
                                                std::lock_guard lock(linesMutex);
                                                lines.push_back(text);
                                            });
        // Dial-up on, the entry to dial, hang up when idle, and a two-minute inactivity limit, as
        // the later tests use them.
        line->setSettings({true, kEntry, true, 2});
        // Taken once from the manual clock, so it matches the banners of requests made before the
        // clock moves.
        banner = formatLogDate(clock.local(), userShortMonthNames());
    }

    std::vector<std::string> takeLines()
    {
        std::lock_guard lock(linesMutex);
        return std::exchange(lines, {});
    }
    bool request(DialUpCaller caller = DialUpCaller::Email)
    {
        // Preset to a non-empty value so a test can see that the request cleared it.
        reason = "not cleared";
        return line->request(caller, reason);
    }

    ManualClock clock;
    ScriptedService* service = nullptr;
    std::unique_ptr<DialUpLine> line;
    std::mutex linesMutex;
    std::vector<std::string> lines;
    std::string reason;
    std::string banner;
};

TEST_F(DialUpLineTest, DialsOnceThenFindsTheLineUpForEachCaller)
{
    ASSERT_TRUE(request(DialUpCaller::Email)) << reason;
    EXPECT_EQ(reason, "");
    // The first request logs a blank line, its caller's banner and the connection request, then
    // the backend's progress and connected texts.
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"", "--- Send E-mail --- " + banner,
                                                     "Connection request: Orange GSM (E-mail)",
                                                     "Ouverture du port de communication...", "Connecté !",
                                                     "RAS connected: Orange GSM"}));
    EXPECT_TRUE(line->lineUp());
    const struct {
        DialUpCaller caller;
        const char* banner;
        const char* suffix;
    } callers[] = {
        {DialUpCaller::Email, "--- Send E-mail --- ", " (E-mail)"},
        {DialUpCaller::Ftp, "--- Transfer by FTP --- ", " (FTP)"},
        {DialUpCaller::Version, "--- Check Version --- ", " (version)"},
    };
    // Each later request, whatever its caller, logs only its banner and that the line is already
    // up; none dials again.
    for (const auto& c : callers) {
        ASSERT_TRUE(request(c.caller)) << c.suffix;
        EXPECT_EQ(takeLines(), (std::vector<std::string>{"", c.banner + banner,
                                                         "Connection already activated: Orange GSM" +
                                                             std::string(c.suffix)}));
    }
    EXPECT_EQ(service->dials, std::vector<std::string>{kEntry});
}

TEST_F(DialUpLineTest, NoStepWithoutDialUpOrWithoutAnyEntry)
{
    // With dial-up off, a request succeeds at once without dialling or raising the line.
    line->setSettings({false, kEntry, true, 1});
    EXPECT_TRUE(request());
    EXPECT_EQ(reason, "");
    EXPECT_FALSE(line->lineUp());
    EXPECT_TRUE(service->dials.empty());

    // An empty name with an empty phone book: nothing to dial.
    auto owned = std::make_unique<ScriptedService>();
    ScriptedService* empty = owned.get();
    line = std::make_unique<DialUpLine>(std::make_unique<TRas>(std::move(owned)), clock,
                                        [this](const std::string& text, DialUpLine::LineKind) {
                                            lines.push_back(text);
                                        });
    // An empty name with an empty phone book logs nothing at all, not even the banner.
    line->setSettings({true, "", true, 1});
    EXPECT_TRUE(request());
    EXPECT_EQ(reason, "");
    EXPECT_TRUE(takeLines().empty());
    EXPECT_TRUE(empty->dials.empty());

    // An empty name is the system's default entry, never the first one
    // listed.
    empty->addEntry("Some VPN");
    EXPECT_TRUE(request(DialUpCaller::Ftp));
    EXPECT_TRUE(empty->dials.empty());
}

TEST_F(DialUpLineTest, FailuresSayWhyAndNeverDialAnotherEntry)
{
    const std::string notFound = "623 Cannot find the phone book entry. (Elsewhere)";
    const std::string refused = "633 The port is already in use or is not configured for Remote Access dial out.";
    const struct {
        const char* name;
        std::string entry;
        bool refuse;
        DialUpCaller caller;
        std::vector<std::string> lines; // after the banner
        std::string reason;
    } cases[] = {
        {"stored entry not in the phone book", "Elsewhere", false, DialUpCaller::Email,
         {"Error: " + notFound, "Error RAS"}, "RAS Fail: " + notFound},
        {"the same for FTP", "Elsewhere", false, DialUpCaller::Ftp, {"Error: " + notFound}, "RAS Fail: " + notFound},
        {"dial refused", kEntry, true, DialUpCaller::Email,
         {"Connection request: Orange GSM (E-mail)", "Error: " + refused, "RAS disconnected: Orange GSM",
          "Time: 00:00:00", "Error RAS"},
         "RAS Fail: " + refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->dials.clear();
        if (c.refuse)
            service->failure = {kRasPortNotAvailable, dialUpErrorText(kRasPortNotAvailable)};
        line->setSettings({true, c.entry, true, 1});
        EXPECT_FALSE(request(c.caller));
        EXPECT_EQ(reason, c.reason);
        std::vector<std::string> got = takeLines();
        // The first two lines, blank and banner, vary with the caller and are skipped.
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()), c.lines);
        EXPECT_EQ(service->dials, c.refuse ? std::vector<std::string>{kEntry} : std::vector<std::string>{});
        EXPECT_FALSE(line->lineUp());
    }
}

TEST_F(DialUpLineTest, AWaitForTheDialEndsAtItsLimitOrAtAStop)
{
    service->staysDialling = true;
    // The limit on the test's clock, moved on while the step waits.
    std::atomic<bool> waiting{true};
    // Waits for the dial to start so the clock jumps past the dial limit only once the request is
    // waiting; the flag lets it stop polling if the request returns first.
    std::thread later([&] {
        while (waiting && service->dialCount == 0)
            std::this_thread::sleep_for(5ms);
        clock.advance(DialUpLine::kDialLimit + 1s);
    });
    EXPECT_FALSE(request(DialUpCaller::Ftp));
    waiting = false;
    later.join();
    EXPECT_EQ(reason, "RAS Fail: 638 The request has timed out.");
    EXPECT_EQ(takeLines().back(), "Time: 00:00:00");

    // A stop from another thread ends the wait of a step already waiting
    // (the dial is still under way, so nothing new is dialled).
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        line->stop();
    });
    // The first dial is still on its way, so this request dials nothing new and only the stop ends
    // its wait.
    EXPECT_FALSE(request(DialUpCaller::Email));
    stopper.join();
    EXPECT_EQ(reason, "RAS Fail: stopped");
    EXPECT_EQ(service->dials.size(), 1u);
    // The stop stays raised until cleared, and later requests would fail without this.
    line->clearStop();
}

TEST_F(DialUpLineTest, RequestsFromTwoThreadsTakeTurnsOnOneDial)
{
    service->staysDialling = true;
    std::string emailReason, ftpReason;
    bool emailOk = false, ftpOk = false;
    std::thread email([&] { emailOk = line->request(DialUpCaller::Email, emailReason); });
    // Lets the email request start the dial before the FTP request joins it.
    while (service->dialCount == 0)
        std::this_thread::sleep_for(1ms);
    std::thread ftp([&] { ftpOk = line->request(DialUpCaller::Ftp, ftpReason); });
    // Neither the shared-modem rule nor the countdown waits for the dial:
    // the dial comes up after them, or (when they block) after a while.
    std::atomic<bool> looked{false};
    bool finishedAfterTheLooks = false;
    // lineUp and inactivityTick must return while the dial is still pending; if either blocked,
    // looked would stay false until the give-up time and finishedAfterTheLooks would be false.
    std::thread dial([&] {
        const auto giveUp = std::chrono::steady_clock::now() + 5s;
        while (!looked && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(1ms);
        finishedAfterTheLooks = looked;
        service->finishDial(kEntry);
    });
    EXPECT_TRUE(line->lineUp());
    EXPECT_EQ(line->inactivityTick(), std::nullopt);
    looked = true;
    dial.join();
    EXPECT_TRUE(finishedAfterTheLooks);
    email.join();
    ftp.join();
    EXPECT_TRUE(emailOk) << emailReason;
    EXPECT_TRUE(ftpOk) << ftpReason;
    EXPECT_EQ(service->dials, std::vector<std::string>{kEntry});
    const std::vector<std::string> got = takeLines();
    // The email's connected notice comes before the FTP banner: the FTP request waited for that
    // one dial and then found the line up.
    EXPECT_EQ(std::vector<std::string>(got.end() - 4, got.end()),
              (std::vector<std::string>{"RAS connected: Orange GSM", "", "--- Transfer by FTP --- " + banner,
                                        "Connection already activated: Orange GSM (FTP)"}));
}

TEST_F(DialUpLineTest, InactivityHangsUpOnlyPastTheLimitAndNeverWhileAnActionRuns)
{
    ASSERT_TRUE(request());
    ASSERT_TRUE(line->countdownRunning());
    takeLines();

    // Two actions overlap: the countdown waits for both.
    line->activityChanged(true);
    line->activityChanged(true);
    EXPECT_FALSE(line->countdownRunning());
    clock.advance(10min);
    EXPECT_EQ(line->inactivityTick(), std::nullopt);
    line->activityChanged(false);
    EXPECT_FALSE(line->countdownRunning());
    EXPECT_EQ(line->inactivityTick(), std::nullopt);
    EXPECT_TRUE(service->hangUps.empty());
    line->activityChanged(false);
    ASSERT_TRUE(line->countdownRunning());

    // From full, over the two minutes of the settings.
    const struct {
        std::chrono::milliseconds step;
        std::optional<int> left;
        bool up;
    } ticks[] = {{0s, 100, true}, {60s, 50, true}, {60s, 0, true}, {1s, 0, false}};
    for (const auto& t : ticks) {
        clock.advance(t.step);
        EXPECT_EQ(line->inactivityTick(), t.left);
        EXPECT_EQ(service->up(kEntry), t.up);
    }
    // The hang-up's notices reach the log only when events are dispatched; 00:12:01 is the ten
    // minutes under the two actions plus the 2:01 of the ticks, counted from the dial.
    line->dispatchEvents();
    EXPECT_EQ(takeLines(),
              (std::vector<std::string>{"Déconnecté !", "RAS disconnected: Orange GSM", "Time: 00:12:01"}));
    EXPECT_FALSE(line->countdownRunning());
    EXPECT_FALSE(line->lineUp());

    // Without "Disconnect" the line stays.
    line->setSettings({true, kEntry, false, 1});
    ASSERT_TRUE(request());
    clock.advance(1h);
    EXPECT_EQ(line->inactivityTick(), std::nullopt);
    EXPECT_TRUE(service->up(kEntry));
}

TEST_F(DialUpLineTest, TheKeeperHangsUpOnlyWhatWeBroughtUpAndEndsAWaitingDial)
{
    // Past the inactivity limit, the keeper's own tick hangs our line up.
    {
        DialUpLineKeeper keeper(*line);
        ASSERT_TRUE(request());
        clock.advance(3min);
        // The keeper's tick runs on its own thread, so the test polls for up to five seconds for
        // the line to go down.
        for (int i = 0; i < 50 && service->up(kEntry); ++i)
            std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(service->up(kEntry));
    }
    EXPECT_EQ(service->hangUps, std::vector<std::string>{kEntry});

    // A dial still on its way when the keeper stops: the request ends at
    // once, a line brought up elsewhere stays, and the dial, coming up
    // while the keeper waits for it, is hung up. No request dials after.
    service->bringUp("Abroad");
    service->staysDialling = true;
    line->clearStop(); // the first keeper's stop stays raised
    std::string why;
    {
        DialUpLineKeeper keeper(*line);
        std::thread requester([&] { EXPECT_FALSE(line->request(DialUpCaller::Email, why)); });
        // The count already holds the first part's dial, so two means this request's dial has
        // started.
        while (service->dialCount < 2)
            std::this_thread::sleep_for(5ms);
        // Brings the dial up while the stopping keeper waits for it, so the keeper hangs it up.
        std::thread late([&] {
            std::this_thread::sleep_for(300ms);
            service->finishDial(kEntry);
        });
        keeper.stop();
        requester.join();
        late.join();
        // After the stop a request fails without dialling: the dial count stays at two.
        EXPECT_FALSE(line->request(DialUpCaller::Ftp, why));
    }
    EXPECT_EQ(why, "RAS Fail: stopped");
    EXPECT_TRUE(service->up("Abroad"));
    EXPECT_FALSE(service->up(kEntry));
    // Both hang-ups are of our entry; the line brought up elsewhere was never hung up.
    EXPECT_EQ(service->hangUps, (std::vector<std::string>{kEntry, kEntry}));
    EXPECT_EQ(service->dialCount, 2);
}

TEST_F(DialUpLineTest, HangUpOursLeavesALineBroughtUpElsewhere)
{
    // Brought up by another program, so the request finds it up and the line does not count it as
    // ours.
    service->bringUp(kEntry);
    ASSERT_TRUE(request());
    EXPECT_TRUE(line->lineUp());
    EXPECT_FALSE(line->connectedByUs());
    line->hangUpOurs();
    EXPECT_TRUE(service->up(kEntry));
    EXPECT_TRUE(service->hangUps.empty());
    // Nor does the scanner's countdown, after an action used that line.
    line->setHangUpOnlyOurs(true);
    line->activityChanged(true);
    line->activityChanged(false);
    clock.advance(1h);
    line->inactivityTick();
    EXPECT_TRUE(service->up(kEntry));

    // Ours, even after a stop: the hang-up waits for the line to go.
    line->setSettings({true, "Abroad", true, 1});
    ASSERT_TRUE(request());
    clock.advance(42s);
    // Even with the stop raised, hangUpOurs still hangs up a line we dialled and waits for it to
    // go.
    line->stop();
    line->hangUpOurs();
    EXPECT_EQ(service->hangUps, std::vector<std::string>{"Abroad"});
    EXPECT_FALSE(service->up("Abroad"));
    EXPECT_TRUE(service->up(kEntry));
    const std::vector<std::string> got = takeLines();
    // The duration matches the 42 seconds the clock moved since the dial.
    EXPECT_EQ(std::vector<std::string>(got.end() - 3, got.end()),
              (std::vector<std::string>{"Déconnecté !", "RAS disconnected: Abroad", "Time: 00:00:42"}));
}

} // namespace
} // namespace orv::test
