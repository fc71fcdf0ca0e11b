#pragma once

#include "core/schedule/LocalMoment.h"

#include <QWidget>

#include <array>

class QLabel;

namespace orv {

class PeriodGrid;

// The week grid of the schedule editor with what frames it: the day names
// on the left ("Label1".."Label7"), the hours above ("LabelT0".."LabelT4")
// and the night/day pictures over 00:00, 12:00 and 24:00. Placed by hand
// because every label lines up with a row or a column of the grid.
class PeriodBoard : public QWidget {
    Q_OBJECT
public:
    explicit PeriodBoard(const Clock& clock, QWidget* parent = nullptr);

    PeriodGrid* grid() const { return m_grid; }
    // Shows one day name (1..7) in the selection colour, the others
    // normally; 0 shows them all normally.
    void highlightDay(int day);
    int highlightedDay() const { return m_highlightedDay; }

    QSize sizeHint() const override { return m_size; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void layOut();
    void applyDayColours();

    PeriodGrid* m_grid;
    std::array<QLabel*, 7> m_days{};
    std::array<QLabel*, 5> m_hours{};
    std::array<QLabel*, 3> m_pictures{};
    int m_highlightedDay = 0;
    QSize m_size;
};

} // namespace orv
