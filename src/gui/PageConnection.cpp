/*
 * Builds the "Connection" options page: a radio group picks modem, proxy / firewall or LAN, and a
 * tabless stacked widget shows the dial-up sheet or the proxy sheet for the first two and hides
 * itself for LAN. load and save copy the controls to and from NetSettings. After any connection or
 * proxy change, ApplyConnectionType saves the controls into a scratch NetSettings, derives the FTP
 * connection from it and emits ftpConnectionChanged. Dialling, editing and creating dial-up
 * entries leave the page as signals. The dial-up log lives in m_rasLines, is mirrored in the
 * read-only memo, is read from and written to the RasLog file, and is trimmed after each save.
 */
#include "PageConnection.h"

#include "OptionsControls.h"
#include "OptionsWidgets.h"
#include "PageLog.h"
#include "PageUpgrade.h"
#include "SettingsText.h"
#include "TFormOptions.h"

#include "core/platform/DialUpBackend.h"
#include "core/settings/ProfileFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace orv {

namespace {

// Caption of the dial button when no line is up; load and setDoConnexionCaption switch back to it.
const QString kConnect = QStringLiteral("C&onnect");

// The log's lines from its file text: CR LF, CR and LF all end a line; a
// final line end adds no empty line.
QStringList splitLogLines(const QString& text)
{
    QStringList lines;
    QString current;
    bool pending = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << current;
            current.clear();
            pending = false;
            // CR followed by LF counts as one line end: "a\r\nb\r" gives the two lines "a" and
            // "b", while "a\n\nb" keeps an empty middle line.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            current += c;
            pending = true;
        }
    }
    if (pending)
        lines << current;
    return lines;
}

// Every line, the last one included, ends with CR LF, so splitLogLines reads the file back into
// the same lines with no extra empty one.
std::string logBytes(const QStringList& lines)
{
    std::string out;
    for (const QString& line : lines) {
        out += toSettingsText(line);
        out += "\r\n";
    }
    return out;
}

} // namespace

PageConnection::PageConnection(TFormOptions& form) : QWidget(nullptr), m_form(form)
{
    setObjectName(QStringLiteral("TabSheetConnexion"));
    setHelpNumber(this, -41600);

    // One column of three items; the item index is what connectionType returns and what Modem,
    // ProxyFirewall and Lan are compared with.
    RadioGroupConnexion = named(new RadioGroup(QStringLiteral("&Internet connection:"),
                                               {QStringLiteral("Modem (Remote Access Phonebook)"),
                                                QStringLiteral("Proxy / Firewall"), QStringLiteral("Lan")},
                                               1, this),
                                "RadioGroupConnexion");
    setHint(RadioGroupConnexion, QStringLiteral("Connection type"));
    setHelpNumber(RadioGroupConnexion, 41610);

    // A page control without tabs: the sheet follows the connection type.
    PageControlConnexion = named(new QStackedWidget(this), "PageControlConnexion");
    // Both sheets are built without a parent; adding them to the stacked widget gives them one.
    buildRasSheet();
    buildProxySheet();
    PageControlConnexion->addWidget(TabSheetRas);
    PageControlConnexion->addWidget(TabSheetProxy);

    auto* column = new QVBoxLayout(this);
    column->addWidget(RadioGroupConnexion);
    column->addWidget(PageControlConnexion, 1);

    // indexChanged fires only when the selection changes, so load also calls
    // RadioGroupConnexionClick itself.
    connect(RadioGroupConnexion, &RadioGroup::indexChanged, this, &PageConnection::RadioGroupConnexionClick);
}

