// The FTP trial's upload against the tests' FTP server: the log, the
// progress steps, the remote names, the folder, the data connection mode
// and the picture for mobile telephones.

#include "FtpUploadSupport.h"
#include "PictureTestSupport.h"

#include <algorithm>
#include <filesystem>

namespace orv::test {
namespace {

namespace fs = std::filesystem;

class FtpUpload : public FtpUploadTest {};

TEST_F(FtpUpload, ThePictureAndThePageGoUpWithEveryLogLineAndStep)
{
    ASSERT_TRUE(startServer());
    // The folder name contains a space and must exist on the server before CWD.
    fs::create_directory(server->root() / "web cam");
    client.hostDirName = "web cam/";
    const FtpRun r = run({local("ORV0001.jpg"), local("index.htm")});

    ASSERT_TRUE(r.succeeded()) << r.failureText;
    // wParam 1 marks a test run, set by setIsTest(true) in run().
    EXPECT_EQ(r.end->wParam, 1); // IsTest
    EXPECT_EQ(stored("web cam/IMAGE01.jpg"), picture);
    EXPECT_EQ(stored("web cam/index.htm"), dir.read("index.htm"));
    // The lines must come in this order. Several are only the start of a line, such as "< 220 "
    // and "libcurl/".
    EXPECT_TRUE(r.logInOrder({"Network library version ", "libcurl/", "TLS (FTPS): ", "", "# SENDING TEST",
                              "# Request connection to 127.0.0.2", "# - State: Lookup DNS", "# - State: Connected",
                              "# Session connected", "< 220 ", "> USER orv", "> PASS ?????? (hiden)", "< 230",
                              "# - State: Ready", "# Request FTP \"ConnectAsync\" ended", "# Connected to 127.0.0.2",
                              "> CWD web cam/", "< 250", "# Request FTP \"CwdAsync\" ended",
                              "# Remote directory: web cam/", "# Binary mode", "# Number of files to transfer: 2",
                              "# Transfer from: " + local("ORV0001.jpg"), "#            to: web cam/IMAGE01.jpg",
                              "> STOR IMAGE01.jpg", "< 226", "# Request FTP \"PutAsync\" ended",
                              "# File transfered to 127.0.0.2", "# Transfer from: " + local("index.htm"),
                              "#            to: web cam/index.htm", "> STOR index.htm",
                              "# Request to disconnect...", "> QUIT", "< 221", "# Session closed",
                              "# Request FTP \"QuitAsync\" ended", "# Disconnected", "# End with success"}));
    EXPECT_EQ(r.lastRunLine(), "# End with success");
    // With step 6 left out the sequence is fixed. Each of the two files contributes a 4 and a 5.
    EXPECT_EQ(r.stepsWithoutTransferProgress(),
              (std::vector<std::intptr_t>{1, 2, 1, 3, 3, 3, 3, 4, 5, 3, 4, 5, 3, 7, 7}));
    // Messages for steps 4 and 5 carry the file number, 1 or 2 here.
    for (const auto& m : r.progress) {
        if (m.wParam == 4 || m.wParam == 5) {
            EXPECT_TRUE(m.lParam == 1 || m.lParam == 2) << "file number " << m.lParam;
        }
    }

    // The file: the FTP block with its separator, the closing line with
    // its lower-case "thread"; never the password.
    EXPECT_EQ(r.logFile.rfind("Logfile \"FTP\"\r\n\r\n" + std::string(50, '-') + "\r\nDate: ", 0), 0u) << r.logFile;
    EXPECT_TRUE(has(r.logFile, "# End with success\r\nEnd of thread \"FTP\"\r\nDate: ")) << r.logFile;
    EXPECT_FALSE(has(r.logFile, client.passWord));
    EXPECT_FALSE(r.logHas(client.passWord));
    // No passive setting was changed, so the server must see EPSV.
    EXPECT_TRUE(has(server->log(), "EPSV")) << "passive by default";
}

TEST_F(FtpUpload, RemoteNamesAndFoldersAreSentExactlyAsGiven)
{
    ASSERT_TRUE(startServer());
    // An upper-case .JPG, and a page name with spaces, # and % and UTF-8, to check that names are
    // sent unchanged.
    dir.write("ORV0002.JPG", "upper");
    dir.write("My page #2 100% \xC3\xA9t\xC3\xA9.htm", "page");
    fs::create_directory(server->root() / "web cam");
    fs::create_directory(server->root() / "pub");
    struct Case {
        const char* what;
        std::vector<std::string> files;
        bool lowercase;
        std::string folder;
        std::vector<std::string> expected; // stored paths
        // The folder appears in CWD exactly as given, leading slash and all. An empty folder means
        // no CWD at all.
        std::string cwd;                   // "" when no change of folder
    } cases[] = {
        {"a picture, lower case", {"ORV0001.jpg"}, true, "pub/", {"pub/image01.jpg"}, "> CWD pub/"},
        {"upper-case .JPG keeps its name", {"ORV0002.JPG"}, false, "pub", {"pub/ORV0002.JPG"}, "> CWD pub"},
        {"lower case does not touch UTF-8", {"My page #2 100% \xC3\xA9t\xC3\xA9.htm"}, true, "/web cam/",
         {"web cam/my page #2 100% \xC3\xA9t\xC3\xA9.htm"}, "> CWD /web cam/"},
        {"the root as a single /", {"ORV0001.jpg", "ORV0002.JPG"}, false, "/", {"IMAGE01.jpg", "ORV0002.JPG"},
         "> CWD /"},
        {"no folder: no change of folder", {"ORV0001.jpg"}, false, "", {"IMAGE01.jpg"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> files;
        for (const auto& f : c.files)
            files.push_back(local(f));
        lowercase = c.lowercase;
        client.hostDirName = c.folder;
        const FtpRun r = run(files);
        ASSERT_TRUE(r.succeeded()) << r.failureText;
        for (const auto& path : c.expected)
            EXPECT_FALSE(stored(path).empty()) << path << "\n" << server->log();
        EXPECT_EQ(r.logHas("> CWD"), !c.cwd.empty());
        EXPECT_TRUE(c.cwd.empty() || r.logHas(c.cwd)) << c.cwd;
        EXPECT_EQ(r.logHas("# Filename in lowercase"), c.lowercase);
        // Removing the root IMAGE01.jpg keeps the "no folder" case from passing on the file left
        // by the "/" case.
        fs::remove(server->root() / "IMAGE01.jpg");
    }
}

TEST_F(FtpUpload, MissingFilesAreSkippedAndAnEmptyListStillTestsTheLogIn)
{
    ASSERT_TRUE(startServer());
    client.hostDirName = "pub/";

    // Nothing to send: log in, no change of folder, goodbye, success.
    FtpRun r = run({});
    ASSERT_TRUE(r.succeeded()) << r.failureText;
    EXPECT_TRUE(r.logInOrder({"# Connected to ", "# Request to disconnect...", "# Disconnected", "# End with success"}));
    EXPECT_FALSE(r.logHas("> CWD"));
    EXPECT_FALSE(r.logHas("# Binary mode"));

    // A missing picture is skipped before it gets a number.
    fs::create_directory(server->root() / "pub");
    dir.write("ORV0009.jpg", "second");
    // gone.jpg still counts toward "Number of files to transfer: 2", but the picture after it gets
    // 01.
    r = run({local("gone.jpg"), local("ORV0009.jpg")});
    ASSERT_TRUE(r.succeeded()) << r.failureText;
    EXPECT_TRUE(r.logInOrder({"# Number of files to transfer: 2", "# WARNING - File not found: " + local("gone.jpg"),
                              "#            to: pub/IMAGE01.jpg", "# End with success"}));
    EXPECT_EQ(stored("pub/IMAGE01.jpg"), "second");
}

TEST_F(FtpUpload, PassiveOrActiveDataConnections)
{
    ASSERT_TRUE(startServer());
    // Passive mode must show EPSV in the server's log; active mode must show EPRT or PORT instead.
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        client.passive = passive;
        const std::size_t mark = server->log().size();
        const FtpRun r = run({local("ORV0001.jpg")});
        ASSERT_TRUE(r.succeeded()) << r.failureText;
        EXPECT_EQ(stored("IMAGE01.jpg"), picture);
        const std::string lines = server->log().substr(mark);
        EXPECT_EQ(has(lines, "EPSV"), passive) << lines;
        EXPECT_EQ(has(lines, "EPRT") || has(lines, "PORT"), !passive) << lines;
        fs::remove(server->root() / "IMAGE01.jpg");
    }
}

TEST_F(FtpUpload, TheTransferReportsItsProgressAtMostEveryFifthOfASecond)
{
    // About 2 s of transfer: the server reads the second 100 KB, then
    // pauses.
    ASSERT_TRUE(startServer({.readLimit = 100 * 1024}));
    const auto start = std::chrono::steady_clock::now();
    const FtpRun r = run({local("ORV0001.jpg")});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r.succeeded()) << r.failureText;
    std::size_t inProgress = 0;
    std::intptr_t bytes = 0;
    for (const auto& m : r.progress) {
        if (m.wParam != 6)
            continue;
        ++inProgress;
        // The byte count in lParam never goes down.
        EXPECT_GE(m.lParam, bytes);
        bytes = m.lParam;
    }
    EXPECT_GE(inProgress, 2u);
    // At most one report per kProgressInterval, plus one. For example, 2.1 s at 200 ms allows 10 +
    // 1 = 11 reports.
    EXPECT_LE(inProgress, static_cast<std::size_t>(elapsed / TFTPThread::kProgressInterval) + 1);
}

TEST_F(FtpUpload, PicturesForMobileTelephonesAreShrunkBeforeTheyGoUp)
{
    ASSERT_TRUE(startServer());
    // A real 640×480 JPEG replaces the noise file; an empty result means it was written.
    ASSERT_EQ(writeJpeg(gradientPicture(640, 480), dir.file("ORV0001.jpg")), "");
    mobile = true;
    lowercase = true;
    FtpRun r = run({local("ORV0001.jpg"), local("index.htm")});
    ASSERT_TRUE(r.succeeded()) << r.failureText;
    EXPECT_TRUE(r.logInOrder({"# Filename in lowercase", "# Convert picture for GSM",
                              "# Transfer from: " + (dir.path() / "tmp" / "ORV_iMODE_TMP.jpg").string(),
                              "#            to: image01.jpg"}));
    const auto steps = r.steps();
    // A converted run must include a step 8 among its steps.
    EXPECT_NE(std::find(steps.begin(), steps.end(), 8), steps.end());
    const JpegCheck sent = checkJpeg(server->root() / "image01.jpg");
    EXPECT_TRUE(sent.decoded && sent.baseline) << sent.diagnostics;
    // The 640×480 picture goes up as 128×96, keeping its 4:3 ratio, as a baseline JPEG.
    EXPECT_EQ(sent.width, 128);
    EXPECT_EQ(sent.height, 96);
    EXPECT_EQ(stored("index.htm"), dir.read("index.htm")) << "only pictures are converted";

    // A damaged picture ends the run there: no upload, no goodbye.
    const std::string whole = dir.read("ORV0001.jpg");
    // Half a JPEG cannot be decoded. The run must stop at the conversion, with the failure text as
    // its last line, and send no STOR or disconnect request.
    dir.write("ORV0001.jpg", whole.substr(0, whole.size() / 2));
    fs::remove(server->root() / "image01.jpg");
    r = run({local("ORV0001.jpg"), local("index.htm")});
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->lParam, 0);
    EXPECT_TRUE(r.logInOrder({"# Convert picture for GSM", "Picture format not valid: " + local("ORV0001.jpg")}));
    EXPECT_EQ(r.failureText.rfind("Picture format not valid: " + local("ORV0001.jpg"), 0), 0u) << r.failureText;
    EXPECT_EQ(r.lastRunLine(), "# Reason: " + r.failureText);
    EXPECT_FALSE(r.logHas("# Request to disconnect..."));
    EXPECT_FALSE(r.logHas("> STOR"));
    EXPECT_FALSE(fs::exists(server->root() / "image01.jpg"));
}

} // namespace
} // namespace orv::test
