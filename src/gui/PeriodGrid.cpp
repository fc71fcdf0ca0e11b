/*
 * Paints and drives the week grid: a hour ruler on row 0 and seven day rows of quarter-hour cells,
 * with bars taken from the TTimeCells source, a block at the present quarter hour and a dotted
 * frame while it has the focus. Every selection change, from the mouse or the keys, goes through
 * select(), which clamps both corners to day rows, repaints and emits selectionChanged only when a
 * corner really moved. Mouse moves also report the hovered cell, or that the pointer left the
 * cells. The ruler mark repaints only the ruler strip.
 */
#include "PeriodGrid.h"

#include "core/schedule/TTimeCells.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace orv {

namespace {

const QColor kLightGrey(240, 240, 240);
const QColor kOutline(128, 128, 128);
const QColor kBar(0, 0, 255);
const QColor kPresent(255, 0, 0);
const QColor kHourLine(255, 0, 0);

// Cells are drawn as a classic owner-drawn grid does: rectangles given by
// exclusive right/bottom edges, each cell painted over its left and upper
// neighbours' overhang, so neighbouring outlines merge into single lines.
void fill(QPainter& p, int x1, int y1, int x2, int y2, const QColor& colour)
{
    // Empty or inverted rectangles paint nothing, so callers may pass edges that cross without
    // checking.
    if (x2 > x1 && y2 > y1)
        p.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), colour);
}

// The outline colour fills the whole rectangle, then the brush fills it one pixel in on every
// side, leaving a one-pixel frame.
void rectangle(QPainter& p, int x1, int y1, int x2, int y2, const QColor& brush, const QColor& pen)
{
    fill(p, x1, y1, x2, y2, pen);
    fill(p, x1 + 1, y1 + 1, x2 - 1, y2 - 1, brush);
}

} // namespace

// Mouse tracking makes hovered() fire without a pressed button; StrongFocus lets both clicks and
// Tab give the grid the arrow keys.
PeriodGrid::PeriodGrid(const Clock& clock, QWidget* parent) : QWidget(parent), m_clock(clock)
{
    setObjectName(QStringLiteral("DrawGridPeriod"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // With opaque painting Qt does not clear the background first, which is why paintEvent starts
    // by filling the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The size never changes: 96 columns of 6 pixels plus one closing pixel gives 577, and 8 rows
    // of 18 plus one gives 145.
    setFixedSize(sizeHint());
}

QSize PeriodGrid::sizeHint() const
{
    // One more pixel for the closing line on the right and at the bottom.
    return QSize(kColumns * kColumnWidth + 1, kRows * kRowHeight + 1);
}

// The pointer is only stored; the caller must keep the cells alive while the grid paints them, or
// pass null to draw no bars.
void PeriodGrid::setCells(const TTimeCells* cells)
{
    m_cells = cells;
    update();
}

QRect PeriodGrid::cellRect(int column, int row) const
{
    return QRect(column * kColumnWidth, row * kRowHeight, kColumnWidth, kRowHeight);
}

// Row 0, the ruler, is a valid result here, so callers that want day cells must check row >= 1
// themselves.
QPoint PeriodGrid::cellAt(QPoint pos) const
{
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= kColumns * kColumnWidth || pos.y() >= kRows * kRowHeight)
        return QPoint(-1, -1);
    return QPoint(pos.x() / kColumnWidth, pos.y() / kRowHeight);
}

// Builds the rectangle from two inclusive corners, so width() and height() count cells: corners
// (5, 3) and (2, 1) give columns 2..5 and rows 1..3, width 4, height 3.
QRect PeriodGrid::selection() const
{
    return QRect(QPoint(std::min(m_anchor.x(), m_current.x()), std::min(m_anchor.y(), m_current.y())),
                 QPoint(std::max(m_anchor.x(), m_current.x()), std::max(m_anchor.y(), m_current.y())));
}

QPoint PeriodGrid::clampToDays(QPoint cell)
{
    // Columns stay in 0..95 and rows in 1..7, so the ruler row can never be selected, even by Up
    // from row 1.
    return QPoint(std::clamp(cell.x(), 0, kColumns - 1), std::clamp(cell.y(), 1, kRows - 1));
}

void PeriodGrid::select(QPoint anchor, QPoint current)
{
    anchor = clampToDays(anchor);
    current = clampToDays(current);
    // An unchanged selection neither repaints nor emits, so repeated drag moves inside one cell
    // cost nothing.
    if (anchor == m_anchor && current == m_current)
        return;
    m_anchor = anchor;
    m_current = current;
    update();
    emit selectionChanged();
}

void PeriodGrid::setMarkedColumn(int column)
{
    // Any column outside the grid means no mark.
    if (column < 0 || column >= kColumns)
        column = -1;
    if (column == m_markedColumn)
        return;
    m_markedColumn = column;
    // The mark lies wholly in row 0, so only that strip is repainted.
    update(QRect(0, 0, width(), kRowHeight));
}

void PeriodGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kLightGrey);
    const LocalMoment now = localMoment(m_clock);
    // The present block is drawn only in the cell whose column equals the quarter hour and whose
    // row equals the weekday, as drawCell compares them.
    const QPoint present(now.quarterHour(), now.weekday());
    const QRect selected = selection();
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
            drawCell(p, column, row, row > 0 && selected.contains(column, row), present);

    if (hasFocus()) {
        // Where the keys act: a dotted frame round the selection.
        const QRect frame(selected.left() * kColumnWidth, selected.top() * kRowHeight,
                          selected.width() * kColumnWidth + 1, selected.height() * kRowHeight + 1);
        QPen pen(palette().color(QPalette::WindowText), 1, Qt::DotLine);
        pen.setCosmetic(true);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen's drawRect covers width+1 pixels, so shrinking by one makes the dotted
        // line land exactly on the frame's 25 pixels.
        p.drawRect(frame.adjusted(0, 0, -1, -1));
    }
}

