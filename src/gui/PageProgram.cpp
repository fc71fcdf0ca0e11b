#include "PageProgram.h"

#include "OptionsNames.h"
#include "OptionsWidgets.h"
#include "TFormOptions.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orv {

PageProgram::PageProgram(TFormOptions& form) : QWidget(nullptr), m_form(form)
{
    setObjectName(QStringLiteral("TabSheetWINEXEC"));
    setHelpNumber(this, -41300);
    auto* column = new QVBoxLayout(this);
    LabelWINEXECResult = named(new QLabel(QStringLiteral("Test result: ?"), this), "LabelWINEXECResult");
    column->addWidget(LabelWINEXECResult);
    column->addStretch(1);
}

void PageProgram::load(const ProgSettings& s) { m_settings = s; }

void PageProgram::save(ProgSettings& s) const { s = m_settings; }

} // namespace orv
