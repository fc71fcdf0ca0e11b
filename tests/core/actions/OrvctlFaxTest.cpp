// orvctl fax and orvctl faxpage, run as an administrator runs them; the
// modem is the standalone simulator on a pseudo-terminal.
#include "FaxPictures.h"
#include "FaxTestSupport.h"

#include "PeerProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace orv::test {
namespace {

// Built tools are looked for in ORV_BIN_DIR, or in the current directory when it is not set.
std::string bin(const std::string& name)
{
    const char* dir = std::getenv("ORV_BIN_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

class OrvctlFax : public ::testing::Test {
protected:
    // Runs orvctl directly, not through a shell, with its two streams written to files in the
    // temporary directory. Each call overwrites those files, and the status is whatever runProcess
    // returns within the timeout.
    ToolRun orvctl(const std::vector<std::string>& args, std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        std::vector<std::string> argv{bin("orvctl")};
        argv.insert(argv.end(), args.begin(), args.end());
        const int status = runProcess(argv, dir.file("out.txt").string(), dir.file("err.txt").string(), timeout);
        return {status, dir.read("out.txt"), dir.read("err.txt")};
    }

    // Writes a 640 x 480 scene JPEG under a dated file name and records it as LastImage, where
    // faxpage and fax find the picture to send.
    void writePicture()
    {
        picture = dir.file("ORV_2003_05_12_14_30_25_123.jpg").string();
        writeJpeg(picture, 640, 480, [](int x, int y) { return scenePixel(x, y, 11); });
        dir.write("Orv_IMAGE.DAT", "[Setup]\r\nLastImage=" + picture + "\r\n");
    }

    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    TempDir dir;
    std::string picture;
};

// Quality q divides the page by q + 1: 1600 x 2200 at quality 0, 800 x 1100 at 1, and 533 x 733 at
// 2 (1600 / 3 truncated). The picture's left edge moves the same way: 80, 40, 26.
TEST_F(OrvctlFax, FaxpageWritesTheTestPageAtEachQuality)
{
    writePicture();
    struct Case {
        int quality, width, height;
        const char* picture;
    };
    const Case cases[] = {
        {0, 1600, 2200, "Picture 1: x=80 y=452 640 x 480, caption at y=936"},
        {1, 800, 1100, "Picture 1: x=40 "},
        {2, 533, 733, "Picture 1: x=26 "},
    };
    for (const auto& c : cases) {
        dir.write("Orv_FAX.DAT", "[Setup]\r\nQuality=" + std::to_string(c.quality) + "\r\n");
        const std::string out = dir.file("page.pbm").string();
        const ToolRun plain = orvctl({"faxpage", dir.path().string(), out});
        ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
        EXPECT_TRUE(has(plain.out, "Page: " + std::to_string(c.width) + " x " + std::to_string(c.height))) << plain.out;
        EXPECT_TRUE(has(plain.out, c.picture)) << plain.out;
        EXPECT_TRUE(has(plain.out, "log: Picture: " + picture)) << plain.out;
        // The page without a number is kept, to compare pixel by pixel with the numbered page
        // below.
        const MonoBitmap without = MonoBitmap::fromPbm(dir.read("page.pbm"));
        EXPECT_EQ(without.width(), c.width);
        EXPECT_EQ(without.height(), c.height);

        const ToolRun numbered = orvctl({"faxpage", dir.path().string(), out, "--number", "0123456"});
        ASSERT_EQ(numbered.status, 0) << numbered.err;
        const MonoBitmap with = MonoBitmap::fromPbm(dir.read("page.pbm"));
        // Below the header (whose date may have moved on a second) only the
        // reserved addressee band differs.
        const auto at = numbered.out.find("Addressee line at y=");
        ASSERT_NE(at, std::string::npos);
        // 20 is the length of the searched text, so atoi reads the row number that follows it.
        const int top = std::atoi(numbered.out.c_str() + at + 20);
        const int scale = c.quality + 1;
        // The header band is skipped; at quality 2, (20 + 36) / 3 + 1 = 19, so rows from 19
        // downward are compared.
        const int headerBottom = (20 + 36) / scale + 1;
        int added = 0, elsewhere = 0;
        for (int y = headerBottom; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x) {
                if (with.black(x, y) == without.black(x, y))
                    continue;
                // The addressee band starts at the reported row and is 36 / scale + 1 rows high,
                // 37 rows at quality 0.
                if (y >= top && y < top + 36 / scale + 1)
                    ++added;
                else
                    ++elsewhere;
            }
        EXPECT_GT(added, 0);
        // Some pixels must change inside the band, and none outside it.
        EXPECT_EQ(elsewhere, 0);
    }
}

TEST_F(OrvctlFax, UsageAndBadInput)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* text;
    };
    dir.write("text.jpg", "not a picture");
    // A second directory whose LastImage points at a text file, so faxpage reaches the
    // invalid-picture error.
    TempDir bad;
    bad.write("Orv_IMAGE.DAT", "[Setup]\r\nLastImage=" + dir.file("text.jpg").string() + "\r\n");
    // Exit 2 means wrong arguments and 1 means input the tool cannot use; the expected text may
    // come on either stream, so both are searched.
    const Case cases[] = {
        {{"fax", "a", "b"}, 2, "usage: orvctl fax DIR"},
        {{"faxpage", dir.path().string()}, 2, "usage: orvctl faxpage DIR OUT.pbm [--number N]"},
        {{"faxpage", dir.path().string(), "x.pbm", "--wide"}, 2, "usage: orvctl faxpage"},
        {{"faxpage", bad.path().string(), dir.file("x.pbm").string()}, 1, "log: Picture format not valid: "},
        {{"faxpage", dir.path().string(), dir.file("no/such/x.pbm").string()}, 1, "Ne peut écrire dans "},
        {{"fax", dir.path().string()}, 1, "log: List of numbers empty !"},
    };
    for (const auto& c : cases) {
        const ToolRun r = orvctl(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.front();
        EXPECT_TRUE(has(r.out + r.err, c.text)) << r.out << r.err;
    }
    // None of these failing runs may leave the temporary bitmap that a real send produces.
    EXPECT_FALSE(dir.exists("FAXTEMP.BMP"));
}

TEST_F(OrvctlFax, FaxSendsTheTestPageThroughTheModem)
{
    const std::string simulator = bin("orv-modem-sim");
    ASSERT_TRUE(programAvailable(simulator));
    struct Case {
        std::vector<std::string> modemOptions;
        int status;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{"--class", "0,1"}, 1,
         {"log: Error: Modem not capable of Class 2 fax operation", "log: Modem class 2 : NO",
          "End message: WM_FAX_END wParam=1 lParam=0", "Test result: Not tested or Failed"}},
        // A wrong device streaming bytes without line ends.
        {{"--stream-after", "+FCLASS=?"}, 1,
         {"log: Error: The modem sends garbage: no line end in 4096 bytes", "log: Modem class 2 : NO",
          "End message: WM_FAX_END wParam=1 lParam=0", "Test result: Not tested or Failed"}},
        {{}, 0,
         {"Test result: Prepare page 20.00%", "log: Send to: 0123456", "Test result: Dialling...",
          "Test result: Sending page 100%", "log: Addressee have received the fax",
          "End message: WM_FAX_END wParam=1 lParam=1", "Test result: Succes"}},
    };
    writePicture();
    dir.write("Orv_FAX.NUM", "0123456,999\r\n");
    dir.write("Orv_ALERTE.DAT", "[Setup]\r\nLog=1\r\n");
    const std::string link = dir.file("modem").string();
    // The device is the link the simulator creates; Quality=2 gives the 533 x 733 page.
    dir.write("Orv_FAX.DAT", "[Setup]\r\nDevice=" + link + "\r\nQuality=2\r\nFlow=2\r\n");
    // Each case starts its own simulator with its own options; the tool runs only once the
    // simulator has printed a /dev/pts/ path.
    for (const auto& c : cases) {
        std::vector<std::string> argv{simulator, "--link", link};
        argv.insert(argv.end(), c.modemOptions.begin(), c.modemOptions.end());
        PeerProcess modem({argv});
        ASSERT_TRUE(modem.waitForOutput("/dev/pts/")) << modem.output();
        const ToolRun r = orvctl({"fax", dir.path().string()}, std::chrono::seconds(90));
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // The expected lines must appear in this order; each search starts where the previous line
        // was found.
        std::size_t at = 0;
        for (const auto& line : c.lines) {
            const auto found = r.out.find(line + "\n", at);
            ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line << "\n" << r.out;
            at = found;
        }
    }
    // After the sends, the bitmap must exist and the fax log must end its trace.
    EXPECT_TRUE(dir.exists("FAXTEMP.BMP"));
    EXPECT_TRUE(has(dir.read("Orv_FAX.LOG"), "*** END TRACE COMMUNICATION ***\r\nEnd of Thread \"Fax\"\r\n"));
}

TEST_F(OrvctlFax, CtrlCDuringThePageEndsTheCallAndStillReports)
{
    const std::string simulator = bin("orv-modem-sim");
    ASSERT_TRUE(programAvailable(simulator));
    writePicture();
    dir.write("Orv_FAX.NUM", "0123456\r\n");
    dir.write("Orv_ALERTE.DAT", "[Setup]\r\nLog=1\r\n");
    const std::string link = dir.file("modem").string();
    // Quality=0 gives the largest page, 1600 x 2200 as the faxpage test shows.
    dir.write("Orv_FAX.DAT", "[Setup]\r\nDevice=" + link + "\r\nQuality=0\r\nFlow=2\r\n");
    PeerProcess modem({{simulator, "--link", link}});
    ASSERT_TRUE(modem.waitForOutput("/dev/pts/")) << modem.output();

    PeerProcess tool({{bin("orvctl"), "fax", dir.path().string()}});
    // SIGINT is sent only after the tool reports that the page is being sent, so the interrupt
    // comes during the call.
    ASSERT_TRUE(tool.waitForOutput("Test result: Sending page", std::chrono::seconds(60))) << tool.output();
    ::kill(tool.pid(), SIGINT);
    // The interrupted run must end within 20 seconds with exit code 1.
    EXPECT_EQ(tool.waitForExit(std::chrono::seconds(20)), 1) << tool.output();
    const std::string out = tool.output();
    const auto stop = out.find("Stop (interrupted)\n");
    ASSERT_NE(stop, std::string::npos) << out;
    // The end message must come after the stop line, and the failed result must be the very last
    // output.
    EXPECT_NE(out.find("End message: WM_FAX_END wParam=1 lParam=0\n", stop), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("Test result: Not tested or Failed\n")) << out;
    const std::string log = dir.read("Orv_FAX.LOG");
    // The fax log is still closed properly after the interrupt.
    EXPECT_TRUE(has(log, "*** END TRACE COMMUNICATION ***\r\nEnd of Thread \"Fax\"\r\n")) << log;
}

} // namespace
} // namespace orv::test
