// The alarm actions for real (not in test mode) against the peers the
// trials use: the mail server, the FTP server, the modem simulator and the
// program recorder.
#include "FaxTestSupport.h"
#include "FtpPeers.h"
#include "MissingPeer.h"
#include "ModemSimulator.h"
#include "PictureTestSupport.h"
#include "SmtpPeer.h"
#include "TempDir.h"

#include "core/dialup/InternetLine.h"
#include "core/fax/MonoBitmap.h"
#include "core/platform/SoundOutput.h"
#include "core/scan/AlarmRunners.h"
#include "core/worker/ActivityLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>

namespace orv::scan {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::TempDir;

// Substring test that the log and reason checks use.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The dial-up step as the actions see it: what they asked, in order.
class RecordingLine : public InternetLine {
public:
    // Records which caller asked for the line, and grants the line unless a refusal is set. The
    // reason is written only on refusal, and that text is also what the action reports. The mutex
    // guards the call list in case the action calls from its own thread.
    bool request(DialUpCaller caller, std::string& reason) override
    {
        std::lock_guard lk(m_mutex);
        calls.push_back(caller == DialUpCaller::Email ? "request email" : "request ftp");
        if (!refusal.empty())
            reason = refusal;
        return refusal.empty();
    }
    // Each send is expected to bracket its work with "active" then "idle", and the call lists in
    // the tests check that order.
    void activityChanged(bool running) override
    {
        std::lock_guard lk(m_mutex);
        calls.push_back(running ? "active" : "idle");
    }
    // No line is ever up here, so hanging up has nothing to do.
    void hangUpOurs() override {}
    bool lineUp() const override { return false; }

    // An empty refusal means every request is granted.
    std::string refusal;
    std::vector<std::string> calls;

private:
    std::mutex m_mutex;
};

// A sound output that plays nothing: enough to see the loop wait for the
// stop.
class SilentOutput : public SoundOutput {
public:
    // Returns at once without sound and counts only Loop-mode calls. Any waiting until the stop is
    // therefore done by the action, not by this output.
    SoundResult play(const SoundSource&, PlayMode mode, const StopEvent*) override
    {
        loops += mode == PlayMode::Loop;
        return {};
    }
    void stop() override {}
    bool playing() const override { return false; }
    // Atomic because the action increments it and the test thread reads it.
    std::atomic<int> loops{0};
};

class AlarmRunners : public ::testing::Test {
protected:
    // The settings files and logs live in the temp folder, so log() can read Orv_*.LOG from there.
    // Logging is switched on because the tests inspect those logs.
    AlarmRunners() : files(dir.dir() + "orvsetup", dir.dir())
    {
        settings.alerte.log = true;
        // A folder a shell would trip over in many ways.
        captures = dir.path() / "Pictures $(touch pwned) & 'quoted' \"x\";";
        fs::create_directories(captures);
    }

    // n pictures, newest first, as the rules hand them over.
    std::vector<std::string> makePictures(int n)
    {
        // Counts down, so for n = 3 the names end in 03, 02, 01, and the first path is the newest.
        // Picture i is 320 + 16*i wide (368, 352, 336), which lets attachments be matched back to
        // their source by width.
        std::vector<std::string> paths;
        for (int i = n; i >= 1; --i) {
            const fs::path path = captures / ("ORV_2026_12_16_21_00_0" + std::to_string(i) + "_000.jpg");
            // writeJpeg reports trouble as text; an empty string means the picture was written.
            const std::string complaint = test::writeJpeg(test::gradientPicture(320 + 16 * i, 240), path);
            EXPECT_EQ(complaint, "");
            paths.push_back(path.string());
        }
        return paths;
    }

