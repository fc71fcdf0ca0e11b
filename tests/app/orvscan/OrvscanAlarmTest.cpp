// The alarm actions end to end: `orvscan --replay` on a recording with one
// event, the settings written by the settings layer as the dialog writes
// them, and the real peers of the trials (mail server, FTP server, the
// modem simulator on a pseudo-terminal).
#include "CameraPeers.h"
#include "FaxTestSupport.h"
#include "FtpPeers.h"
#include "MissingPeer.h"
#include "ModemSimulator.h"
#include "PeerProcess.h"
#include "PictureTestSupport.h"
#include "SmtpPeer.h"
#include "TempDir.h"

#include "core/settings/Settings.h"
#include "core/settings/SettingsFileSet.h"
#include "core/settings/SystemDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::PeerProcess;
using test::TempDir;
namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string orvscan()
{
    const char* bin = std::getenv("ORV_BIN_DIR");
    return std::string(bin ? bin : ".") + "/orvscan";
}

class OrvscanAlarm : public ::testing::Test {
protected:
    OrvscanAlarm()
        : files(program.dir() + "orvscan", SettingsFileSet::systemTempDir()),
          settings(AllSettings::defaults(LoadContext{files, system, loadScrambleKey(files), false}))
    {
        // Only what a test switches on runs.
        settings.alerte.beep = false;
        settings.alerte.log = true;
    }

    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(orvscan())) << orvscan();
        fs::create_directory(runtime.path() / "run");
        fs::permissions(runtime.path() / "run", fs::perms::owner_all);
        if (!test::programAvailable("ffmpeg"))
            ORV_SKIP_MISSING() << "the ffmpeg tool is not installed (scripts/setup.sh --test)";
        // Two still seconds, then a bright box crossing the scene: one event.
        std::string log;
        recording = program.file("door.avi").string();
        ASSERT_TRUE(test::runFfmpeg(
            {"-f", "lavfi", "-i",
             "testsrc2=s=160x120:r=10,drawbox=x='if(lt(t,2),-100,(t-2)*150)':y=20:w=50:h=80:c=white:t=fill", "-t",
             "3", "-c:v", "mjpeg", "-q:v", "5", recording},
            recording, log))
            << log;
    }

    void useMailServer(test::SmtpPeerOptions options = {})
    {
        if (const auto missing = test::SmtpPeer::unavailable())
            FAIL() << "the mail server cannot run: " << *missing;
        smtp = std::make_unique<test::SmtpPeer>(options, program.path() / "mail");
        ASSERT_TRUE(smtp->started()) << smtp->process().output();
        settings.alerte.email = true;
        SmtpSettings& s = settings.smtp;
        s.host = "127.0.0.1";
        s.port = std::to_string(smtp->port());
        s.from = "cam@home.test";
        s.to = "owner@dest.test";
        s.subject = "Alarm at home";
        s.files = true;
        s.num = 2;
        s.test = true;
        settings.message = "Motion in the hall.";
    }

    // Writes the settings, replays the recording; the exit code and output.
    std::pair<int, std::string> replay()
    {
        settings.save(files, loadScrambleKey(files), true);
        PeerProcess p(PeerProcess::Options{
            .argv = {orvscan(), "--replay", recording, "--dir", program.path().string()},
            .environment = {"XDG_RUNTIME_DIR=" + (runtime.path() / "run").string()}});
        const auto code = p.waitForExit(150s);
        if (!code)
            p.stop();
        return {code.value_or(-1), p.output()};
    }

    // The pictures the scanner stored, oldest first.
    std::vector<std::string> captures() const { return test::namesIn(program.path() / "Captures"); }

    // names: the pictures of one send, newest first. They must be the
    // newest ones stored up to the send (so a contiguous run of the sorted
    // captures ending at the first one), at most `most`.
    void expectNewestPictures(const std::vector<std::string>& names, int most) const
    {
        const std::vector<std::string> all = captures();
        ASSERT_FALSE(names.empty());
        EXPECT_LE(names.size(), static_cast<std::size_t>(most));
        const auto newest = std::find(all.begin(), all.end(), names.front());
        ASSERT_NE(newest, all.end()) << names.front();
        const auto index = static_cast<std::size_t>(newest - all.begin());
        ASSERT_GE(index + 1, names.size());
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(names[i], all[index - i]);
        // Fewer only when the event had no more pictures yet.
        if (names.size() < static_cast<std::size_t>(most))
            EXPECT_EQ(index + 1, names.size());
    }

    std::string scanLog() const { return program.exists("Orv_SCAN.LOG") ? program.read("Orv_SCAN.LOG") : ""; }

    TempDir program;
    TempDir runtime;
    const SystemDefaults system;
    SettingsFileSet files;
    AllSettings settings;
    std::string recording;
    std::unique_ptr<test::SmtpPeer> smtp;
};

