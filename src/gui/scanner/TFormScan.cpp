/*
 * The scanner's window polls the ScannerHost on a timer (every 100 ms) and refreshes the labels,
 * buttons, tray icon and stop-alarm window from each status. It also takes the newest picture out
 * of a PreviewSlot, which the engine's thread fills through the preview feed; the slot is shared
 * between the feed's closure and the window and guarded by its mutex. Settings and the source
 * chooser hand the camera away with release() and take it back through runAgain(), which resumes
 * the host and reads the settings again. m_setup holds the options dialog's process meanwhile, and
 * m_quitting turns its end into a quit instead of a new run.
 */
#include "TFormScan.h"

#include "ScanStatusText.h"

#include "core/base/Clock.h"
#include "core/scan/AlarmAction.h"
#include "gui/AppMessageBox.h"
#include "gui/TFormStopAlarm.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include <csignal>
#include <pthread.h>

namespace orv {

using scan::ScanState;

// The newest analysed picture, handed from the engine's thread to the
// window's timer.
struct TFormScan::PreviewSlot {
    // Cleared by applySettings when the settings want no picture while scanning; take then returns
    // before copying anything.
    std::atomic<bool> wanted{true};
    std::mutex mutex;
    // Set by take and cleared by refresh when it moves the picture out, so each picture reaches
    // the panel at most once.
    bool fresh = false;
    QImage picture;
    // One byte per grid cell, row by row (gridWidth × gridHeight), non-zero where the cell was
    // counted as changed; empty when the frame had none.
    std::vector<std::uint8_t> counted;
    int gridWidth = 0, gridHeight = 0, cellSize = 0;

    void take(const scan::PreviewFrame& frame)
    {
        if (!wanted.load() || !frame.picture.data)
            return;
        // Copied out of the engine's buffer before the call returns.
        QImage copy(frame.picture.width, frame.picture.height, QImage::Format_Grayscale8);
        // Row by row, because source rows lie stride bytes apart while QImage pads its own rows;
        // only width bytes of each row are picture.
        for (int y = 0; y < frame.picture.height; ++y)
            std::memcpy(copy.scanLine(y), frame.picture.data + static_cast<std::ptrdiff_t>(y) * frame.picture.stride,
                        static_cast<std::size_t>(frame.picture.width));
        // The copy is made before the lock is taken, so the window's timer waits only for the
        // moves below.
        std::lock_guard lock(mutex);
        picture = std::move(copy);
        const std::size_t cells = frame.counted ? static_cast<std::size_t>(frame.gridWidth * frame.gridHeight) : 0;
        counted.assign(frame.counted, frame.counted + cells);
        gridWidth = frame.gridWidth;
        gridHeight = frame.gridHeight;
        cellSize = frame.cellSize;
        fresh = true;
    }
};

// The picture scaled into the panel, its aspect kept, and the counted
// points over it on request.
class TFormScan::PicturePanel : public QWidget {
public:
    explicit PicturePanel(QWidget* parent) : QWidget(parent)
    {
        setObjectName("PanelPicture");
        setMinimumSize(320, 240);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    void setPicture(QImage picture, std::vector<std::uint8_t> counted, int gw, int gh, int cell)
    {
        m_picture = std::move(picture);
        m_counted = std::move(counted);
        m_gw = gw;
        m_gh = gh;
        m_cell = cell;
        update();
    }
    void setShowChanges(bool show)
    {
        m_showChanges = show;
        update();
    }
    void setNote(const QString& note)
    {
        if (note != m_note) {
            m_note = note;
            update();
        }
    }
    const QImage& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (m_picture.isNull()) {
            p.setPen(Qt::lightGray);
            p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, m_note);
            return;
        }
        // The largest size of the picture's shape that fits, centred: a 640×480 picture in an
        // 800×500 panel gives 666×500 at x 67.
        QSize size = m_picture.size().scaled(this->size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, m_picture);
        // No overlay when Show changes is off, when the frame had no counted cells, or when the
        // cell size is unknown.
        if (!m_showChanges || m_counted.empty() || m_cell <= 0)
            return;
        // Picture pixels to panel pixels: the cell at grid (x, y) starts at picture pixel (x·cell,
        // y·cell). With cell 8 and sx 1.04, cell x = 2 starts 16.6 px into the target.
        const double sx = static_cast<double>(target.width()) / m_picture.width();
        const double sy = static_cast<double>(target.height()) / m_picture.height();
        const QColor mark(255, 0, 0, 110);
        for (int y = 0; y < m_gh; ++y)
            for (int x = 0; x < m_gw; ++x)
                if (m_counted[static_cast<std::size_t>(y * m_gw + x)])
                    p.fillRect(QRectF(target.x() + x * m_cell * sx, target.y() + y * m_cell * sy, m_cell * sx,
                                      m_cell * sy),
                               mark);
    }

private:
    QImage m_picture;
    std::vector<std::uint8_t> m_counted;
    int m_gw = 0, m_gh = 0, m_cell = 0;
    bool m_showChanges = false;
    QString m_note;
};

