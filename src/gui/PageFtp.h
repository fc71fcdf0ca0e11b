#pragma once

#include "core/actions/TFTPThread.h"
#include "core/settings/Settings.h"

#include <QWidget>

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace orv {

class FilenameEdit;
class TFormOptions;

// "Transfer by FTP": the server the pictures are uploaded to.
class PageFtp : public QWidget {
    Q_OBJECT
public:
    explicit PageFtp(TFormOptions& form);

    void load(const FtpSettings& s);
    // Every key but "Test", which the dialog holds.
    void save(FtpSettings& s) const;

    // The server fields; the connection comes from the connection page.
    const FtpClientTemplate& ftpClient() const { return m_client; }

    // The remote folder as the client uses it: "/" appended to a text of
    // two characters or more that lacks it.
    static QString normaliseHostDir(const QString& text);
    // "IMAGE01.JPG", "to", then the last picture's name, one per line.
    static QString imageNameRange(int count, bool lowercase);

    void EditHostFTPChange();
    void EditInitialHostDirChange();
    void EditInitialHostDirExit();
    void SpinEditFTPFilesNumberChange();
    void CheckBoxSendHTMLClick();
    // Security, passive mode and CA file: how the server is reached.
    void SecurityFTPChange();
    // What cannot work over the connection page's connection is disabled,
    // with the reason in its hint: TLS through an FTP proxy, active mode
    // through any proxy or (with this libcurl) over TLS.
    void applyConnectionRules();
    // The trial itself is started by whoever listens to testRequested().
    void BitBtnTestFTPClick();

    // While a trial runs the page is locked and shows the hourglass.
    void setTrialRunning(bool running);

    QLabel* LabelFTPServer;
    QLineEdit* EditHostFTP;
    QLabel* LabelFTPPort;
    QLineEdit* EditPortFTP;
    QLabel* LabelFTPUser;
    QLineEdit* EditUserNameFTP;
    QLabel* LabelFTPPassword;
    QLineEdit* EditPasswordFTP;
    QLabel* LabelFTPRemoteDir;
    QLineEdit* EditInitialHostDir;
    QCheckBox* CheckBoxForceLowercase;
    QLabel* LabelFTPNumber;
    QSpinBox* SpinEditFTPFilesNumber;
    QLabel* LabelImageName;
    QCheckBox* CheckBoxiMode;
    QCheckBox* CheckBoxSendHTML;
    FilenameEdit* FilenameEditHTML;
    QLabel* LabelFTPSecurity;
    QComboBox* ComboBoxSecurityFTP;
    QCheckBox* CheckBoxPassiveFTP;
    QLabel* LabelFTPCAFile;
    FilenameEdit* FilenameEditCAFileFTP;
    QPushButton* BitBtnTestFTP;
    QLabel* LabelFTPResult;

signals:
    void testRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool readyForTest() const;
    void updateTestButton();

    TFormOptions& m_form;
    FtpClientTemplate m_client;
    // The user's own choice; the box shows passive, disabled, where active
    // mode cannot work.
    bool m_passiveChosen = true;
    bool m_trialRunning = false;
};

} // namespace orv