TEST_F(OrvscanAlarm, OneEventSendsOneEmailOneUploadAndOneFax)
{
    if (!test::programAvailable("g3topbm"))
        ORV_SKIP_MISSING() << "g3topbm (netpbm) is not installed";
    useMailServer();
    test::FtpServerPeer ftp;
    ASSERT_TRUE(ftp.ready()) << ftp.log();
    settings.alerte.ftp = true;
    settings.ftp.host = ftp.address();
    settings.ftp.port = std::to_string(ftp.port());
    settings.ftp.userName = ftp.options().user;
    settings.ftp.password = ftp.options().password;
    settings.ftp.lowercase = false;
    settings.ftp.num = 2;
    settings.ftp.test = true;
    test::ModemSimulator modem;
    settings.alerte.fax = true;
    // One modem for the fax only: no wait for the Internet actions.
    settings.alerte.device = false;
    settings.fax.device = modem.devicePath();
    settings.fax.img = 2;
    settings.fax.attempt = 1;
    settings.fax.test = true;
    settings.faxNumbers = {"5551"};

    const auto [code, output] = replay();
    ASSERT_EQ(code, 0) << output;
    EXPECT_TRUE(has(output, "Event 1: ")) << output;
    EXPECT_FALSE(has(output, "Event 2: ")) << output;

    // One e-mail, the newest pictures attached, byte for byte and decodable.
    const auto mail = smtp->message(1);
    ASSERT_TRUE(mail) << output;
    EXPECT_EQ(smtp->messageCount(), 1);
    EXPECT_EQ(mail->subject.value_or(""), "Alarm at home");
    std::vector<std::string> attached;
    for (std::size_t i = 1; i < mail->parts.size(); ++i) {
        const auto& part = mail->parts[i];
        attached.push_back(part.filename);
        EXPECT_EQ(part.payload, test::readFile(program.path() / "Captures" / part.filename));
        const fs::path back = program.path() / "back.jpg";
        test::writeFile(back, part.payload);
        EXPECT_TRUE(test::checkJpeg(back).decoded) << part.filename;
    }
    expectNewestPictures(attached, 2);

    // One upload: IMAGE01.jpg ... the newest pictures, newest first.
    // (The server's root also holds its test folders.)
    std::vector<std::string> names;
    for (const auto& name : test::namesIn(ftp.root()))
        if (fs::is_regular_file(ftp.root() / name))
            names.push_back(name);
    ASSERT_FALSE(names.empty()) << ftp.log();
    std::vector<std::string> uploaded;
    for (const auto& name : names) {
        const std::string bytes = test::readFile(ftp.root() / name);
        for (const auto& capture : captures())
            if (test::readFile(program.path() / "Captures" / capture) == bytes)
                uploaded.push_back(capture);
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], "IMAGE0" + std::to_string(i + 1) + ".jpg");
    ASSERT_EQ(uploaded.size(), names.size());
    expectNewestPictures(uploaded, 2);

    // One fax whose page decodes.
    const auto pages = modem.pages();
    ASSERT_EQ(pages.size(), 1u) << output;
    std::string why;
    EXPECT_TRUE(test::decodeWithG3topbm(pages[0], 1728, &why)) << why;
    // With the newest pictures of the event on it.
    const std::string faxLog = program.exists("Orv_FAX.LOG") ? program.read("Orv_FAX.LOG") : "";
    std::vector<std::string> faxed;
    for (const auto& capture : captures())
        if (has(faxLog, "Picture: " + (program.path() / "Captures" / capture).string()))
            faxed.insert(faxed.begin(), capture);
    expectNewestPictures(faxed, 2);
    EXPECT_FALSE(has(faxLog, "TEST")) << faxLog;

    const std::string log = scanLog();
    for (const char* line : {"Alarm: E-mail started", "Alarm: FTP started", "Alarm: Fax started"})
        EXPECT_TRUE(has(log, line)) << line << "\n" << log;
}

TEST_F(OrvscanAlarm, ARefusingMailServerIsLoggedWithItsReasonAndTheReplayEnds)
{
    test::SmtpPeerOptions options;
    options.refuseSender = {"cam@home.test"};
    useMailServer(options);
    const auto [code, output] = replay();
    ASSERT_EQ(code, 0) << output;
    EXPECT_TRUE(has(output, "Event 1: ")) << output;
    EXPECT_EQ(smtp->messageCount(), 0);
    EXPECT_TRUE(has(output, "553")) << output;
    EXPECT_TRUE(has(scanLog(), "553")) << scanLog();
}

TEST_F(OrvscanAlarm, AnUntestedActionStaysOff)
{
    useMailServer();
    settings.smtp.test = false;
    const auto [code, output] = replay();
    ASSERT_EQ(code, 0) << output;
    EXPECT_TRUE(has(output, "Event 1: ")) << output;
    EXPECT_TRUE(has(output, "Alarm: E-mail is switched on but its trial did not succeed")) << output;
    EXPECT_FALSE(has(scanLog(), "Alarm: E-mail started")) << scanLog();
    EXPECT_EQ(smtp->messageCount(), 0);
}

} // namespace
} // namespace orv
