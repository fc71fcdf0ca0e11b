#pragma once

#include "core/settings/Settings.h"

#include <QWidget>

class QLabel;

namespace orv {

class TFormOptions;

class PageUpgrade : public QWidget {
    Q_OBJECT
public:
    explicit PageUpgrade(TFormOptions& form);

    void load(const VerSettings& s);
    void save(VerSettings& s) const;


private:
    TFormOptions& m_form;
    VerSettings m_settings;
};

} // namespace orv
