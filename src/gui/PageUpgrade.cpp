#include "PageUpgrade.h"

#include "OptionsNames.h"
#include "OptionsWidgets.h"
#include "TFormOptions.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orv {

PageUpgrade::PageUpgrade(TFormOptions& form) : QWidget(nullptr), m_form(form)
{
    setObjectName(QStringLiteral("TabSheetUpDate"));
    setHelpNumber(this, 0);
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
}

void PageUpgrade::load(const VerSettings& s) { m_settings = s; }

void PageUpgrade::save(VerSettings& s) const { s = m_settings; }

} // namespace orv
