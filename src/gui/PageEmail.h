#pragma once

#include "core/settings/Settings.h"

#include <QWidget>

class QLabel;

namespace orv {

class TFormOptions;

class PageEmail : public QWidget {
    Q_OBJECT
public:
    explicit PageEmail(TFormOptions& form);

    void load(const SmtpSettings& s);
    void save(SmtpSettings& s) const;

    // The message body ("Orv_MSG.DAT"), written only when it changed.
    void loadMessage(const std::optional<std::string>& text);
    std::string messageText() const;
    bool messageModified() const { return m_messageModified; }
    void setMessageModified(bool modified) { m_messageModified = modified; }

    QLabel* LabelSMTPResult;

private:
    TFormOptions& m_form;
    SmtpSettings m_settings;
    std::string m_message;
    bool m_messageModified = false;
};

} // namespace orv
