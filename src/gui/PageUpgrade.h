#pragma once

#include "core/settings/Settings.h"

#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orv {

class TFormOptions;

// "Upgrade": the program's version, the check for a newer one and the HTTP
// proxy that check goes through.
class PageUpgrade : public QWidget {
    Q_OBJECT
public:
    explicit PageUpgrade(TFormOptions& form);

    void load(const VerSettings& s);
    void save(VerSettings& s) const;

    // The check itself is made by whoever listens to checkRequested().
    void BitBtnUpdateClick();
    void BitBtnCancelUpdateClick();
    void CheckBoxAuthentificateHTTPProxyClick();

    // While the version file downloads only the abort button works.
    void setCheckRunning(bool running);
    // The outcome of a check ("\r" breaks lines).
    void showCheckResult(const QString& text);
    // The HTTP proxy is used only with the "Proxy / Firewall" connection.
    void setProxyEnabled(bool enabled);

    QLabel* PanelVersion;
    QPushButton* BitBtnUpdate;
    QPushButton* BitBtnCancelUpdate;
    QFrame* PanelVersionNew;
    QLabel* LabelVersionNew;
    QLabel* LabelHTTP;
    QFrame* PanelHTTPProxy;
    QLabel* LabelHTTPProxy;
    QLineEdit* EditHTTPProxy;
    QLabel* LabelHTTPPort;
    QLineEdit* EditHTTPProxyPort;
    QCheckBox* CheckBoxAuthentificateHTTPProxy;
    QLabel* LabelHTTPProxyUser;
    QLineEdit* EditHTTPProxyUser;
    QLabel* LabelHTTPProxyPassword;
    QLineEdit* EditHTTPProxyPassword;

signals:
    void checkRequested();
    void abortRequested();

private:
    TFormOptions& m_form;
};

} // namespace orv
