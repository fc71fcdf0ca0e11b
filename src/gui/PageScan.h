#pragma once

#include "core/settings/Settings.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace orv {

class RadioGroup;
class TFormOptions;

// "Scan": the scanner's detection parameters, the scheduler and start-up.
class PageScan : public QWidget {
    Q_OBJECT
public:
    explicit PageScan(TFormOptions& form);

    void load(const ParamSettings& s);
    void save(ParamSettings& s) const;
    // The start-up entry: read at load, reconciled at save.
    void loadAutoRun();
    void saveAutoRun();

    void CheckBoxAutoClick();
    void CheckBoxSchedulerClick();
    void BitBtnSchedulerEditClick();
    void CheckBoxAutoRunClick();
    // Whether the schedule file has at least one active quarter hour.
    bool scheduleHasPeriod() const;
    // The scanner the start-up entry names: "orvscan" in the folder of the
    // running programs (not the settings folder: they differ once the
    // programs are installed). Tests name another folder.
    std::string scannerPath() const { return m_executablesDir + "orvscan"; }
    void setExecutablesDir(const std::string& dir) { m_executablesDir = dir; }

    QLabel* LabelLevel;
    QSpinBox* SpinEditLevel;
    QLabel* LabelDelta;
    QSpinBox* SpinEditDelta;
    RadioGroup* RadioGroupStep;
    QCheckBox* CheckBoxAutoRun;
    QCheckBox* CheckBoxAuto;
    QSpinBox* SpinEditAuto;
    QLabel* LabelMinute;
    QCheckBox* CheckBoxScheduler;
    QPushButton* BitBtnSchedulerEdit;
    QCheckBox* CheckBoxPause;
    QCheckBox* CheckBoxSelectDriver;
    QLabel* LabelPilote;
    QCheckBox* CheckBoxTrayIcon;

private:
    void updateAutoRunEnabled();
    void showDriver(const std::string& name);

    TFormOptions& m_form;
    std::string m_driver; // kept and written back unchanged
    std::string m_executablesDir;
};

} // namespace orv
