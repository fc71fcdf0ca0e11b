// fax_g3_bench: codes one full fine page (1728 x 2287: text, frames and
// dithered pictures) with our encoder and with libtiff's CCITT Group 3
// one-dimensional encoder, in the same run, and prints the ratio.
//
// Both read the very same bitmap in memory (1 bit a pixel, 1 = black, most
// significant bit first: PBM's layout and libtiff's MINISWHITE). Only the
// coding is timed: for libtiff the TIFFWriteEncodedStrip call of the one
// strip holding the page into an in-memory file (opening the file, setting
// its tags and closing it are outside the clock); for us the whole page
// through encodePage into a memory buffer, DLE doubling included. libtiff
// writes least significant bit first too (FILLORDER_LSB2MSB), with EOLs
// on byte boundaries (GROUP3OPT_FILLBITS), as the modem gets it from us.
#include "core/fax/G3Encoder.h"
#include "core/fax/MonoBitmap.h"

#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using orv::FaxRect;
using orv::G3Encoder;
using orv::MonoBitmap;

constexpr int kWidth = 1728;
constexpr int kHeight = 2287;
constexpr int kRounds = 25;

// --- the page ---------------------------------------------------------------

// Glyph-like marks: each character cell gets a few strokes of a seeded shape,
// so lines of "text" have the run structure of printed text.
void drawText(MonoBitmap& page, int x, int y, int chars, int size, std::mt19937& rng)
{
    std::uniform_int_distribution<int> shape(0, 15);
    const int cw = 6 * size, ch = 9 * size, stroke = std::max(1, size);
    for (int i = 0; i < chars; ++i) {
        const int cx = x + i * (cw + size);
        const int s = shape(rng);
        if (s == 15) // a space
            continue;
        if (s & 1)
            page.fillRect({cx, y, cx + stroke, y + ch}, true);
        if (s & 2)
            page.fillRect({cx + cw - stroke, y + ch / 3, cx + cw, y + ch}, true);
        if (s & 4)
            page.fillRect({cx, y + ch / 3, cx + cw, y + ch / 3 + stroke}, true);
        if (s & 8)
            page.fillRect({cx, y + ch - stroke, cx + cw, y + ch}, true);
        page.fillRect({cx + cw / 2 - stroke / 2, y + ch / 3, cx + cw / 2 + (stroke + 1) / 2, y + ch}, (s % 3) == 0);
    }
}

void drawFrame(MonoBitmap& page, const FaxRect& r, int t)
{
    page.fillRect({r.left, r.top, r.right, r.top + t}, true);
    page.fillRect({r.left, r.bottom - t, r.right, r.bottom}, true);
    page.fillRect({r.left, r.top, r.left + t, r.bottom}, true);
    page.fillRect({r.right - t, r.top, r.right, r.bottom}, true);
}

// A synthetic photograph (sky gradient, a sun, hills, texture) made black
// and white by Floyd-Steinberg error diffusion, as a page composer does.
void drawPicture(MonoBitmap& page, const FaxRect& r, int seed)
{
    const int w = r.width(), h = r.height();
    std::vector<float> grey(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::normal_distribution<float> noise(0.0f, 0.04f);
    const float sunX = w * (0.2f + 0.15f * static_cast<float>(seed % 4)), sunY = h * 0.3f;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float v = 0.85f - 0.5f * static_cast<float>(y) / static_cast<float>(h);
            const float d = std::hypot(static_cast<float>(x) - sunX, static_cast<float>(y) - sunY);
            if (d < h * 0.12f)
                v = 0.98f;
            const float hill = h * (0.6f + 0.1f * std::sin(static_cast<float>(x) * 0.02f + static_cast<float>(seed)));
            if (static_cast<float>(y) > hill)
                v = 0.25f + 0.2f * std::sin(static_cast<float>(x) * 0.15f) * std::cos(static_cast<float>(y) * 0.11f);
            grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
                std::clamp(v + noise(rng), 0.0f, 1.0f);
        }
    }
    auto at = [&](int x, int y) -> float& {
        return grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float old = at(x, y);
            const float now = old < 0.5f ? 0.0f : 1.0f;
            const float e = old - now;
            if (x + 1 < w)
                at(x + 1, y) += e * 7 / 16;
            if (y + 1 < h) {
                if (x > 0)
                    at(x - 1, y + 1) += e * 3 / 16;
                at(x, y + 1) += e * 5 / 16;
                if (x + 1 < w)
                    at(x + 1, y + 1) += e * 1 / 16;
            }
            page.setBlack(r.left + x, r.top + y, now == 0.0f);
        }
    }
}

MonoBitmap makePage()
{
    MonoBitmap page(kWidth, kHeight);
    std::mt19937 rng(2024);
    drawText(page, 80, 60, 40, 4, rng); // title
    for (int line = 0; line < 4; ++line)
        drawText(page, 80, 160 + line * 34, 120, 2, rng);
    // Six pictures in two columns, each framed with a caption, as the alarm
    // page shows the latest pictures.
    const int pw = 760, ph = 560;
    for (int i = 0; i < 6; ++i) {
        const int col = i % 2, row = i / 2;
        const FaxRect frame{70 + col * (pw + 60), 330 + row * (ph + 90), 70 + col * (pw + 60) + pw, 330 + row * (ph + 90) + ph};
        drawFrame(page, frame, 4);
        drawPicture(page, {frame.left + 8, frame.top + 8, frame.right - 8, frame.bottom - 8}, i);
        drawText(page, frame.left, frame.bottom + 14, 50, 2, rng);
    }
    drawFrame(page, {20, 20, kWidth - 20, kHeight - 20}, 2);
    drawText(page, 80, kHeight - 70, 90, 2, rng);
    return page;
}

