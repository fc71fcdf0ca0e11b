#pragma once

#include "core/actions/TSMTPThread.h"
#include "core/settings/Settings.h"

#include <QWidget>

#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace orv {

class FilenameEdit;
class TFormOptions;

// "E-mail": the addressees and text of the alarm e-mail ("Message") and the
// server that sends it ("E-mail account").
class PageEmail : public QWidget {
    Q_OBJECT
public:
    explicit PageEmail(TFormOptions& form);

    void load(const SmtpSettings& s);
    // Every key but "Test", which the dialog holds.
    void save(SmtpSettings& s) const;

    // The message body ("Orv_MSG.DAT"), written only when it changed.
    // Nothing (no file) leaves the text as it is.
    void loadMessage(const std::optional<std::string>& text);
    std::string messageText() const;
    bool messageModified() const { return m_messageModified; }
    void setMessageModified(bool modified) { m_messageModified = modified; }

    const SmtpClientTemplate& smtpClient() const { return m_client; }

    void UpdateBitBtnTestSmtp();
    void UpdateSmtpClient();
    void EditHostSmtpChange();
    void EditFromChange();
    void EditFromExit();
    // Security, authentication and CA file: a change asks for a new test.
    void SecuritySmtpChange();
    void CheckBoxAuthSmtpClick();
    void MemoMessageChange();
    void CheckBoxAttachedFilesClick();
    // The trial itself is started by whoever listens to testRequested().
    void BitBtnTestSmtpClick();

    // While a trial runs the page is locked and shows the hourglass.
    void setTrialRunning(bool running);

    QTabWidget* PageControlSMTP;
    QWidget* TabSheetMessage;
    QWidget* TabSheetAccount;

    QLabel* LabelTo;
    QLineEdit* EditTo;
    QLabel* LabelCc;
    QLineEdit* EditCc;
    QLabel* LabelCci;
    QLineEdit* EditCci;
    QLabel* LabelSubject;
    QLineEdit* EditSubject;
    QLabel* LabelMessage;
    QPlainTextEdit* MemoMessage;
    QCheckBox* CheckBoxDateMail;
    QCheckBox* CheckBoxAttachedFiles;
    QSpinBox* SpinEditSMTPFilesNumber;

    QLabel* LabelSMTPServer;
    QLineEdit* EditHostSmtp;
    QLabel* LabelSMTPPort;
    QLineEdit* EditPortSmtp;
    QLabel* LabelSMTPFrom;
    QLineEdit* EditFrom;
    QLabel* LabelSMTPReply;
    QLineEdit* EditReply;
    QLabel* LabelSMTPSecurity;
    QComboBox* ComboBoxSecuritySmtp; // "None", "STARTTLS", "SSL/TLS"
    QCheckBox* CheckBoxAuthSmtp;
    QLabel* LabelSMTPUser;
    QLineEdit* EditUserSmtp;
    QLabel* LabelSMTPPassword;
    QLineEdit* EditPasswordSmtp;
    QLabel* LabelSMTPCAFile;
    FilenameEdit* FilenameEditCAFileSmtp;

    QPushButton* BitBtnTestSmtp;
    QLabel* LabelSMTPResult;

signals:
    void testRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The fields the test needs are filled in.
    bool readyForTest() const;
    // Copies the fields into the client template.
    void copyToClient();

    TFormOptions& m_form;
    SmtpClientTemplate m_client;
    bool m_messageModified = false;
};

} // namespace orv
