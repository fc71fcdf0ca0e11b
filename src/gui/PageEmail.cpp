#include "PageEmail.h"

#include "OptionsNames.h"
#include "OptionsWidgets.h"
#include "TFormOptions.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orv {

PageEmail::PageEmail(TFormOptions& form) : QWidget(nullptr), m_form(form)
{
    setObjectName(QStringLiteral("TabSheetSMTP"));
    setHelpNumber(this, -41400);
    auto* column = new QVBoxLayout(this);
    LabelSMTPResult = named(new QLabel(QStringLiteral("Test result: ?"), this), "LabelSMTPResult");
    column->addWidget(LabelSMTPResult);
    column->addStretch(1);
}

void PageEmail::load(const SmtpSettings& s) { m_settings = s; }

void PageEmail::save(SmtpSettings& s) const { s = m_settings; }

void PageEmail::loadMessage(const std::optional<std::string>& text)
{
    if (text)
        m_message = *text;
    m_messageModified = false;
}

std::string PageEmail::messageText() const { return m_message; }

} // namespace orv
