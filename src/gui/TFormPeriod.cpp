/*
 * Builds the modal weekly-schedule editor, made of a board with its grid, two labels, five
 * buttons, a status bar and a one-second timer. The constructor loads the schedule file into a
 * TTimeCells and drops the cells when the load reports Unreadable, so each method that reads or
 * changes cells first checks m_cells and does nothing without it. Grid signals drive the selection
 * label, the status-bar text for the hovered cell and the toggle. Activate and Deactivate write
 * the selection into the cells and mark the schedule modified, which enables Apply. OK and Apply
 * save only when modified, and reject reloads the file so unsaved edits vanish.
 */
#include "TFormPeriod.h"

#include "PeriodBoard.h"
#include "PeriodGrid.h"
#include "core/schedule/ScheduleText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace orv {

namespace {

// Minimum width of the content page; with the fixed-size layout constraint the dialog is never
// narrower than this.
constexpr int kClientWidth = 720;
// Period of the refresh timer; with kRepaintTicks at 16 the grid repaints every 16 × 1000 ms = 16
// s.
constexpr int kRefreshMs = 1000;
// The present-time block moves on the grid at least this often (in ticks).
constexpr int kRepaintTicks = 16;

// Decodes the std::string as UTF-8, as QString::fromStdString does.
QString text(const std::string& s) { return QString::fromStdString(s); }

// Gives each button an object name, so code can look the button up by that name.
QPushButton* button(const char* name, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

// The cells are created only after the signal connections are in place. LoadSchedule clears the
// modified flag, which also leaves Apply disabled.
TFormPeriod::TFormPeriod(QWidget* parent, const std::string& schedulePath, bool showHints, const Clock& clock)
    : QDialog(parent),
      m_path(schedulePath),
      m_showHints(showHints),
      m_clock(clock),
      m_messages(this)
{
    setObjectName(QStringLiteral("FormPeriod"));
    setWindowTitle(QStringLiteral("Scanning period"));
    // Title bar only, with a fixed size; CustomizeWindowHint drops the default title-bar buttons
    // not listed here.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);

    m_board = new PeriodBoard(m_clock, this);
    m_grid = m_board->grid();

    m_labelPeriodSelect = new QLabel(QStringLiteral("Selected period:"), this);
    m_labelPeriodSelect->setObjectName(QStringLiteral("LabelPeriodSelect"));
    m_labelNextChange = new QLabel(QStringLiteral("Next change:"), this);
    m_labelNextChange->setObjectName(QStringLiteral("LabelNextChange"));
    m_labelNextChange->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_buttonActive = button("BitBtnActive", QStringLiteral("&Activate"), this);
    m_buttonDisactivate = button("BitBtnDisactivate", QStringLiteral("&Deactivate"), this);
    m_buttonOK = button("BitBtnOK", QStringLiteral("OK"), this);
    m_buttonApply = button("BitBtnApply", QStringLiteral("A&pply"), this);
    m_buttonCancel = button("BitBtnCancel", QStringLiteral("Cancel"), this);
    m_buttonOK->setDefault(true);
    m_buttonApply->setEnabled(false);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar"));
    m_statusBar->setSizeGripEnabled(false);

    m_timerRefresh = new QTimer(this);
    m_timerRefresh->setObjectName(QStringLiteral("TimerRefresh"));
    m_timerRefresh->setInterval(kRefreshMs);

    auto* page = new QWidget(this);
    page->setMinimumWidth(kClientWidth);
    auto* content = new QVBoxLayout(page);
    content->setContentsMargins(12, 10, 12, 8);
    content->setSpacing(8);
    content->addWidget(m_board, 0, Qt::AlignHCenter);
    auto* labels = new QHBoxLayout;
    labels->addWidget(m_labelPeriodSelect);
    labels->addStretch(1);
    labels->addWidget(m_labelNextChange);
    content->addLayout(labels);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_buttonActive);
    buttons->addWidget(m_buttonDisactivate);
    buttons->addStretch(1);
    buttons->addWidget(m_buttonOK);
    buttons->addWidget(m_buttonApply);
    buttons->addWidget(m_buttonCancel);
    content->addLayout(buttons);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(page);
    top->addWidget(m_statusBar);
    // The window takes the layout's size hint and cannot be resized.
    top->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_buttonActive, &QPushButton::clicked, this, &TFormPeriod::BitBtnActiveClick);
    connect(m_buttonDisactivate, &QPushButton::clicked, this, &TFormPeriod::BitBtnDisactivateClick);
    connect(m_buttonOK, &QPushButton::clicked, this, &TFormPeriod::BitBtnOKClick);
    connect(m_buttonApply, &QPushButton::clicked, this, &TFormPeriod::BitBtnApplyClick);
    connect(m_buttonCancel, &QPushButton::clicked, this, &TFormPeriod::BitBtnCancelClick);
    connect(m_timerRefresh, &QTimer::timeout, this, &TFormPeriod::TimerRefreshTimer);
    connect(m_grid, &PeriodGrid::selectionChanged, this, &TFormPeriod::updatePeriodSelect);
    connect(m_grid, &PeriodGrid::hovered, this, &TFormPeriod::DrawGridPeriodMouseMove);
    connect(m_grid, &PeriodGrid::left, this, &TFormPeriod::FormMouseMove);
    connect(m_grid, &PeriodGrid::toggleRequested, this, &TFormPeriod::toggleSelectedCells);

    m_cells = std::make_unique<TTimeCells>(m_clock, &m_messages);
    // An unreadable file leaves the editor without cells, so the grid is given null and shows
    // nothing.
    if (LoadSchedule() == TTimeCells::LoadResult::Unreadable)
        m_cells.reset();
    m_grid->setCells(m_cells.get());
    // Run once now, so the next-change label is filled before the first tick. This moves the
    // counter from 0 to 1, so it does not repaint.
    TimerRefreshTimer();
    m_timerRefresh->start();
    m_grid->setFocus();
}

