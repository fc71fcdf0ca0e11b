#pragma once

#include "core/settings/Settings.h"

#include <QWidget>

class QLabel;

namespace orv {

class TFormOptions;

class PageFtp : public QWidget {
    Q_OBJECT
public:
    explicit PageFtp(TFormOptions& form);

    void load(const FtpSettings& s);
    void save(FtpSettings& s) const;

    QLabel* LabelFTPResult;

private:
    TFormOptions& m_form;
    FtpSettings m_settings;
};

} // namespace orv