    // Starts the action and waits on a promise that its end callback fulfils. If the limit passes,
    // it records a failure and calls stop(). line, sound and clock are passed as the fixture holds
    // them, which means null unless a test set them. The runner is destroyed before the result is
    // read.
    AlarmResult run(AlarmKind kind, const AlarmRequest& request, std::chrono::seconds limit = 120s)
    {
        AlarmRunnerSetup setup{files, settings, line, sound, clock};
        auto runner = makeAlarmRunner(kind, setup);
        std::promise<AlarmResult> ended;
        auto result = ended.get_future();
        runner->start(request, [&](const AlarmResult& r) { ended.set_value(r); });
        if (result.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "the action did not end";
            runner->stop();
        }
        runner.reset();
        return result.get();
    }

    // A missing log reads as empty, so has() checks on it simply fail instead of throwing.
    std::string log(const std::string& name) const { return dir.exists(name) ? dir.read(name) : std::string(); }

    TempDir dir;
    SettingsFileSet files;
    AllSettings settings;
    fs::path captures;
    // Null by default; each test points the ones it needs at its own fakes.
    InternetLine* line = nullptr;
    SoundOutput* sound = nullptr;
    Clock* clock = nullptr;
};

// --- e-mail ----------------------------------------------------------------------------

class EmailRunner : public AlarmRunners {
protected:
    // Treats an unavailable mail server as a failure, not a skip. It then points the SMTP settings
    // at the peer on loopback, with the date header off and a CRLF message body.
    bool startPeer(test::SmtpPeerOptions options = {})
    {
        if (const auto missing = test::SmtpPeer::unavailable()) {
            ADD_FAILURE() << "the mail server cannot run: " << *missing;
            return false;
        }
        peer = std::make_unique<test::SmtpPeer>(options, dir.path() / "mail");
        if (!peer->started()) {
            ADD_FAILURE() << "the mail server did not start:\n" << peer->process().output();
            return false;
        }
        SmtpSettings& smtp = settings.smtp;
        smtp.host = "127.0.0.1";
        smtp.port = std::to_string(peer->port());
        smtp.from = "cam@home.test";
        smtp.to = "owner@dest.test";
        smtp.subject = "Alarm at home";
        smtp.date = false;
        settings.message = "Someone is at the door.\r\nCall me.";
        return true;
    }
    std::unique_ptr<test::SmtpPeer> peer;
};

TEST_F(EmailRunner, SendsTheAlarmTextWithThePicturesOrWithoutAndTheTroubleInTheSubject)
{
    struct Case {
        const char* name;
        bool files;
        int pictures;
        std::string trouble;
        std::string subject;
    };
    // With Files off, no attachment is sent although two pictures are handed over. Camera trouble
    // is appended to the subject after " - ", and with zero pictures only the text part goes out.
    const Case cases[] = {
        {"three pictures", true, 3, "", "Alarm at home"},
        {"Files off", false, 2, "", "Alarm at home"},
        {"camera trouble", true, 0, "Camera lost for more than 2 minutes",
         "Alarm at home - Camera lost for more than 2 minutes"},
    };
    ASSERT_TRUE(startPeer());
    RecordingLine recording;
    line = &recording;
    // The peer's messages are numbered from 1 across the whole test, hence the pre-increment
    // before each lookup.
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.smtp.files = c.files;
        AlarmRequest request{AlarmKind::Email, makePictures(c.pictures), c.trouble};
        const AlarmResult result = run(AlarmKind::Email, request);
        ASSERT_TRUE(result.ok) << result.reason;
        const auto mail = peer->message(++sent);
        ASSERT_TRUE(mail);
        EXPECT_EQ(mail->subject.value_or(""), c.subject);
        ASSERT_FALSE(mail->parts.empty());
        // The body gains a final CRLF beyond the configured message.
        EXPECT_EQ(mail->parts[0].payload, "Someone is at the door.\r\nCall me.\r\n");
        const std::size_t attached = c.files ? request.pictures.size() : 0;
        ASSERT_EQ(mail->parts.size(), 1 + attached);
        // Attachments keep the order of the request, newest first. With three pictures, part 1 is
        // the 03 file at 320 + 16*3 = 368 wide, part 3 the 01 file at 336.
        for (std::size_t i = 0; i < attached; ++i) {
            const auto& part = mail->parts[1 + i];
            EXPECT_EQ(part.filename, fs::path(request.pictures[i]).filename().string());
            EXPECT_EQ(part.payload, test::readFile(request.pictures[i]));
            const fs::path back = dir.path() / ("back" + std::to_string(i) + ".jpg");
            test::writeFile(back, part.payload);
            const test::JpegCheck check = test::checkJpeg(back);
            EXPECT_TRUE(check.decoded) << check.diagnostics;
            EXPECT_EQ(check.width, 320 + 16 * static_cast<int>(request.pictures.size() - i));
        }
    }
    // The line is asked for before every send and busy during it.
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"request email", "active", "idle", "request email", "active",
                                                         "idle", "request email", "active", "idle"}));
    // These runs are real, so the log must end in success and carry none of the test-mode text.
    const std::string smtpLog = log("Orv_SMTP.LOG");
    EXPECT_TRUE(has(smtpLog, "# End with success"));
    EXPECT_FALSE(has(smtpLog, "TEST"));
    EXPECT_FALSE(has(smtpLog, "Picture for test"));
    // The picture paths sit in a folder full of shell characters; no "pwned" file means none of
    // them was run as a command.
    EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
}