namespace {

// A disc in the state's colour: green armed, grey paused, red alarm,
// orange camera lost.
QIcon trayIcon(TFormScan::TrayState state)
{
    QColor colour;
    switch (state) {
    case TFormScan::TrayState::Armed: colour = QColor(0, 160, 0); break;
    case TFormScan::TrayState::Paused: colour = QColor(128, 128, 128); break;
    case TFormScan::TrayState::Alarm: colour = QColor(220, 0, 0); break;
    case TFormScan::TrayState::CameraLost: colour = QColor(255, 140, 0); break;
    }
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 4));
    p.setBrush(colour);
    p.drawEllipse(QRectF(4, 4, 56, 56));
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(24, 24, 16, 16)); // the camera's lens
    return QIcon(pixmap);
}

QPushButton* button(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

TFormScan::TFormScan(ScannerHost& host, Clock& clock, scan::AlarmControl* alarm, std::string setupProgram,
                     QWidget* parent)
    : QWidget(parent), m_host(host), m_clock(clock), m_alarm(alarm), m_setupProgram(std::move(setupProgram)),
      m_preview(std::make_shared<PreviewSlot>())
{
    setObjectName("FormScan");
    setWindowTitle(QStringLiteral("i-Orvalis"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("org.iorvalis.Orvalis")));

    m_picture = new PicturePanel(this);
    m_checkBoxChanges = new QCheckBox(QStringLiteral("Show &changes"), this);
    m_checkBoxChanges->setObjectName("CheckBoxChanges");
    m_checkBoxChanges->setToolTip(QStringLiteral("Show the points that changed in the last analysis"));
    m_labelStatus = new QLabel(this);
    m_labelStatus->setObjectName("LabelStatus");
    QFont bold = m_labelStatus->font();
    bold.setBold(true);
    m_labelStatus->setFont(bold);
    m_labelDetection = new QLabel(this);
    m_labelDetection->setObjectName("LabelDetection");
    m_labelPictures = new QLabel(this);
    m_labelPictures->setObjectName("LabelPictures");

    m_labelSource = new QLabel(QStringLiteral("The camera cannot be used: check it, or choose another one."), this);
    m_labelSource->setObjectName("LabelSource");
    m_buttonSource = button(QStringLiteral("C&hoose camera..."), "ButtonSource", this);
    m_labelSource->hide();
    m_buttonSource->hide();

    m_buttonScan = button(QStringLiteral("&Start scanning"), "ButtonScan", this);
    m_buttonSettings = button(QStringLiteral("S&ettings"), "ButtonSettings", this);
    m_buttonPictures = button(QStringLiteral("&Open pictures folder"), "ButtonPictures", this);
    m_buttonQuit = button(QStringLiteral("&Quit"), "ButtonQuit", this);

    auto* status = new QHBoxLayout;
    status->addWidget(m_labelStatus, 1);
    status->addWidget(m_checkBoxChanges);
    auto* details = new QHBoxLayout;
    details->addWidget(m_labelDetection, 1);
    details->addWidget(m_labelPictures);
    auto* source = new QHBoxLayout;
    source->addWidget(m_labelSource, 1);
    source->addWidget(m_buttonSource);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_buttonScan);
    buttons->addWidget(m_buttonSettings);
    buttons->addWidget(m_buttonPictures);
    buttons->addStretch(1);
    buttons->addWidget(m_buttonQuit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_picture, 1);
    layout->addLayout(status);
    layout->addLayout(details);
    layout->addLayout(source);
    layout->addLayout(buttons);
    resize(660, 600);

    connect(m_buttonScan, &QPushButton::clicked, this, &TFormScan::ButtonScanClick);
    connect(m_buttonSettings, &QPushButton::clicked, this, &TFormScan::ButtonSettingsClick);
    connect(m_buttonPictures, &QPushButton::clicked, this, &TFormScan::ButtonPicturesClick);
    connect(m_buttonQuit, &QPushButton::clicked, this, &TFormScan::ButtonQuitClick);
    connect(m_buttonSource, &QPushButton::clicked, this, &TFormScan::ButtonSourceClick);
    connect(m_checkBoxChanges, &QCheckBox::toggled, this, [this](bool on) { m_picture->setShowChanges(on); });

    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName("TrayMenu");
    m_actionShow = m_trayMenu->addAction(QStringLiteral("&Show"), this, &TFormScan::showFromTray);
    m_actionScan = m_trayMenu->addAction(QStringLiteral("&Pause"), this, &TFormScan::ButtonScanClick);
    m_actionSettings = m_trayMenu->addAction(QStringLiteral("S&ettings"), this, &TFormScan::ButtonSettingsClick);
    m_actionStopAlarm = m_trayMenu->addAction(QStringLiteral("Stop &alarm"), this, &TFormScan::stopAlarmClick);
    m_trayMenu->addSeparator();
    m_actionQuit = m_trayMenu->addAction(QStringLiteral("&Quit"), this, &TFormScan::ButtonQuitClick);

    // Made without a parent, so it is a top-level window of its own that is shown and hidden apart
    // from this one; the destructor deletes it.
    m_stopAlarm = new TFormStopAlarm(nullptr);
    // The stop window reports its button as a message; only WM_STOP_ALARM acts.
    m_stopAlarm->setTargetWindow([this](std::uint32_t message, std::intptr_t, std::intptr_t) {
        if (message == WM_STOP_ALARM)
            stopAlarmClick();
    });

    // The feed captures the shared slot rather than this, so a call already running on the
    // engine's thread still finds the slot alive.
    m_host.setPreviewFeed([slot = m_preview](const scan::PreviewFrame& frame) { slot->take(frame); });

    m_timer = new QTimer(this);
    // Ten refreshes a second; tests change it through setRefreshInterval.
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &TFormScan::refresh);
    m_timer->start();
    // Settings are applied before the first refresh, so the tray and the picture wish are in place
    // for the first status.
    applySettings();
    refresh();
}