void PeriodGrid::drawCell(QPainter& p, int column, int row, bool selected, QPoint present) const
{
    const int left = column * kColumnWidth;
    const int top = row * kRowHeight;
    const int right = left + kColumnWidth;
    const int bottom = top + kRowHeight;
    const bool lastColumn = column == kColumns - 1;

    // Ruler cell: painted in the button face, reaching one pixel right and two down, into row 1's
    // top, which row 1 then overpaints with its outline.
    if (row == 0) {
        const QColor face = palette().color(QPalette::Button);
        rectangle(p, left, top, right + 1, bottom + 2, face, face);
        const int height = bottom - top;
        // Hours get a full-height tick, half hours half and other quarters a quarter: with the
        // 18-pixel row that is 18, 9 and 4 pixels, drawn up from the bottom at the column's left
        // edge.
        const int tick = column % 4 == 0 ? height : column % 4 == 2 ? height / 2 : height / 4;
        fill(p, left, bottom - tick, left + 1, bottom, Qt::black);
        // Only the last column closes the ruler on the right, at x 576.
        if (lastColumn)
            fill(p, right, top, right + 1, bottom, Qt::black);
        if (column == m_markedColumn) {
            // With 6-pixel columns x is left+4, so the mark covers the two pixels left+3 and
            // left+4, the middle of the column.
            const int x = left + (right - left) / 2 + 1;
            // In the selection colour, as the day name: white would hardly
            // show on the ruler.
            fill(p, x - 1, top, x + 1, bottom, palette().color(QPalette::Highlight));
        }
        return;
    }

    // Rows 1 and 7, Sunday and the last day by the grid's row numbering, get light grey unless
    // selected.
    const QColor background = selected                  ? palette().color(QPalette::Highlight)
                              : (row == 1 || row == 7) ? kLightGrey
                                                       : QColor(Qt::white);
    // Outline at the cell's left and top, brush up to the next cell's outline; the last row
    // reaches only bottom+1 so its bottom pixel row stays outline and closes the grid at y 144.
    rectangle(p, left, top, right + 2, bottom + (row == kRows - 1 ? 1 : 2), background, kOutline);
    if (lastColumn)
        fill(p, right, top, right + 1, bottom + 1, kOutline);
    if (column % 4 == 0)
        fill(p, left, top, left + 1, bottom, kHourLine);
    if (m_cells && m_cells->cell(column, row))
        fill(p, left + 1, top + 4, right + 1, bottom - 2, kBar);
    if (present == QPoint(column, row))
        fill(p, left + 2, top + 5, right + 1, bottom - 1, kPresent);
}

void PeriodGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Other buttons keep Qt's default handling.
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint cell = cellAt(event->position().toPoint());
    // Covers both row 0 and (-1, -1) from outside the cells.
    if (cell.y() < 1)
        return; // the ruler and the margins select nothing
    m_dragging = true;
    // Shift keeps the old anchor and moves only the far corner, so the rectangle grows or shrinks
    // from where the last plain click was.
    if (event->modifiers() & Qt::ShiftModifier)
        select(m_anchor, cell);
    else
        select(cell, cell);
}

void PeriodGrid::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        // Past the edges the selection keeps to the nearest cell.
        const int column = pos.x() < 0 ? 0 : pos.x() / kColumnWidth;
        const int row = pos.y() < 0 ? 0 : pos.y() / kRowHeight;
        select(m_anchor, QPoint(column, row));
    } else {
        // A move without the left button ends the drag, so a release outside the widget does not
        // leave it dragging.
        m_dragging = false;
    }
    const QPoint cell = cellAt(pos);
    // Hovering is reported whether or not a drag is under way; row 0 is reported too, for the
    // ruler.
    if (cell.x() < 0)
        emit left();
    else
        emit hovered(cell.x(), cell.y());
}

void PeriodGrid::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Sent in addition to the left() from mouseMoveEvent, since leaving fast may skip a move
    // outside the cells.
    emit left();
}

void PeriodGrid::keyPressEvent(QKeyEvent* event)
{
    // Keys move the moving corner; without Shift the anchor follows, leaving a one-cell selection.
    QPoint to = m_current;
    switch (event->key()) {
    case Qt::Key_Left: to.rx() -= 1; break;
    case Qt::Key_Right: to.rx() += 1; break;
    case Qt::Key_Up: to.ry() -= 1; break;
    case Qt::Key_Down: to.ry() += 1; break;
    case Qt::Key_Home: to.rx() = 0; break;
    // Home and End change only the column, keeping the row, so they go to the start or end of the
    // same day.
    case Qt::Key_End: to.rx() = kColumns - 1; break;
    case Qt::Key_Space:
        // Space changes nothing here; the owner of the cells does the toggling.
        emit toggleRequested();
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier)
        select(m_anchor, to);
    else
        select(to, to);
}

void PeriodGrid::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The dotted frame depends on hasFocus(), so gaining or losing the focus must repaint.
    update();
}

void PeriodGrid::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

} // namespace orv
