/*
 * Checks the stop-alarm window: created hidden, a frameless 108-pixel square centred on the screen
 * and kept on top, with a white bold label on red. A click on either label or on the window itself
 * must call the target callback exactly once with WM_STOP_ALARM and zero parameters, while the
 * window is still on top; only afterwards does the window drop its on-top state, and hiding it is
 * left to the callback. The fixture's callback records each message together with the window's
 * visibility and on-top state at the moment of the call. Without a target, a click sends nothing
 * and still drops the on-top state.
 */
#include "gui/TFormStopAlarm.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace orv {
namespace {

// One call to the target callback, with the window's state read inside the callback.
struct Sent {
    std::uint32_t message;
    std::intptr_t wParam, lParam;
    bool visibleWhenSent;
    bool topmostWhenSent;
};

class StopAlarmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The callback runs during the click itself, so `visibleWhenSent` and `topmostWhenSent`
        // show the window before it reacts to the click.
        form.setTargetWindow([this](std::uint32_t m, std::intptr_t w, std::intptr_t l) {
            sent.push_back({m, w, l, form.isVisible(), form.isTopmost()});
        });
    }
    TFormStopAlarm form;
    std::vector<Sent> sent;
};

TEST_F(StopAlarmTest, RedSquareAtTheScreenCentreOnTopWithWhiteBoldText)
{
    EXPECT_FALSE(form.isVisible()) << "created hidden";
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.isTopmost());
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(form.size(), QSize(108, 108));
    const QRect screen = form.screen()->availableGeometry();
    // The summed offset over both axes may be up to 2 pixels, which leaves room for rounding when
    // centring.
    EXPECT_LE((form.geometry().center() - screen.center()).manhattanLength(), 2);

    auto* label = form.findChild<QLabel*>("LabelStop");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "STOP ALARM");
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(label->toolTip(), "Stop alarm");

    // What is on screen: red around the picture, white text in the middle.
    const QImage shot = form.grab().toImage();
    // Pixel (1, 54) is at the left edge and half way down the 108-pixel window, outside the label,
    // so it must be the red background.
    EXPECT_EQ(shot.pixelColor(1, 54), QColor(Qt::red));
    bool whiteText = false;
    // Any single white pixel inside the label's rectangle is enough to show the text was drawn.
    for (int x = label->geometry().left(); x < label->geometry().right(); ++x)
        for (int y = label->geometry().top(); y < label->geometry().bottom(); ++y)
            whiteText = whiteText || shot.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(whiteText);
}

TEST_F(StopAlarmTest, AnyClickSendsStopAlarmAtOnceThenDropsTopmost)
{
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The window itself is clicked at (2, 2), a corner clear of both labels; each label is clicked
    // at its centre.
    QWidget* targets[] = {form.findChild<QLabel*>("LabelStop"), form.findChild<QLabel*>("ImageSoundStop"), &form};
    for (QWidget* target : targets) {
        ASSERT_NE(target, nullptr);
        // Each round shows the window again, because the previous click dropped its on-top state.
        form.show(); // topmost again, as each new looping sound shows it
        ASSERT_TRUE(form.isTopmost());
        sent.clear();
        const QPoint where = target == &form ? QPoint(2, 2) : target->rect().center();
        QTest::mouseClick(target, Qt::LeftButton, {}, where);
        ASSERT_EQ(sent.size(), 1u) << target->objectName().toStdString();
        EXPECT_EQ(sent[0].message, WM_STOP_ALARM);
        EXPECT_EQ(sent[0].wParam, 0);
        EXPECT_EQ(sent[0].lParam, 0);
        // Sent before the window changed anything of its own.
        EXPECT_TRUE(sent[0].topmostWhenSent);
        // After the call the window has dropped its on-top state but stays visible.
        EXPECT_FALSE(form.isTopmost());
        EXPECT_TRUE(form.isVisible()) << "the dialog hides it when the sound has ended";
    }
}

TEST_F(StopAlarmTest, TheDialogsHandlerMayHideItDuringTheClick)
{
    // Replaces the fixture's recording callback with one that hides the window; after that,
    // showing it again must put it back on top.
    form.setTargetWindow([this](std::uint32_t, std::intptr_t, std::intptr_t) { form.hide(); });
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.findChild<QLabel*>("LabelStop"), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    form.show();
    EXPECT_TRUE(form.isTopmost());
}

TEST(StopAlarmWithoutTarget, ClickSendsNothingAndDoesNotCrash)
{
    TFormStopAlarm form;
    // A default-constructed window has no target.
    EXPECT_FALSE(form.hasTargetWindow());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(&form, Qt::LeftButton, {}, QPoint(50, 50));
    // Even with no one to tell, the click still drops the on-top state.
    EXPECT_FALSE(form.isTopmost());
}

} // namespace
} // namespace orv
