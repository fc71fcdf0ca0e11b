#pragma once

#include "core/schedule/LocalMoment.h"

#include <QWidget>

namespace orv {

class TTimeCells;

// The week grid of the schedule editor: an hour ruler (row 0) over seven day
// rows (1 = Sunday .. 7), 96 quarter-hour columns. Draws the cells itself,
// keeps the selected rectangle of cells and reports the cell under the mouse.
//
// Mouse: press and drag selects a rectangle, Shift+click extends it.
// Keys: arrows move the selection, Shift+arrows extend it, Home/End go to the
// start/end of the day, Space asks to toggle the selected cells.
class PeriodGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 96;
    static constexpr int kRows = 8;
    static constexpr int kColumnWidth = 6;
    static constexpr int kRowHeight = 18;

    // The cells (may be null: no bars) and the clock of the present block
    // stay owned by the caller.
    PeriodGrid(const Clock& clock, QWidget* parent = nullptr);

    void setCells(const TTimeCells* cells);

    // The selected rectangle: columns left..right, day rows top..bottom.
    QRect selection() const;
    // Anchor and moving corner, both day cells (row 1..7).
    void select(QPoint anchor, QPoint current);

    // The ruler mark under the given column (-1: none).
    void setMarkedColumn(int column);
    int markedColumn() const { return m_markedColumn; }

    // Cell at a point of the widget; (-1, -1) outside the cells.
    QPoint cellAt(QPoint pos) const;
    // The rectangle a cell is drawn in (without the shared outlines).
    QRect cellRect(int column, int row) const;

    QSize sizeHint() const override;

signals:
    void selectionChanged();
    // The mouse moved over the grid to cell (column, row); row 0 is the ruler.
    void hovered(int column, int row);
    // The mouse left the grid.
    void left();
    void toggleRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void drawCell(QPainter& p, int column, int row, bool selected, QPoint present) const;
    static QPoint clampToDays(QPoint cell);

    const Clock& m_clock;
    const TTimeCells* m_cells = nullptr;
    QPoint m_anchor{0, 1};
    QPoint m_current{0, 1};
    int m_markedColumn = -1;
    bool m_dragging = false;
};

} // namespace orv
