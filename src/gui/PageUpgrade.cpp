/*
 * Builds the "Upgrade" options page: a panel with the running version, check and abort buttons, a
 * framed result label and an HTTP proxy panel with server, port and optional user and password.
 * The page does no network work itself: its buttons only emit checkRequested and abortRequested,
 * and whoever listens drives setCheckRunning and showCheckResult back. load and save exchange the
 * proxy fields with VerSettings through fromSettingsText and toSettingsText. Text edits report to
 * the form's AControlChange, while the authentication box goes through its own handler that
 * enables the user and password fields.
 */
#include "PageUpgrade.h"

#include "OptionsControls.h"
#include "OptionsWidgets.h"
#include "SettingsText.h"
#include "TFormOptions.h"
#include "WrappingLabel.h"
#include "core/base/Version.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orv {

namespace {

// The text is built once, at static initialisation, from the compiled-in version string.
const QString kCurrentVersion = QStringLiteral("Current Version: ") + QString::fromLatin1(kProgramVersion);

} // namespace

PageUpgrade::PageUpgrade(TFormOptions& form) : QWidget(nullptr), m_form(form)
{
    setObjectName(QStringLiteral("TabSheetUpDate"));
    setHelpNumber(this, 0);

    PanelVersion = named(new QLabel(kCurrentVersion, this), "PanelVersion");
    PanelVersion->setFrameShape(QFrame::Panel);
    PanelVersion->setFrameShadow(QFrame::Sunken);
    PanelVersion->setAlignment(Qt::AlignCenter);
    PanelVersion->setMargin(6);
    setHint(PanelVersion, QStringLiteral("Current version"));
    setHelpNumber(PanelVersion, 46000);

    BitBtnUpdate =
        button(this, "BitBtnUpdate", QStringLiteral("&Check if a new version is available"), QString(), 46010);
    BitBtnCancelUpdate = button(this, "BitBtnCancelUpdate", QStringLiteral("&Abort"), QString(), 46020);
    // Abort stays disabled until setCheckRunning(true) swaps the two buttons.
    BitBtnCancelUpdate->setEnabled(false);

    PanelVersionNew = named(new QFrame(this), "PanelVersionNew");
    PanelVersionNew->setFrameShape(QFrame::Panel);
    PanelVersionNew->setFrameShadow(QFrame::Sunken);
    setHelpNumber(PanelVersionNew, 46030);
    LabelVersionNew = named(new WrappingLabel(PanelVersionNew), "LabelVersionNew");
    LabelVersionNew->setAlignment(Qt::AlignCenter);
    // Because the format is fixed to plain text, markup sent by the server is displayed literally.
    LabelVersionNew->setTextFormat(Qt::PlainText); // the server's text is shown, never interpreted
    LabelVersionNew->setWordWrap(true);
    LabelVersionNew->setStyleSheet(QStringLiteral("color: green; font-weight: bold;"));
    // Six lines of height are reserved so that the panel keeps its size whether or not a result is
    // shown.
    LabelVersionNew->setMinimumHeight(LabelVersionNew->fontMetrics().lineSpacing() * 6);
    setHint(LabelVersionNew, QStringLiteral("Check result"));
    setHelpNumber(LabelVersionNew, 46030);
    auto* result = new QVBoxLayout(PanelVersionNew);
    result->addWidget(LabelVersionNew);

    LabelHTTP = named(new QLabel(QStringLiteral("HTTP Connection with proxy:"), this), "LabelHTTP");
    setHelpNumber(LabelHTTP, 46040);
    PanelHTTPProxy = named(new QFrame(this), "PanelHTTPProxy");
    PanelHTTPProxy->setFrameShape(QFrame::StyledPanel);
    setHelpNumber(PanelHTTPProxy, 46040);

    EditHTTPProxy = edit(PanelHTTPProxy, "EditHTTPProxy", QStringLiteral("HTTP Proxy name"), 46050);
    LabelHTTPProxy = label(PanelHTTPProxy, "LabelHTTPProxy", QStringLiteral("Proxy &Server:"), EditHTTPProxy);
    EditHTTPProxyPort = edit(PanelHTTPProxy, "EditHTTPProxyPort", QStringLiteral("HTTP proxy port number"), 46060);
    // "80" is shown until load replaces it with the stored port.
    EditHTTPProxyPort->setText(QStringLiteral("80"));
    EditPortKeyPress(EditHTTPProxyPort);
    // The field is made only as wide as seven zeros plus 12 pixels, which is enough for any port
    // number.
    EditHTTPProxyPort->setMaximumWidth(EditHTTPProxyPort->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) +
                                       12);
    LabelHTTPPort = label(PanelHTTPProxy, "LabelHTTPPort", QStringLiteral("Proxy &Port:"), EditHTTPProxyPort);
    CheckBoxAuthentificateHTTPProxy =
        named(new QCheckBox(QStringLiteral("&Authentication"), PanelHTTPProxy), "CheckBoxAuthentificateHTTPProxy");
    setHelpNumber(CheckBoxAuthentificateHTTPProxy, 46040);
    EditHTTPProxyUser = edit(PanelHTTPProxy, "EditHTTPProxyUser", QString(), 46080);
    LabelHTTPProxyUser = label(PanelHTTPProxy, "LabelHTTPProxyUser", QStringLiteral("&User:"), EditHTTPProxyUser);
    EditHTTPProxyPassword = edit(PanelHTTPProxy, "EditHTTPProxyPassword", QString(), 46090);
    EditHTTPProxyPassword->setEchoMode(QLineEdit::Password);
    LabelHTTPProxyPassword =
        label(PanelHTTPProxy, "LabelHTTPProxyPassword", QStringLiteral("Pass&word:"), EditHTTPProxyPassword);
    // User and password stay disabled until the authentication box is ticked.
    for (QWidget* w : std::initializer_list<QWidget*>{LabelHTTPProxyUser, EditHTTPProxyUser, LabelHTTPProxyPassword,
                                                      EditHTTPProxyPassword})
        w->setEnabled(false);

    auto* proxy = new QGridLayout(PanelHTTPProxy);
    proxy->addWidget(LabelHTTPProxy, 0, 0);
    // The server, user and password fields span three columns, while the port takes one; column 2
    // takes the spare width, so the port field stays narrow.
    proxy->addWidget(EditHTTPProxy, 0, 1, 1, 3);
    proxy->addWidget(LabelHTTPPort, 1, 0);
    proxy->addWidget(EditHTTPProxyPort, 1, 1);
    proxy->addWidget(CheckBoxAuthentificateHTTPProxy, 2, 0, 1, 2);
    proxy->addWidget(LabelHTTPProxyUser, 3, 0);
    proxy->addWidget(EditHTTPProxyUser, 3, 1, 1, 3);
    proxy->addWidget(LabelHTTPProxyPassword, 4, 0);
    proxy->addWidget(EditHTTPProxyPassword, 4, 1, 1, 3);
    proxy->setColumnStretch(2, 1);

    auto* buttons = new QHBoxLayout;
    // The check button takes all the spare width of the row, and the abort button keeps its
    // natural size.
    buttons->addWidget(BitBtnUpdate, 1);
    buttons->addWidget(BitBtnCancelUpdate);

    auto* column = new QVBoxLayout(this);
    column->addWidget(PanelVersion);
    column->addLayout(buttons);
    // The result panel takes the page's spare height.
    column->addWidget(PanelVersionNew, 1);
    column->addWidget(LabelHTTP);
    column->addWidget(PanelHTTPProxy);

    const auto changed = [this] { m_form.AControlChange(); };
    for (QLineEdit* e : {EditHTTPProxy, EditHTTPProxyPort, EditHTTPProxyUser, EditHTTPProxyPassword})
        connect(e, &QLineEdit::textChanged, this, changed);
    connect(CheckBoxAuthentificateHTTPProxy, &QCheckBox::toggled, this,
            &PageUpgrade::CheckBoxAuthentificateHTTPProxyClick);
    connect(BitBtnUpdate, &QPushButton::clicked, this, &PageUpgrade::BitBtnUpdateClick);
    connect(BitBtnCancelUpdate, &QPushButton::clicked, this, &PageUpgrade::BitBtnCancelUpdateClick);
}