void PageConnection::buildRasSheet()
{
    TabSheetRas = named(new QWidget, "TabSheetRas");

    ComboBoxRas = named(new QComboBox(TabSheetRas), "ComboBoxRas");
    setHint(ComboBoxRas, QStringLiteral("Connection Remote Access"));
    setHelpNumber(ComboBoxRas, 41615);
    LabelRas = label(TabSheetRas, "LabelRas", QStringLiteral("&Use connection:"), ComboBoxRas);

    ButtonRasParametre = button(TabSheetRas, "ButtonRasParametre", QStringLiteral("&Parameter..."),
                                QStringLiteral("Modify parameter"), 41620);
    ButtonRasNew =
        button(TabSheetRas, "ButtonRasNew", QStringLiteral("&Add..."), QStringLiteral("Add a connection"), 41625);
    ButtonDoConnexion =
        button(TabSheetRas, "ButtonDoConnexion", kConnect, QStringLiteral("Start/Stop connection"), 41626);
    // Both stay disabled until an entry the phone book holds is chosen; ComboBoxRasClick and
    // RadioGroupConnexionClick enable them.
    ButtonRasParametre->setEnabled(false);
    ButtonDoConnexion->setEnabled(false);

    CheckBoxAutoDisconnect = named(new QCheckBox(QStringLiteral("&Disconnect after"), TabSheetRas),
                                   "CheckBoxAutoDisconnect");
    CheckBoxAutoDisconnect->setChecked(true);
    setHint(CheckBoxAutoDisconnect, QStringLiteral("Disconnect after n minute of inactivity"));
    setHelpNumber(CheckBoxAutoDisconnect, 41630);
    SpinEditMinute = spin(TabSheetRas, "SpinEditMinute", 1, 5, 1, QStringLiteral("Minute"), 41630);
    LabelMinuteRas = label(TabSheetRas, "LabelMinuteRas", QStringLiteral("minute of inactivity"), SpinEditMinute);
    ProgressBarRas = named(new QProgressBar(TabSheetRas), "ProgressBarRas");
    ProgressBarRas->setRange(0, 100);
    ProgressBarRas->setValue(0);
    ProgressBarRas->setTextVisible(false);
    // Shown only while a line is up with "Disconnect after"; its place stays
    // so the fixed-size dialog does not change.
    QSizePolicy barPolicy = ProgressBarRas->sizePolicy();
    barPolicy.setRetainSizeWhenHidden(true);
    ProgressBarRas->setSizePolicy(barPolicy);
    ProgressBarRas->hide();
    setHint(ProgressBarRas, QStringLiteral("Time before disconnect"));
    setHelpNumber(ProgressBarRas, 41630);

    MemoRas = named(new QPlainTextEdit(TabSheetRas), "MemoRas");
    MemoRas->setReadOnly(true);
    MemoRas->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoRas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHint(MemoRas, QStringLiteral("Connection Remote Access logfile"));
    setHelpNumber(MemoRas, 41635);
    LabelMemoRas = label(TabSheetRas, "LabelMemoRas", QStringLiteral("Detail of the &connection:"), MemoRas);

    auto* entryRow = new QHBoxLayout;
    entryRow->addWidget(LabelRas);
    entryRow->addWidget(ComboBoxRas, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(ButtonRasParametre);
    buttonRow->addWidget(ButtonRasNew);
    buttonRow->addWidget(ButtonDoConnexion);
    auto* idleRow = new QHBoxLayout;
    idleRow->addWidget(CheckBoxAutoDisconnect);
    idleRow->addWidget(SpinEditMinute);
    idleRow->addWidget(LabelMinuteRas);
    idleRow->addWidget(ProgressBarRas, 1);

    auto* sheet = new QVBoxLayout(TabSheetRas);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->addLayout(entryRow);
    sheet->addLayout(buttonRow);
    sheet->addLayout(idleRow);
    sheet->addWidget(LabelMemoRas);
    sheet->addWidget(MemoRas, 1);

    const auto changed = [this] { m_form.AControlChange(); };
    // Any index change counts as a control change, but the button states follow only a user's pick
    // (activated) or setRasEntries, which blocks signals while it refills the list.
    connect(ComboBoxRas, &QComboBox::currentIndexChanged, this, changed);
    connect(ComboBoxRas, &QComboBox::activated, this, &PageConnection::ComboBoxRasClick);
    connect(SpinEditMinute, &QSpinBox::valueChanged, this, changed);
    connect(CheckBoxAutoDisconnect, &QCheckBox::toggled, this, &PageConnection::CheckBoxAutoDisconnectClick);
    connect(ButtonRasParametre, &QPushButton::clicked, this, &PageConnection::ButtonRasParametreClick);
    connect(ButtonRasNew, &QPushButton::clicked, this, &PageConnection::ButtonRasNewClick);
    connect(ButtonDoConnexion, &QPushButton::clicked, this, &PageConnection::ButtonDoConnexionClick);
}

void PageConnection::buildProxySheet()
{
    TabSheetProxy = named(new QWidget, "TabSheetProxy");

    EditProxyServer = edit(TabSheetProxy, "EditProxyServer", QStringLiteral("Proxy server name"), 41640);
    LabelProxyServer = label(TabSheetProxy, "LabelProxyServer", QStringLiteral("&Proxy Server:"), EditProxyServer);

    ComboBoxSocksType = named(new QComboBox(TabSheetProxy), "ComboBoxSocksType");
    ComboBoxSocksType->addItems({QStringLiteral("Direct"), QStringLiteral("Proxy"), QStringLiteral("Sock4"),
                                 QStringLiteral("Sock4A"), QStringLiteral("Sock5")});
    // The default type is "Proxy"; load replaces it with the stored index.
    ComboBoxSocksType->setCurrentIndex(1);
    setHint(ComboBoxSocksType, QStringLiteral("Server type"));
    setHelpNumber(ComboBoxSocksType, 41645);
    LabelSocksType = label(TabSheetProxy, "LabelSocksType", QStringLiteral("&Type:"), ComboBoxSocksType);

    EditSocksServer = edit(TabSheetProxy, "EditSocksServer", QStringLiteral("Socks server name"), 41650);
    LabelSocksServer = label(TabSheetProxy, "LabelSocksServer", QStringLiteral("&Socks Server:"), EditSocksServer);

    EditSocksPort = edit(TabSheetProxy, "EditSocksPort", QStringLiteral("Proxy server port number"), 41655);
    // Default port text; the filter installed next lets only digits be typed and beeps on anything
    // else.
    EditSocksPort->setText(QStringLiteral("1080"));
    EditPortKeyPress(EditSocksPort);
    LabelSocksPort = label(TabSheetProxy, "LabelSocksPort", QStringLiteral("S&ocks Port:"), EditSocksPort);

    CheckBoxAuthentificateProxy =
        named(new QCheckBox(QStringLiteral("&Authentication"), TabSheetProxy), "CheckBoxAuthentificateProxy");
    setHint(CheckBoxAuthentificateProxy, QStringLiteral("Authentication by proxy server"));
    setHelpNumber(CheckBoxAuthentificateProxy, 41660);

    EditSocksUserCode = edit(TabSheetProxy, "EditSocksUserCode", QStringLiteral("Authentication for proxy"), 41665);
    LabelSocksUserCode = label(TabSheetProxy, "LabelSocksUserCode", QStringLiteral("&User:"), EditSocksUserCode);
    EditSocksPassword = edit(TabSheetProxy, "EditSocksPassword", QStringLiteral("Password for proxy"), 41670);
    EditSocksPassword->setEchoMode(QLineEdit::Password);
    LabelSocksPassword =
        label(TabSheetProxy, "LabelSocksPassword", QStringLiteral("Pass&word:"), EditSocksPassword);
    // The credential fields wait for the Authentication box; CheckBoxAuthentificateProxyClick
    // enables them.
    for (QWidget* w : std::initializer_list<QWidget*>{LabelSocksUserCode, EditSocksUserCode, LabelSocksPassword,
                                                      EditSocksPassword})
        w->setEnabled(false);

    auto* grid = new QGridLayout(TabSheetProxy);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(LabelProxyServer, 0, 0);
    grid->addWidget(EditProxyServer, 0, 1, 1, 3);
    grid->addWidget(LabelSocksType, 1, 0);
    grid->addWidget(ComboBoxSocksType, 1, 1);
    grid->addWidget(LabelSocksServer, 2, 0);
    grid->addWidget(EditSocksServer, 2, 1, 1, 3);
    grid->addWidget(LabelSocksPort, 3, 0);
    grid->addWidget(EditSocksPort, 3, 1);
    grid->addWidget(CheckBoxAuthentificateProxy, 4, 0, 1, 2);
    grid->addWidget(LabelSocksUserCode, 5, 0);
    grid->addWidget(EditSocksUserCode, 5, 1, 1, 3);
    grid->addWidget(LabelSocksPassword, 6, 0);
    grid->addWidget(EditSocksPassword, 6, 1, 1, 3);
    grid->setColumnStretch(2, 1);
    // Row 7 is empty and takes the spare height, which keeps the fields at the top.
    grid->setRowStretch(7, 1);
    // Wide enough for seven zero digits plus 12 px.
    EditSocksPort->setMaximumWidth(EditSocksPort->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);

    // Every proxy field, credentials included, goes through EditProxyServerChange, so each
    // keystroke resets the e-mail and FTP test flags and rebuilds the FTP connection.
    for (QLineEdit* e : {EditProxyServer, EditSocksServer, EditSocksPort, EditSocksUserCode, EditSocksPassword})
        connect(e, &QLineEdit::textChanged, this, &PageConnection::EditProxyServerChange);
    connect(ComboBoxSocksType, &QComboBox::currentIndexChanged, this, &PageConnection::EditProxyServerChange);
    connect(CheckBoxAuthentificateProxy, &QCheckBox::toggled, this,
            &PageConnection::CheckBoxAuthentificateProxyClick);
}

// --- settings -------------------------------------------------------------------

void PageConnection::load(const NetSettings& s)
{
    // A stored -1 clears the selection; other values outside 0 to 2 are ignored and leave the
    // selection as it was.
    RadioGroupConnexion->setItemIndex(s.type);
    // The entry list was filled before the settings.
    setRasEntries(m_rasEntries, fromSettingsText(s.ras));
    CheckBoxAutoDisconnect->setChecked(s.disconnect);
    SpinEditMinute->setValue(s.delay);
    EditProxyServer->setText(fromSettingsText(s.proxyServer));
    // The proxy fields emit their change signals when the text or index differs, so loading can
    // reset the form's e-mail and FTP test flags.
    ComboBoxSocksType->setCurrentIndex(s.proxyType);
    EditSocksServer->setText(fromSettingsText(s.socksServer));
    EditSocksPort->setText(fromSettingsText(s.socksPort));
    CheckBoxAuthentificateProxy->setChecked(s.socksIdent);
    // Called directly because toggled does not fire when the stored flag equals the box's current
    // state.
    CheckBoxAuthentificateProxyClick();
    EditSocksUserCode->setText(fromSettingsText(s.socksUser));
    EditSocksPassword->setText(fromSettingsText(s.socksPassword));
    // The caption is reset to Connect, whatever state the button had.
    ButtonDoConnexion->setText(kConnect);
    RadioGroupConnexionClick();
}

void PageConnection::save(NetSettings& s) const
{
    // No selection (-1) is stored as 0; the proxy type gets the same clamp.
    s.type = std::max(0, RadioGroupConnexion->itemIndex());
    s.ras = toSettingsText(rasEntry());
    s.disconnect = CheckBoxAutoDisconnect->isChecked();
    s.delay = SpinEditMinute->value();
    s.proxyServer = toSettingsText(EditProxyServer->text());
    s.proxyType = std::max(0, ComboBoxSocksType->currentIndex());
    s.socksServer = toSettingsText(EditSocksServer->text());
    s.socksPort = toSettingsText(EditSocksPort->text());
    s.socksIdent = CheckBoxAuthentificateProxy->isChecked();
    s.socksUser = toSettingsText(EditSocksUserCode->text());
    s.socksPassword = toSettingsText(EditSocksPassword->text());
}

// --- connection type and dial-up entry --------------------------------------------

int PageConnection::connectionType() const { return RadioGroupConnexion->itemIndex(); }

namespace {

// Item data of the entry list: the name itself, and whether the phone book
// holds it.
constexpr int kNameRole = Qt::UserRole;
constexpr int kListedRole = Qt::UserRole + 1;

} // namespace

// The name comes from item data, not the display text, so the " (not available)" suffix never
// reaches the settings; an empty list gives an empty name.
QString PageConnection::rasEntry() const { return ComboBoxRas->currentData(kNameRole).toString(); }

bool PageConnection::rasEntryListed() const { return ComboBoxRas->currentData(kListedRole).toBool(); }

// The dial-up buttons and log lines apply only with the modem type and an entry the phone book
// holds.
bool PageConnection::rasEnabled() const { return connectionType() == Modem && rasEntryListed(); }

// Sorts a copy of the entries with dialUpNameLess and selects select by this rule: the first equal
// entry if there is one; otherwise, when select is not empty, it is inserted as unlisted at its
// sorted place; otherwise the first entry; with an empty list and no name, nothing is selected.
void PageConnection::setRasEntries(const std::vector<std::string>& entries, const QString& select)
{
    m_rasEntries = entries;
    std::stable_sort(m_rasEntries.begin(), m_rasEntries.end(), dialUpNameLess);
    const std::string wanted = toSettingsText(select);
    // Blocks the list's signals until the function returns, so clearing and refilling never reach
    // AControlChange; that is why the button update is called directly at the end.
    const QSignalBlocker blocker(ComboBoxRas);
    ComboBoxRas->clear();
    int index = -1;
    for (const std::string& name : m_rasEntries) {
        const QString text = fromSettingsText(name);
        // Names are compared as settings text; index < 0 keeps the first match when a name appears
        // twice.
        if (name == wanted && index < 0)
            index = ComboBoxRas->count();
        ComboBoxRas->addItem(text);
        ComboBoxRas->setItemData(ComboBoxRas->count() - 1, text, kNameRole);
        ComboBoxRas->setItemData(ComboBoxRas->count() - 1, true, kListedRole);
    }
    if (index < 0 && !wanted.empty()) {
        // upper_bound places the missing name after any names that sort equal to it: with entries
        // A and C and select B, index is 1 and the list reads A, "B (not available)", C.
        const auto at = std::upper_bound(m_rasEntries.begin(), m_rasEntries.end(), wanted, dialUpNameLess);
        index = static_cast<int>(at - m_rasEntries.begin());
        ComboBoxRas->insertItem(index, select + QStringLiteral(" (not available)"));
        ComboBoxRas->setItemData(index, select, kNameRole);
        ComboBoxRas->setItemData(index, false, kListedRole);
    }
    if (index < 0 && ComboBoxRas->count() > 0)
        index = 0;
    ComboBoxRas->setCurrentIndex(index);
    // While a dial or a line holds the list, its buttons stay as they are.
    if (ComboBoxRas->isEnabled())
        ComboBoxRasClick();
}

// Enables the modem widgets only for the modem type; the edit and dial buttons also need a listed
// entry. The upgrade page's proxy setting follows the proxy type, and the sheet and FTP connection
// are updated last.
void PageConnection::RadioGroupConnexionClick()
{
    m_form.SetModified(true);
    const int type = connectionType();
    const bool modem = type == Modem;
    for (QWidget* w : std::initializer_list<QWidget*>{LabelRas, ComboBoxRas, ButtonRasNew, CheckBoxAutoDisconnect})
        w->setEnabled(modem);
    const bool ras = rasEnabled();
    ButtonRasParametre->setEnabled(ras);
    ButtonDoConnexion->setEnabled(ras);
    // pageUpgrade can return null, and then only this step is skipped.
    if (PageUpgrade* upgrade = m_form.pageUpgrade())
        upgrade->setProxyEnabled(type == ProxyFirewall);
    ApplyConnectionType();
}

void PageConnection::setDoConnexionCaption(bool connected)
{
    ButtonDoConnexion->setText(connected ? QStringLiteral("Disc&onnect") : kConnect);
}

void PageConnection::ComboBoxRasClick()
{
    // A name the phone book does not hold can be neither edited nor dialled.
    const bool selected = rasEntryListed();
    ButtonRasParametre->setEnabled(selected);
    ButtonDoConnexion->setEnabled(selected);
}

void PageConnection::ButtonRasParametreClick()
{
    m_form.SetModified(true);
    emit editEntryRequested(rasEntry());
}

void PageConnection::ButtonRasNewClick()
{
    m_form.SetModified(true);
    emit createEntryRequested();
}

void PageConnection::ButtonDoConnexionClick()
{
    // The dial-up component's connect or disconnect notice enables it again.
    ButtonDoConnexion->setEnabled(false);
    emit connectionToggleRequested(rasEntry());
}

void PageConnection::CheckBoxAutoDisconnectClick()
{
    m_form.SetModified(true);
    SpinEditMinute->setEnabled(CheckBoxAutoDisconnect->isChecked());
}

// --- proxy ------------------------------------------------------------------------

void PageConnection::EditProxyServerChange()
{
    // Any proxy change marks the e-mail and FTP tests as not done, so their earlier results no
    // longer count; the Alarm page's limit spin boxes check these flags.
    m_form.SetModified(true);
    ApplyConnectionType();
    m_form.SetSmtpTested(false);
    m_form.SetFtpTested(false);
}

void PageConnection::CheckBoxAuthentificateProxyClick()
{
    m_form.SetModified(true);
    const bool on = CheckBoxAuthentificateProxy->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{LabelSocksUserCode, EditSocksUserCode, LabelSocksPassword,
                                                      EditSocksPassword})
        w->setEnabled(on);
    // The FTP client takes the credentials (or drops them) at once rather
    // than at the next field change, so a trial never uses stale ones.
    ApplyConnectionType();
}

