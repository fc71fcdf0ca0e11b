#pragma once

#include "core/settings/Settings.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orv {

class FilenameEdit;
class TFormOptions;

// "Program": the program the scanner starts on a detection.
class PageProgram : public QWidget {
    Q_OBJECT
public:
    explicit PageProgram(TFormOptions& form);

    void load(const ProgSettings& s);
    // Every key but "Test", which the dialog holds.
    void save(ProgSettings& s) const;

    // The program file name as the page shows it.
    QString commandText() const;

    void FilenameEditProgramChange();
    void EditParamExit();
    void DirectoryEditDirProgChange();
    void BitBtnClearClick();
    // The trial itself is started by whoever listens to testRequested().
    void BitBtnTestWINEXECClick();

    // While a trial runs the page is locked and shows the hourglass.
    void setTrialRunning(bool running);

    QLabel* LabelProgram;
    FilenameEdit* FilenameEditProgram;
    QLabel* LabelParam;
    QLineEdit* EditParam;
    QLabel* LabelPath;
    FilenameEdit* DirectoryEditDirProg;
    QLabel* LabelWindowStyle;
    QComboBox* ComboBoxWindowStyle;
    QPushButton* BitBtnClear;
    QPushButton* BitBtnTestWINEXEC;
    QLabel* LabelWINEXECResult;

signals:
    void testRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateTestButton();

    TFormOptions& m_form;
};

} // namespace orv
