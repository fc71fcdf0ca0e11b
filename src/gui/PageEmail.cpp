/*
 * Builds the e-mail options page: a "Message" tab with the addressees, subject, body and picture
 * options, and an "E-mail account" tab with the server, sender, security and log-in, plus a shared
 * Test button and result label below both tabs. load and save copy every field between
 * SmtpSettings and the widgets. Each edit marks the form modified, re-checks whether Test may be
 * enabled, and rebuilds the SMTP client template by running save into a temporary SmtpSettings;
 * most of these edits also clear the form's "tested" flag. Test only emits testRequested, and
 * setTrialRunning locks the page while a trial runs.
 */
#include "PageEmail.h"

#include "OptionsControls.h"
#include "OptionsWidgets.h"
#include "SettingsText.h"
#include "TFormOptions.h"

#include <QCheckBox>
#include <QComboBox>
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

// Widgets are built and wired first, then copyToClient runs, so the client template matches the
// default field values before any load.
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
    // Fixes the body to five text lines plus 12 pixels of frame; with a line spacing of 16 pixels
    // that is 5 × 16 + 12 = 92 pixels.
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
    // Each label goes in column 0 and its field spans columns 1 and 2, one row per pair, so row is
    // 4 after the loop.
    for (auto [label, edit] : {std::pair<QLabel*, QWidget*>{LabelTo, EditTo}, {LabelCc, EditCc}, {LabelCci, EditCci},
                               {LabelSubject, EditSubject}}) {
        message->addWidget(label, row, 0);
        message->addWidget(edit, row, 1, 1, 2);
        ++row;
    }
    message->addWidget(LabelMessage, row++, 0, 1, 3);
    message->addWidget(MemoMessage, row++, 0, 1, 3);
    message->addWidget(CheckBoxDateMail, row++, 0, 1, 3);
    // "Join pictures" shares its row with the picture count, which sits left-aligned in column 2,
    // the only stretching column.
    message->addWidget(CheckBoxAttachedFiles, row, 0, 1, 2);
    message->addWidget(SpinEditSMTPFilesNumber, row++, 2, Qt::AlignLeft);
    message->setColumnStretch(2, 1);
    // The empty row after the last widget takes all spare height, which keeps the fields packed at
    // the top of the tab.
    message->setRowStretch(row, 1);

    // "E-mail account": the server and the sender.
    QWidget* a = TabSheetAccount;
    LabelSMTPServer = named(new QLabel(QStringLiteral("SMTP &Server:"), a), "LabelSMTPServer");
    EditHostSmtp = field(a, "EditHostSmtp", LabelSMTPServer, 41410);
    LabelSMTPPort = named(new QLabel(QStringLiteral("SMTP &Port number:"), a), "LabelSMTPPort");
    EditPortSmtp = field(a, "EditPortSmtp", LabelSMTPPort, 41420);
    // Port 25 is shown until load puts in the stored port.
    EditPortSmtp->setText(QStringLiteral("25"));
    LabelSMTPFrom = named(new QLabel(QStringLiteral("Sen&der address:"), a), "LabelSMTPFrom");
    EditFrom = field(a, "EditFrom", LabelSMTPFrom, 41430);
    LabelSMTPReply = named(new QLabel(QStringLiteral("&Address for reply:"), a), "LabelSMTPReply");
    EditReply = field(a, "EditReply", LabelSMTPReply, 41440);

    // The secure connection and the log-in, in a second column.
    LabelSMTPSecurity = named(new QLabel(QStringLiteral("Securit&y:"), a), "LabelSMTPSecurity");
    ComboBoxSecuritySmtp = named(new QComboBox(a), "ComboBoxSecuritySmtp");
    // The item order is the stored encoding: save writes currentIndex as s.security and load
    // selects the item by that number, so reordering these items changes the meaning of saved
    // settings.
    ComboBoxSecuritySmtp->addItems({QStringLiteral("None"), QStringLiteral("STARTTLS"), QStringLiteral("SSL/TLS")});
    ComboBoxSecuritySmtp->setCurrentIndex(0);
    LabelSMTPSecurity->setBuddy(ComboBoxSecuritySmtp);
    setHint(ComboBoxSecuritySmtp, QStringLiteral("Secure connection to the mail server"));
    setHelpNumber(ComboBoxSecuritySmtp, 41421);
    CheckBoxAuthSmtp = named(new QCheckBox(QStringLiteral("Au&thentication"), a), "CheckBoxAuthSmtp");
    setHint(CheckBoxAuthSmtp, QStringLiteral("The mail server asks for a user name and a password"));
    setHelpNumber(CheckBoxAuthSmtp, 41422);
    LabelSMTPUser = named(new QLabel(QStringLiteral("&User name:"), a), "LabelSMTPUser");
    EditUserSmtp = field(a, "EditUserSmtp", LabelSMTPUser, 41423);
    setHint(EditUserSmtp, QStringLiteral("User name on the mail server"));
    LabelSMTPPassword = named(new QLabel(QStringLiteral("Pass&word:"), a), "LabelSMTPPassword");
    EditPasswordSmtp = field(a, "EditPasswordSmtp", LabelSMTPPassword, 41424);
    EditPasswordSmtp->setEchoMode(QLineEdit::Password);
    setHint(EditPasswordSmtp, QStringLiteral("Password on the mail server"));
    LabelSMTPCAFile = named(new QLabel(QStringLiteral("&CA file:"), a), "LabelSMTPCAFile");
    FilenameEditCAFileSmtp = named(new FilenameEdit(FilenameEdit::Kind::File, a), "FilenameEditCAFileSmtp");
    FilenameEditCAFileSmtp->setDialogTitle(QStringLiteral("Select..."));
    FilenameEditCAFileSmtp->setFilter(QStringLiteral("Certificates (*.pem *.crt)|*.pem;*.crt"));
    LabelSMTPCAFile->setBuddy(FilenameEditCAFileSmtp);
    setHint(FilenameEditCAFileSmtp, QStringLiteral("Extra trusted certificates (PEM) of a private mail server"));
    setHelpNumber(FilenameEditCAFileSmtp, 41425);
    // The log-in widgets start disabled to match the unchecked Authentication box;
    // CheckBoxAuthSmtpClick enables them with the box.
    for (QLabel* l : {LabelSMTPUser, LabelSMTPPassword})
        l->setEnabled(false);
    EditUserSmtp->setEnabled(false);
    EditPasswordSmtp->setEnabled(false);

    auto* account = new QGridLayout(a);
    row = 0;
    // In column 0 each label sits above its field, two rows per pair, so the four pairs leave row
    // at 8.
    for (auto [label, edit] : {std::pair<QLabel*, QLineEdit*>{LabelSMTPServer, EditHostSmtp}, {LabelSMTPPort, EditPortSmtp},
                               {LabelSMTPFrom, EditFrom}, {LabelSMTPReply, EditReply}}) {
        account->addWidget(label, row++, 0);
        account->addWidget(edit, row++, 0);
    }
    // Limits the port field to the width of six zeros plus 12 pixels.
    EditPortSmtp->setMaximumWidth(EditPortSmtp->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    int right = 0;
    account->addWidget(LabelSMTPSecurity, right++, 1);
    account->addWidget(ComboBoxSecuritySmtp, right++, 1, Qt::AlignLeft);
    account->addWidget(CheckBoxAuthSmtp, right++, 1);
    // Column 1 counts its rows separately: security label 0, combo 1, Authentication 2, then three
    // label-field pairs in rows 3 to 8, leaving right at 9.
    for (auto [label, edit] : {std::pair<QLabel*, QWidget*>{LabelSMTPUser, EditUserSmtp},
                               {LabelSMTPPassword, EditPasswordSmtp}, {LabelSMTPCAFile, FilenameEditCAFileSmtp}}) {
        account->addWidget(label, right++, 1);
        account->addWidget(edit, right++, 1);
    }
    account->setColumnStretch(0, 1);
    account->setColumnStretch(1, 1);
    account->setHorizontalSpacing(16);
    // The stretch row goes below the taller column; here max(8, 9) = 9.
    account->setRowStretch(std::max(row, right), 1);

    // The button is a child of the page, not of a tab, so it stays visible on both tabs; it starts
    // disabled until readyForTest holds.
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
    // Watching the sender field lets eventFilter run EditFromExit when the user leaves it.
    EditFrom->installEventFilter(this);

    // Toggling the date box or changing the picture count only reports a change to the form;
    // neither touches the client template or the tested flag.
    const auto changed = [this] { m_form.AControlChange(); };
    // Host and port share one handler; sender, reply and the addressee fields share another; user,
    // password, security and CA file share a third.
    for (QLineEdit* e : {EditHostSmtp, EditPortSmtp})
        connect(e, &QLineEdit::textChanged, this, &PageEmail::EditHostSmtpChange);
    for (QLineEdit* e : {EditTo, EditCc, EditCci, EditSubject, EditFrom, EditReply})
        connect(e, &QLineEdit::textChanged, this, &PageEmail::EditFromChange);
    for (QLineEdit* e : {EditUserSmtp, EditPasswordSmtp})
        connect(e, &QLineEdit::textChanged, this, &PageEmail::SecuritySmtpChange);
    connect(ComboBoxSecuritySmtp, &QComboBox::currentIndexChanged, this, &PageEmail::SecuritySmtpChange);
    connect(FilenameEditCAFileSmtp, &FilenameEdit::textChanged, this, &PageEmail::SecuritySmtpChange);
    connect(CheckBoxAuthSmtp, &QCheckBox::toggled, this, &PageEmail::CheckBoxAuthSmtpClick);
    connect(MemoMessage, &QPlainTextEdit::textChanged, this, &PageEmail::MemoMessageChange);
    connect(CheckBoxDateMail, &QCheckBox::toggled, this, changed);
    connect(CheckBoxAttachedFiles, &QCheckBox::toggled, this, &PageEmail::CheckBoxAttachedFilesClick);
    connect(SpinEditSMTPFilesNumber, &QSpinBox::valueChanged, this, changed);
    connect(BitBtnTestSmtp, &QPushButton::clicked, this, &PageEmail::BitBtnTestSmtpClick);

    // copyToClient here, rather than UpdateSmtpClient, leaves the form's tested flag alone during
    // construction.
    copyToClient();
}