void PageConnection::ApplyConnectionType()
{
    // Any other value, such as -1 when nothing is selected, leaves the stacked widget as it is.
    switch (connectionType()) {
    case Modem:
        PageControlConnexion->setCurrentWidget(TabSheetRas);
        PageControlConnexion->setVisible(true);
        break;
    case ProxyFirewall:
        PageControlConnexion->setCurrentWidget(TabSheetProxy);
        PageControlConnexion->setVisible(true);
        break;
    case Lan:
        PageControlConnexion->setVisible(false);
        break;
    default:
        break;
    }
    // The FTP connection is derived from a fresh save of the controls, so it follows the fields on
    // screen rather than the stored settings.
    NetSettings fields;
    save(fields);
    m_ftpConnection = ftpConnectionFromSettings(fields);
    emit ftpConnectionChanged();
}

// --- dial-up log --------------------------------------------------------------------

void PageConnection::appendRasLineWhenDialling(const QString& line)
{
    // Lines from the dial-up component are kept only while the modem type with a listed entry is
    // chosen.
    if (rasEnabled())
        appendRasLine(line);
}

void PageConnection::appendRasLine(const QString& line)
{
    m_rasLines << line;
    // The first line replaces the memo's whole text, clearing whatever was shown before; later
    // lines are appended.
    if (m_rasLines.size() == 1)
        showRasLines();
    else
        MemoRas->appendPlainText(line);
    // Marks the log as needing a write at the next SaveRasLog.
    m_rasLogModified = true;
}

