/*
 * Draws a one-page alarm fax onto a FaxPage from top to bottom and records in a FaxPageLayout
 * where each part landed. compose keeps a running y, reports progress to the host through post()
 * and pauses between steps. Each existing picture goes through drawPicture, which decodes it under
 * the host's lock, frames it, turns it black and white and captions it with the date
 * pictureCaption reads from its file name. The addressee line is only reserved by compose, so
 * drawAddressee, which writes at that reserved top, needs compose to have run first.
 */
#include "FaxPageComposer.h"

#include "core/actions/JpegGrayReader.h"
#include "core/base/Version.h"
#include "core/platform/AtomicFile.h"
#include "core/settings/PictureName.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <optional>

#include <locale.h>

namespace orv {

namespace {

using std::chrono::milliseconds;

constexpr int kMissingBoxHeight = 200; // not scaled
constexpr int kCaptionOffset = 4;      // not scaled
// The two texts after the version are ours to choose.
constexpr const char* kFooterFirst = "Camera motion detection alarm";
constexpr const char* kFooterSecond = "Class 2 fax";

// With no lock from the host this returns an empty unique_lock that owns nothing, so callers hold
// the guard the same way in both cases.
std::unique_lock<WorkerLock> lockOf(WorkerLock* lock)
{
    return lock ? std::unique_lock<WorkerLock>(*lock) : std::unique_lock<WorkerLock>();
}

// The number at positions from..from+length-1 (counted from 1), digits only.
std::optional<int> digitsAt(const std::string& name, std::size_t from, std::size_t length)
{
    // Positions count from 1, so from must be at least 1; e.g. from 5 and length 4 need a name of
    // at least 8 characters.
    if (name.size() < from - 1 + length)
        return std::nullopt;
    int value = 0;
    for (std::size_t i = from - 1; i < from - 1 + length; ++i) {
        const char c = name[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        // The lengths used here are at most 4 digits, so the value stays far inside an int.
        value = value * 10 + (c - '0');
    }
    return value;
}

// The first letter in upper case, by the user's character rules.
std::string capitalised(std::string text)
{
    if (text.empty())
        return text;
    const auto first = static_cast<unsigned char>(text[0]);
    // ASCII is handled without a locale: only a to z change.
    if (first < 0x80) {
        if (first >= 'a' && first <= 'z')
            text[0] = static_cast<char>(first - 'a' + 'A');
        return text;
    }
    // One UTF-8 sequence of two or three bytes.
    const std::size_t length = (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : 0;
    if (length == 0 || text.size() < length)
        return text;
    // Example: "é" is C3 A9, so cp = (0x03 << 6) | 0x29 = 0xE9; its upper case 0xC9 is re-encoded
    // below as C3 89, "É".
    char32_t cp = length == 2 ? (first & 0x1F) : (first & 0x0F);
    for (std::size_t i = 1; i < length; ++i)
        cp = cp << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
    // The locale is created and freed on every call; if it cannot be created, the text is returned
    // unchanged.
    locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!loc)
        return text;
    const auto upper = static_cast<char32_t>(::towupper_l(static_cast<wint_t>(cp), loc));
    ::freelocale(loc);
    std::string encoded;
    if (upper < 0x800) {
        encoded += static_cast<char>(0xC0 | (upper >> 6));
        encoded += static_cast<char>(0x80 | (upper & 0x3F));
    } else if (upper < 0x10000) {
        encoded += static_cast<char>(0xE0 | (upper >> 12));
        encoded += static_cast<char>(0x80 | ((upper >> 6) & 0x3F));
        encoded += static_cast<char>(0x80 | (upper & 0x3F));
    } else {
        // An upper-case form beyond three UTF-8 bytes is not encoded here, so the original is
        // kept.
        return text;
    }
    return encoded + text.substr(length);
}

} // namespace

std::string pictureCaption(const std::string& path, const DayNames& days, const MonthNames& months)
{
    // A prefix shorter or longer than three characters moves the date.
    const std::string name =
        alignedPictureName(path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1));
    // With the header's example name, positions 5-8 hold "2003", 10-11 "05", 13-14 "12", 16-17
    // "14", 19-20 "30", 22-23 "25" and 25-27 "123".
    const auto year = digitsAt(name, 5, 4);
    const auto month = digitsAt(name, 10, 2);
    const auto day = digitsAt(name, 13, 2);
    const auto hour = digitsAt(name, 16, 2);
    const auto minute = digitsAt(name, 19, 2);
    const auto second = digitsAt(name, 22, 2);
    const auto millis = digitsAt(name, 25, 3);
    if (!year || !month || !day || !hour || !minute || !second || !millis)
        return "Date error !";
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // date.ok() rejects impossible days such as 30 February. A second of 60 is refused, and the
    // milliseconds may take any value from 000 to 999.
    if (*year < 1 || !date.ok() || *hour > 23 || *minute > 59 || *second > 59)
        return "Date error !";
    // days is therefore indexed with 0 for Sunday, unlike ISO numbering.
    const unsigned weekday = std::chrono::weekday(std::chrono::sys_days(date)).c_encoding(); // 0 = Sunday
    char tail[80];
    std::snprintf(tail, sizeof tail, " %04d %02d:%02d:%02d.%03d", *year, *hour, *minute, *second, *millis);
    // ok() has already bounded the month to 1..12, so the index is 0..11. The day is printed
    // without a leading zero ("05" becomes "5"), and a lower-case day name gets its first letter
    // raised.
    return capitalised(days[weekday] + ", " + std::to_string(*day) + " " + months[static_cast<std::size_t>(*month - 1)] +
                       tail);
}

// The scale is clamped to 1..3 (0 becomes 1, 5 becomes 3), so every division by it below has a
// non-zero divisor.
FaxPageComposer::FaxPageComposer(FaxPage& page, int scale, FaxPageHost& host)
    : m_page(page), m_scale(std::clamp(scale, 1, 3)), m_host(host)
{
}

// A text wider than the page gives a negative left edge.
int FaxPageComposer::centred(const std::string& text) { return (m_page.width() - m_page.textWidth(text)) / 2; }

FaxPageComposer::Result FaxPageComposer::compose(const FaxPageText& text, const std::vector<std::string>& pictures)
{
    const int s = m_scale;
    FaxPage& page = m_page;
    const int W = page.width();
    const int H = page.height();
    // The layout is reset so that a second compose does not keep the first one's pictures. The
    // text is copied because drawPicture needs its day and month names.
    m_layout = {};
    m_text = text;

    page.setFont({24 / s, true, false});
    int y = 20 / s;
    page.drawText(20 / s, y, text.identification);
    const std::string date = "Date: " + text.date;
    page.drawText(centred(date), y, date);
    const std::string pageNumber = "Page 1/1";
    page.drawText(W - page.textWidth(pageNumber) - 20 / s, y, pageNumber);
    y += 2 * page.textHeight();
    // The header counts as 20 %; post() sends this together with the current picture percentage.
    m_preparePercent = 20;
    post();

    page.setFont({48 / s, true, false});
    const std::string banner = "ALERT DETECTION";
    m_layout.bannerTop = y;
    page.drawText(centred(banner), y, banner);
    m_host.pause(milliseconds(1000));
    y += page.textHeight();
    page.setFont({24 / s, true, false});
    const int line = page.textHeight();
    y += line;
    // Only space is reserved here. drawAddressee writes the number on this line later.
    m_layout.addresseeTop = y;
    y += 2 * line;

    // An alarm's page keeps the line empty: the pictures stay where a
    // trial showed them.
    const std::string testLine = "*** Ceci est un Test ***";
    // The top is recorded and y advances even when nothing is drawn, so an alarm's pictures start
    // at the same height as a trial's.
    m_layout.testLineTop = y;
    if (text.test)
        page.drawText(centred(testLine), y, testLine);
    m_host.pause(milliseconds(100));
    y += 2 * page.textHeight();
    m_layout.commentTop = y;
    page.drawText(centred(text.comment), y, text.comment);
    m_host.pause(milliseconds(100));
    y += 3 * page.textHeight();

    const int n = static_cast<int>(std::min<std::size_t>(pictures.size(), kMostPictures));
    page.setFont({24 / s, false, false});
    if (pictures.empty())
        m_host.log(text.test ? "Picture Test: None available" : "Picture: None available");
    const int pictureWidth = 640 / s;
    // The loop ends at the page bottom or on a stop; pictures past that point are neither drawn
    // nor logged.
    for (int k = 1; k <= n && H > y && !m_host.stopRequested(); ++k) {
        const std::string& file = pictures[static_cast<std::size_t>(k - 1)];
        // Odd k is centred in the left half and even k in the right half; e.g. with W = 1728 and
        // pictureWidth 320, x is 272 or 1136.
        const int x = k % 2 ? ((W / 2) - pictureWidth) / 2 : (W + W / 2 - pictureWidth) / 2;
        if (isRegularFile(file)) {
            m_host.log("Picture: " + file);
            int h = 0;
            // One undecodable picture ends the whole page with BadPicture, leaving what was
            // already drawn.
            if (drawPicture(file, x, y, h) == Result::BadPicture) {
                m_host.log("Picture format not valid: " + file);
                return Result::BadPicture;
            }
            // y moves down only after the second picture of a row, by that picture's height plus
            // caption and gap.
            if (k % 2 == 0)
                y += h + kCaptionOffset + page.textHeight() + 32 / s;
        } else {
            page.frameRect(x - 1, y - 1, x + pictureWidth + 1, y + kMissingBoxHeight + 1, 2 / s);
            const std::string missing = "Unable to find picture !";
            page.drawText(x + (pictureWidth - page.textWidth(missing)) / 2, y + (kMissingBoxHeight - page.textHeight()) / 2,
                          missing);
            m_layout.pictures.push_back({file, {x, y, x + pictureWidth, y + kMissingBoxHeight}, -1, true});
            if (k % 2 == 0)
                y += kMissingBoxHeight + kCaptionOffset + page.textHeight() + 32 / s;
            m_host.log("Unable to find picture: " + file);
        }
        if (m_host.stopRequested())
            return Result::Stopped;
        // Pictures take the page from 40 % to 100 %; e.g. with n = 4, k = 1 gives 55 and k = 4
        // gives 100. When n is 0 the loop never runs, so there is no division by zero.
        m_preparePercent = k * 60 / n + 40;
        post();
    }
    // The loop can end on a stop without having returned, so the stop is checked again here.
    if (m_host.stopRequested())
        return Result::Stopped;

    page.setFont({21 / s, false, false});
    const std::string footer = std::string(kFooter) + kProgramVersion + " - " + kFooterFirst + " - " + kFooterSecond;
    // The footer is anchored to the page bottom, whatever y the pictures reached.
    m_layout.footerTop = H - page.textHeight() - 32 / s;
    page.drawText(centred(footer), m_layout.footerTop, footer);
    return Result::Composed;
}

FaxPageComposer::Result FaxPageComposer::drawPicture(const std::string& file, int x, int y, int& height)
{
    FaxPage& page = m_page;
    const int width = 640 / m_scale;
    try {
        auto guard = lockOf(m_host.lock());
        JpegGrayReader picture(file);
        // The natural aspect ratio is kept; e.g. a 640 x 480 picture at scale 2 becomes 320 x 240.
        // The product is taken in long long before dividing.
        height = static_cast<int>(static_cast<long long>(picture.height()) * width / picture.width());
        page.frameRect(x - 1, y - 1, x + width + 1, y + height + 1, 2 / m_scale);
        // Rows below the page would be cut anyway: they are not decoded.
        const int rows = std::min(height, page.height() - y);
        picture.stretch(width, height, rows,
                        [&](int row, const std::uint8_t* grey) { page.putGreyRow(x, y + row, grey, width); });
    } catch (const PictureError&) {
        return Result::BadPicture;
    }
    // The guard has left scope by now, so the lock covers decoding only, not this pause or the
    // conversion.
    m_host.pause(milliseconds(1000));
    m_picturePercent = 0;
    const FaxRect rect{x, y, x + width, y + height};
    page.toBlackAndWhite(rect, [&](int row) {
        const int span = rect.bottom - rect.top;
        // Example: with top 300, bottom 540 and row 420, the percentage is 120 * 100 / 240 = 50;
        // the callback returns false once a stop is requested.
        m_picturePercent = span > 0 ? (row - rect.top) * 100 / span : 100;
        post();
        return !m_host.stopRequested();
    });
    const int captionTop = y + height + kCaptionOffset;
    page.drawText(x, captionTop, pictureCaption(file, m_text.days, m_text.months));
    m_layout.pictures.push_back({file, {x, y, x + width, y + height}, captionTop, false});
    return Result::Composed;
}

void FaxPageComposer::prepareForSending()
{
    m_page.setFont({24 / m_scale, true, true});
    m_page.reduceToOneBit();
}

void FaxPageComposer::drawAddressee(const std::string& number)
{
    const std::string text = "Send to: " + number;
    // Before any compose the layout is zeroed, so this would write at the page top.
    m_page.drawText(centred(text), m_layout.addresseeTop, text);
}

} // namespace orv
