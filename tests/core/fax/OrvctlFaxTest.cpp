// orvctl g3 and orvctl modem, run as the installed program is.
#include "FaxTestSupport.h"

#include "PeerProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace orv::test {
namespace {

// Finds the built orvctl under ORV_BIN_DIR, or in the current directory when the variable is
// unset.
std::string orvctl()
{
    const char* bin = std::getenv("ORV_BIN_DIR");
    return std::string(bin ? bin : ".") + "/orvctl";
}

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Runs orvctl with the given arguments and returns its exit status with stdout and stderr,
// captured through files in the temporary directory.
ToolRun runOrvctl(const TempDir& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{orvctl()};
    argv.insert(argv.end(), args.begin(), args.end());
    const int status = runProcess(argv, dir.file("out.txt").string(), dir.file("err.txt").string());
    return {status, dir.read("out.txt"), dir.read("err.txt")};
}

TEST(OrvctlG3, CodesAPageThatG3topbmReadsBack)
{
    TempDir dir;
    const MonoBitmap page = noisePage(700, 50, 17);
    dir.write("page.pbm", page.toPbm());
    struct Case {
        std::vector<std::string> options;
        int scale;
    };
    // Options may come in any order. Without --scale the tool picks the largest whole scale that
    // fits 700 pixels into the 1728-pixel line: 1728 / 700 = 2.47, so 2.
    const Case cases[] = {
        {{"--fine", "--scale", "1"}, 1},
        {{"--scale", "3", "--normal"}, 3},
        {{}, 2}, // automatic: 1728 / 700
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"g3", dir.file("page.pbm").string(), dir.file("page.g3").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun r = runOrvctl(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The tool reports on stdout the scale it used.
        EXPECT_NE(r.out.find("at scale " + std::to_string(c.scale)), std::string::npos) << r.out;
        std::string why;
        // g3topbm decodes at the 1728-pixel line width. The expected page is the source scaled by
        // the same factor both ways, and an empty difference means the two match.
        const auto decoded = decodeWithG3topbm(dir.read("page.g3"), 1728, &why);
        ASSERT_TRUE(decoded) << why;
        EXPECT_EQ(firstDifference(expectedFaxPage(page, {0, 0, 700, 50}, c.scale, c.scale), *decoded), "");
    }
}

TEST(OrvctlG3, RefusesBadInputClearly)
{
    TempDir dir;
    dir.write("broken.pbm", "P4\n1728 2287\n\x01\x02");
    dir.write("text.pbm", "hello");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Status 1 is for input that cannot be coded and 2 for a usage error. A missing output
    // argument, a zero or non-numeric scale and an unknown option are all usage errors.
    const Case cases[] = {
        {{"g3", dir.file("broken.pbm").string(), dir.file("o.g3").string()}, 1, "PBM raster truncated"},
        {{"g3", dir.file("text.pbm").string(), dir.file("o.g3").string()}, 1, "not a PBM file"},
        {{"g3", dir.file("missing.pbm").string(), dir.file("o.g3").string()}, 1, "cannot read"},
        {{"g3", dir.file("text.pbm").string()}, 2, "usage: orvctl g3"},
        {{"g3", "a", "b", "--scale", "0"}, 2, "--scale wants"},
        {{"g3", "a", "b", "--scale", "2x"}, 2, "--scale wants"},
        {{"g3", "a", "b", "--wide"}, 2, "usage: orvctl g3"},
    };
    for (const auto& c : cases) {
        const ToolRun r = runOrvctl(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // No failing run may leave an output file behind.
    EXPECT_FALSE(dir.exists("o.g3"));
}

// Writes Orv_FAX.DAT with CRLF line ends, naming the device, the flow control number and the init
// string the tool sends first.
void writeFaxSettings(const TempDir& dir, const std::string& device, int flow)
{
    dir.write("Orv_FAX.DAT", "[Setup]\r\nDevice=" + device + "\r\nFlow=" + std::to_string(flow) +
                                 "\r\nInit=&E1Q0V1S0=0\r\n");
}

TEST(OrvctlModem, TestsTheModemOfTheSettings)
{
    TempDir dir;
    ModemSimulator modem;
    // Flow 3 asks for DSR flow control, which the tool reports and replaces with RTS/CTS.
    writeFaxSettings(dir, modem.devicePath(), 3);
    const ToolRun r = runOrvctl(dir, {"modem", dir.path().string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const char* line : {"flow control DSR", "# DSR flow control is not available on this system: RTS/CTS used instead\n",
                             "AT&E1Q0V1S0=0\n", "AT+FCLASS=?\n", "0,1,2\n", "ATZ\n", "Modem class 2 : OK\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " missing from\n" << r.out;
    // The modem sees the init string, a fixed echo, verbose and result setup, the class query and
    // a final reset, in that order.
    EXPECT_EQ(modem.commands(), (std::vector<std::string>{"AT&E1Q0V1S0=0", "ATE1V1Q0", "AT+FCLASS=?", "ATZ"}));
}

TEST(OrvctlModem, SaysNoForAModemWithoutClassTwo)
{
    TempDir dir;
    ModemScript script;
    // A class list without 2 makes the tool fail with status 1.
    script.classAnswer = {"0,1", "OK"};
    ModemSimulator modem(script);
    writeFaxSettings(dir, modem.devicePath(), 2);
    const ToolRun r = runOrvctl(dir, {"modem", dir.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: Modem not capable of Class 2 fax operation\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Modem class 2 : NO\n"), std::string::npos) << r.out;

    // A device path that does not exist fails the open, and the error names that path.
    writeFaxSettings(dir, dir.file("no-such-tty").string(), 0);
    const ToolRun missing = runOrvctl(dir, {"modem", dir.path().string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("Error: Unable to open " + dir.file("no-such-tty").string()), std::string::npos)
        << missing.out;
}

TEST(OrvctlModem, EndsOnADeviceThatStreamsWithoutLineEnds)
{
    // A wrong device (or a modem gone mad) answers with bytes and never a
    // carriage return: a clear error, a bounded line, and the tool ends.
    TempDir dir;
    ModemScript script;
    // After the class query the simulated device streams bytes with no carriage return.
    script.streamAfter = "+FCLASS=?";
    ModemSimulator modem(script);
    writeFaxSettings(dir, modem.devicePath(), 0);
    std::vector<std::string> argv{orvctl(), "modem", dir.path().string()};
    // The 30-second limit keeps a tool that never stops reading from hanging the test.
    const int status = runProcess(argv, dir.file("out.txt").string(), dir.file("err.txt").string(), std::chrono::seconds(30));
    const std::string out = dir.read("out.txt");
    EXPECT_EQ(status, 1) << out.substr(0, 2000);
    EXPECT_NE(out.find("Error: The modem sends garbage: no line end in 4096 bytes\n"), std::string::npos)
        << out.substr(0, 2000);
    EXPECT_NE(out.find("Modem class 2 : NO\n"), std::string::npos);
    // Output far below 64 KiB shows the tool stopped at its 4096-byte line limit instead of
    // copying the stream.
    EXPECT_LT(out.size(), 64u * 1024) << "what the device sent was read on and on";
}

TEST(OrvctlModem, CtrlCEndsTheTestAsAnAbort)
{
    // The modem never answers +FCLASS=?: a minute's wait, cut by Ctrl+C.
    TempDir dir;
    ModemScript script;
    // The class query gets no answer at all.
    script.answers = {{"+FCLASS=?", {}}};
    ModemSimulator modem(script);
    writeFaxSettings(dir, modem.devicePath(), 0);
    PeerProcess tool({{orvctl(), "modem", dir.path().string()}});
    // SIGINT is sent only once the query is printed, so the tool is inside its wait.
    ASSERT_TRUE(tool.waitForOutput("AT+FCLASS=?\n", std::chrono::seconds(20))) << tool.output();
    ::kill(tool.pid(), SIGINT);
    EXPECT_EQ(tool.waitForExit(std::chrono::seconds(10)), 1) << tool.output();
    const std::string out = tool.output();
    EXPECT_NE(out.find("Stop (interrupted)\n"), std::string::npos) << out;
    // Even after an abort, the class verdict is the last line printed.
    EXPECT_TRUE(out.ends_with("Modem class 2 : NO\n")) << out;
    // The modem was reset before the port closed.
    EXPECT_EQ(modem.commands().back(), "ATZ");
}

} // namespace
} // namespace orv::test
