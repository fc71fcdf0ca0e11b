/*
 * Composes the alarm page as a Cairo RGB24 image surface, then replaces it with a one-bit
 * MonoBitmap. Pixels are read and written straight through row(), which indexes the surface's data
 * by stride. Cairo drawing is followed by cairo_surface_flush and direct writes by
 * cairo_surface_mark_dirty, so both views of the pixels agree. A separate 1x1 context holds the
 * font for measuring, so text can still be measured and drawn after the colour page is dropped.
 * toBmp writes the finished bitmap as a bottom-up one-bit BMP.
 */
#include "FaxPage.h"

#include "core/settings/TextEncoding.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include <cairo.h>

namespace orv {

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0;
constexpr std::uint32_t kColourMask = 0xFFFFFF; // RGB24 leaves the top byte undefined

// Copies v into all three channels: grey(128) = 128 * 0x010101 = 0x808080.
std::uint32_t grey(int v) { return static_cast<std::uint32_t>(v) * 0x010101u; }

// Points at 96 dots per inch, rounded as a Windows canvas rounds them.
double pixelsOf(int points) { return std::floor(points * 96.0 / 72.0 + 0.5); }

// Little-endian, as BMP headers are stored; bits above the low 16 are dropped.
void put16(std::string& s, std::uint32_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

// Low half first, so the bytes come out least significant first.
void put32(std::string& s, std::uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

} // namespace

// The drawing surface while the page is in colour, and a one-pixel surface
// to measure text on.
struct FaxPage::Cairo {
    // Null once dropPage has run, which is what the one-bit state leaves behind.
    cairo_surface_t* page = nullptr;
    cairo_t* pageCr = nullptr;
    cairo_surface_t* scratch = nullptr;
    cairo_t* measure = nullptr;
    cairo_font_options_t* options = nullptr;
    // Taken after the first flush in the constructor; row() depends on it and it is null after
    // dropPage.
    unsigned char* data = nullptr; // the page's pixels, rows of stride bytes
    std::ptrdiff_t stride = 0;

    ~Cairo()
    {
        dropPage();
        if (measure)
            cairo_destroy(measure);
        if (scratch)
            cairo_surface_destroy(scratch);
        if (options)
            cairo_font_options_destroy(options);
    }
    // Resets the pointers so that setFont's pageCr test skips the page afterwards and the
    // destructor does not destroy them twice.
    void dropPage()
    {
        if (pageCr)
            cairo_destroy(pageCr);
        if (page)
            cairo_surface_destroy(page);
        pageCr = nullptr;
        page = nullptr;
        data = nullptr;
    }
    // Text as a Windows canvas draws it on a bitmap: whole pixels, no grey
    // edges, advances rounded to pixels.
    void applyFont(cairo_t* cr, const FaxFont& font) const
    {
        cairo_select_font_face(cr, "Arial", font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                               font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        // The size is in pixels: 24 points gives floor(24 * 96 / 72 + 0.5) = floor(32.5) = 32.
        cairo_set_font_size(cr, pixelsOf(font.points));
        cairo_set_font_options(cr, options);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_source_rgb(cr, 0, 0, 0);
    }
};

FaxPage::FaxPage(int scale) : m_cairo(std::make_unique<Cairo>())
{
    // Integer division: scale 3 gives 1600 / 3 = 533 by 2200 / 3 = 733.
    scale = std::clamp(scale, 1, 3);
    m_width = kFullWidth / scale;
    m_height = kFullHeight / scale;
    Cairo& c = *m_cairo;
    c.options = cairo_font_options_create();
    cairo_font_options_set_antialias(c.options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_metrics(c.options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(c.options, CAIRO_HINT_STYLE_FULL);
    c.page = cairo_image_surface_create(CAIRO_FORMAT_RGB24, m_width, m_height);
    c.scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    // m_cairo is already a constructed member, so on this throw Cairo's destructor releases
    // whatever was created.
    if (cairo_surface_status(c.page) != CAIRO_STATUS_SUCCESS || cairo_surface_status(c.scratch) != CAIRO_STATUS_SUCCESS)
        throw std::bad_alloc();
    c.pageCr = cairo_create(c.page);
    c.measure = cairo_create(c.scratch);
    if (cairo_status(c.pageCr) != CAIRO_STATUS_SUCCESS || cairo_status(c.measure) != CAIRO_STATUS_SUCCESS)
        throw std::bad_alloc();
    // Painted white and flushed before the data pointer is read, so row() starts on a white page.
    cairo_set_source_rgb(c.pageCr, 1, 1, 1);
    cairo_paint(c.pageCr);
    cairo_surface_flush(c.page);
    c.data = cairo_image_surface_get_data(c.page);
    c.stride = cairo_image_surface_get_stride(c.page);
    setFont(m_font);
}

FaxPage::~FaxPage() = default;

std::uint32_t* FaxPage::row(int y)
{
    return reinterpret_cast<std::uint32_t*>(m_cairo->data + y * m_cairo->stride);
}

// Casts away const only to share the code; this overload writes nothing.
const std::uint32_t* FaxPage::row(int y) const { return const_cast<FaxPage*>(this)->row(y); }

// --- text ----------------------------------------------------------------------

void FaxPage::setFont(const FaxFont& font)
{
    // measure always takes the font; pageCr takes it only while the colour page exists.
    m_font = font;
    m_cairo->applyFont(m_cairo->measure, font);
    if (m_cairo->pageCr)
        m_cairo->applyFont(m_cairo->pageCr, font);
}

int FaxPage::textWidth(std::string_view text)
{
    const std::string utf8 = settingsTextToUtf8(text);
    cairo_text_extents_t extents{};
    cairo_text_extents(m_cairo->measure, utf8.c_str(), &extents);
    // The advance, not the ink extent, rounded to a whole pixel.
    return static_cast<int>(std::lround(extents.x_advance));
}

int FaxPage::textHeight()
{
    cairo_font_extents_t extents{};
    cairo_font_extents(m_cairo->measure, &extents);
    // Ascent and descent are rounded separately, then added.
    return static_cast<int>(std::lround(extents.ascent) + std::lround(extents.descent));
}

void FaxPage::drawText(int left, int top, std::string_view text)
{
    const std::string utf8 = settingsTextToUtf8(text);
    cairo_font_extents_t extents{};
    cairo_font_extents(m_cairo->measure, &extents);
    // Read from measure, which carries the same font as whichever context draws.
    const int ascent = static_cast<int>(std::lround(extents.ascent));
    if (!m_mono) {
        cairo_t* cr = m_cairo->pageCr;
        // Cairo places text by its baseline, so top + ascent makes top the upper edge.
        cairo_move_to(cr, left, top + ascent);
        cairo_show_text(cr, utf8.c_str());
        cairo_surface_flush(m_cairo->page);
        return;
    }
    // On the one-bit page the text goes through a strip of its own, and
    // only its black pixels are set: what was there stays.
    const int height = textHeight();
    // Clips the strip to the page: top = -10 with height 37 gives rows 0 to 26.
    const int from = std::max(0, top);
    const int to = std::min(m_height, top + height);
    if (from >= to)
        return;
    cairo_surface_t* strip = cairo_image_surface_create(CAIRO_FORMAT_RGB24, m_width, to - from);
    cairo_t* cr = cairo_create(strip);
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        m_cairo->applyFont(cr, m_font);
        // The baseline in strip coordinates; with top above the page, the clipped upper part of
        // the glyphs falls outside the strip.
        cairo_move_to(cr, left, top - from + ascent);
        cairo_show_text(cr, utf8.c_str());
        cairo_surface_flush(strip);
        const auto* data = cairo_image_surface_get_data(strip);
        const int stride = cairo_image_surface_get_stride(strip);
        // Any non-white pixel sets black; black already on the page is never cleared.
        for (int y = from; y < to; ++y) {
            const auto* px = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y - from) * stride);
            for (int x = 0; x < m_width; ++x)
                if ((px[x] & kColourMask) != kWhite)
                    m_mono->setBlack(x, y, true);
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(strip);
}

// --- colour pixels ------------------------------------------------------------------

std::uint32_t FaxPage::pixel(int x, int y) const
{
    // Outside the page reads as white.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return kWhite;
    if (m_mono)
        return m_mono->black(x, y) ? kBlack : kWhite;
    return row(y)[x] & kColourMask;
}

void FaxPage::setPixel(int x, int y, std::uint32_t colour)
{
    // Writes outside the page, or once the page is one bit, are ignored.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height || m_mono)
        return;
    row(y)[x] = colour & kColourMask;
}

void FaxPage::frameRect(int left, int top, int right, int bottom, int penWidth)
{
    if (m_mono)
        return;
    // Each pass k grows outwards: left 10, right 20, pen 2 gives columns 10 and 19, then 9 and 20.
    const int thickness = std::max(1, penWidth);
    for (int k = 0; k < thickness; ++k) {
        const int l = left - k, t = top - k, r = right - 1 + k, b = bottom - 1 + k;
        for (int x = l; x <= r; ++x) {
            setPixel(x, t, kBlack);
            setPixel(x, b, kBlack);
        }
        for (int y = t; y <= b; ++y) {
            setPixel(l, y, kBlack);
            setPixel(r, y, kBlack);
        }
    }
    // Direct writes bypass Cairo, so it is told the surface changed.
    cairo_surface_mark_dirty(m_cairo->page);
}

void FaxPage::putGreyRow(int x, int y, const std::uint8_t* values, int count)
{
    if (m_mono || y < 0 || y >= m_height)
        return;
    std::uint32_t* out = row(y);
    // Clips the source run: x = -3, count 10, width 100 gives i from 3 to 9, written to columns 0
    // to 6.
    const int from = std::max(0, -x);
    const int to = std::min(count, m_width - x);
    for (int i = from; i < to; ++i)
        out[x + i] = grey(values[i]);
    cairo_surface_mark_dirty(m_cairo->page);
}

int FaxPage::lightness(std::uint32_t colour)
{
    const int r = static_cast<int>((colour >> 16) & 0xFF);
    const int g = static_cast<int>((colour >> 8) & 0xFF);
    const int b = static_cast<int>(colour & 0xFF);
    // Example: 0xFF8000 has max 255 and min 0, so (255 + 0 + 1) / 2 = 128.
    return (std::max({r, g, b}) + std::min({r, g, b}) + 1) / 2;
}

void FaxPage::toBlackAndWhite(const FaxRect& rect, const std::function<bool(int y)>& rowStarting)
{
    if (m_mono)
        return;
    const int W = m_width, H = m_height;
    // The error of a pixel goes to four neighbours; each takes it on the
    // lightness it has now, so already spread errors add up.
    const auto spread = [&](int x, int y, int error, int weight) {
        if (x < 0 || y < 0 || x >= W || y >= H)
            return;
        std::uint32_t& p = row(y)[x];
        // Integer division truncates towards zero: error -55 with weight 7 gives -24.
        const int v = std::clamp(lightness(p) + error * weight / 16, 0, 255);
        p = grey(v);
    };
    // The rectangle's bottom row is included, limited to the last page row.
    const int lastRow = std::min(rect.bottom, H - 1);
    for (int y = std::max(rect.top, 0); y <= lastRow; ++y) {
        // Rows below the stop stay as they are, except the next row, which has already taken error
        // from this one.
        if (!rowStarting(y))
            break;
        std::uint32_t* line = row(y);
        for (int x = std::max(rect.left, 0); x <= rect.right && x < W; ++x) {
            const int l = lightness(line[x]);
            // Threshold at 128: lightness 200 becomes 255 with error -55.
            const int value = l >= 128 ? 255 : 0;
            const int error = l - value;
            line[x] = grey(value);
            spread(x + 1, y, error, 7);
            if (x > 1)
                spread(x - 1, y + 1, error, 3);
            spread(x, y + 1, error, 5);
            spread(x + 1, y + 1, error, 1);
        }
    }
    cairo_surface_mark_dirty(m_cairo->page);
}

// --- one bit per pixel ----------------------------------------------------------------

void FaxPage::reduceToOneBit()
{
    if (m_mono)
        return;
    // Bits are ORed in, so only non-white pixels set any bit.
    auto mono = std::make_unique<MonoBitmap>(m_width, m_height);
    for (int y = 0; y < m_height; ++y) {
        const std::uint32_t* in = row(y);
        std::uint8_t* out = mono->row(y);
        for (int x = 0; x < m_width; ++x)
            if ((in[x] & kColourMask) != kWhite)
                out[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    }
    m_mono = std::move(mono);
    // The colour page is not needed any more: the job keeps only this.
    m_cairo->dropPage();
}

const MonoBitmap& FaxPage::bits() const
{
    // Only the one-bit page can be read as bits or a bitmap file.
    if (!m_mono)
        throw std::logic_error("the page is still in colour");
    return *m_mono;
}

std::string FaxPage::toBmp() const
{
    const MonoBitmap& bits = this->bits();
    // Rows are padded to 4 bytes: width 533 gives (533 + 31) / 32 * 4 = 68.
    const std::uint32_t stride = static_cast<std::uint32_t>((m_width + 31) / 32 * 4);
    // 14-byte file header, 40-byte info header, two 4-byte palette entries: 62.
    const std::uint32_t dataOffset = 14 + 40 + 2 * 4;
    const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(m_height);
    std::string out;
    out.reserve(dataOffset + imageSize);
    out += "BM";
    put32(out, dataOffset + imageSize);
    put32(out, 0);
    put32(out, dataOffset);
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(m_width));
    // A positive height means bottom-up rows, so the loop below starts at the last row.
    put32(out, static_cast<std::uint32_t>(m_height)); // bottom-up rows
    put16(out, 1);
    put16(out, 1); // bits per pixel
    put32(out, 0); // no compression
    put32(out, imageSize);
    put32(out, 0);
    put32(out, 0);
    // Two palette colours used and both important.
    put32(out, 2);
    put32(out, 2);
    // Index 0 black, index 1 white, as Windows stores a monochrome bitmap.
    put32(out, 0x000000);
    put32(out, 0xFFFFFF);
    const std::size_t bytes = (static_cast<std::size_t>(m_width) + 7) / 8;
    std::string line(stride, '\0');
    for (int y = m_height - 1; y >= 0; --y) {
        const std::uint8_t* in = bits.row(y);
        std::fill(line.begin(), line.end(), '\0');
        for (std::size_t i = 0; i < bytes; ++i)
            line[i] = static_cast<char>(~in[i]);
        // Bits past the last pixel stay 0.
        if (const int extra = m_width % 8)
            line[bytes - 1] = static_cast<char>(line[bytes - 1] & static_cast<char>(0xFF << (8 - extra)));
        out += line;
    }
    return out;
}

} // namespace orv