TEST_F(EmailRunner, ARefusingServerOrAMissingLineFailsWithTheReason)
{
    test::SmtpPeerOptions options;
    options.refuseSender = {"cam@home.test"};
    ASSERT_TRUE(startPeer(options));
    // No line is set here, so the send goes straight to the server. The server's 553 code must
    // reach the reason, and no message is stored.
    const AlarmResult refused = run(AlarmKind::Email, {AlarmKind::Email, makePictures(1), ""});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(has(refused.reason, "553")) << refused.reason;
    EXPECT_EQ(peer->messageCount(), 0);

    // The line fails: the server is never reached.
    RecordingLine recording;
    recording.refusal = "RAS Fail: the entry \"Home\" is not available";
    line = &recording;
    // The refusal text comes back verbatim as the reason. Only the request is recorded, never
    // "active", because the send never starts.
    const AlarmResult noLine = run(AlarmKind::Email, {AlarmKind::Email, {}, ""});
    EXPECT_FALSE(noLine.ok);
    EXPECT_EQ(noLine.reason, recording.refusal);
    EXPECT_EQ(recording.calls, std::vector<std::string>{"request email"});
}

TEST_F(EmailRunner, AStopEndsASendThatHangsAndTheLineIsFreed)
{
    // The peer goes silent when MAIL arrives. The test waits for the peer's SILENT output, so the
    // stop lands while the send is blocked.
    ASSERT_TRUE(startPeer({.silentAt = "MAIL"}));
    RecordingLine recording;
    line = &recording;
    auto runner = makeAlarmRunner(AlarmKind::Email, {files, settings, line, sound, clock});
    std::promise<AlarmResult> ended;
    auto result = ended.get_future();
    runner->start({AlarmKind::Email, makePictures(1), ""}, [&](const AlarmResult& r) { ended.set_value(r); });
    ASSERT_TRUE(peer->process().waitForOutput("SILENT")) << peer->process().output();
    const auto stopAt = std::chrono::steady_clock::now();
    runner->stop();
    // stop() must return within five seconds, and by then the result must already be reported as
    // "Stopped", with the line marked idle again.
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 5s);
    ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
    const AlarmResult r = result.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, "Stopped");
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"request email", "active", "idle"}));
}

// --- FTP -----------------------------------------------------------------------------------

