#pragma once

#include "core/settings/Settings.h"

#include <QWidget>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace orv {

class FilenameEdit;
class TFormOptions;

// What the FTP trial's client is set up with, kept in step with the page's
// fields. The connection type and proxy come from the connection page.
struct FtpClientTemplate {
    std::string hostName;
    std::string port;
    std::string userName;
    std::string passWord;
    std::string hostDirName;
};

// "Transfer by FTP": the server the pictures are uploaded to.
class PageFtp : public QWidget {
    Q_OBJECT
public:
    explicit PageFtp(TFormOptions& form);

    void load(const FtpSettings& s);
    // Every key but "Test", which the dialog holds.
    void save(FtpSettings& s) const;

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
};

} // namespace orv
