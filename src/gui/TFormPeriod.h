#pragma once

#include "core/schedule/LocalMoment.h"
#include "core/schedule/TTimeCells.h"
#include "gui/AppMessageBox.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QStatusBar;
class QTimer;

namespace orv {

class PeriodBoard;
class PeriodGrid;

// "Scanning period": the modal editor of the weekly schedule. The user
// selects a rectangle of quarter hours and switches it on or off; OK and
// Apply write the schedule file, Cancel (and Escape, and the close box)
// drops the changes since the last save.
//
// When the schedule file cannot be opened the editor works without cells:
// nothing is shown, changed or written, so a file that could not be read is
// never replaced by a guess.
class TFormPeriod : public QDialog {
    Q_OBJECT
public:
    // schedulePath: the schedule file (SettingsFileSet::schedule()).
    // showHints: the options dialog's setting for tool tips.
    // clock: the present moment, local time; tests pass their own.
    TFormPeriod(QWidget* parent, const std::string& schedulePath, bool showHints,
                const Clock& clock = systemClock());
    ~TFormPeriod() override;

    // The cells being edited; null when the file could not be opened.
    const TTimeCells* cells() const { return m_cells.get(); }
    bool scheduleModified() const { return m_modified; }
    bool showHints() const { return m_showHints; }

public slots:
    void BitBtnActiveClick();
    void BitBtnDisactivateClick();
    void BitBtnOKClick();
    void BitBtnApplyClick();
    void BitBtnCancelClick();
    void TimerRefreshTimer();

    // Escape and the close box act as Cancel.
    void reject() override;

private:
    void SetScheduleModified(bool value);
    TTimeCells::LoadResult LoadSchedule();
    bool SaveSchedule();
    void UpdateNextChange();
    void DrawGridPeriodMouseMove(int column, int row);
    void FormMouseMove();
    void setSelectedCells(bool on);
    void toggleSelectedCells();
    void updatePeriodSelect();

    std::string m_path;
    bool m_showHints;
    const Clock& m_clock;
    WidgetMessagePresenter m_messages;
    std::unique_ptr<TTimeCells> m_cells;
    bool m_modified = false;
    bool m_refreshing = false;
    std::uint8_t m_refreshCounter = 0;

    PeriodBoard* m_board;
    PeriodGrid* m_grid;
    QLabel* m_labelPeriodSelect;
    QLabel* m_labelNextChange;
    QPushButton* m_buttonActive;
    QPushButton* m_buttonDisactivate;
    QPushButton* m_buttonOK;
    QPushButton* m_buttonApply;
    QPushButton* m_buttonCancel;
    QStatusBar* m_statusBar;
    QTimer* m_timerRefresh;
};

} // namespace orv
