/*
 * Frames a PeriodGrid with short day names on its left, five hour labels from 00:00 to 24:00 above
 * it, and moon, sun and moon marks above midnight, noon and midnight. layOut places every child by
 * absolute geometry computed from font metrics and the grid's column width and row height, then
 * fixes the board's size. It runs at construction and again on every font change. highlightDay
 * colours at most one day label, and applyDayColours rebuilds those colours whenever the highlight
 * or the palette changes.
 */
#include "PeriodBoard.h"

#include "PeriodGrid.h"
#include "core/schedule/ScheduleText.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orv {

namespace {

constexpr int kPictureSize = 16;

// The 16 x 16 night and day marks, drawn here so that they stay sharp at
// any scale.
QPixmap markPixmap(bool sun, qreal ratio)
{
    // The pixmap is allocated in device pixels and tagged with the ratio, so drawing happens in 16
    // logical units; at ratio 2 it is 32 by 32 pixels.
    QPixmap pixmap(QSize(kPictureSize, kPictureSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(8, 8);
    if (sun) {
        p.setPen(QPen(QColor(230, 140, 0), 1.5, Qt::SolidLine, Qt::RoundCap));
        // This draws eight rays, one every 45 degrees, from radius 5 to radius 7.3 around the
        // centre (8, 8).
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p.drawLine(centre + QPointF(5.0 * std::cos(a), 5.0 * std::sin(a)),
                       centre + QPointF(7.3 * std::cos(a), 7.3 * std::sin(a)));
        }
        p.setPen(QPen(QColor(230, 140, 0), 1));
        p.setBrush(QColor(255, 205, 0));
        p.drawEllipse(centre, 3.6, 3.6);
    } else {
        QPainterPath disc;
        disc.addEllipse(centre, 6.5, 6.5);
        QPainterPath bite;
        // The crescent is a disc of radius 6.5 minus a disc of radius 5.6 shifted up and to the
        // right.
        bite.addEllipse(centre + QPointF(3.6, -2.4), 5.6, 5.6);
        p.setPen(QPen(QColor(40, 50, 110), 1));
        p.setBrush(QColor(70, 90, 170));
        p.drawPath(disc.subtracted(bite));
    }
    return pixmap;
}

} // namespace

PeriodBoard::PeriodBoard(const Clock& clock, QWidget* parent)
    : QWidget(parent), m_grid(new PeriodGrid(clock, this))
{
    for (int day = 1; day <= 7; ++day) {
        // Entries 1 to 7 of DayNames supply the first three bytes of each name; the label for day
        // d is stored at index d - 1.
        auto* label = new QLabel(QString::fromUtf8(DayNames[static_cast<std::size_t>(day)].substr(0, 3).data(), 3),
                                 this);
        label->setObjectName(QStringLiteral("Label%1").arg(day));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_days[static_cast<std::size_t>(day - 1)] = label;
    }
    const char* const hours[] = {"00:00", "06:00", "12:00", "18:00", "24:00"};
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(QString::fromLatin1(hours[i]), this);
        label->setObjectName(QStringLiteral("LabelT%1").arg(i));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        m_hours[static_cast<std::size_t>(i)] = label;
    }
    const char* const pictures[] = {"ImageLune0", "ImageSoleil", "ImageLune1"};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(pictures[i]));
        // The marks are rendered at the application's pixel ratio as it is at construction.
        label->setPixmap(markPixmap(i == 1, qApp->devicePixelRatio()));
        label->setFixedSize(kPictureSize, kPictureSize);
        m_pictures[static_cast<std::size_t>(i)] = label;
    }
    layOut();
    applyDayColours();
}

void PeriodBoard::layOut()
{
    const QFontMetrics fm = fontMetrics();
    int dayWidth = 0;
    for (QLabel* label : m_days)
        dayWidth = std::max(dayWidth, fm.horizontalAdvance(label->text()));
    const int hourWidth = fm.horizontalAdvance(QStringLiteral("00:00")) + 4;
    const int gap = 6;
    // The grid starts far enough right both for the widest day name plus the gap and for the left
    // half of the 00:00 label, which is centred on the grid's left edge.
    const int gridX = std::max(dayWidth + gap, hourWidth / 2 + 1);
    const int hoursY = kPictureSize + 1;
    const int gridY = hoursY + fm.height() + 2;
    // This is 24 columns, four per hour over six hours, between two hour labels; label i is
    // centred 24 * i columns in, so 24:00 falls 96 columns in.
    const int columnsPerHour = 4 * 6; // six hours between two hour labels

    for (int i = 0; i < 5; ++i) {
        const int centre = gridX + i * columnsPerHour * PeriodGrid::kColumnWidth;
        m_hours[static_cast<std::size_t>(i)]->setGeometry(centre - hourWidth / 2, hoursY, hourWidth, fm.height());
    }
    for (int i = 0; i < 3; ++i) {
        // The marks sit 0, 48 and 96 columns in, above 00:00, 12:00 and 24:00.
        const int centre = gridX + i * 2 * columnsPerHour * PeriodGrid::kColumnWidth;
        m_pictures[static_cast<std::size_t>(i)]->move(centre - kPictureSize / 2, 0);
    }
    m_grid->move(gridX, gridY);
    // Day d sits on grid row d, which leaves row 0 of the grid without a day label.
    for (int day = 1; day <= 7; ++day)
        m_days[static_cast<std::size_t>(day - 1)]->setGeometry(0, gridY + day * PeriodGrid::kRowHeight, dayWidth,
                                                                PeriodGrid::kRowHeight);
    // The extra half hour-label width keeps the 24:00 label, which is centred on the grid's right
    // edge, inside the board.
    m_size = QSize(gridX + m_grid->width() + hourWidth / 2 + 1, gridY + m_grid->height());
    setFixedSize(m_size);
}

void PeriodBoard::highlightDay(int day)
{
    // Out-of-range values become 0, which matches none of the labels 1 to 7, so no day is
    // highlighted.
    if (day < 0 || day > 7)
        day = 0;
    // Repeated calls for the same day skip rebuilding all seven palettes.
    if (day == m_highlightedDay)
        return;
    m_highlightedDay = day;
    applyDayColours();
}

void PeriodBoard::applyDayColours()
{
    for (int day = 1; day <= 7; ++day) {
        QLabel* label = m_days[static_cast<std::size_t>(day - 1)];
        // Every label starts from a fresh copy of the board's palette, so the label that was
        // highlighted before goes back to normal.
        QPalette pal = palette();
        // The selection colour: the highlight text colour (white in today's
        // palettes) would vanish on the light window background.
        if (day == m_highlightedDay)
            pal.setColor(QPalette::WindowText, pal.color(QPalette::Highlight));
        label->setPalette(pal);
    }
}

void PeriodBoard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A font change alters the label sizes that layOut depends on. A palette change matters
    // because the labels hold copies of the old palette, so they are rebuilt from the new one.
    if (event->type() == QEvent::FontChange)
        layOut();
    else if (event->type() == QEvent::PaletteChange)
        applyDayColours();
}

} // namespace orv