// --- our encoder ---------------------------------------------------------------

class BufferOutput : public G3Encoder::PageOutput {
public:
    explicit BufferOutput(std::vector<std::uint8_t>& out) : m_out(out) {}
    void codedLine(std::span<const std::uint8_t> b) override { m_out.insert(m_out.end(), b.begin(), b.end()); }
    void returnToControl(std::span<const std::uint8_t> b) override { m_out.insert(m_out.end(), b.begin(), b.end()); }
    bool rowDone(int) override { return true; }
    void bufferFull() override {}

private:
    std::vector<std::uint8_t>& m_out;
};

double timeOurs(const MonoBitmap& page, std::size_t& bytes)
{
    std::vector<std::uint8_t> out;
    out.reserve(1 << 20);
    G3Encoder encoder;
    BufferOutput sink(out);
    const G3Encoder::PageOptions options{1, 1, 0, true, false};
    const auto start = Clock::now();
    encoder.encodePage(page, {0, 0, kWidth, kHeight}, options, sink);
    const auto stop = Clock::now();
    bytes = out.size();
    return std::chrono::duration<double, std::milli>(stop - start).count();
}

// --- libtiff, in memory --------------------------------------------------------------

struct MemoryFile {
    std::vector<std::uint8_t> data;
    toff_t pos = 0;
};

tsize_t memRead(thandle_t h, tdata_t buf, tsize_t size)
{
    auto* f = static_cast<MemoryFile*>(h);
    const auto n = std::min<toff_t>(static_cast<toff_t>(size), f->data.size() > f->pos ? f->data.size() - f->pos : 0);
    std::memcpy(buf, f->data.data() + f->pos, n);
    f->pos += n;
    return static_cast<tsize_t>(n);
}
tsize_t memWrite(thandle_t h, tdata_t buf, tsize_t size)
{
    auto* f = static_cast<MemoryFile*>(h);
    if (f->pos + static_cast<toff_t>(size) > f->data.size())
        f->data.resize(f->pos + static_cast<toff_t>(size));
    std::memcpy(f->data.data() + f->pos, buf, static_cast<std::size_t>(size));
    f->pos += static_cast<toff_t>(size);
    return size;
}
toff_t memSeek(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<MemoryFile*>(h);
    if (whence == SEEK_SET)
        f->pos = off;
    else if (whence == SEEK_CUR)
        f->pos += off;
    else
        f->pos = f->data.size() + off;
    return f->pos;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemoryFile*>(h)->data.size(); }
int memMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void memUnmap(thandle_t, tdata_t, toff_t) {}

double timeLibtiff(const MonoBitmap& page, std::size_t& bytes)
{
    MemoryFile file;
    file.data.reserve(1 << 21);
    TIFF* tif = TIFFClientOpen("page", "w", &file, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
    if (!tif) {
        std::fprintf(stderr, "libtiff: cannot open the memory file\n");
        std::exit(1);
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (static_cast<std::size_t>(TIFFScanlineSize(tif)) != page.stride()) {
        std::fprintf(stderr, "libtiff: unexpected scan-line size\n");
        std::exit(1);
    }
    // libtiff may work on the strip in place; it gets its own copy, made
    // before the clock starts.
    std::vector<std::uint8_t> strip(page.row(0), page.row(0) + page.stride() * kHeight);
    const toff_t before = file.data.size();
    const auto start = Clock::now();
    const tsize_t written = TIFFWriteEncodedStrip(tif, 0, strip.data(), static_cast<tsize_t>(strip.size()));
    const auto stop = Clock::now();
    if (written < 0) {
        std::fprintf(stderr, "libtiff: encoding failed\n");
        std::exit(1);
    }
    bytes = file.data.size() - before;
    TIFFClose(tif);
    return std::chrono::duration<double, std::milli>(stop - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    TIFFSetWarningHandler(nullptr);
    const MonoBitmap page = makePage();
    long black = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            black += page.black(x, y);

    std::size_t ourBytes = 0, tiffBytes = 0;
    timeOurs(page, ourBytes); // warm up both
    timeLibtiff(page, tiffBytes);
    std::vector<double> ours, tiff;
    for (int i = 0; i < kRounds; ++i) {
        // Interleaved, so both see the same machine load.
        ours.push_back(timeOurs(page, ourBytes));
        tiff.push_back(timeLibtiff(page, tiffBytes));
    }
    const double o = median(ours), t = median(tiff);
    const double lineSeconds = static_cast<double>(ourBytes) * 8.0 / 14400.0;
    std::printf("page: %d x %d fine, %.1f%% black (text, frames, six dithered pictures)\n", kWidth, kHeight,
                100.0 * static_cast<double>(black) / (double(kWidth) * kHeight));
    std::printf("ours:    %8.3f ms per page (median of %d, best %.3f), %zu bytes\n", o, kRounds,
                *std::min_element(ours.begin(), ours.end()), ourBytes);
    std::printf("libtiff: %8.3f ms per page (median of %d, best %.3f), %zu bytes\n", t, kRounds,
                *std::min_element(tiff.begin(), tiff.end()), tiffBytes);
    std::printf("ratio ours/libtiff: %.3f (goal <= 1.0)\n", o / t);
    std::printf("the page takes %.1f s on a 14400 bit/s line: coding is %.0f times faster\n", lineSeconds,
                lineSeconds * 1000.0 / o);
    return 0;
}
