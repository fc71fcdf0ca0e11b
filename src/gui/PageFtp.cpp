/*
 * Builds the FTP page of the options dialog: the server, port, user, password and initial remote
 * directory, TLS security with passive mode and a CA file, the picture count and file-name case,
 * the i-mode option, an extra file to send, and a Test button. Besides the widgets it keeps
 * m_client, a copy of the connection fields refreshed on each edit, and m_passiveChosen, the
 * user's own passive choice, which the screen may override when active mode is blocked. Connection
 * edits mark the form modified and clear its FTP-tested flag, and applyConnectionRules recomputes
 * which security items, passive box and CA file are usable from the connection page's FTP
 * connection type. Test only emits testRequested; the trial is run elsewhere, and setTrialRunning
 * locks and restores the fields around it.
 */
#include "PageFtp.h"

#include "OptionsControls.h"
#include "OptionsWidgets.h"
#include "PageAlarm.h"
#include "PageConnection.h"
#include "SettingsText.h"
#include "TFormOptions.h"
#include "core/net/FtpClient.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace orv {

namespace {

// The security combo's base hint; applyConnectionRules appends the reason when TLS is blocked.
const QString kSecurityHint = QStringLiteral("Secure connection to the FTP server");
const QString kPassiveHint =
    QStringLiteral("Passive mode: this computer opens the data connections (works through most firewalls)");

} // namespace