class FtpRunner : public AlarmRunners {
protected:
    // Copies the server's address, port and login into the FTP settings, so a test only changes
    // what it is checking.
    bool startServer(test::FtpServerPeer::Options options = {})
    {
        server = std::make_unique<test::FtpServerPeer>(std::move(options));
        if (!server->ready()) {
            ADD_FAILURE() << "the FTP server did not start:\n" << server->log();
            return false;
        }
        FtpSettings& ftp = settings.ftp;
        ftp.host = server->address();
        ftp.port = std::to_string(server->port());
        ftp.userName = server->options().user;
        ftp.password = server->options().password;
        return true;
    }
    // A missing upload reads as empty, which the non-empty assertion then catches.
    std::string stored(const std::string& name) const
    {
        const fs::path file = server->root() / name;
        return fs::exists(file) ? test::readFile(file) : std::string();
    }
    std::unique_ptr<test::FtpServerPeer> server;
};

TEST_F(FtpRunner, UploadsThePicturesAsNumberedImagesAndTheSendFile)
{
    struct Case {
        const char* name;
        bool lowercase;
        bool mobile;
        const char* pattern; // %d: the number
    };
    // %d takes numbers 1 to 3, and number i holds pictures[i - 1], so the newest picture becomes
    // IMAGE01 (or image01).
    const Case cases[] = {
        {"as they are", false, false, "IMAGE0%d.jpg"},
        {"lowercase, for mobiles", true, true, "image0%d.jpg"},
    };
    ASSERT_TRUE(startServer());
    // The send file is expected to arrive under its own name, byte for byte unchanged.
    dir.write("index.htm", "<html><img src=\"IMAGE01.jpg\"></html>\r\n");
    settings.ftp.sendFile = true;
    settings.ftp.filename = dir.file("index.htm").string();
    RecordingLine recording;
    line = &recording;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.ftp.lowercase = c.lowercase;
        settings.ftp.iMode = c.mobile;
        const std::vector<std::string> pictures = makePictures(3);
        const AlarmResult result = run(AlarmKind::Ftp, {AlarmKind::Ftp, pictures, ""});
        ASSERT_TRUE(result.ok) << result.reason << "\n" << server->log();
        for (int i = 1; i <= 3; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, c.pattern, i);
            const std::string bytes = stored(name);
            ASSERT_FALSE(bytes.empty()) << name;
            // Without the mobile option, each upload is the original JPEG untouched.
            if (!c.mobile) {
                EXPECT_EQ(bytes, test::readFile(pictures[static_cast<std::size_t>(i - 1)])) << name;
                continue;
            }
            const fs::path back = dir.path() / "back.jpg";
            test::writeFile(back, bytes);
            const test::JpegCheck check = test::checkJpeg(back);
            EXPECT_TRUE(check.decoded) << check.diagnostics;
            // Shrunk to cover 128 x 90.
            EXPECT_TRUE((check.width == 128 && check.height >= 90) || (check.height == 90 && check.width >= 128))
                << name << " " << check.width << "x" << check.height;
        }
        EXPECT_EQ(stored("index.htm"), dir.read("index.htm"));
        // The converted picture is not left behind.
        EXPECT_FALSE(fs::exists(files.iModeTmp()));
    }
    // One line request per run, two runs, each bracketed by active and idle.
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"request ftp", "active", "idle", "request ftp", "active",
                                                         "idle"}));
    const std::string ftpLog = log("Orv_FTP.LOG");
    EXPECT_TRUE(has(ftpLog, "# End with success"));
    EXPECT_FALSE(has(ftpLog, "TEST"));
}

TEST_F(FtpRunner, ARefusedLoginFailsWithTheReason)
{
    ASSERT_TRUE(startServer());
    settings.ftp.password = "wrong";
    const AlarmResult result = run(AlarmKind::Ftp, {AlarmKind::Ftp, makePictures(1), ""});
    EXPECT_FALSE(result.ok);
    // The reason must carry the server's refusal, either the 530 code or the word login in either
    // case; nothing is uploaded.
    EXPECT_TRUE(has(result.reason, "530") || has(result.reason, "ogin")) << result.reason;
    EXPECT_FALSE(fs::exists(server->root() / "IMAGE01.jpg"));
}

