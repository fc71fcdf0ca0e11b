#pragma once

#include "core/fax/FaxTypes.h"
#include "core/settings/Settings.h"

#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace orv {

class TFax;
class TFormOptions;


// "Fax": the numbers to call and the fax's texts on the "Fax" tab, the
// modem on the "Setup" tab.
class PageFax : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxNumbers = 10;

    explicit PageFax(TFormOptions& form);

    void load(const FaxSettings& s);
    void save(FaxSettings& s) const;

    // The list of fax numbers ("Orv_FAX.NUM").
    void LoadFaxNumbers(const std::vector<std::string>& numbers);
    std::vector<std::string> faxNumbers() const;
    // Makes the "Fax" tab the shown one.
    void showFaxTab();

    // Copies the Setup tab into the fax component.
    void ApplyFaxSettings();
    // The dialog's fax component, which ApplyFaxSettings fills.
    TFax& Fax() const;
    // The serial device the Setup tab names: the "Device" field when set,
    // else the port's /dev/ttyS device.
    QString modemDevicePath() const;
    // Where the device's kernel entries are looked up (tests point it at
    // a folder of their own).
    void setSysClassTtyDir(const QString& dir) { m_sysClassTty = dir; }

    void UpdateFaxButtons();
    void ShowTestNumber();
    void EditFaxNumChange();
    void ListBoxFaxNumClick();
    void BitBtnFaxNumAddClick();
    void BitBtnFaxNumEditClick();
    void BitBtnFaxNumDelClick();
    void BitBtnFaxNumUpClick();
    void BitBtnFaxNumDownClick();
    // The trial itself is started by whoever listens to testRequested().
    void BitBtnTestFAXClick();
    void BitBtnModemEditClick();

    // While the fax job runs every control but the Test button is locked;
    // the end gives them back (the number buttons by their own rules).
    void setTrialRunning(bool running);
    // The Test button reads "Abort" while the fax job runs.
    void setTestButtonRunning(bool running);

    // Selected entry of the number list, -1 for none.
    int selectedNumber() const;

    QTabWidget* PageControlFax;

    QWidget* TabSheetFaxOption;
    QLabel* LabelFaxNum;
    QLineEdit* EditFaxNum;
    QPushButton* BitBtnFaxNumAdd;
    QPushButton* BitBtnFaxNumEdit;
    QPushButton* BitBtnFaxNumDel;
    QLabel* LabelFaxNumList;
    QListWidget* ListBoxFaxNum;
    QPushButton* BitBtnFaxNumUp;
    QPushButton* BitBtnFaxNumDown;
    QLabel* LabelFaxIdent;
    QLineEdit* EditFaxIdent;
    QLabel* LabelFaxComment;
    QLineEdit* EditFaxComment;
    QLabel* LabelFaxNbImg;
    QSpinBox* SpinEditFaxNbImg;
    QLabel* LabelFAXResult;
    QLabel* LabelFaxNumTest;
    QPushButton* BitBtnTestFAX;

    QWidget* TabSheetFaxSetup;
    QLabel* LabelFaxSetup;
    QLabel* LabelFaxPort;
    QComboBox* ComboBoxFaxPort;
    QLabel* LabelFaxDevice;
    QLineEdit* EditFaxDevice;
    QLabel* LabelFaxDialType;
    QComboBox* ComboBoxFaxDialType;
    QLabel* LabelFaxFlowControl;
    QComboBox* ComboBoxFaxFlowControl;
    QLabel* LabelFaxInitModem;
    QLineEdit* EditFaxModemInitStr;
    QLabel* LabelFaxRes;
    QComboBox* ComboBoxFaxRes;
    QLabel* LabelFaxPrefix;
    QLineEdit* EditFaxPrefix;
    QLabel* LabelFaxAttempt;
    QSpinBox* SpinEditFaxAttempt;
    QLabel* LabelFaxRetryDelay;
    QSpinBox* SpinEditFaxRetryDelay;
    QPushButton* BitBtnModemEdit;

signals:
    void testRequested();

private:
    void buildFaxTab();
    void buildSetupTab();
    void selectNumber(int row);
    // Swaps entry `row` with `row + step` and selects the first entry equal
    // to the moved number.
    void moveNumber(int row, int step);

    TFormOptions& m_form;
    QString m_sysClassTty = QStringLiteral("/sys/class/tty");
};

} // namespace orv
