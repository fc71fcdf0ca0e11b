#pragma once

#include "core/actions/FaxPage.h"
#include "core/worker/LogDate.h"
#include "core/worker/WorkerLock.h"

#include <chrono>
#include <string>
#include <vector>

namespace orv {

// What composing the page needs from the fax job.
class FaxPageHost {
public:
    virtual ~FaxPageHost() = default;
    virtual void log(const std::string& line) = 0;
    // The preparation's progress: the whole page and the picture being
    // turned into black and white, in percent.
    virtual void preparing(int preparePercent, int picturePercent) = 0;
    // The page's own pauses, which give the dialog time to show progress.
    virtual void pause(std::chrono::milliseconds d) = 0;
    virtual bool stopRequested() const = 0;
    // Held around the decoding of each picture; nullptr for none.
    virtual WorkerLock* lock() = 0;
};

// What the page says.
struct FaxPageText {
    std::string identification; // the modem's sender identification
    std::string comment;
    std::string date;           // "dd mmmm yyyy hh:nn:ss"
    DayNames days = englishDayNames();
    MonthNames months = englishMonthNames();
    bool test = true; // the trial's page says it is a test
};

// Where things went on the page (left edges and tops, as drawn).
struct FaxPageLayout {
    struct Picture {
        std::string file;
        FaxRect area;        // the picture (or the missing-picture box's inside), right/bottom excluded
        int captionTop = -1; // -1: no caption
        bool missing = false;
    };
    int bannerTop = 0;
    int addresseeTop = 0;
    int testLineTop = 0;
    int commentTop = 0;
    int footerTop = 0;
    std::vector<Picture> pictures;
};

// Draws the alarm page: header, banner, test line (a trial's page only), comment, up to six
// pictures in two columns with frames and date captions, and the footer.
// Every size is divided by the page scale (1 "High", 2 "Normal", 3 "Low").
class FaxPageComposer {
public:
    enum class Result {
        Composed,
        Stopped,    // the job was stopped on the way
        BadPicture, // a picture file is not a picture (logged)
    };

    static constexpr int kMostPictures = 6;
    static constexpr const char* kFooter = "i-Orvalis setup Version: ";

    FaxPageComposer(FaxPage& page, int scale, FaxPageHost& host);

    Result compose(const FaxPageText& text, const std::vector<std::string>& pictures);
    // The addressee font, then one bit per pixel.
    void prepareForSending();
    // "Send to: " + number, centred on the reserved line, over what is there.
    void drawAddressee(const std::string& number);

    const FaxPageLayout& layout() const { return m_layout; }

private:
    int centred(const std::string& text);
    void post() { m_host.preparing(m_preparePercent, m_picturePercent); }
    Result drawPicture(const std::string& file, int x, int y, int& height);

    FaxPage& m_page;
    int m_scale;
    FaxPageHost& m_host;
    int m_preparePercent = 0;
    int m_picturePercent = 0;
    FaxPageText m_text;
    FaxPageLayout m_layout;
};

// The caption of a picture file: the date and time its name holds
// ("ORV_2003_05_12_14_30_25_123.jpg" -> "Monday, 12 May 2003 14:30:25.123")
// in the given day and month names, or "Date error !".
std::string pictureCaption(const std::string& path, const DayNames& days, const MonthNames& months);

} // namespace orv