// --- fax ---------------------------------------------------------------------------------------

TEST_F(AlarmRunners, FaxesThePageWithThePicturesToEveryNumber)
{
    if (!test::programAvailable("g3topbm"))
        ORV_SKIP_MISSING() << "g3topbm (netpbm) is not installed";
    // The action talks to the simulated modem's device, and a fast clock is installed in place of
    // the real one.
    test::ModemSimulator modem;
    test::FastClock fast(10);
    clock = &fast;
    settings.fax.device = modem.devicePath();
    settings.fax.comment = "Garage";
    settings.fax.attempt = 1;
    // With two numbers and one attempt each, the modem must receive exactly two pages. Each page
    // decodes at 1728 pixels wide and is over 1000 lines tall.
    settings.faxNumbers = {"5551", "5552"};
    const AlarmResult result = run(AlarmKind::Fax, {AlarmKind::Fax, makePictures(2), ""});
    ASSERT_TRUE(result.ok) << result.reason << "\n" << log("Orv_FAX.LOG");
    const auto pages = modem.pages();
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& page : pages) {
        std::string why;
        const auto decoded = test::decodeWithG3topbm(page, 1728, &why);
        ASSERT_TRUE(decoded) << why;
        EXPECT_GT(decoded->height(), 1000);
    }
    int dials = 0;
    // rfind(..., 0) == 0 is a prefix test, so only dial commands naming one of the two numbers are
    // counted.
    for (const auto& command : modem.commands())
        dials += command.rfind("ATD", 0) == 0 && (has(command, "5551") || has(command, "5552"));
    EXPECT_EQ(dials, 2);
    const std::string faxLog = log("Orv_FAX.LOG");
    EXPECT_TRUE(has(faxLog, "Addressee have received the fax"));
    // The log names the pictures sent, including the 02 file, which is the newest of the two made.
    EXPECT_TRUE(has(faxLog, "Picture: " + (captures / "ORV_2026_12_16_21_00_02_000.jpg").string()));
    EXPECT_FALSE(has(faxLog, "TEST"));
}

TEST_F(AlarmRunners, AStopEndsAFaxCallCleanly)
{
    // The page stalls on the modem's XOFF until the stop.
    test::ModemScript script;
    // The simulator sends XOFF after 3000 page bytes and holds it for a minute, long past the stop
    // below. With a single attempt and one number, the stop ends the only call.
    script.xoffAfterBytes = 3000;
    script.xoffHold = 60s;
    test::ModemSimulator modem(script);
    test::FastClock fast(10);
    clock = &fast;
    settings.fax.device = modem.devicePath();
    settings.fax.flow = 2;
    settings.fax.attempt = 1;
    settings.faxNumbers = {"5551"};
    auto runner = makeAlarmRunner(AlarmKind::Fax, {files, settings, line, sound, clock});
    std::promise<AlarmResult> ended;
    auto result = ended.get_future();
    runner->start({AlarmKind::Fax, makePictures(1), ""}, [&](const AlarmResult& r) { ended.set_value(r); });
    // Stopped while the modem holds the page back.
    ASSERT_TRUE(modem.waitFor([](const test::ModemSimulator& m) { return m.openPage().size() >= 2500; }, 60s));
    const auto stopAt = std::chrono::steady_clock::now();
    runner->stop();
    // stop() must return within ten seconds and leave the result already reported as "Stopped".
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 10s);
    ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
    const AlarmResult r = result.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, "Stopped");
    // Ended as the dialog's close ends it: the call is over, nothing stray
    // went into the page data, the port is closed.
    EXPECT_EQ(modem.strayDles(), 0);
    EXPECT_FALSE(modem.inCall());
    EXPECT_TRUE(modem.waitFor([](const test::ModemSimulator& m) { return m.lineDrops() > 0; }, 10s));
    // The cut-short call is logged as failed send number 1.
    EXPECT_TRUE(has(log("Orv_FAX.LOG"), "Fail to send #1"));
}