TFormScan::~TFormScan()
{
    // The host keeps the feed for later runs, so it is emptied before the window goes.
    m_host.setPreviewFeed({});
    delete m_stopAlarm;
    if (m_setup) {
        // Asked to close first, so that it can put its files in order.
        m_setup->disconnect(this);
        // SIGTERM first; if the dialog has not ended after 2 s, SIGKILL, and the second wait lets
        // it finish.
        m_setup->terminate();
        if (!m_setup->waitForFinished(2000))
            m_setup->kill();
        m_setup->waitForFinished(2000);
    }
}

void TFormScan::setRefreshInterval(int ms) { m_timer->setInterval(ms); }

void TFormScan::applySettings()
{
    // "Set pause on scanning (faster)": no drawing while scanning, only the
    // status; the engine's pictures are not even copied.
    const AllSettings& s = m_host.settings();
    m_preview->wanted = !s.param.pause;
    if (s.param.pause)
        m_picture->setPicture({}, {}, 0, 0, 0);
    m_picture->setNote(s.param.pause ? QStringLiteral("The picture is not shown while scanning\n"
                                                      "(\"Set pause on scanning (faster)\" in the settings)")
                                     : QStringLiteral("No picture"));
    // A tray icon only when the setting asks for it and the desktop has a tray.
    const bool tray = s.param.shellIcon && QSystemTrayIcon::isSystemTrayAvailable();
    if (tray && !m_tray) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setContextMenu(m_trayMenu);
        m_tray->setToolTip(QStringLiteral("i-Orvalis"));
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                showFromTray();
        });
        // The icon shows the state the last refresh computed, which is Paused before the first
        // refresh.
        updateTray(m_trayState);
        m_tray->show();
    } else if (!tray && m_tray) {
        delete m_tray;
        m_tray = nullptr;
        if (!isVisible())
            show(); // never an invisible scanner
    }
}

bool TFormScan::usesTray() const { return m_tray != nullptr; }

void TFormScan::showAtStart()
{
    if (!usesTray())
        show();
}

