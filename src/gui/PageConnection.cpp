#include "PageConnection.h"

#include "OptionsNames.h"
#include "OptionsWidgets.h"
#include "TFormOptions.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orv {

PageConnection::PageConnection(TFormOptions& form) : QWidget(nullptr), m_form(form)
{
    setObjectName(QStringLiteral("TabSheetConnexion"));
    setHelpNumber(this, -41600);
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
}

void PageConnection::load(const NetSettings& s) { m_settings = s; }

void PageConnection::save(NetSettings& s) const { s = m_settings; }

} // namespace orv
