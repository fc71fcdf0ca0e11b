#include "PageFtp.h"

#include "OptionsNames.h"
#include "OptionsWidgets.h"
#include "TFormOptions.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orv {

PageFtp::PageFtp(TFormOptions& form) : QWidget(nullptr), m_form(form)
{
    setObjectName(QStringLiteral("TabSheetFTP"));
    setHelpNumber(this, -41500);
    auto* column = new QVBoxLayout(this);
    LabelFTPResult = named(new QLabel(QStringLiteral("Test result: ?"), this), "LabelFTPResult");
    column->addWidget(LabelFTPResult);
    column->addStretch(1);
}

void PageFtp::load(const FtpSettings& s) { m_settings = s; }

void PageFtp::save(FtpSettings& s) const { s = m_settings; }

} // namespace orv