void PageConnection::appendRasStatus(const QString& line)
{
    // Past kRasViewMaxLines lines, the oldest kRasViewDropLines are dropped and the memo is
    // redrawn before the new line goes in; this also shortens what the next save writes.
    if (m_rasLines.size() > kRasViewMaxLines) {
        m_rasLines.remove(0, kRasViewDropLines);
        showRasLines();
    }
    appendRasLine(line);
}

void PageConnection::showRasLines() { MemoRas->setPlainText(m_rasLines.join(QLatin1Char('\n'))); }

bool PageConnection::writeRasLog()
{
    try {
        // Writes all the kept lines; only SettingsWriteError is caught, and it is shown by the
        // form and turned into false.
        writeFileAtomically(m_form.files()[SettingsFile::RasLog], logBytes(m_rasLines));
        return true;
    } catch (const SettingsWriteError& error) {
        m_form.showError(QString::fromUtf8(error.what()));
        return false;
    }
}

void PageConnection::loadRasLog()
{
    const std::string& path = m_form.files()[SettingsFile::RasLog];
    // With no file, or with a failed read, the lines already held stay as they are.
    if (!QFileInfo::exists(QString::fromStdString(path)))
        return;
    // A long file is cut back at the next save, not here.
    const auto bytes = readWholeFile(path);
    if (!bytes)
        return;
    m_rasLines = splitLogLines(fromSettingsText(*bytes));
    showRasLines();
    // Freshly read lines match the file, so nothing is pending.
    m_rasLogModified = false;
}

