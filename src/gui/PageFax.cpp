#include "PageFax.h"

#include "OptionsNames.h"
#include "OptionsWidgets.h"
#include "TFormOptions.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orv {

PageFax::PageFax(TFormOptions& form) : QWidget(nullptr), m_form(form)
{
    setObjectName(QStringLiteral("TabSheetFax"));
    setHelpNumber(this, 41700);
    auto* column = new QVBoxLayout(this);
    LabelFAXResult = named(new QLabel(QStringLiteral("Test result: ?"), this), "LabelFAXResult");
    column->addWidget(LabelFAXResult);
    column->addStretch(1);
}

void PageFax::load(const FaxSettings& s) { m_settings = s; }

void PageFax::save(FaxSettings& s) const { s = m_settings; }

void PageFax::LoadFaxNumbers(const std::vector<std::string>& numbers)
{
    m_numbers = numbers;
    if (m_numbers.size() > kMaxFaxNumbers)
        m_numbers.resize(kMaxFaxNumbers);
}

} // namespace orv
