#include "PageFtp.h"

#include "OptionsControls.h"
#include "OptionsWidgets.h"
#include "PageAlarm.h"
#include "SettingsText.h"
#include "TFormOptions.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orv {

PageFtp::PageFtp(TFormOptions& form) : QWidget(nullptr), m_form(form)
{
    setObjectName(QStringLiteral("TabSheetFTP"));
    setHelpNumber(this, -41500);

    LabelFTPServer = named(new QLabel(QStringLiteral("FTP &Server:"), this), "LabelFTPServer");
    EditHostFTP = field(this, "EditHostFTP", LabelFTPServer, 41510);
    LabelFTPPort = named(new QLabel(QStringLiteral("FTP &Port number:"), this), "LabelFTPPort");
    EditPortFTP = field(this, "EditPortFTP", LabelFTPPort, 41515);
    EditPortFTP->setText(QStringLiteral("21"));
    EditPortKeyPress(EditPortFTP);
    LabelFTPUser = named(new QLabel(QStringLiteral("&Identification user:"), this), "LabelFTPUser");
    EditUserNameFTP = field(this, "EditUserNameFTP", LabelFTPUser, 41520);
    LabelFTPPassword = named(new QLabel(QStringLiteral("Pass&word:"), this), "LabelFTPPassword");
    EditPasswordFTP = field(this, "EditPasswordFTP", LabelFTPPassword, 41525);
    EditPasswordFTP->setEchoMode(QLineEdit::Password);
    LabelFTPRemoteDir = named(new QLabel(QStringLiteral("Initial Remote &Directory:"), this), "LabelFTPRemoteDir");
    EditInitialHostDir = field(this, "EditInitialHostDir", LabelFTPRemoteDir, 41530);
    EditInitialHostDir->installEventFilter(this);

    CheckBoxForceLowercase =
        named(new QCheckBox(QStringLiteral("&Filename in lowercase"), this), "CheckBoxForceLowercase");
    CheckBoxForceLowercase->setChecked(true);
    setHelpNumber(CheckBoxForceLowercase, 41535);
    LabelFTPNumber = named(new QLabel(QStringLiteral("&Number of pictures to transfer:"), this), "LabelFTPNumber");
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
    FilenameEditHTML->setEnabled(false);
    setHelpNumber(FilenameEditHTML, 41545);

    BitBtnTestFTP = named(new QPushButton(QStringLiteral("&Test"), this), "BitBtnTestFTP");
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
    server->setColumnStretch(2, 1);
    EditPortFTP->setMaximumWidth(EditPortFTP->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);

    auto* pictures = new QGridLayout;
    pictures->addWidget(LabelFTPNumber, 0, 0);
    pictures->addWidget(SpinEditFTPFilesNumber, 0, 1, Qt::AlignLeft);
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
    for (QLineEdit* e : {EditHostFTP, EditPortFTP, EditUserNameFTP, EditPasswordFTP})
        connect(e, &QLineEdit::textChanged, this, &PageFtp::EditHostFTPChange);
    connect(EditInitialHostDir, &QLineEdit::textChanged, this, &PageFtp::EditInitialHostDirChange);
    connect(CheckBoxForceLowercase, &QCheckBox::toggled, this, &PageFtp::SpinEditFTPFilesNumberChange);
    connect(SpinEditFTPFilesNumber, &QSpinBox::valueChanged, this, &PageFtp::SpinEditFTPFilesNumberChange);
    connect(CheckBoxiMode, &QCheckBox::toggled, this, changed);
    connect(CheckBoxSendHTML, &QCheckBox::toggled, this, &PageFtp::CheckBoxSendHTMLClick);
    connect(FilenameEditHTML, &FilenameEdit::textChanged, this, changed);
    connect(BitBtnTestFTP, &QPushButton::clicked, this, &PageFtp::BitBtnTestFTPClick);

    LabelImageName->setText(labelText(imageNameRange(SpinEditFTPFilesNumber->value(), true)));
    m_client.port = "21";
}

bool PageFtp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EditInitialHostDir && isFieldExit(event))
        EditInitialHostDirExit();
    return QWidget::eventFilter(watched, event);
}

QString PageFtp::normaliseHostDir(const QString& text)
{
    if (text.size() < 2 || text.endsWith(QLatin1Char('/')))
        return text;
    return text + QLatin1Char('/');
}

QString PageFtp::imageNameRange(int count, bool lowercase)
{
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
    SpinEditFTPFilesNumberChange();
    CheckBoxiMode->setChecked(s.iMode);
    CheckBoxSendHTML->setChecked(s.sendFile);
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
}

bool PageFtp::readyForTest() const
{
    return !EditHostFTP->text().isEmpty() && !EditPortFTP->text().isEmpty() && !EditUserNameFTP->text().isEmpty() &&
           !EditPasswordFTP->text().isEmpty();
}

void PageFtp::updateTestButton()
{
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

void PageFtp::BitBtnTestFTPClick() { emit testRequested(); }

void PageFtp::setTrialRunning(bool running)
{
    lockForTrial(this,
                 {LabelFTPServer, EditHostFTP, LabelFTPPort, EditPortFTP, LabelFTPUser, EditUserNameFTP,
                  LabelFTPPassword, EditPasswordFTP, LabelFTPRemoteDir, EditInitialHostDir, CheckBoxForceLowercase,
                  LabelFTPNumber, SpinEditFTPFilesNumber, CheckBoxiMode, CheckBoxSendHTML},
                 running);
    // The file field only with "Send file"; the button with complete fields
    // (the running flag may still be set while the trial is being finished).
    FilenameEditHTML->setEnabled(!running && CheckBoxSendHTML->isChecked());
    BitBtnTestFTP->setEnabled(!running && readyForTest());
}

} // namespace orv
