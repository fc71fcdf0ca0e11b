/*
 * Makes test pictures and checks JPEG files with the cjpeg and djpeg tools rather than with the
 * code under test, passing pixels through binary PPM files written beside the target. writeJpeg
 * turns an RgbPicture into a temporary PPM, runs cjpeg at quality 95 and removes the PPM.
 * checkJpeg runs djpeg with double verbosity, reads the frame and the first quantisation table
 * from its output, then reads the decoded PPM back and removes it. Both helpers start the tools
 * through PeerProcess and wait for them to end.
 */
#include "PictureTestSupport.h"

#include "PeerProcess.h"
#include "TempDir.h"

#include <regex>
#include <sstream>

namespace orv::test {

namespace {

std::string ppmBytes(const RgbPicture& p)
{
    // The P6 header gives width, height and a maximum of 255, followed by the raw bytes, which
    // must number width * height * 3.
    std::string out = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    out.append(reinterpret_cast<const char*>(p.rgb.data()), p.rgb.size());
    return out;
}

std::optional<RgbPicture> parsePpm(const std::string& bytes)
{
    std::istringstream in(bytes);
    std::string magic;
    int maxValue = 0;
    RgbPicture p;
    if (!(in >> magic >> p.width >> p.height >> maxValue) || magic != "P6" || maxValue != 255)
        return std::nullopt;
    // Skips the single whitespace byte that ends a P6 header, so the pixel data is read from its
    // first byte.
    in.get();
    p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    // A file too short for its declared size fails here.
    if (!in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size())))
        return std::nullopt;
    return p;
}

// Runs a short command to its end; its exit code (-1: did not end) and output.
int run(const std::vector<std::string>& argv, std::string& output)
{
    PeerProcess p({.argv = argv});
    const auto code = p.waitForExit();
    output = p.output();
    // A process that did not end counts as -1.
    return code.value_or(-1);
}

} // namespace

RgbPicture gradientPicture(int width, int height)
{
    RgbPicture p{width, height, {}};
    p.rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int rgb[3];
            expectedGradient(width, height, x, y, rgb);
            p.rgb.insert(p.rgb.end(), {static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                                       static_cast<std::uint8_t>(rgb[2])});
        }
    return p;
}

void expectedGradient(int width, int height, int x, int y, int rgb[3])
{
    // Pixel centres, so that a shrunk copy has the same values at its own
    // pixel centres.
    rgb[0] = static_cast<int>((x + 0.5) * 255.0 / width + 0.5);
    rgb[1] = static_cast<int>((y + 0.5) * 255.0 / height + 0.5);
    rgb[2] = 128;
}

std::string writeJpeg(const RgbPicture& picture, const std::filesystem::path& path, bool grey)
{
    const std::string ppm = path.string() + ".ppm";
    writeFile(ppm, ppmBytes(picture));
    std::vector<std::string> argv = {"cjpeg", "-quality", "95"};
    if (grey)
        argv.push_back("-grayscale");
    argv.insert(argv.end(), {"-outfile", path.string(), ppm});
    std::string output;
    const int code = run(argv, output);
    std::filesystem::remove(ppm);
    // An empty string means success; otherwise the message carries the exit code and cjpeg's
    // output.
    return code == 0 ? std::string() : "cjpeg failed (" + std::to_string(code) + "): " + output;
}

JpegCheck checkJpeg(const std::filesystem::path& path)
{
    JpegCheck check;
    const std::string ppm = path.string() + ".check.ppm";
    // Double -verbose makes djpeg print the markers it reads, including the frame and quantisation
    // tables the patterns below look for; its output is kept as diagnostics.
    const int code = run({"djpeg", "-verbose", "-verbose", "-outfile", ppm, path.string()}, check.diagnostics);
    check.decoded = code == 0;
    std::smatch m;
    static const std::regex frame(R"(Start Of Frame 0x([0-9a-f]+): width=(\d+), height=(\d+), components=(\d+))");
    if (std::regex_search(check.diagnostics, m, frame)) {
        check.width = std::stoi(m[2]);
        check.height = std::stoi(m[3]);
        check.components = std::stoi(m[4]);
        // 0xc0 is the baseline frame marker; a table of precision 1 has 16-bit entries, which
        // baseline does not allow.
        check.baseline = m[1] == "c0" &&
                         check.diagnostics.find("precision 1") == std::string::npos;
    }
    static const std::regex table(R"(Define Quantization Table 0  precision \d\n\s*([^\n]*))");
    if (std::regex_search(check.diagnostics, m, table))
        check.lumaTableRow = std::regex_replace(m[1].str(), std::regex(R"(\s+)"), " ");
    // Pixels are read only after a clean decode; a PPM that does not parse leaves the picture
    // empty.
    if (check.decoded)
        if (auto p = parsePpm(readFile(ppm)))
            check.picture = std::move(*p);
    std::filesystem::remove(ppm);
    return check;
}

} // namespace orv::test
