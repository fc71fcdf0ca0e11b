/*
 * Tests AppMessageBox in two ways: through a ScopedMessageBoxAnswerer, which receives the request
 * in place of a box, and for real, where showAndAct waits for the modal box and acts on it. The
 * tests pin down the text cut to 255 characters, the fixed title, "\r" shown as a line break, how
 * icon and button codes map to Qt's, the arrow cursor while a box is up, and the answer Escape
 * gives.
 */
#include "gui/AppMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace orv {
namespace {

TEST(AppMessageBox, AnAnswererSeesWhatTheBoxWouldShow)
{
    std::vector<MessageBoxRequest> seen;
    ScopedMessageBoxAnswerer outer([&](const MessageBoxRequest& r) {
        seen.push_back(r);
        return int(IdNo);
    });
    QWidget owner;
    const QString long300 = QString(300, QChar('a'));
    // The 300-character text reaches the answerer cut to its first 255 characters.
    EXPECT_EQ(AppMessageBox(&owner, long300, 3, 1), IdNo);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, QString(255, QChar('a')));
    EXPECT_EQ(seen[0].title, QString("i-Orvalis Setup"));
    EXPECT_EQ(seen[0].owner, &owner);
    EXPECT_EQ(seen[0].icon, 3);
    EXPECT_EQ(seen[0].buttons, 1);
    {
        // The inner answerer replaces the outer one until its scope ends; it records nothing, so
        // seen grows only through the outer one.
        ScopedMessageBoxAnswerer inner([](const MessageBoxRequest&) { return int(IdRetry); });
        EXPECT_EQ(AppMessageBox(nullptr, "x", BoxIcon::Error, BoxButtons::RetryCancel), IdRetry);
    }
    EXPECT_EQ(AppMessageBox(nullptr, "y", BoxIcon::Warning, BoxButtons::Ok), IdNo) << "the outer one again";
    EXPECT_EQ(seen.size(), 2u);
}

// Runs AppMessageBox for real (offscreen) and acts on the box once it shows.
int showAndAct(const QString& text, int icon, int buttons, const std::function<void(QMessageBox&)>& act)
{
    // AppMessageBox blocks, so this timer, firing inside the box's own event loop, is what finds
    // the box and acts on it.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks before the box is visible are skipped, so act never touches a box that has not yet
        // been shown.
        if (!box || !box->isVisible())
            return;
        // The timer is stopped before acting, so act runs once for each box.
        poll.stop();
        act(*box);
    });
    poll.start();
    return AppMessageBox(nullptr, text, icon, buttons);
}

TEST(AppMessageBox, ShowsTheIconAndButtonsOfItsCodesAndReturnsThePressedOne)
{
    using B = QMessageBox::StandardButton;
    struct Case {
        int icon;
        int buttons;
        QMessageBox::Icon shownIcon;
        QMessageBox::StandardButtons shownButtons;
        B press;
        int result;
    };
    // Codes outside the mapped ones, 7/9 and -1/-1, fall back to no icon and a single Ok button.
    const Case cases[] = {
        {0, 0, QMessageBox::Warning, B::Yes | B::No, B::Yes, IdYes},
        {0, 0, QMessageBox::Warning, B::Yes | B::No, B::No, IdNo},
        {1, 1, QMessageBox::Critical, B::Yes | B::No | B::Cancel, B::Cancel, IdCancel},
        {2, 2, QMessageBox::Information, B::Ok, B::Ok, IdOk},
        {3, 3, QMessageBox::Question, B::Ok | B::Cancel, B::Cancel, IdCancel},
        {3, 3, QMessageBox::Question, B::Ok | B::Cancel, B::Ok, IdOk},
        {1, 4, QMessageBox::Critical, B::Retry | B::Cancel, B::Retry, IdRetry},
        {7, 9, QMessageBox::NoIcon, B::Ok, B::Ok, IdOk},
        {-1, -1, QMessageBox::NoIcon, B::Ok, B::Ok, IdOk},
    };
    for (const auto& c : cases) {
        QMessageBox::Icon icon{};
        QMessageBox::StandardButtons buttons{};
        QString title, text;
        const int result = showAndAct("first\rsecond", c.icon, c.buttons, [&](QMessageBox& box) {
            icon = box.icon();
            buttons = box.standardButtons();
            title = box.windowTitle();
            text = box.text();
            // Clicking the case's button closes the box; its answer is compared with c.result.
            box.button(c.press)->click();
        });
        EXPECT_EQ(result, c.result) << c.icon << "/" << c.buttons;
        EXPECT_EQ(icon, c.shownIcon) << c.icon;
        EXPECT_EQ(buttons, c.shownButtons) << c.buttons;
        EXPECT_EQ(title, QString("i-Orvalis Setup"));
        EXPECT_EQ(text, QString("first\nsecond"));
    }
}

TEST(AppMessageBox, ShowsTheArrowWhileUpAndRestoresTheCursorAfter)
{
    // The wait cursor is pushed first so the test can see the box swap it for an arrow and put it
    // back.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    Qt::CursorShape during = Qt::WaitCursor;
    showAndAct("busy", 2, 2, [&](QMessageBox& box) {
        during = QGuiApplication::overrideCursor()->shape();
        box.button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(during, Qt::ArrowCursor);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // This pops the test's own override, and the stack must then be empty.
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(AppMessageBox, ClosingWithEscapeAnswersCancelOrTheOnlyButton)
{
    // Button codes 1, 3 and 4 include Cancel, so reject (Escape) answers IdCancel; code 2 has only
    // Ok and answers IdOk.
    const std::pair<int, int> cases[] = {{1, IdCancel}, {3, IdCancel}, {4, IdCancel}, {2, IdOk}};
    for (const auto& [buttons, result] : cases) {
        const int r = showAndAct("x", 2, buttons, [](QMessageBox& box) { box.reject(); });
        EXPECT_EQ(r, result) << buttons;
    }
}

} // namespace
} // namespace orv
