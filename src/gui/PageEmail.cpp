#include "PageEmail.h"

#include "OptionsControls.h"
#include "OptionsWidgets.h"
#include "SettingsText.h"
#include "TFormOptions.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orv {

namespace {

constexpr const char* kDefaultSubject = "i-Orvalis";

} // namespace

PageEmail::PageEmail(TFormOptions& form) : QWidget(nullptr), m_form(form)
{
    setObjectName(QStringLiteral("TabSheetSMTP"));
    setHelpNumber(this, -41400);

    PageControlSMTP = named(new QTabWidget(this), "PageControlSMTP");
    TabSheetMessage = named(new QWidget, "TabSheetMessage");
    TabSheetAccount = named(new QWidget, "TabSheetAccount");
    PageControlSMTP->addTab(TabSheetMessage, QStringLiteral("Message"));
    PageControlSMTP->addTab(TabSheetAccount, QStringLiteral("E-mail account"));

    // "Message": addressees, subject, text and the pictures.
    QWidget* m = TabSheetMessage;
    LabelTo = named(new QLabel(QStringLiteral("T&o:"), m), "LabelTo");
    EditTo = field(m, "EditTo", LabelTo, 41450);
    LabelCc = named(new QLabel(QStringLiteral("&Cc:"), m), "LabelCc");
    EditCc = field(m, "EditCc", LabelCc, 41460);
    LabelCci = named(new QLabel(QStringLiteral("Cc&i:"), m), "LabelCci");
    EditCci = field(m, "EditCci", LabelCci, 41470);
    LabelSubject = named(new QLabel(QStringLiteral("&Subject:"), m), "LabelSubject");
    EditSubject = field(m, "EditSubject", LabelSubject, 41480);
    LabelMessage = named(new QLabel(QStringLiteral("&Message:"), m), "LabelMessage");
    MemoMessage = named(new QPlainTextEdit(m), "MemoMessage");
    MemoMessage->setTabChangesFocus(true);
    MemoMessage->setFixedHeight(MemoMessage->fontMetrics().lineSpacing() * 5 + 12);
    LabelMessage->setBuddy(MemoMessage);
    setHelpNumber(MemoMessage, 41485);
    CheckBoxDateMail =
        named(new QCheckBox(QStringLiteral("&Add sending date in message"), m), "CheckBoxDateMail");
    CheckBoxDateMail->setChecked(true);
    setHelpNumber(CheckBoxDateMail, 41490);
    CheckBoxAttachedFiles = named(new QCheckBox(QStringLiteral("&Join pictures"), m), "CheckBoxAttachedFiles");
    CheckBoxAttachedFiles->setChecked(true);
    setHelpNumber(CheckBoxAttachedFiles, 41495);
    SpinEditSMTPFilesNumber =
        spin(m, "SpinEditSMTPFilesNumber", 2, 20, 5, QStringLiteral("Number of pictures to join"), 41495);

    auto* message = new QGridLayout(m);
    int row = 0;
    for (auto [label, edit] : {std::pair<QLabel*, QWidget*>{LabelTo, EditTo}, {LabelCc, EditCc}, {LabelCci, EditCci},
                               {LabelSubject, EditSubject}}) {
        message->addWidget(label, row, 0);
        message->addWidget(edit, row, 1, 1, 2);
        ++row;
    }
    message->addWidget(LabelMessage, row++, 0, 1, 3);
    message->addWidget(MemoMessage, row++, 0, 1, 3);
    message->addWidget(CheckBoxDateMail, row++, 0, 1, 3);
    message->addWidget(CheckBoxAttachedFiles, row, 0, 1, 2);
    message->addWidget(SpinEditSMTPFilesNumber, row++, 2, Qt::AlignLeft);
    message->setColumnStretch(2, 1);
    message->setRowStretch(row, 1);

    // "E-mail account": the server and the sender.
    QWidget* a = TabSheetAccount;
    LabelSMTPServer = named(new QLabel(QStringLiteral("SMTP &Server:"), a), "LabelSMTPServer");
    EditHostSmtp = field(a, "EditHostSmtp", LabelSMTPServer, 41410);
    LabelSMTPPort = named(new QLabel(QStringLiteral("SMTP &Port number:"), a), "LabelSMTPPort");
    EditPortSmtp = field(a, "EditPortSmtp", LabelSMTPPort, 41420);
    EditPortSmtp->setText(QStringLiteral("25"));
    LabelSMTPFrom = named(new QLabel(QStringLiteral("Sen&der address:"), a), "LabelSMTPFrom");
    EditFrom = field(a, "EditFrom", LabelSMTPFrom, 41430);
    LabelSMTPReply = named(new QLabel(QStringLiteral("&Address for reply:"), a), "LabelSMTPReply");
    EditReply = field(a, "EditReply", LabelSMTPReply, 41440);

    auto* account = new QGridLayout(a);
    row = 0;
    for (auto [label, edit] : {std::pair<QLabel*, QLineEdit*>{LabelSMTPServer, EditHostSmtp}, {LabelSMTPPort, EditPortSmtp},
                               {LabelSMTPFrom, EditFrom}, {LabelSMTPReply, EditReply}}) {
        account->addWidget(label, row++, 0);
        account->addWidget(edit, row++, 0);
    }
    EditPortSmtp->setMaximumWidth(EditPortSmtp->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    account->setRowStretch(row, 1);

    BitBtnTestSmtp = named(new QPushButton(QStringLiteral("&Test"), this), "BitBtnTestSmtp");
    BitBtnTestSmtp->setEnabled(false);
    setHelpNumber(BitBtnTestSmtp, 41496);
    LabelSMTPResult = named(new QLabel(QStringLiteral("Test result: ?"), this), "LabelSMTPResult");

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(LabelSMTPResult, 1);
    bottom->addWidget(BitBtnTestSmtp, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout(this);
    column->addWidget(PageControlSMTP);
    column->addLayout(bottom);

    for (QLineEdit* e : {EditTo, EditCc, EditCci, EditFrom, EditReply})
        EditAdresseKeyPress(e);
    EditPortKeyPress(EditPortSmtp);
    EditFrom->installEventFilter(this);

    const auto changed = [this] { m_form.AControlChange(); };
    for (QLineEdit* e : {EditHostSmtp, EditPortSmtp})
        connect(e, &QLineEdit::textChanged, this, &PageEmail::EditHostSmtpChange);
    for (QLineEdit* e : {EditTo, EditCc, EditCci, EditSubject, EditFrom, EditReply})
        connect(e, &QLineEdit::textChanged, this, &PageEmail::EditFromChange);
    connect(MemoMessage, &QPlainTextEdit::textChanged, this, &PageEmail::MemoMessageChange);
    connect(CheckBoxDateMail, &QCheckBox::toggled, this, changed);
    connect(CheckBoxAttachedFiles, &QCheckBox::toggled, this, &PageEmail::CheckBoxAttachedFilesClick);
    connect(SpinEditSMTPFilesNumber, &QSpinBox::valueChanged, this, changed);
    connect(BitBtnTestSmtp, &QPushButton::clicked, this, &PageEmail::BitBtnTestSmtpClick);

    copyToClient();
}

bool PageEmail::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EditFrom && isFieldExit(event))
        EditFromExit();
    return QWidget::eventFilter(watched, event);
}