// --- program --------------------------------------------------------------------------------

TEST_F(AlarmRunners, PercentFIsTheNewestPictureAsOneArgument)
{
    const char* bin = std::getenv("ORV_BIN_DIR");
    // The recorder is found through ORV_BIN_DIR, or else beside this test's own executable via
    // /proc/self/exe.
    const fs::path binDir = bin ? fs::path(bin) : fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path recorder = binDir / "orv_record_args";
    ASSERT_TRUE(fs::exists(recorder));
    const std::vector<std::string> pictures = makePictures(2);
    const std::string newest = pictures.front();
    struct Case {
        std::string parameter;
        std::vector<std::string> args;
    };
    // %f is replaced even inside a word or inside quotes, and quotes group "a ... b" into one
    // argument. %% becomes %, while an unknown %x, an escaped %%f and a lone % pass through as
    // literal text.
    const Case cases[] = {
        {"%f", {newest}},
        {"--in=%f 100%% \"a %f b\"", {"--in=" + newest, "100%", "a " + newest + " b"}},
        {"%x %%f %", {"%x", "%f", "%"}},
    };
    // Waiting for the program means the record file is complete when the result arrives.
    settings.alerte.wait = true;
    settings.prog.program = recorder.string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        const fs::path out = dir.path() / "record.txt";
        ::setenv("ORV_RECORD_OUT", out.c_str(), 1);
        fs::remove(out);
        settings.prog.parameter = c.parameter;
        const AlarmResult result = run(AlarmKind::Program, {AlarmKind::Program, pictures, ""});
        ASSERT_TRUE(result.ok) << result.reason;
        std::vector<std::string> args;
        // The recorder writes one "arg=" line per argument it received; other lines are ignored.
        for (const auto& lineText : splitLogLines(test::readFile(out)))
            if (lineText.rfind("arg=", 0) == 0)
                args.push_back(lineText.substr(4));
        EXPECT_EQ(args, c.args);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
    EXPECT_FALSE(has(log("Orv_EXE.LOG"), "TEST"));

    settings.prog.program = (dir.path() / "missing").string();
    // A program path that does not exist fails with a fixed reason instead of being started.
    const AlarmResult missing = run(AlarmKind::Program, {AlarmKind::Program, pictures, ""});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.reason, "Command: undefined or not valid !");
}

// --- sound and the stop -------------------------------------------------------------------

TEST_F(AlarmRunners, ALoopingSoundPlaysUntilTheStop)
{
    SilentOutput output;
    sound = &output;
    settings.alerte.loop = true;
    AlarmRunnerSetup setup{files, settings, line, sound, clock};
    auto runner = makeAlarmRunner(AlarmKind::Sound, setup);
    std::promise<AlarmResult> ended;
    auto result = ended.get_future();
    runner->start({AlarmKind::Sound, {}, ""}, [&](const AlarmResult& r) { ended.set_value(r); });
    // With looping on, the action is still running after 300 ms, because it waits for the stop.
    EXPECT_EQ(result.wait_for(300ms), std::future_status::timeout);
    runner->stop();
    // stop() returns once the action has ended and reported.
    ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(result.get().ok);
    // The output is asked once, in Loop mode, rather than being called again and again, and the
    // stop ends with a successful result.
    EXPECT_EQ(output.loops.load(), 1);
    const std::string soundLog = log("Orv_SOUND.LOG");
    EXPECT_TRUE(has(soundLog, "Request play sound")) << soundLog;
    EXPECT_FALSE(has(soundLog, "TEST"));
}

} // namespace
} // namespace orv::scan
