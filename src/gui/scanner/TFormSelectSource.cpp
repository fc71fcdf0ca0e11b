#include "TFormSelectSource.h"

#include "core/platform/AtomicFile.h"
#include "core/settings/ProfileFile.h"
#include "core/settings/UrlPassword.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace orv {

bool storeDriver(const std::string& paramFile, const std::string& driver, std::string& reason)
{
    try {
        ProfileFile f = ProfileFile::loadForUpdate(paramFile);
        f.writeString("Setup", "Driver", driver);
        f.save(paramFile, urlHoldsPassword(driver) ? FileAccess::Private : FileAccess::Normal);
    } catch (const FileWriteError& e) {
        reason = e.what();
        return false;
    }
    return true;
}

TFormSelectSource::TFormSelectSource(SourceChooserServices services, std::string paramFile,
                                     const std::string& current, QWidget* parent)
    : QDialog(parent), m_services(std::move(services)), m_paramFile(std::move(paramFile))
{
    setObjectName("FormSelectSource");
    setWindowTitle(QStringLiteral("Select video driver"));
    auto* layout = new QVBoxLayout(this);
    auto* cameras = new QLabel(QStringLiteral("&Cameras:"), this);
    m_list = new QListWidget(this);
    m_list->setObjectName("ListBoxCameras");
    cameras->setBuddy(m_list);
    auto* network = new QLabel(QStringLiteral("or a &network camera (rtsp://, http://):"), this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("EditAddress");
    m_edit->setPlaceholderText(QStringLiteral("rtsp://user:password@camera/stream"));
    m_edit->installEventFilter(this);
    network->setBuddy(m_edit);
    m_message = new QLabel(this);
    m_message->setObjectName("LabelMessage");
    m_message->setWordWrap(true);
    QPalette red = m_message->palette();
    red.setColor(QPalette::WindowText, QColor(170, 0, 0));
    m_message->setPalette(red);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setObjectName("ButtonOk");
    m_refresh = buttons->addButton(QStringLiteral("&Refresh"), QDialogButtonBox::ActionRole);
    m_refresh->setObjectName("ButtonRefresh");
    layout->addWidget(cameras);
    layout->addWidget(m_list);
    layout->addWidget(network);
    layout->addWidget(m_edit);
    layout->addWidget(m_message);
    layout->addWidget(buttons);
    connect(m_ok, &QPushButton::clicked, this, &TFormSelectSource::ButtonOkClick);
    connect(m_refresh, &QPushButton::clicked, this, &TFormSelectSource::ButtonRefreshClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // What the user types is the real address (shown whole while edited).
    connect(m_edit, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_address = text.trimmed().toStdString(); });
    // A camera picked in the list wins over the address (the stored one may
    // be the broken address the user wants to leave).
    connect(m_list, &QListWidget::itemClicked, this, [this] {
        m_address.clear();
        m_edit->clear();
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] {
        m_address.clear();
        m_edit->clear();
        ButtonOkClick();
    });

    ButtonRefreshClick();
    if (current.find("://") != std::string::npos) {
        m_address = current;
        m_edit->setText(QString::fromStdString(maskedUrl(current)));
    } else {
        for (int i = 0; i < m_list->count(); ++i)
            if (m_list->item(i)->data(Qt::UserRole).toString().toStdString() == current)
                m_list->setCurrentRow(i);
    }
    resize(460, 340);
}

TFormSelectSource::~TFormSelectSource()
{
    m_stop.signal();
    if (m_probe.joinable())
        m_probe.join();
}

std::string TFormSelectSource::address() const { return m_address; }

bool TFormSelectSource::eventFilter(QObject* watched, QEvent* event)
{
    // The password shows only while the address is being edited.
    if (watched == m_edit && event->type() == QEvent::FocusIn)
        m_edit->setText(QString::fromStdString(m_address));
    else if (watched == m_edit && event->type() == QEvent::FocusOut)
        m_edit->setText(QString::fromStdString(maskedUrl(m_address)));
    return QDialog::eventFilter(watched, event);
}

void TFormSelectSource::say(const QString& text) { m_message->setText(text); }

void TFormSelectSource::ButtonRefreshClick()
{
    const QString selected = m_list->currentItem() ? m_list->currentItem()->data(Qt::UserRole).toString() : QString();
    m_list->clear();
    for (const CameraChoice& c : m_services.listCameras ? m_services.listCameras() : std::vector<CameraChoice>{}) {
        const QString path = QString::fromStdString(c.path);
        auto* item = new QListWidgetItem(
            c.name.empty() ? path : QStringLiteral("%1 (%2)").arg(QString::fromStdString(c.name), path), m_list);
        item->setData(Qt::UserRole, path);
        if (path == selected)
            m_list->setCurrentItem(item);
    }
    if (m_list->count() == 0)
        say(QStringLiteral("No camera found: plug one in and click Refresh, or type a network camera's address."));
}

void TFormSelectSource::ButtonOkClick()
{
    if (testing())
        return;
    say({});
    const std::string typed = address();
    if (!typed.empty()) {
        // A network camera is kept only once it gave a picture.
        if (m_probe.joinable())
            m_probe.join();
        m_stop.clear();
        m_ok->setEnabled(false);
        m_refresh->setEnabled(false);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_services.limit).count();
        say(QStringLiteral("Testing %1 (at most %2 s)...")
                .arg(QString::fromStdString(maskedUrl(typed)))
                .arg(std::max<long long>(1, seconds)));
        m_probe = std::thread([this, typed] {
            std::string reason = "no way to test the camera";
            const bool ok = m_services.probe && m_services.probe(typed, m_services.limit, m_stop, reason);
            QMetaObject::invokeMethod(this, [this, ok, typed, reason] { probeEnded(ok, typed, reason); },
                                      Qt::QueuedConnection);
        });
        return;
    }
    QListWidgetItem* item = m_list->currentItem();
    if (!item) {
        say(QStringLiteral("Choose a camera or type a network camera's address."));
        return;
    }
    const std::string path = item->data(Qt::UserRole).toString().toStdString();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        say(QStringLiteral("The camera %1 is no longer there: choose another one.").arg(QString::fromStdString(path)));
        ButtonRefreshClick();
        return;
    }
    store(path);
}

void TFormSelectSource::probeEnded(bool ok, const std::string& source, const std::string& reason)
{
    if (m_probe.joinable())
        m_probe.join();
    m_ok->setEnabled(true);
    m_refresh->setEnabled(true);
    if (!ok) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_services.limit).count();
        say(QStringLiteral("No picture from %1 within %2 s: %3")
                .arg(QString::fromStdString(maskedUrl(source)))
                .arg(std::max<long long>(1, seconds))
                .arg(QString::fromStdString(maskAddressPasswords(reason))));
        return;
    }
    store(source);
}

void TFormSelectSource::store(const std::string& source)
{
    std::string reason;
    if (!storeDriver(m_paramFile, source, reason)) {
        say(QStringLiteral("The choice cannot be stored: %1").arg(QString::fromStdString(reason)));
        return;
    }
    m_chosen = source;
    accept();
}

} // namespace orv
