#pragma once

#include "core/settings/Settings.h"

#include <QWidget>

class QLabel;

namespace orv {

class TFormOptions;

class PageProgram : public QWidget {
    Q_OBJECT
public:
    explicit PageProgram(TFormOptions& form);

    void load(const ProgSettings& s);
    void save(ProgSettings& s) const;

    // The program file name as the page shows it.
    QString commandText() const { return QString::fromStdString(m_settings.program); }

    QLabel* LabelWINEXECResult;

private:
    TFormOptions& m_form;
    ProgSettings m_settings;
};

} // namespace orv
