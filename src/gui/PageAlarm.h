/*
 * Declares the "Alarm" page widget. Its controls are public members, so the owning TFormOptions
 * and the page's own handlers reach them directly. load and save map them to AlerteSettings, and
 * the Click and Change methods are the handlers the constructor connects.
 */
#pragma once

#include "core/settings/Settings.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace orv {

class FilenameEdit;
class StatusImage;
class TFormOptions;

// "Alarm": the five actions the scanner runs on a detection.
class PageAlarm : public QWidget {
    Q_OBJECT
public:
    // Keeps a reference to form, which must outlive the page; the page starts without a parent.
    explicit PageAlarm(TFormOptions& form);

    // Sets every control from s; through the handlers it calls, it also marks the form modified.
    void load(const AlerteSettings& s);
    // Every key of the file but "Log", which the Log page holds.
    void save(AlerteSettings& s) const;

    void CheckBoxBipClick();
    void CheckBoxLimiteSMTPClick();
    void CheckBoxLimiteFAXClick();
    void FilenameEditSoundChange();
    // Lock buttons: down hides the action's page.
    void SpeedButtonWinExecLockClick();
    void SpeedButtonSMTPLockClick();
    void SpeedButtonFTPLockClick();
    void SpeedButtonFAXLockClick();

    QLabel* LabelExecute;
    StatusImage* PaintBoxBip;
    QCheckBox* CheckBoxBip;
    FilenameEdit* FilenameEditSound;
    QPushButton* BitBtnTestSOUND;
    QCheckBox* CheckBoxSoundLoop;

    StatusImage* PaintBoxWinExec;
    QCheckBox* CheckBoxWinExec;
    QCheckBox* CheckBoxWinExecWait;
    QToolButton* SpeedButtonWinExecLock;

    StatusImage* PaintBoxSMTP;
    QCheckBox* CheckBoxSMTP;
    QCheckBox* CheckBoxLimiteSMTP;
    QSpinBox* SpinEditLimiteSMTP;
    QLabel* LabelFrequenceSMTP;
    QSpinBox* SpinEditFrequenceSMTP;
    QToolButton* SpeedButtonSMTPLock;

    StatusImage* PaintBoxFTP;
    QCheckBox* CheckBoxFTP;
    QLabel* LabelFrequenceFTP;
    QSpinBox* SpinEditFrequenceFTP;
    QToolButton* SpeedButtonFTPLock;

    StatusImage* PaintBoxFAX;
    QCheckBox* CheckBoxFAX;
    QCheckBox* CheckBoxLimiteFAX;
    QSpinBox* SpinEditLimiteFAX;
    QLabel* LabelFrequenceFAX;
    QSpinBox* SpinEditFrequenceFAX;
    QToolButton* SpeedButtonFAXLock;
    QCheckBox* CheckBoxSameDevice;

private:
    // Swaps the lock glyph and shows or hides page according to whether button is pressed.
    void lockClicked(QToolButton* button, QWidget* page);

    TFormOptions& m_form;
};

} // namespace orv
