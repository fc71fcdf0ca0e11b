// orvctl g3 IN.pbm OUT.g3: a page coded exactly as the fax component sends
// it to the modem, without the DLE doubling of the modem link, so any T.4
// decoder can read it (g3topbm -reversebits).
#include "Command.h"

#include "core/fax/G3Encoder.h"
#include "core/fax/MonoBitmap.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <new>
#include <ostream>
#include <sstream>

namespace orv::tools {

namespace {

constexpr int kMaxScale = 16;

class StringOutput : public G3Encoder::PageOutput {
public:
    void codedLine(std::span<const std::uint8_t> bytes) override
    {
        data.append(bytes.begin(), bytes.end());
        ++lines;
    }
    void returnToControl(std::span<const std::uint8_t> bytes) override { data.append(bytes.begin(), bytes.end()); }
    bool rowDone(int) override { return true; }
    void bufferFull() override { full = true; }

    std::string data;
    long lines = 0;
    bool full = false;
};

int usage(std::ostream& err)
{
    err << "usage: orvctl g3 IN.pbm OUT.g3 [--fine|--normal] [--scale N|--auto]\n";
    return 2;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> files;
    TFaxMode mode = fmFine;
    int scale = 0; // 0: automatic, as the component's default
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--fine") {
            mode = fmFine;
        } else if (a == "--normal") {
            mode = fmNormal;
        } else if (a == "--auto") {
            scale = 0;
        } else if (a == "--scale") {
            int n = 0;
            const std::string v = i + 1 < args.size() ? args[++i] : std::string();
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > kMaxScale) {
                err << "orvctl g3: --scale wants a whole number from 1 to " << kMaxScale << "\n";
                return 2;
            }
            scale = n;
        } else if (!a.empty() && a[0] == '-') {
            return usage(err);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2)
        return usage(err);

    std::ifstream in(files[0], std::ios::binary);
    if (!in) {
        err << "orvctl g3: cannot read " << files[0] << "\n";
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MonoBitmap page;
    try {
        page = MonoBitmap::fromPbm(bytes);
    } catch (const PbmError& e) {
        err << "orvctl g3: " << files[0] << ": " << e.what() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        err << "orvctl g3: " << files[0] << ": page too large\n";
        return 1;
    }

    const FaxRect rect{0, 0, page.width(), page.height()};
    const int factor = scale > 0 ? scale : G3Encoder::autoScale(rect, mode).value_or(1);
    G3Encoder encoder;
    StringOutput coded;
    G3Encoder::PageOptions options;
    options.scaleX = factor;
    options.scaleY = factor;
    options.minLineBytes = 0; // no call, so no negotiated scan-line time
    options.dleDoubling = false;
    encoder.encodePage(page, rect, options, coded);
    if (coded.full) {
        err << "orvctl g3: Group 3 encoding buffer is full\n";
        return 1;
    }

    std::ofstream o(files[1], std::ios::binary | std::ios::trunc);
    o.write(coded.data.data(), static_cast<std::streamsize>(coded.data.size()));
    o.close();
    if (!o) {
        err << "orvctl g3: cannot write " << files[1] << "\n";
        return 1;
    }
    out << files[1] << ": " << page.width() << "x" << page.height() << " at scale " << factor << ", "
        << (mode == fmFine ? "fine" : "normal") << ", " << coded.lines << " lines of 1728 pixels, "
        << coded.data.size() << " bytes\n";
    return 0;
}

} // namespace

const Command kG3Command{"g3", "IN.pbm OUT.g3 [--fine|--normal] [--scale N|--auto]",
                         "code a PBM page as T.4 fax data, as it goes to the modem but without DLE doubling", run};

} // namespace orv::tools
