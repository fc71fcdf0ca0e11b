#pragma once

#include "core/fax/FaxCanvas.h"
#include "core/fax/MonoBitmap.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orv {

// The text style of the page: "Arial" (Liberation Sans, its metric twin, on
// Linux) in points at 96 dots per inch, as a Windows canvas sizes it.
struct FaxFont {
    int points = 24;
    bool bold = false;
    bool italic = false;
};

// The alarm page. It is drawn in colour pixels (0xRRGGBB) while it is
// composed and then reduced to one bit per pixel for good; text and frames
// are drawn without anti-aliasing, so only the pictures hold greys, and
// those are dithered to black and white right after they are drawn.
class FaxPage {
public:
    // 1600 x 2200 divided by the scale (1, 2 or 3), white. Throws
    // std::bad_alloc when the page cannot be had.
    explicit FaxPage(int scale);
    ~FaxPage();
    FaxPage(const FaxPage&) = delete;
    FaxPage& operator=(const FaxPage&) = delete;

    static constexpr int kFullWidth = 1600;
    static constexpr int kFullHeight = 2200;

    int width() const { return m_width; }
    int height() const { return m_height; }

    void setFont(const FaxFont& font);
    const FaxFont& font() const { return m_font; }
    // Measured in the current font: the advance of the text, and the font's
    // height (ascent + descent) whatever the text.
    int textWidth(std::string_view text);
    int textHeight();
    // Black text whose top-left corner is (left, top), over what is there.
    // Text that is not valid UTF-8 is read as Windows-1252.
    void drawText(int left, int top, std::string_view text);

    // --- while composing (colour pixels) -------------------------------------
    bool oneBit() const { return m_mono != nullptr; }
    // A black outline whose 1-pixel form runs along columns left and
    // right - 1 and rows top and bottom - 1; a wider pen grows outwards.
    // Pen width 0 draws one pixel.
    void frameRect(int left, int top, int right, int bottom, int penWidth);
    std::uint32_t pixel(int x, int y) const;
    void setPixel(int x, int y, std::uint32_t colour);
    // Row y from x on, count grey bytes (clipped to the page).
    void putGreyRow(int x, int y, const std::uint8_t* grey, int count);

    // Lightness of a colour (HSL, 0 to 255): (max + min) / 2, rounded.
    static int lightness(std::uint32_t colour);
    // Turns the rectangle (all four edges included) into pure black and
    // white by error diffusion on the page's own pixels. rowStarting(y) is
    // called before each row; false stops the conversion there.
    void toBlackAndWhite(const FaxRect& inclusive, const std::function<bool(int y)>& rowStarting);

    // Pure white stays white, everything else becomes black; from then on
    // the page is one bit per pixel and only drawText still changes it.
    void reduceToOneBit();
    // The page as the encoder reads it (after reduceToOneBit()).
    const MonoBitmap& bits() const;
    // A Windows bitmap file of one bit per pixel (after reduceToOneBit()).
    std::string toBmp() const;

private:
    struct Cairo;
    std::uint32_t* row(int y);
    const std::uint32_t* row(int y) const;

    int m_width = 0;
    int m_height = 0;
    FaxFont m_font;
    std::unique_ptr<Cairo> m_cairo;
    std::unique_ptr<MonoBitmap> m_mono;
};

} // namespace orv