void PageEmail::load(const SmtpSettings& s)
{
    // The loader already put the sender into an empty reply address.
    EditHostSmtp->setText(fromSettingsText(s.host));
    EditPortSmtp->setText(fromSettingsText(s.port));
    EditFrom->setText(fromSettingsText(s.from));
    EditReply->setText(fromSettingsText(s.reply));
    EditTo->setText(fromSettingsText(s.to));
    EditCc->setText(fromSettingsText(s.cc));
    EditCci->setText(fromSettingsText(s.bcc));
    EditSubject->setText(fromSettingsText(s.subject));
    CheckBoxDateMail->setChecked(s.date);
    CheckBoxAttachedFiles->setChecked(s.files);
    CheckBoxAttachedFilesClick();
    SpinEditSMTPFilesNumber->setValue(s.num);
    UpdateBitBtnTestSmtp();
    UpdateSmtpClient();
}

void PageEmail::save(SmtpSettings& s) const
{
    s.host = toSettingsText(EditHostSmtp->text());
    s.port = toSettingsText(EditPortSmtp->text());
    s.from = toSettingsText(EditFrom->text());
    s.reply = toSettingsText(EditReply->text());
    s.to = toSettingsText(EditTo->text());
    s.cc = toSettingsText(EditCc->text());
    s.bcc = toSettingsText(EditCci->text());
    s.subject = toSettingsText(EditSubject->text());
    s.date = CheckBoxDateMail->isChecked();
    s.files = CheckBoxAttachedFiles->isChecked();
    s.num = SpinEditSMTPFilesNumber->value();
}