TFormPeriod::~TFormPeriod()
{
    // The grid keeps a pointer to the cells; it must not paint them any more.
    m_grid->setCells(nullptr);
}

// Apply's enabled state always mirrors m_modified.
void TFormPeriod::SetScheduleModified(bool value)
{
    m_modified = value;
    m_buttonApply->setEnabled(value);
}

TTimeCells::LoadResult TFormPeriod::LoadSchedule()
{
    // Without cells the file is not read again, and the result stays Unreadable.
    if (!m_cells)
        return TTimeCells::LoadResult::Unreadable;
    const auto result = m_cells->LoadFromFile(m_path);
    // Cleared after any load result, since the cells now match the file as far as it could be
    // read.
    SetScheduleModified(false);
    return result;
}

bool TFormPeriod::SaveSchedule()
{
    // With no cells there is nothing to write, so OK can still close the dialog.
    if (!m_cells)
        return true;
    // After a failed write the edits stay, and so does the way to retry them.
    if (!m_cells->SaveToFile(m_path))
        return false;
    SetScheduleModified(false);
    return true;
}

void TFormPeriod::UpdateNextChange()
{
    if (!m_cells)
        return;
    try {
        // Finds the cell of the present local moment. FindNextChange then searches onward from it,
        // and nextChangeText words both for the label.
        const TTimeCells::Cell present = m_cells->cellAt(localMoment(m_clock));
        m_labelNextChange->setText(text(nextChangeText(present, m_cells->FindNextChange(present))));
    } catch (const std::exception&) {
        m_labelNextChange->setText(QStringLiteral("Error"));
    }
}

void TFormPeriod::updatePeriodSelect()
{
    // Columns are quarter-hour slots, so the label shows the span from the left to the right slot
    // of the selection.
    const QRect selection = m_grid->selection();
    m_labelPeriodSelect->setText(QStringLiteral("Selected period: ") +
                                 text(slotSpanText(selection.left(), selection.right())));
}

void TFormPeriod::DrawGridPeriodMouseMove(int column, int row)
{
    updatePeriodSelect();
    // The day highlight and marked column follow the pointer even outside the cells; 0 and -1 act
    // as "none" in FormMouseMove.
    m_board->highlightDay(row);
    m_grid->setMarkedColumn(column);
    // Valid cells are rows 1..kDays and columns 0..kSlots-1. Row 0 or column -1, for example,
    // clears the status bar.
    if (row < 1 || row > TTimeCells::kDays || column < 0 || column >= TTimeCells::kSlots) {
        m_statusBar->clearMessage();
        return;
    }
    const LocalMoment now = localMoment(m_clock);
    // The hovered cell counts as "now" when its column equals the present quarter hour and its row
    // the present weekday.
    const bool isNow = column == now.quarterHour() && row == now.weekday();
    m_statusBar->showMessage(text(cellText(column, row, isNow)));
}

void TFormPeriod::FormMouseMove()
{
    m_statusBar->clearMessage();
    m_board->highlightDay(0);
    m_grid->setMarkedColumn(-1);
}

void TFormPeriod::setSelectedCells(bool on)
{
    if (!m_cells)
        return;
    const QRect s = m_grid->selection();
    // Columns give the slot range and rows give the day range, both inclusive, matching QRect's
    // left/right/top/bottom.
    m_cells->setCells(s.left(), s.right(), s.top(), s.bottom(), on);
    m_grid->update();
    // Refreshes the next-change label at once, since the edit may move the next change.
    TimerRefreshTimer();
    SetScheduleModified(true);
}

void TFormPeriod::BitBtnActiveClick() { setSelectedCells(true); }

void TFormPeriod::BitBtnDisactivateClick() { setSelectedCells(false); }

// A mixed selection turns fully on. For example, three cells with one off all become on; the cells
// turn off only when every cell is already on.
void TFormPeriod::toggleSelectedCells()
{
    if (!m_cells)
        return;
    const QRect s = m_grid->selection();
    for (int day = s.top(); day <= s.bottom(); ++day)
        for (int slot = s.left(); slot <= s.right(); ++slot)
            if (!m_cells->cell(slot, day)) {
                setSelectedCells(true);
                return;
            }
    setSelectedCells(false);
}

void TFormPeriod::BitBtnOKClick()
{
    // A failed save keeps the dialog open with the edits still pending.
    if (m_modified && !SaveSchedule())
        return;
    accept();
}

void TFormPeriod::BitBtnApplyClick()
{
    // Saves but leaves the dialog open; SaveSchedule disables Apply again on success.
    if (m_modified)
        SaveSchedule();
}

void TFormPeriod::BitBtnCancelClick() { reject(); }

void TFormPeriod::reject()
{
    if (m_modified) {
        // Reloads from the file so cells() no longer shows the discarded edits after the dialog
        // closes, then repaints.
        LoadSchedule();
        m_grid->update();
    }
    QDialog::reject();
}

void TFormPeriod::TimerRefreshTimer()
{
    // A call that arrives while one is running returns at once.
    if (m_refreshing)
        return;
    m_refreshing = true;
    // The counter cycles through 0..15. For example, from 15, (15 + 1) % 16 = 0, so the grid
    // repaints.
    m_refreshCounter = static_cast<std::uint8_t>((m_refreshCounter + 1) % kRepaintTicks);
    if (m_refreshCounter == 0)
        m_grid->update();
    UpdateNextChange();
    m_refreshing = false;
}

} // namespace orv