// The base class result is returned, so the event still reaches the sender field after
// EditFromExit runs.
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
    // Because the change signals are already connected, each setText that alters a field runs that
    // field's handler as if the user had typed the value.
    EditPortSmtp->setText(fromSettingsText(s.port));
    EditFrom->setText(fromSettingsText(s.from));
    EditReply->setText(fromSettingsText(s.reply));
    EditTo->setText(fromSettingsText(s.to));
    EditCc->setText(fromSettingsText(s.cc));
    EditCci->setText(fromSettingsText(s.bcc));
    EditSubject->setText(fromSettingsText(s.subject));
    CheckBoxDateMail->setChecked(s.date);
    CheckBoxAttachedFiles->setChecked(s.files);
    // setChecked emits toggled only when the state changes, so the explicit call is needed for the
    // spin box to follow a stored value that equals the current one.
    CheckBoxAttachedFilesClick();
    SpinEditSMTPFilesNumber->setValue(s.num);
    ComboBoxSecuritySmtp->setCurrentIndex(s.security);
    CheckBoxAuthSmtp->setChecked(s.auth);
    // Same reason: the log-in fields must follow the stored Authentication state even when the box
    // did not toggle.
    CheckBoxAuthSmtpClick();
    EditUserSmtp->setText(fromSettingsText(s.user));
    EditPasswordSmtp->setText(fromSettingsText(s.password));
    FilenameEditCAFileSmtp->setText(fromSettingsText(s.caFile));
    // These run last, once every field holds its stored value, so the Test button and client
    // template reflect the complete settings.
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
    // With no combo item selected currentIndex is -1; max turns that into 0, the first item, so a
    // negative security value is never stored.
    s.security = std::max(0, ComboBoxSecuritySmtp->currentIndex());
    s.auth = CheckBoxAuthSmtp->isChecked();
    s.user = toSettingsText(EditUserSmtp->text());
    s.password = toSettingsText(EditPasswordSmtp->text());
    s.caFile = toSettingsText(FilenameEditCAFileSmtp->text());
}

