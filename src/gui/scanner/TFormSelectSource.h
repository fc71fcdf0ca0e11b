#pragma once

// "Select video driver": the cameras found (name and path) and a network
// camera's address, tested before it is kept; the choice is stored as
// "Driver" through the settings writer.

#include "SourceChooser.h"

#include "core/base/StopEvent.h"

#include <QDialog>

#include <string>
#include <thread>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace orv {

// Sets "Driver" in the Orv_PARAM.DAT at paramFile, every other line kept;
// kept from others when the address holds a password. False with a reason when
// the file cannot be written (then it is left as it was).
bool storeDriver(const std::string& paramFile, const std::string& driver, std::string& reason);

class TFormSelectSource : public QDialog {
    Q_OBJECT

public:
    TFormSelectSource(SourceChooserServices services, std::string paramFile, const std::string& current,
                      QWidget* parent = nullptr);
    ~TFormSelectSource() override;

    // What was stored on OK.
    const std::string& chosen() const { return m_chosen; }
    // The address as typed (the field shows its password masked while it
    // is not being edited).
    std::string address() const;
    void ButtonOkClick();
    void ButtonRefreshClick();
    bool testing() const { return m_probe.joinable(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void probeEnded(bool ok, const std::string& source, const std::string& reason);
    void store(const std::string& source);
    void say(const QString& text);

    SourceChooserServices m_services;
    std::string m_paramFile;
    std::string m_address;
    std::string m_chosen;
    QListWidget* m_list;
    QLineEdit* m_edit;
    QLabel* m_message;
    QPushButton* m_ok;
    QPushButton* m_refresh;
    StopEvent m_stop;
    std::thread m_probe;
};

} // namespace orv