void PageEmail::loadMessage(const std::optional<std::string>& text)
{
    if (text)
        MemoMessage->setPlainText(fromSettingsText(*text));
    m_messageModified = false;
}

std::string PageEmail::messageText() const { return toSettingsText(MemoMessage->toPlainText()); }

bool PageEmail::readyForTest() const
{
    return !EditHostSmtp->text().isEmpty() && !EditPortSmtp->text().isEmpty() && !EditFrom->text().isEmpty() &&
           (!EditTo->text().isEmpty() || !EditCc->text().isEmpty() || !EditCci->text().isEmpty());
}

void PageEmail::UpdateBitBtnTestSmtp()
{
    const bool running = m_form.smtpRunning() || m_form.trial(TrialKind::Email);
    BitBtnTestSmtp->setEnabled(readyForTest() && !running);
}

void PageEmail::copyToClient()
{
    m_client.host = toSettingsText(EditHostSmtp->text());
    m_client.port = toSettingsText(EditPortSmtp->text());
    m_client.from = toSettingsText(EditFrom->text());
    m_client.reply = toSettingsText(EditReply->text());
    m_client.to = toSettingsText(EditTo->text());
    m_client.subject = EditSubject->text().isEmpty() ? kDefaultSubject : toSettingsText(EditSubject->text());
    m_client.cc = toSettingsText(EditCc->text());
    m_client.bcc = toSettingsText(EditCci->text());
}

void PageEmail::UpdateSmtpClient()
{
    copyToClient();
    m_form.SetSmtpTested(false);
}

void PageEmail::EditHostSmtpChange()
{
    m_form.SetModified(true);
    UpdateBitBtnTestSmtp();
    UpdateSmtpClient();
    m_form.SetSmtpTested(false);
}

void PageEmail::EditFromChange()
{
    m_form.SetModified(true);
    UpdateBitBtnTestSmtp();
    UpdateSmtpClient();
}

void PageEmail::EditFromExit()
{
    // A reply address filled in here goes through its change action, which
    // updates the client; merely passing through the sender field changes
    // nothing, so a successful test stays valid.
    if (EditReply->text().isEmpty() && !EditFrom->text().isEmpty())
        EditReply->setText(EditFrom->text());
    copyToClient();
}

void PageEmail::MemoMessageChange()
{
    m_form.AControlChange();
    m_messageModified = true;
}

void PageEmail::CheckBoxAttachedFilesClick()
{
    m_form.AControlChange();
    SpinEditSMTPFilesNumber->setEnabled(CheckBoxAttachedFiles->isChecked());
}

void PageEmail::BitBtnTestSmtpClick() { emit testRequested(); }

void PageEmail::setTrialRunning(bool running)
{
    lockForTrial(this,
                 {LabelTo, EditTo, LabelCc, EditCc, LabelCci, EditCci, LabelSubject, EditSubject, LabelMessage,
                  MemoMessage, CheckBoxDateMail, CheckBoxAttachedFiles, LabelSMTPServer, EditHostSmtp, LabelSMTPPort,
                  EditPortSmtp, LabelSMTPFrom, EditFrom, LabelSMTPReply, EditReply},
                 running);
    // The number and the button come back as their own rules say: the
    // number only with "Join pictures", the button with complete fields
    // (the running flag may still be set while the trial is being finished).
    SpinEditSMTPFilesNumber->setEnabled(!running && CheckBoxAttachedFiles->isChecked());
    BitBtnTestSmtp->setEnabled(!running && readyForTest());
}

} // namespace orv
