#pragma once

#include "core/settings/Settings.h"

#include <QWidget>

class QLabel;

namespace orv {

class TFormOptions;

class PageConnection : public QWidget {
    Q_OBJECT
public:
    explicit PageConnection(TFormOptions& form);

    void load(const NetSettings& s);
    void save(NetSettings& s) const;

    // The connection page became the shown page.
    void pageShown() {}
    // The dial-up log view: trimmed and loaded at creation, saved by OK,
    // Apply and Cancel.
    void loadRasLog() {}
    void SaveRasLog() {}


private:
    TFormOptions& m_form;
    NetSettings m_settings;
};

} // namespace orv