void PageUpgrade::load(const VerSettings& s)
{
    EditHTTPProxy->setText(fromSettingsText(s.proxy));
    EditHTTPProxyPort->setText(fromSettingsText(s.port));
    CheckBoxAuthentificateHTTPProxy->setChecked(s.proxyIdent);
    // setChecked emits toggled only on a change, so the handler is called directly to bring the
    // user and password fields in line with the loaded state; it also calls SetModified(true).
    CheckBoxAuthentificateHTTPProxyClick();
    EditHTTPProxyUser->setText(fromSettingsText(s.proxyUser));
    EditHTTPProxyPassword->setText(fromSettingsText(s.proxyPassword));
}

void PageUpgrade::save(VerSettings& s) const
{
    s.proxy = toSettingsText(EditHTTPProxy->text());
    s.port = toSettingsText(EditHTTPProxyPort->text());
    s.proxyIdent = CheckBoxAuthentificateHTTPProxy->isChecked();
    s.proxyUser = toSettingsText(EditHTTPProxyUser->text());
    s.proxyPassword = toSettingsText(EditHTTPProxyPassword->text());
}

// Only a signal is emitted here; the listener is expected to call setCheckRunning and
// showCheckResult.
void PageUpgrade::BitBtnUpdateClick() { emit checkRequested(); }

void PageUpgrade::BitBtnCancelUpdateClick() { emit abortRequested(); }

void PageUpgrade::CheckBoxAuthentificateHTTPProxyClick()
{
    m_form.SetModified(true);
    const bool on = CheckBoxAuthentificateHTTPProxy->isChecked();
    // The label and the field for user and password follow the box together, so a label is never
    // enabled while its field is not.
    for (QWidget* w : std::initializer_list<QWidget*>{LabelHTTPProxyUser, EditHTTPProxyUser, LabelHTTPProxyPassword,
                                                      EditHTTPProxyPassword})
        w->setEnabled(on);
}

void PageUpgrade::setCheckRunning(bool running)
{
    // The two buttons are always opposite, so exactly one of them is usable at any time.
    BitBtnUpdate->setEnabled(!running);
    BitBtnCancelUpdate->setEnabled(running);
}

// The text goes through labelText before it is displayed; the label shows the result as plain
// text.
void PageUpgrade::showCheckResult(const QString& text) { LabelVersionNew->setText(labelText(text)); }

void PageUpgrade::setProxyEnabled(bool enabled)
{
    // The panel carries its fields: disabled with it, each back to its own
    // state (user and password follow the authentication box) with it.
    LabelHTTP->setEnabled(enabled);
    PanelHTTPProxy->setEnabled(enabled);
}

} // namespace orv