void TFormScan::showFromTray()
{
    showNormal();
    raise();
    activateWindow();
}

void TFormScan::updateTray(TrayState state)
{
    m_trayState = state;
    if (m_tray)
        m_tray->setIcon(trayIcon(state));
}

void TFormScan::refresh()
{
    const bool running = m_host.running();
    const scan::ScanStatus s = m_host.status();
    // While the dialog runs, the host is released and its state would read as stopped; the note
    // says why instead.
    if (m_setup)
        m_labelStatus->setText(QStringLiteral("Settings open: the scanner starts again when they close"));
    else
        m_labelStatus->setText(scanStatusLine(s, m_clock.local()));
    m_labelDetection->setText(lastDetectionText(s));
    m_labelPictures->setText(picturesTodayText(s));

    // Start when the scanner waits for the user (idle or paused), or is not
    // running at all; Pause while it is armed.
    const bool waiting = !running || s.state == ScanState::Idle || s.state == ScanState::Paused;
    m_buttonScan->setText(waiting ? QStringLiteral("&Start scanning") : QStringLiteral("&Pause scanning"));
    m_actionScan->setText(waiting ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
    // Start, Pause and Settings stay disabled while the dialog or the chooser holds the hand-off;
    // both end in runAgain, and the next refresh enables them again.
    const bool free = !m_setup && !m_choosing;
    m_buttonScan->setEnabled(free);
    m_actionScan->setEnabled(free);
    m_buttonSettings->setEnabled(free);
    m_actionSettings->setEnabled(free);

    // A camera that cannot be opened (or went): said, and the chooser
    // offered.
    const bool unusable = running && s.state == ScanState::CameraLost && m_choose;
    m_labelSource->setVisible(unusable);
    m_buttonSource->setVisible(unusable);

    const bool sounding = m_alarm && m_alarm->alarmSounding();
    m_actionStopAlarm->setEnabled(sounding);
    // Shown or hidden only on a change, not on every tick.
    if (sounding && !m_stopAlarm->isVisible())
        m_stopAlarm->show();
    else if (!sounding && m_stopAlarm->isVisible())
        m_stopAlarm->hide();

    // Alarm wins over camera lost, which wins over armed; anything else, including not running,
    // reads as Paused.
    TrayState tray = TrayState::Paused;
    if (sounding)
        tray = TrayState::Alarm;
    else if (running && s.state == ScanState::CameraLost)
        tray = TrayState::CameraLost;
    else if (running && (s.state == ScanState::Scanning || s.state == ScanState::StartDelay ||
                         s.state == ScanState::WaitingSchedule))
        tray = TrayState::Armed;
    // Also called with no tray, so that m_trayState stays current for trayState() and for a tray
    // icon made later; updateTray skips the icon itself.
    if (tray != m_trayState || !m_tray)
        updateTray(tray);
    // Each change of the tooltip is a message to the desktop's tray host:
    // only when it changes, not ten times a second.
    if (m_tray) {
        const QString tip = QStringLiteral("i-Orvalis: ") + m_labelStatus->text();
        if (tip != m_trayTip) {
            m_trayTip = tip;
            m_tray->setToolTip(tip);
        }
    }

    PreviewSlot& slot = *m_preview;
    // Held only for the moves: it is released before the panel gets the picture, so take on the
    // engine's thread does not wait for the window.
    std::unique_lock lock(slot.mutex);
    // wanted is checked again, so a picture taken just before the settings turned the preview off
    // is dropped.
    if (slot.fresh && slot.wanted.load()) {
        slot.fresh = false;
        QImage picture = std::move(slot.picture);
        std::vector<std::uint8_t> counted = std::move(slot.counted);
        const int gw = slot.gridWidth, gh = slot.gridHeight, cell = slot.cellSize;
        lock.unlock();
        m_picture->setPicture(std::move(picture), std::move(counted), gw, gh, cell);
    }
}

void TFormScan::ButtonScanClick()
{
    // Not running after a hand-off or a failed resume: the lock and the settings are taken back
    // first, then the engine starts. The reason is shown when another program holds the lock.
    if (!m_host.running()) {
        std::string reason;
        if (!m_host.resume(reason)) {
            AppMessageBox(this, QString::fromStdString(reason), BoxIcon::Information, BoxButtons::Ok);
            return;
        }
        applySettings();
        m_host.start();
    } else {
        const ScanState state = m_host.status().state;
        // Idle or Paused starts. Every other state, including CameraLost and WaitingSchedule,
        // pauses.
        if (state == ScanState::Idle || state == ScanState::Paused)
            m_host.start();
        else
            m_host.pause();
    }
    refresh();
}

void TFormScan::ButtonSettingsClick()
{
    // Only one dialog at a time.
    if (m_setup)
        return;
    // The dialog refuses to start while we hold the lock: the scanner
    // stops and lets go of it until the dialog closes.
    m_host.release();
    m_setup = new QProcess(this);
    m_setup->setProcessChannelMode(QProcess::ForwardedChannels);
    // The scanner blocks SIGINT and SIGTERM for its signal descriptor; the
    // dialog must get them as usual.
    m_setup->setChildProcessModifier([] {
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
    });
    // Both a normal end and a failed start lead to setupEnded; its null check makes a second call
    // do nothing.
    connect(m_setup, &QProcess::finished, this, &TFormScan::setupEnded);
    connect(m_setup, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A failed start emits no finished, so setupEnded is called here; other errors are
        // followed by finished.
        if (error != QProcess::FailedToStart)
            return;
        AppMessageBox(this, QStringLiteral("Cannot start the settings:\r") + QString::fromStdString(m_setupProgram),
                      BoxIcon::Error, BoxButtons::Ok);
        setupEnded();
    });
    m_setup->start(QString::fromStdString(m_setupProgram), {});
    refresh();
}

