/*
 * Builds a small frameless tool window: a red frame fills the kSize square, a drawn red octagon
 * with a white outline sits centred in it, and bold white text lies on top. A left press and
 * release inside the window form a click. The click calls imageSoundStopClick, which sends
 * WM_STOP_ALARM to the target handler when one is set and then drops the topmost flag.
 * setVisible(true) restores topmost and centres the window on its screen's available area before
 * showing it.
 */
#include "TFormStopAlarm.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>

#include <cmath>

namespace orv {

namespace {

// With kSize at 108, the picture sits (108 - 102) / 2 = 3 px in from each edge.
constexpr int kImageSize = 102;

// A white stop-sign outline for the text to sit in.
QPixmap stopPicture()
{
    QPixmap pixmap(kImageSize, kImageSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath octagon;
    // The centre is at 51 and the radius is 45, which leaves a 6 px margin for the 4 px outline
    // pen.
    const double c = kImageSize / 2.0, r = kImageSize / 2.0 - 6;
    for (int i = 0; i < 8; ++i) {
        // Starting at 22.5° and stepping 45° gives flat top, bottom and side edges, as on a stop
        // sign.
        const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
        const QPointF pt(c + r * std::cos(a), c + r * std::sin(a));
        if (i == 0)
            octagon.moveTo(pt);
        else
            octagon.lineTo(pt);
    }
    octagon.closeSubpath();
    p.setPen(QPen(Qt::white, 4));
    p.setBrush(QColor(170, 0, 0));
    p.drawPath(octagon);
    return pixmap;
}

} // namespace

TFormStopAlarm::TFormStopAlarm(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("FormStopAlarm");
    // Showing the window does not take focus from the window the user is in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kSize, kSize);

    m_panelAlarm = new QFrame(this);
    m_panelAlarm->setObjectName("PanelAlarm");
    m_panelAlarm->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_panelAlarm->setLineWidth(1);
    m_panelAlarm->setGeometry(0, 0, kSize, kSize);
    m_panelAlarm->setAutoFillBackground(true);
    QPalette red = m_panelAlarm->palette();
    red.setColor(QPalette::Window, Qt::red);
    red.setColor(QPalette::WindowText, Qt::black);
    m_panelAlarm->setPalette(red);

    m_imageSoundStop = new QLabel(m_panelAlarm);
    m_imageSoundStop->setObjectName("ImageSoundStop");
    m_imageSoundStop->setGeometry((kSize - kImageSize) / 2, (kSize - kImageSize) / 2, kImageSize, kImageSize);
    m_imageSoundStop->setAlignment(Qt::AlignCenter);
    m_imageSoundStop->setPixmap(stopPicture());
    m_imageSoundStop->setToolTip("Stop alarm");

    m_labelStop = new QLabel("STOP ALARM", m_panelAlarm);
    m_labelStop->setObjectName("LabelStop");
    // Placed over the middle of the octagon; word wrap lets "STOP ALARM" break into two lines
    // within 69 px.
    m_labelStop->setGeometry(17, 39, 69, 27);
    m_labelStop->setAlignment(Qt::AlignCenter);
    m_labelStop->setWordWrap(true);
    m_labelStop->setToolTip("Stop alarm");
    QFont font = m_labelStop->font();
    font.setPointSize(8);
    font.setBold(true);
    m_labelStop->setFont(font);
    QPalette white = m_labelStop->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_labelStop->setPalette(white);
    // Raised above the picture label, which was created earlier and would otherwise cover it.
    m_labelStop->raise();

    // Clicks on the picture and the text reach the window itself: neither
    // label takes mouse events.
    setCursor(Qt::PointingHandCursor);
}

bool TFormStopAlarm::isTopmost() const
{
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void TFormStopAlarm::setTopmost(bool topmost)
{
    // Returns early when nothing changes, so the native window is not re-created for nothing.
    if (isTopmost() == topmost)
        return;
    // Changing a window flag re-creates the native window hidden.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    // Calls the base setVisible, so re-showing here does not recentre the window or set the flag
    // again.
    if (shown)
        QWidget::setVisible(true);
}

void TFormStopAlarm::setVisible(bool visible)
{
    if (visible) {
        setTopmost(true);
        // When the widget has no screen, the window stays where it is. On an available area of
        // 1920×1040 at (0,0), it moves to (906, 466).
        if (QScreen* s = screen()) {
            const QRect area = s->availableGeometry();
            move(area.x() + (area.width() - kSize) / 2, area.y() + (area.height() - kSize) / 2);
        }
    }
    QWidget::setVisible(visible);
}

void TFormStopAlarm::imageSoundStopClick()
{
    if (m_targetWindow)
        m_targetWindow(WM_STOP_ALARM, 0, 0);
    setTopmost(false);
    QCoreApplication::processEvents();
}

void TFormStopAlarm::mousePressEvent(QMouseEvent* event)
{
    // Only a left press arms the click; a press of another button disarms it.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TFormStopAlarm::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the window, or without an armed press, cancels the click.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        imageSoundStopClick();
}

} // namespace orv
