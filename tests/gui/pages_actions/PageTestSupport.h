#pragma once

// Small helpers shared by the tests of the action pages.

#include <QCoreApplication>
#include <QFocusEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <span>
#include <string>

namespace orv::test {

// An INI settings file with the given "Key=Value" lines in section Setup.
inline std::string setupSection(std::initializer_list<const char*> lines)
{
    std::string out = "[Setup]\r\n";
    for (const char* line : lines)
        out += std::string(line) + "\r\n";
    return out;
}

// The field loses the focus the way leaving it by Tab or a click does.
inline void leave(QWidget* field, Qt::FocusReason reason = Qt::TabFocusReason)
{
    QFocusEvent out(QEvent::FocusOut, reason);
    QCoreApplication::sendEvent(field, &out);
}

// A click on the page's Test button asks for the trial, once.
template <class Page>
void expectTestRequested(Page& page, QPushButton* test)
{
    QSignalSpy requested(&page, &Page::testRequested);
    QTest::mouseClick(test, Qt::LeftButton);
    EXPECT_EQ(requested.count(), 1);
}

// A running trial disables the controls and shows the hourglass; its end
// enables them again and leaves the page's cursor unset.
template <class Page>
void expectTrialLocks(Page& page, std::span<const QWidget* const> locked)
{
    page.setTrialRunning(true);
    for (const QWidget* w : locked)
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(page.cursor().shape(), Qt::WaitCursor);
    page.setTrialRunning(false);
    for (const QWidget* w : locked)
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(page.testAttribute(Qt::WA_SetCursor));
}

} // namespace orv::test