void TFormScan::setupEnded()
{
    if (!m_setup)
        return;
    m_setup->disconnect(this);
    // deleteLater, because this can run inside the process's own signal.
    m_setup->deleteLater();
    m_setup = nullptr;
    if (m_quitting) { // Quit while the dialog ran: nothing to start again
        emit quitRequested();
        return;
    }
    // The new run (or its failure message) comes before settingsClosed, so listeners see the
    // scanner's new state.
    runAgain();
    emit settingsClosed();
}

void TFormScan::runAgain()
{
    std::string reason;
    // On failure the scanner stays stopped; Start tries resume again later.
    if (m_host.resume(reason))
        applySettings();
    else
        AppMessageBox(this, QString::fromStdString(reason), BoxIcon::Information, BoxButtons::Ok);
    refresh();
}

void TFormScan::ButtonSourceClick()
{
    if (!m_choose || m_setup)
        return;
    // The camera is free while the user tries others; the lock stays ours,
    // so no other scanner starts meanwhile, and the tray's Settings and
    // Start wait for the chooser.
    m_host.release(true);
    m_choosing = true;
    refresh();
    // Modal: returns once the chooser closes. Its result is not used, because runAgain reads
    // whatever settings are stored.
    m_choose(this);
    m_choosing = false;
    runAgain();
}

void TFormScan::ButtonPicturesClick()
{
    const std::string folder = m_host.settings().image.folder;
    // Before the first picture the folder may not exist yet.
    std::error_code ec;
    // The error code form never throws; a failure here is not reported by itself, and the open is
    // still tried.
    std::filesystem::create_directories(folder, ec);
    try {
        m_opener.open(folder);
    } catch (const ShellOpenError& e) {
        AppMessageBox(this, QString::fromStdString(e.what()), BoxIcon::Error, BoxButtons::Ok);
    }
}

void TFormScan::stopAlarmClick()
{
    if (m_alarm)
        m_alarm->stopAlarm();
    refresh();
}

void TFormScan::ButtonQuitClick()
{
    // Also makes closeEvent accept and makes setupEnded quit instead of running again.
    m_quitting = true;
    m_stopAlarm->hide();
    hide();
    // The options dialog the user may be editing in is left to end; the
    // scanner quits then instead of starting again.
    if (!m_setup)
        emit quitRequested();
}

void TFormScan::closeEvent(QCloseEvent* event)
{
    // With a tray icon, closing the window only hides it.
    if (!m_quitting && m_tray) {
        hide();
        event->ignore();
        return;
    }
    // Reached when quitting or when there is no tray; the close goes ahead.
    event->accept();
    // A close from the window manager without a tray counts as Quit.
    if (!m_quitting) {
        m_quitting = true;
        m_stopAlarm->hide();
        if (!m_setup)
            emit quitRequested();
    }
}

} // namespace orv
