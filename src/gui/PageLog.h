#pragma once

#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

namespace orv {

class TFormOptions;

// "Log": the activity-log switch and the six log viewers.
class PageLog : public QWidget {
    Q_OBJECT
public:
    explicit PageLog(TFormOptions& form);

    // Opens the log of a viewer button's tag (1..6) in the text editor.
    void ViewActivityLog(int tag);

    QCheckBox* CheckBoxLogFile;
    QLabel* LabelLog;
    QFrame* BevelLog;
    QPushButton* ButtonSOUNDLog;
    QPushButton* ButtonWINEXECLog;
    QPushButton* ButtonSMTPLog;
    QPushButton* ButtonFTPLog;
    QPushButton* ButtonRASLog;
    QPushButton* ButtonFAXLog;
    QPushButton* ButtonSCANLog;

private:
    TFormOptions& m_form;
};

} // namespace orv
