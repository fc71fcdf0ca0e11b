#include "gui/TFormPeriod.h"

#include "gui/AppMessageBox.h"
#include "gui/PeriodGrid.h"

#include "ManualClock.h"
#include "TempDir.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace orv {
namespace {

using test::TempDir;

constexpr int Sunday = 1, Monday = 2, Tuesday = 3, Wednesday = 4, Friday = 6, Saturday = 7;

std::string allCells(char value) { return std::string(672, value); }

std::size_t offset(int slot, int day) { return static_cast<std::size_t>((day - 1) * 96 + slot); }

// An editor on a schedule file in a fresh folder, at a moment the test sets.
// Every message box is answered with OK and recorded.
class FormPeriodTest : public ::testing::Test {
protected:
    std::unique_ptr<TFormPeriod> open()
    {
        auto form = std::make_unique<TFormPeriod>(nullptr, m_path, true, m_clock);
        form->show();
        return form;
    }
    void writeSchedule(const std::string& bytes) { m_dir.write("Orv_SCHEDULE.DAT", bytes); }
    std::string schedule() const { return m_dir.read("Orv_SCHEDULE.DAT"); }

    template <class T>
    static T* child(const TFormPeriod& form, const char* name)
    {
        T* widget = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static QString label(const TFormPeriod& form, const char* name) { return child<QLabel>(form, name)->text(); }
    static PeriodGrid* grid(const TFormPeriod& form) { return child<PeriodGrid>(form, "DrawGridPeriod"); }
    static void click(const TFormPeriod& form, const char* name)
    {
        QTest::mouseClick(child<QPushButton>(form, name), Qt::LeftButton);
    }
    static QPoint centre(const PeriodGrid* g, int column, int row) { return g->cellRect(column, row).center(); }
    // Drags the mouse over the grid from one cell to another.
    static void drag(PeriodGrid* g, QPoint from, QPoint to)
    {
        QTest::mousePress(g, Qt::LeftButton, {}, centre(g, from.x(), from.y()));
        QTest::mouseMove(g, centre(g, to.x(), to.y()));
        QTest::mouseRelease(g, Qt::LeftButton, {}, centre(g, to.x(), to.y()));
    }
    static int cellsOn(const TTimeCells& cells)
    {
        int n = 0;
        for (char byte : cells.fileBytes())
            n += byte != 0;
        return n;
    }

    TempDir m_dir;
    std::string m_path = m_dir.file("Orv_SCHEDULE.DAT").string();
    LocalMoment m_now = LocalMoment::at(Wednesday, 12, 5);
    test::MomentClock m_clock{m_now};
    std::vector<QString> m_boxes;
    ScopedMessageBoxAnswerer m_answerer{[this](const MessageBoxRequest& r) {
        m_boxes.push_back(r.text);
        return int(IdOk);
    }};
};

TEST_F(FormPeriodTest, OpensWithTheLayoutOfTheWeek)
{
    auto form = open();
    EXPECT_EQ(form->windowTitle(), "Scanning period");
    const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(label(*form, ("Label" + std::to_string(i + 1)).c_str()), days[i]);
    const char* const hours[] = {"00:00", "06:00", "12:00", "18:00", "24:00"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(label(*form, ("LabelT" + std::to_string(i)).c_str()), hours[i]);
    for (const char* name : {"ImageLune0", "ImageSoleil", "ImageLune1"})
        EXPECT_FALSE(child<QLabel>(*form, name)->pixmap().isNull()) << name;
    EXPECT_EQ(grid(*form)->size(), QSize(96 * 6 + 1, 8 * 18 + 1));
    EXPECT_EQ(label(*form, "LabelPeriodSelect"), "Selected period:");
    EXPECT_FALSE(child<QPushButton>(*form, "BitBtnApply")->isEnabled());
    EXPECT_EQ(form->size(), form->minimumSize()) << "fixed size";
    EXPECT_GE(form->width(), 720);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(FormPeriodTest, ActivatingWorkdayMorningsTurnsTwentyCellsOn)
{
    writeSchedule(allCells(0));
    auto form = open();
    PeriodGrid* g = grid(*form);
    drag(g, {32, Monday}, {35, Friday});
    EXPECT_EQ(g->selection(), QRect(QPoint(32, Monday), QPoint(35, Friday)));
    EXPECT_EQ(label(*form, "LabelPeriodSelect"), "Selected period: 08:00 - 09:00");

    click(*form, "BitBtnActive");
    ASSERT_NE(form->cells(), nullptr);
    EXPECT_EQ(cellsOn(*form->cells()), 20);
    for (int day = Monday; day <= Friday; ++day)
        for (int slot = 32; slot <= 35; ++slot)
            EXPECT_TRUE(form->cells()->cell(slot, day));
    EXPECT_TRUE(child<QPushButton>(*form, "BitBtnApply")->isEnabled());
    EXPECT_EQ(schedule(), allCells(0)) << "nothing written before Apply";

    const QImage image = g->grab().toImage();
    const QRect on = g->cellRect(33, Tuesday), off = g->cellRect(40, Tuesday);
    EXPECT_EQ(image.pixelColor(on.center()), QColor(0, 0, 255)) << "blue bar";
    EXPECT_EQ(image.pixelColor(off.center()), QColor(Qt::white));

    click(*form, "BitBtnApply");
    std::string expected = allCells(0);
    for (int day = Monday; day <= Friday; ++day)
        for (int slot = 32; slot <= 35; ++slot)
            expected[offset(slot, day)] = 1;
    EXPECT_EQ(schedule(), expected);
    EXPECT_FALSE(child<QPushButton>(*form, "BitBtnApply")->isEnabled());
    EXPECT_TRUE(form->isVisible()) << "Apply keeps the editor open";
}

TEST_F(FormPeriodTest, CancelAndEscapeDropTheEdits)
{
    std::string old = allCells(0);
    old[offset(10, Sunday)] = 1;
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        writeSchedule(old);
        auto form = open();
        grid(*form)->select({0, Sunday}, {95, Saturday});
        click(*form, "BitBtnActive");
        ASSERT_EQ(cellsOn(*form->cells()), 672);
        if (escape)
            QTest::keyClick(form.get(), Qt::Key_Escape);
        else
            click(*form, "BitBtnCancel");
        EXPECT_EQ(form->result(), QDialog::Rejected);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(schedule(), old);

        auto again = open();
        EXPECT_EQ(again->cells()->fileBytes(), old);
    }
}

TEST_F(FormPeriodTest, OkSavesAndClosesButStaysWhenTheFileCannotBeWritten)
{
    writeSchedule(allCells(1));
    {
        auto form = open();
        grid(*form)->select({0, Sunday}, {3, Sunday});
        click(*form, "BitBtnDisactivate");
        click(*form, "BitBtnOK");
        EXPECT_EQ(form->result(), QDialog::Accepted);
        EXPECT_EQ(schedule(), std::string(4, '\0') + allCells(1).substr(4));
    }
    {
        m_path = m_dir.file("gone/Orv_SCHEDULE.DAT").string();
        auto form = open();
        click(*form, "BitBtnDisactivate");
        click(*form, "BitBtnOK");
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0], "Error writing file \"Scheduler\" !");
        EXPECT_TRUE(form->isVisible()) << "the edits are still there to retry or cancel";
        EXPECT_TRUE(form->scheduleModified());
        EXPECT_TRUE(child<QPushButton>(*form, "BitBtnApply")->isEnabled());
    }
}

struct NextChangeCase {
    const char* name;
    char background;
    std::vector<std::pair<int, int>> others;
    LocalMoment now;
    const char* label;
};

TEST_F(FormPeriodTest, NextChangeLabel)
{
    const NextChangeCase cases[] = {
        {"all on", 1, {}, LocalMoment::at(Monday, 9, 0), "No stop programmed"},
        {"all off", 0, {}, LocalMoment::at(Monday, 9, 0), "No scan programmed"},
        {"scan later today", 0, {{32, Monday}}, LocalMoment::at(Monday, 7, 0),
         "Next programmed Scan: Monday 08:00 (Today)"},
        {"stop tomorrow", 1, {{0, Tuesday}}, LocalMoment::at(Monday, 23, 50), "Next programmed Stop: Tuesday 00:00"},
        {"over the weekend", 1, {{0, Sunday}}, LocalMoment::at(Saturday, 23, 50), "Next programmed Stop: Sunday 00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = allCells(c.background);
        for (auto [slot, day] : c.others)
            bytes[offset(slot, day)] = c.background ? 0 : 1;
        writeSchedule(bytes);
        m_now = c.now;
        auto form = open();
        EXPECT_EQ(label(*form, "LabelNextChange"), c.label);
    }
}

TEST_F(FormPeriodTest, RefreshFollowsTheClock)
{
    std::string bytes = allCells(0);
    bytes[offset(32, Monday)] = 1;
    writeSchedule(bytes);
    m_now = LocalMoment::at(Monday, 7, 59);
    auto form = open();
    EXPECT_EQ(label(*form, "LabelNextChange"), "Next programmed Scan: Monday 08:00 (Today)");
    m_now = LocalMoment::at(Monday, 8, 1);
    form->TimerRefreshTimer();
    EXPECT_EQ(label(*form, "LabelNextChange"), "Next programmed Stop: Monday 08:15 (Today)");
}

TEST_F(FormPeriodTest, PointingAtACellShowsItInTheStatusBar)
{
    m_now = LocalMoment::at(Wednesday, 12, 5);
    auto form = open();
    PeriodGrid* g = grid(*form);
    auto* status = child<QStatusBar>(*form, "StatusBar");
    const QColor normal = child<QLabel>(*form, "Label4")->palette().color(QPalette::WindowText);
    const QColor highlight = form->palette().color(QPalette::Highlight);

    QTest::mouseMove(g, centre(g, 48, Wednesday));
    EXPECT_EQ(status->currentMessage(), "Wednesday 12:00 - 12:15 (Now)");
    EXPECT_EQ(child<QLabel>(*form, "Label4")->palette().color(QPalette::WindowText), highlight);
    EXPECT_EQ(child<QLabel>(*form, "Label3")->palette().color(QPalette::WindowText), normal);
    EXPECT_EQ(g->markedColumn(), 48);

    QTest::mouseMove(g, centre(g, 95, Saturday));
    EXPECT_EQ(status->currentMessage(), "Saturday 23:45 - 24:00");
    EXPECT_EQ(child<QLabel>(*form, "Label4")->palette().color(QPalette::WindowText), normal);

    QTest::mouseMove(g, centre(g, 20, 0)); // the ruler
    EXPECT_EQ(status->currentMessage(), "");
    EXPECT_EQ(g->markedColumn(), 20);

    QTest::mouseMove(g, QPoint(g->width() + 5, 5)); // outside the cells
    EXPECT_EQ(status->currentMessage(), "");
    EXPECT_EQ(g->markedColumn(), -1);
}

TEST_F(FormPeriodTest, SelectionEndingInTheLastColumnEndsAt2400)
{
    auto form = open();
    drag(grid(*form), {95, Tuesday}, {92, Monday});
    EXPECT_EQ(grid(*form)->selection(), QRect(QPoint(92, Monday), QPoint(95, Tuesday)));
    EXPECT_EQ(label(*form, "LabelPeriodSelect"), "Selected period: 23:00 - 24:00");
}

TEST_F(FormPeriodTest, KeyboardMovesExtendsAndToggles)
{
    writeSchedule(allCells(0));
    auto form = open();
    PeriodGrid* g = grid(*form);
    g->setFocus();
    QTest::keyClick(g, Qt::Key_Right);
    QTest::keyClick(g, Qt::Key_Right);
    QTest::keyClick(g, Qt::Key_Down);
    EXPECT_EQ(g->selection(), QRect(2, Monday, 1, 1));
    QTest::keyClick(g, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(g, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(g->selection(), QRect(QPoint(2, Monday), QPoint(3, Tuesday)));
    EXPECT_EQ(label(*form, "LabelPeriodSelect"), "Selected period: 00:30 - 01:00");

    QTest::keyClick(g, Qt::Key_Space);
    EXPECT_EQ(cellsOn(*form->cells()), 4);
    EXPECT_TRUE(form->scheduleModified());
    QTest::keyClick(g, Qt::Key_Space);
    EXPECT_EQ(cellsOn(*form->cells()), 0);

    QTest::keyClick(g, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(g->selection(), QRect(QPoint(2, Monday), QPoint(95, Tuesday)));
    QTest::keyClick(g, Qt::Key_Up);
    QTest::keyClick(g, Qt::Key_Up);
    QTest::keyClick(g, Qt::Key_Up); // stops at Sunday
    QTest::keyClick(g, Qt::Key_Home);
    EXPECT_EQ(g->selection(), QRect(0, Sunday, 1, 1));
}

TEST_F(FormPeriodTest, ShortFileIsReportedAndUsed)
{
    writeSchedule(std::string(600, '\0'));
    auto form = open();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], "Invalid File \"Scheduler\" !");
    ASSERT_NE(form->cells(), nullptr);
    EXPECT_EQ(cellsOn(*form->cells()), 72);
}

TEST_F(FormPeriodTest, WithoutCellsNothingIsShownChangedOrWritten)
{
    std::filesystem::create_directory(m_path); // in the way of the file
    auto form = open();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_TRUE(m_boxes[0].startsWith("Cannot open file \"Scheduler\" !\r"));
    EXPECT_EQ(form->cells(), nullptr);
    EXPECT_EQ(label(*form, "LabelNextChange"), "Next change:");

    click(*form, "BitBtnActive");
    EXPECT_FALSE(child<QPushButton>(*form, "BitBtnApply")->isEnabled());
    const QImage image = grid(*form)->grab().toImage();
    for (int column = 0; column < 96; ++column)
        ASSERT_NE(image.pixelColor(grid(*form)->cellRect(column, Monday).center()), QColor(0, 0, 255));
    click(*form, "BitBtnOK");
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(std::filesystem::is_directory(m_path));
    EXPECT_EQ(m_boxes.size(), 1u);
}

} // namespace
} // namespace orv