PageFtp::PageFtp(TFormOptions& form) : QWidget(nullptr), m_form(form)
{
    setObjectName(QStringLiteral("TabSheetFTP"));
    setHelpNumber(this, -41500);

    LabelFTPServer = named(new QLabel(QStringLiteral("FTP &Server:"), this), "LabelFTPServer");
    EditHostFTP = field(this, "EditHostFTP", LabelFTPServer, 41510);
    LabelFTPPort = named(new QLabel(QStringLiteral("FTP &Port number:"), this), "LabelFTPPort");
    EditPortFTP = field(this, "EditPortFTP", LabelFTPPort, 41515);
    // The field is filled before the signal connections below exist, so m_client.port is set to
    // "21" separately at the end of the constructor.
    EditPortFTP->setText(QStringLiteral("21"));
    EditPortKeyPress(EditPortFTP);
    LabelFTPUser = named(new QLabel(QStringLiteral("&Identification user:"), this), "LabelFTPUser");
    EditUserNameFTP = field(this, "EditUserNameFTP", LabelFTPUser, 41520);
    LabelFTPPassword = named(new QLabel(QStringLiteral("Pass&word:"), this), "LabelFTPPassword");
    EditPasswordFTP = field(this, "EditPasswordFTP", LabelFTPPassword, 41525);
    EditPasswordFTP->setEchoMode(QLineEdit::Password);
    LabelFTPRemoteDir = named(new QLabel(QStringLiteral("Initial Remote &Directory:"), this), "LabelFTPRemoteDir");
    EditInitialHostDir = field(this, "EditInitialHostDir", LabelFTPRemoteDir, 41530);
    // The filter catches leaving the directory field, where EditInitialHostDirExit appends the
    // trailing slash.
    EditInitialHostDir->installEventFilter(this);

    CheckBoxForceLowercase =
        named(new QCheckBox(QStringLiteral("&Filename in lowercase"), this), "CheckBoxForceLowercase");
    CheckBoxForceLowercase->setChecked(true);
    setHelpNumber(CheckBoxForceLowercase, 41535);
    LabelFTPNumber = named(new QLabel(QStringLiteral("&Number of pictures to transfer:"), this), "LabelFTPNumber");
    // The picture count runs from 2 to 20 and starts at 3.
    SpinEditFTPFilesNumber = spin(this, "SpinEditFTPFilesNumber", 2, 20, 3, QString(), 41540);
    LabelFTPNumber->setBuddy(SpinEditFTPFilesNumber);
    LabelImageName = named(new QLabel(this), "LabelImageName");
    setHelpNumber(LabelImageName, 41540);

    CheckBoxiMode = named(new QCheckBox(QStringLiteral("Compatibility with GSM Internet mobile, i-Mode,..."), this),
                          "CheckBoxiMode");
    setHelpNumber(CheckBoxiMode, 41560);
    CheckBoxSendHTML = named(new QCheckBox(QStringLiteral("Se&nd file:"), this), "CheckBoxSendHTML");
    setHelpNumber(CheckBoxSendHTML, 41545);
    FilenameEditHTML = named(new FilenameEdit(FilenameEdit::Kind::File, this), "FilenameEditHTML");
    FilenameEditHTML->setDialogTitle(QStringLiteral("Select..."));
    // Stays disabled until "Send file" is checked; CheckBoxSendHTMLClick follows the box.
    FilenameEditHTML->setEnabled(false);
    setHelpNumber(FilenameEditHTML, 41545);

    // How the server is reached: TLS, the data connection mode, the CA.
    LabelFTPSecurity = named(new QLabel(QStringLiteral("Securit&y:"), this), "LabelFTPSecurity");
    ComboBoxSecurityFTP = named(new QComboBox(this), "ComboBoxSecurityFTP");
    ComboBoxSecurityFTP->addItems(
        {QStringLiteral("None"), QStringLiteral("Explicit TLS (AUTH TLS)"), QStringLiteral("Implicit TLS (FTPS)")});
    ComboBoxSecurityFTP->setCurrentIndex(0);
    LabelFTPSecurity->setBuddy(ComboBoxSecurityFTP);
    setHint(ComboBoxSecurityFTP, kSecurityHint);
    setHelpNumber(ComboBoxSecurityFTP, 41565);
    CheckBoxPassiveFTP = named(new QCheckBox(QStringLiteral("P&assive mode"), this), "CheckBoxPassiveFTP");
    CheckBoxPassiveFTP->setChecked(true);
    setHint(CheckBoxPassiveFTP, kPassiveHint);
    setHelpNumber(CheckBoxPassiveFTP, 41570);
    LabelFTPCAFile = named(new QLabel(QStringLiteral("&CA file:"), this), "LabelFTPCAFile");
    FilenameEditCAFileFTP = named(new FilenameEdit(FilenameEdit::Kind::File, this), "FilenameEditCAFileFTP");
    FilenameEditCAFileFTP->setDialogTitle(QStringLiteral("Select..."));
    FilenameEditCAFileFTP->setFilter(QStringLiteral("Certificates (*.pem *.crt)|*.pem;*.crt"));
    LabelFTPCAFile->setBuddy(FilenameEditCAFileFTP);
    setHint(FilenameEditCAFileFTP, QStringLiteral("Extra trusted certificates (PEM) of a private FTP server"));
    setHelpNumber(FilenameEditCAFileFTP, 41575);
    // The CA file is unusable until a TLS option is chosen; applyConnectionRules enables it.
    LabelFTPCAFile->setEnabled(false);
    FilenameEditCAFileFTP->setEnabled(false);

    BitBtnTestFTP = named(new QPushButton(QStringLiteral("&Test"), this), "BitBtnTestFTP");
    // updateTestButton enables Test only when host, port, user and password are all filled and
    // nothing FTP is running.
    BitBtnTestFTP->setEnabled(false);
    setHelpNumber(BitBtnTestFTP, 41550);
    LabelFTPResult = named(new QLabel(QStringLiteral("Test result: ?"), this), "LabelFTPResult");

    auto* server = new QGridLayout;
    server->addWidget(LabelFTPServer, 0, 0);
    server->addWidget(EditHostFTP, 0, 1, 1, 2);
    server->addWidget(LabelFTPPort, 1, 0);
    server->addWidget(EditPortFTP, 1, 1, Qt::AlignLeft);
    server->addWidget(LabelFTPUser, 2, 0);
    server->addWidget(EditUserNameFTP, 2, 1, 1, 2);
    server->addWidget(LabelFTPPassword, 3, 0);
    server->addWidget(EditPasswordFTP, 3, 1, 1, 2);
    server->addWidget(LabelFTPRemoteDir, 4, 0);
    server->addWidget(EditInitialHostDir, 4, 1, 1, 2);
    server->addWidget(LabelFTPSecurity, 5, 0);
    auto* security = new QHBoxLayout;
    security->addWidget(ComboBoxSecurityFTP);
    security->addSpacing(12);
    security->addWidget(CheckBoxPassiveFTP);
    security->addStretch(1);
    server->addLayout(security, 5, 1, 1, 2);
    server->addWidget(LabelFTPCAFile, 6, 0);
    server->addWidget(FilenameEditCAFileFTP, 6, 1, 1, 2);
    server->setColumnStretch(2, 1);
    EditPortFTP->setMaximumWidth(EditPortFTP->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);

    auto* pictures = new QGridLayout;
    pictures->addWidget(LabelFTPNumber, 0, 0);
    pictures->addWidget(SpinEditFTPFilesNumber, 0, 1, Qt::AlignLeft);
    // The label spans two rows because its name range has three lines of text.
    pictures->addWidget(LabelImageName, 0, 2, 2, 1, Qt::AlignTop);
    pictures->addWidget(CheckBoxForceLowercase, 1, 0, 1, 2);
    pictures->setColumnStretch(2, 1);

    auto* sendFile = new QHBoxLayout;
    sendFile->addWidget(CheckBoxSendHTML);
    sendFile->addWidget(FilenameEditHTML, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(LabelFTPResult, 1);
    bottom->addWidget(BitBtnTestFTP, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout(this);
    column->addLayout(server);
    column->addSpacing(6);
    column->addLayout(pictures);
    column->addWidget(CheckBoxiMode);
    column->addLayout(sendFile);
    column->addSpacing(6);
    column->addLayout(bottom);
    column->addStretch(1);

    const auto changed = [this] { m_form.AControlChange(); };
    // All four fields share one handler, which copies all four into m_client whichever one
    // changed.
    for (QLineEdit* e : {EditHostFTP, EditPortFTP, EditUserNameFTP, EditPasswordFTP})
        connect(e, &QLineEdit::textChanged, this, &PageFtp::EditHostFTPChange);
    connect(EditInitialHostDir, &QLineEdit::textChanged, this, &PageFtp::EditInitialHostDirChange);
    // Toggling lowercase reuses the count handler, because both change the file-name range shown.
    connect(CheckBoxForceLowercase, &QCheckBox::toggled, this, &PageFtp::SpinEditFTPFilesNumberChange);
    connect(SpinEditFTPFilesNumber, &QSpinBox::valueChanged, this, &PageFtp::SpinEditFTPFilesNumberChange);
    connect(CheckBoxiMode, &QCheckBox::toggled, this, changed);
    connect(CheckBoxSendHTML, &QCheckBox::toggled, this, &PageFtp::CheckBoxSendHTMLClick);
    connect(FilenameEditHTML, &FilenameEdit::textChanged, this, changed);
    connect(BitBtnTestFTP, &QPushButton::clicked, this, &PageFtp::BitBtnTestFTPClick);
    connect(ComboBoxSecurityFTP, &QComboBox::currentIndexChanged, this, &PageFtp::SecurityFTPChange);
    // clicked fires only on a user click, not on setChecked. applyConnectionRules can force the
    // box on without touching the choice recorded here, and SecurityFTPChange then reapplies the
    // rules.
    connect(CheckBoxPassiveFTP, &QCheckBox::clicked, this, [this](bool checked) {
        m_passiveChosen = checked;
        SecurityFTPChange();
    });
    connect(FilenameEditCAFileFTP, &FilenameEdit::textChanged, this, &PageFtp::SecurityFTPChange);

    // With the default count of 3 and lowercase on, the label reads "image01.jpg", "to",
    // "image03.jpg" on three lines.
    LabelImageName->setText(labelText(imageNameRange(SpinEditFTPFilesNumber->value(), true)));
    m_client.port = "21";
}

bool PageFtp::eventFilter(QObject* watched, QEvent* event)
{
    // The event is still passed on to the base filter, so nothing is swallowed.
    if (watched == EditInitialHostDir && isFieldExit(event))
        EditInitialHostDirExit();
    return QWidget::eventFilter(watched, event);
}

QString PageFtp::normaliseHostDir(const QString& text)
{
    // Text shorter than 2 characters is returned as is, so "", "/" and "x" stay unchanged. "pub"
    // becomes "pub/" and "pub/" is left alone.
    if (text.size() < 2 || text.endsWith(QLatin1Char('/')))
        return text;
    return text + QLatin1Char('/');
}

QString PageFtp::imageNameRange(int count, bool lowercase)
{
    // The count is zero-padded to two digits: 5 gives "IMAGE05.JPG" and 20 gives "IMAGE20.JPG".
    const QString range = QStringLiteral("IMAGE01.JPG\r\nto\r\nIMAGE%1.JPG").arg(count, 2, 10, QLatin1Char('0'));
    return lowercase ? range.toLower() : range;
}

void PageFtp::load(const FtpSettings& s)
{
    EditHostFTP->setText(fromSettingsText(s.host));
    EditPortFTP->setText(fromSettingsText(s.port));
    EditUserNameFTP->setText(fromSettingsText(s.userName));
    EditPasswordFTP->setText(fromSettingsText(s.password));
    EditInitialHostDir->setText(fromSettingsText(s.hostDir));
    CheckBoxForceLowercase->setChecked(s.lowercase);
    SpinEditFTPFilesNumber->setValue(s.num);
    // Called directly, because setValue emits nothing when the loaded count equals the current
    // one.
    SpinEditFTPFilesNumberChange();
    CheckBoxiMode->setChecked(s.iMode);
    CheckBoxSendHTML->setChecked(s.sendFile);
    // Called directly for the same reason, so the file field's enabled state matches the loaded
    // box.
    CheckBoxSendHTMLClick();
    // The loader keeps the file only when it exists.
    const QString file = fromSettingsText(s.filename);
    FilenameEditHTML->setText(file);
    FilenameEditHTML->setInitialDir(file.isEmpty() ? QString::fromStdString(m_form.files().programDir())
                                                   : QFileInfo(file).absolutePath());
    // Fields equal to what they held sent no change: take them all.
    m_client.hostName = toSettingsText(EditHostFTP->text());
    m_client.port = toSettingsText(EditPortFTP->text());
    m_client.userName = toSettingsText(EditUserNameFTP->text());
    m_client.passWord = toSettingsText(EditPasswordFTP->text());
    m_client.hostDirName = toSettingsText(EditInitialHostDir->text());
    // m_passiveChosen is set after the combo, so the combo's change handler may run with the old
    // choice. applyConnectionRules below then applies the loaded one.
    ComboBoxSecurityFTP->setCurrentIndex(s.security);
    m_passiveChosen = s.passive;
    FilenameEditCAFileFTP->setText(fromSettingsText(s.caFile));
    applyConnectionRules();
    // m_client takes the stored security, passive choice and CA file as loaded, not the possibly
    // forced state of the passive box.
    m_client.security = s.security;
    m_client.passive = s.passive;
    m_client.caFile = s.caFile;
    updateTestButton();
}

void PageFtp::save(FtpSettings& s) const
{
    s.host = toSettingsText(EditHostFTP->text());
    s.port = toSettingsText(EditPortFTP->text());
    s.userName = toSettingsText(EditUserNameFTP->text());
    s.password = toSettingsText(EditPasswordFTP->text());
    s.hostDir = toSettingsText(EditInitialHostDir->text());
    s.lowercase = CheckBoxForceLowercase->isChecked();
    s.num = SpinEditFTPFilesNumber->value();
    s.iMode = CheckBoxiMode->isChecked();
    s.sendFile = CheckBoxSendHTML->isChecked();
    s.filename = toSettingsText(FilenameEditHTML->text());
    s.security = std::max(0, ComboBoxSecurityFTP->currentIndex());
    // The user's recorded choice is saved rather than the box's state, so a forced passive mode is
    // not written back as a choice.
    s.passive = m_passiveChosen;
    s.caFile = toSettingsText(FilenameEditCAFileFTP->text());
}

bool PageFtp::readyForTest() const
{
    // The four fields only need to be non-empty; a field holding only spaces counts as filled.
    return !EditHostFTP->text().isEmpty() && !EditPortFTP->text().isEmpty() && !EditUserNameFTP->text().isEmpty() &&
           !EditPasswordFTP->text().isEmpty();
}

void PageFtp::updateTestButton()
{
    // Test is also off while an FTP transfer or an FTP trial is running.
    const bool running = m_form.ftpRunning() || m_form.trial(TrialKind::Ftp);
    BitBtnTestFTP->setEnabled(readyForTest() && !running);
}

void PageFtp::EditHostFTPChange()
{
    m_form.SetModified(true);
    updateTestButton();
    m_client.hostName = toSettingsText(EditHostFTP->text());
    m_client.port = toSettingsText(EditPortFTP->text());
    m_client.userName = toSettingsText(EditUserNameFTP->text());
    m_client.passWord = toSettingsText(EditPasswordFTP->text());
    m_form.SetFtpTested(false);
}

// Changing the directory also disables the alarm page's FTP box, marks it "not tested" and resets
// the shown test result.
void PageFtp::EditInitialHostDirChange()
{
    m_form.SetModified(true);
    m_client.hostDirName = toSettingsText(EditInitialHostDir->text());
    m_form.SetFtpTested(false);
    QCheckBox* action = m_form.pageAlarm()->CheckBoxFTP;
    action->setEnabled(false);
    action->setText(QStringLiteral("Transfer by &FTP (not tested)"));
    LabelFTPResult->setText(QStringLiteral("Test result: ?"));
}

void PageFtp::EditInitialHostDirExit()
{
    // For example "pub" becomes "pub/" in both m_client and the field. The field is rewritten only
    // when it differs, and that rewrite triggers EditInitialHostDirChange again.
    m_client.hostDirName = toSettingsText(normaliseHostDir(EditInitialHostDir->text()));
    const QString shown = fromSettingsText(m_client.hostDirName);
    if (shown != EditInitialHostDir->text())
        EditInitialHostDir->setText(shown);
}

void PageFtp::SpinEditFTPFilesNumberChange()
{
    m_form.AControlChange();
    LabelImageName->setText(
        labelText(imageNameRange(SpinEditFTPFilesNumber->value(), CheckBoxForceLowercase->isChecked())));
}

void PageFtp::CheckBoxSendHTMLClick()
{
    m_form.AControlChange();
    FilenameEditHTML->setEnabled(CheckBoxSendHTML->isChecked());
}

// Reached from the security combo, from user clicks on the passive box and from CA-file edits. The
// rules run before m_client is refreshed from the combo and m_passiveChosen.
void PageFtp::SecurityFTPChange()
{
    m_form.SetModified(true);
    applyConnectionRules();
    m_client.security = std::max(0, ComboBoxSecurityFTP->currentIndex());
    m_client.passive = m_passiveChosen;
    m_client.caFile = toSettingsText(FilenameEditCAFileFTP->text());
    m_form.SetFtpTested(false);
}

void PageFtp::applyConnectionRules()
{
    // Without a connection page the connection is treated as Direct.
    const PageConnection* connection = m_form.pageConnection();
    const FtpConnectionType type =
        connection ? connection->ftpConnection().connectionType : FtpConnectionType::Direct;
    const auto security = static_cast<FtpSecurity>(std::max(0, ComboBoxSecurityFTP->currentIndex()));
    const bool running = m_trialRunning;

    // The TLS choices stay listed, disabled where they cannot work; one
    // already chosen stays shown so that the test can say why it fails.
    const std::string tlsBlocked = ftpSecurityBlocker(type, FtpSecurity::ExplicitTls);
    // The loop runs only when the combo's model is a QStandardItemModel, the model whose items can
    // be disabled one by one.
    if (auto* model = qobject_cast<QStandardItemModel*>(ComboBoxSecurityFTP->model())) {
        for (int i = 1; i < model->rowCount(); ++i)
            model->item(i)->setEnabled(tlsBlocked.empty());
    }
    setHint(ComboBoxSecurityFTP, tlsBlocked.empty() ? kSecurityHint
                                                    : kSecurityHint + QStringLiteral(".\n") +
                                                          QString::fromStdString(tlsBlocked));
    const bool tls = security != FtpSecurity::None;
    LabelFTPCAFile->setEnabled(tls && !running);
    FilenameEditCAFileFTP->setEnabled(tls && !running);

    const std::string activeBlocked = ftpActiveModeBlocker(type, security);
    // The box shows checked when the user chose passive or when active mode is blocked.
    // m_passiveChosen is left untouched, so an unchecked choice comes back once the block lifts.
    CheckBoxPassiveFTP->setChecked(m_passiveChosen || !activeBlocked.empty());
    CheckBoxPassiveFTP->setEnabled(activeBlocked.empty() && !running);
    setHint(CheckBoxPassiveFTP, activeBlocked.empty() ? kPassiveHint : QString::fromStdString(activeBlocked));
}

void PageFtp::BitBtnTestFTPClick() { emit testRequested(); }

void PageFtp::setTrialRunning(bool running)
{
    // The flag is set first, because applyConnectionRules reads it to decide the CA-file and
    // passive-box states.
    m_trialRunning = running;
    lockForTrial(this,
                 {LabelFTPServer, EditHostFTP, LabelFTPPort, EditPortFTP, LabelFTPUser, EditUserNameFTP,
                  LabelFTPPassword, EditPasswordFTP, LabelFTPRemoteDir, EditInitialHostDir, CheckBoxForceLowercase,
                  LabelFTPNumber, SpinEditFTPFilesNumber, CheckBoxiMode, CheckBoxSendHTML, LabelFTPSecurity,
                  ComboBoxSecurityFTP},
                 running);
    // The passive box and the CA file come back as the connection allows.
    applyConnectionRules();
    // The file field only with "Send file"; the button with complete fields
    // (the running flag may still be set while the trial is being finished).
    FilenameEditHTML->setEnabled(!running && CheckBoxSendHTML->isChecked());
    BitBtnTestFTP->setEnabled(!running && readyForTest());
}

} // namespace orv
