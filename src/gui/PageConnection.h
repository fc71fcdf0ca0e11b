#pragma once

#include "core/net/FtpConnection.h"
#include "core/settings/Settings.h"

#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace orv {

class RadioGroup;
class TFormOptions;

// "Internet connection": the connection type, the dial-up entry with its
// log, and the proxy or SOCKS server of the FTP client.
class PageConnection : public QWidget {
    Q_OBJECT
public:
    // Limits of the dial-up log: above this many bytes the oldest lines go,
    // in blocks, as long as more than kRasLogKeepLines remain.
    static constexpr qint64 kRasLogMaxBytes = 32768;
    static constexpr int kRasLogKeepLines = 55;
    static constexpr int kRasLogDropLines = 51;
    // Limits of the view: beyond this many lines the oldest go, in a block,
    // before a progress line is added.
    static constexpr int kRasViewMaxLines = 200;
    static constexpr int kRasViewDropLines = 51;

    enum ConnectionType { Modem = 0, ProxyFirewall = 1, Lan = 2 };

    explicit PageConnection(TFormOptions& form);

    void load(const NetSettings& s);
    void save(NetSettings& s) const;

    // The connection page became the shown page.
    void pageShown();
    // The dial-up log view: loaded at creation, saved (and then trimmed)
    // by OK, Apply and Cancel.
    void loadRasLog();
    void SaveRasLog();
    void TrimRasLog();

    // The dial-up log's lines (what the view shows).
    const QStringList& rasLines() const { return m_rasLines; }
    void appendRasLine(const QString& line);
    // A trial's outcome: logged only when its connection goes through the
    // dial-up component.
    void appendRasLineWhenDialling(const QString& line);
    // A progress line of the dial-up component, the view kept short.
    void appendRasStatus(const QString& line);
    bool rasLogModified() const { return m_rasLogModified; }

    // The phone-book entries, shown sorted. Selects `select` (names compare
    // exactly); a name the phone book does not hold stays selected, shown
    // as not available, so that it is not lost at the next save (a profile
    // from another machine); no name selects the first entry.
    void setRasEntries(const std::vector<std::string>& entries, const QString& select);
    // The entries last given, as the list shows them.
    const std::vector<std::string>& rasEntries() const { return m_rasEntries; }
    // The selected entry name (the combo box's text, without the mark of an
    // entry that is not available).
    QString rasEntry() const;
    // The selected name is an entry of the phone book.
    bool rasEntryListed() const;
    // The dial-up component is usable: modem type and an entry selected.
    bool rasEnabled() const;

    int connectionType() const;
    const FtpConnectionSettings& ftpConnection() const { return m_ftpConnection; }

    // "Disc&onnect" while the entry is connected, "C&onnect" otherwise.
    void setDoConnexionCaption(bool connected);

    void RadioGroupConnexionClick();
    void ComboBoxRasClick();
    void ButtonRasParametreClick();
    void ButtonRasNewClick();
    void ButtonDoConnexionClick();
    void CheckBoxAutoDisconnectClick();
    void EditProxyServerChange();
    void CheckBoxAuthentificateProxyClick();
    void ApplyConnectionType();

    RadioGroup* RadioGroupConnexion;
    QStackedWidget* PageControlConnexion;

    QWidget* TabSheetRas;
    QLabel* LabelRas;
    QComboBox* ComboBoxRas;
    QPushButton* ButtonRasParametre;
    QPushButton* ButtonRasNew;
    QPushButton* ButtonDoConnexion;
    QCheckBox* CheckBoxAutoDisconnect;
    QSpinBox* SpinEditMinute;
    QLabel* LabelMinuteRas;
    QProgressBar* ProgressBarRas;
    QLabel* LabelMemoRas;
    QPlainTextEdit* MemoRas;

    QWidget* TabSheetProxy;
    QLabel* LabelProxyServer;
    QLineEdit* EditProxyServer;
    QLabel* LabelSocksType;
    QComboBox* ComboBoxSocksType;
    QLabel* LabelSocksServer;
    QLineEdit* EditSocksServer;
    QLabel* LabelSocksPort;
    QLineEdit* EditSocksPort;
    QCheckBox* CheckBoxAuthentificateProxy;
    QLabel* LabelSocksUserCode;
    QLineEdit* EditSocksUserCode;
    QLabel* LabelSocksPassword;
    QLineEdit* EditSocksPassword;

signals:
    // ApplyConnectionType ran: the FTP client's connection may have changed.
    void ftpConnectionChanged();
    // The dial-up work of the entry buttons; the dial-up component answers.
    void editEntryRequested(const QString& entry);
    void createEntryRequested();
    void connectionToggleRequested(const QString& entry);

private:
    void buildRasSheet();
    void buildProxySheet();
    void showRasLines();
    // Writes the log; false (error shown) when the write was refused.
    bool writeRasLog();

    TFormOptions& m_form;
    FtpConnectionSettings m_ftpConnection;
    std::vector<std::string> m_rasEntries;
    QStringList m_rasLines;
    bool m_rasLogModified = false;
};

} // namespace orv
