#pragma once

#include "core/settings/Settings.h"

#include <QWidget>

class QLabel;

namespace orv {

class TFormOptions;

class PageFax : public QWidget {
    Q_OBJECT
public:
    explicit PageFax(TFormOptions& form);

    void load(const FaxSettings& s);
    void save(FaxSettings& s) const;

    // The list of fax numbers ("Orv_FAX.NUM").
    void LoadFaxNumbers(const std::vector<std::string>& numbers);
    std::vector<std::string> faxNumbers() const { return m_numbers; }
    // Makes the "Fax" tab the shown one.
    void showFaxTab() {}

    QLabel* LabelFAXResult;

private:
    TFormOptions& m_form;
    FaxSettings m_settings;
    std::vector<std::string> m_numbers;
};

} // namespace orv