void PageConnection::SaveRasLog()
{
    // Saves only when the Log page's log-file box is on, there are lines, and something changed
    // since the last write or load.
    if (!m_form.pageLog()->CheckBoxLogFile->isChecked() || m_rasLines.isEmpty() || !m_rasLogModified)
        return;
    if (!writeRasLog())
        return;
    m_rasLogModified = false;
    // Trimming runs only after a successful write, so the file size it reads belongs to the lines
    // just written.
    TrimRasLog();
}

void PageConnection::TrimRasLog()
{
    // Cut in blocks of lines until the file would fit; one write at the end
    // gives the same file as a write per block, without rewriting a long
    // log hundreds of times.
    const QFileInfo file(QString::fromStdString(m_form.files()[SettingsFile::RasLog]));
    qint64 size = file.exists() ? file.size() : 0;
    qsizetype drop = 0;
    if (size > kRasLogMaxBytes && m_rasLines.size() > kRasLogKeepLines) {
        // Each line costs its settings-text bytes plus 2 for CR LF, as logBytes writes it: a line
        // of 3 bytes counts 5.
        std::vector<qint64> lineBytes;
        lineBytes.reserve(m_rasLines.size());
        for (const QString& line : m_rasLines)
            lineBytes.push_back(static_cast<qint64>(toSettingsText(line).size()) + 2);
        qint64 written = 0;
        for (qint64 n : lineBytes)
            written += n;
        // The keep count is checked before each block, so the last block can leave fewer than
        // kRasLogKeepLines lines; a block is cut short at the end of the list.
        while (size > kRasLogMaxBytes && m_rasLines.size() - drop > kRasLogKeepLines) {
            const qsizetype end = std::min(drop + kRasLogDropLines, m_rasLines.size());
            for (qsizetype i = drop; i < end; ++i)
                written -= lineBytes[static_cast<std::size_t>(i)];
            drop = end;
            // After the first block, size is the computed byte count of the remaining lines rather
            // than the file's size.
            size = written;
        }
    }
    if (drop == 0)
        return;
    m_rasLines.remove(0, drop);
    showRasLines();
    // If this write fails, the log stays marked modified, so the next SaveRasLog writes again.
    m_rasLogModified = !writeRasLog();
}

void PageConnection::pageShown()
{
    // Runs only when the dial-up sheet is the one shown.
    if (PageControlConnexion->isHidden() || PageControlConnexion->currentWidget() != TabSheetRas)
        return;
    // The memo takes focus just long enough to move its cursor to the end and scroll to the last
    // line. The previous focus widget then gets focus back, and the QPointer becomes null if that
    // widget was deleted in the meantime.
    const QPointer<QWidget> previous = QApplication::focusWidget();
    MemoRas->setFocus();
    QTextCursor cursor = MemoRas->textCursor();
    cursor.movePosition(QTextCursor::End);
    MemoRas->setTextCursor(cursor);
    MemoRas->ensureCursorVisible();
    MemoRas->verticalScrollBar()->setValue(MemoRas->verticalScrollBar()->maximum());
    if (previous && previous != MemoRas)
        previous->setFocus();
}

} // namespace orv