void PageEmail::loadMessage(const std::optional<std::string>& text)
{
    // setPlainText fires textChanged, which runs MemoMessageChange and sets the flag, so the flag
    // is cleared only after the text is set.
    if (text)
        MemoMessage->setPlainText(fromSettingsText(*text));
    m_messageModified = false;
}

std::string PageEmail::messageText() const { return toSettingsText(MemoMessage->toPlainText()); }

bool PageEmail::readyForTest() const
{
    // Needs host, port and sender, at least one addressee in To, Cc or Cci, and a user name only
    // when Authentication is checked; for example, host, port, sender and a Cci address alone with
    // Authentication off are enough.
    return !EditHostSmtp->text().isEmpty() && !EditPortSmtp->text().isEmpty() && !EditFrom->text().isEmpty() &&
           (!EditTo->text().isEmpty() || !EditCc->text().isEmpty() || !EditCci->text().isEmpty()) &&
           (!CheckBoxAuthSmtp->isChecked() || !EditUserSmtp->text().isEmpty());
}

void PageEmail::UpdateBitBtnTestSmtp()
{
    // Test stays disabled while the form reports a send in progress or an e-mail trial, even when
    // every field is filled.
    const bool running = m_form.smtpRunning() || m_form.trial(TrialKind::Email);
    BitBtnTestSmtp->setEnabled(readyForTest() && !running);
}

void PageEmail::copyToClient()
{
    // Going through save builds the client from the same conversions used for the stored settings.
    SmtpSettings s;
    save(s);
    m_client = smtpClientFromSettings(s);
}

void PageEmail::UpdateSmtpClient()
{
    copyToClient();
    // Any client rebuild through this path means an earlier successful test no longer applies.
    m_form.SetSmtpTested(false);
}

// Host or port edits mark the form modified, refresh the Test button, rebuild the client and clear
// the tested flag.
void PageEmail::EditHostSmtpChange()
{
    m_form.SetModified(true);
    UpdateBitBtnTestSmtp();
    UpdateSmtpClient();
    m_form.SetSmtpTested(false);
}

// Addressee, subject, sender and reply edits take the same path; UpdateSmtpClient also clears the
// tested flag.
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
    // Calls copyToClient directly so that leaving the sender field without a change keeps the
    // tested flag.
    copyToClient();
}

void PageEmail::SecuritySmtpChange()
{
    m_form.SetModified(true);
    UpdateBitBtnTestSmtp();
    UpdateSmtpClient();
}

// The log-in widgets follow the box, and the change is then handled like a security edit, since
// the box changes both readyForTest and the client template.
void PageEmail::CheckBoxAuthSmtpClick()
{
    const bool on = CheckBoxAuthSmtp->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{LabelSMTPUser, EditUserSmtp, LabelSMTPPassword, EditPasswordSmtp})
        w->setEnabled(on);
    SecuritySmtpChange();
}

void PageEmail::MemoMessageChange()
{
    // The body is not part of the client template, so editing it neither rebuilds the client nor
    // clears the tested flag; it only sets the flag that decides whether the body is written.
    m_form.AControlChange();
    m_messageModified = true;
}

void PageEmail::CheckBoxAttachedFilesClick()
{
    m_form.AControlChange();
    // The picture count can be edited only while "Join pictures" is checked; the count itself is
    // still saved either way.
    SpinEditSMTPFilesNumber->setEnabled(CheckBoxAttachedFiles->isChecked());
}

void PageEmail::BitBtnTestSmtpClick() { emit testRequested(); }

void PageEmail::setTrialRunning(bool running)
{
    // The log-in fields, the picture count and the Test button are left out of this list because
    // each has its own enabling rule, restored just below.
    lockForTrial(this,
                 {LabelTo, EditTo, LabelCc, EditCc, LabelCci, EditCci, LabelSubject, EditSubject, LabelMessage,
                  MemoMessage, CheckBoxDateMail, CheckBoxAttachedFiles, LabelSMTPServer, EditHostSmtp, LabelSMTPPort,
                  EditPortSmtp, LabelSMTPFrom, EditFrom, LabelSMTPReply, EditReply, LabelSMTPSecurity,
                  ComboBoxSecuritySmtp, CheckBoxAuthSmtp, LabelSMTPCAFile, FilenameEditCAFileSmtp},
                 running);
    // The log-in fields follow their box.
    for (QWidget* w : std::initializer_list<QWidget*>{LabelSMTPUser, EditUserSmtp, LabelSMTPPassword, EditPasswordSmtp})
        w->setEnabled(!running && CheckBoxAuthSmtp->isChecked());
    // The number and the button come back as their own rules say: the
    // number only with "Join pictures", the button with complete fields
    // (the running flag may still be set while the trial is being finished).
    SpinEditSMTPFilesNumber->setEnabled(!running && CheckBoxAttachedFiles->isChecked());
    // readyForTest is checked again because the fields may have changed since the button was last
    // set.
    BitBtnTestSmtp->setEnabled(!running && readyForTest());
}

} // namespace orv
