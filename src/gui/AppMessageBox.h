#pragma once

#include "core/platform/MessageBox.h"

#include <QString>

#include <functional>

class QWidget;

namespace orv {

// Title of the application, of the dialog and of every message box.
inline const char* const kAppTitle = "i-Orvalis Setup";

// The modal message box every part of the program shows. icon and buttons
// take the codes of BoxIcon / BoxButtons; any other icon shows none, any
// other button code gives OK. Text and title are cut at 255 characters and
// "\r" becomes a line break. Returns the BoxResult of the button pressed.
int AppMessageBox(QWidget* owner, const QString& text, int icon, int buttons);
int AppMessageBox(QWidget* owner, const QString& text, BoxIcon icon, BoxButtons buttons);

// What a message box would show, for tests that answer it.
struct MessageBoxRequest {
    QWidget* owner = nullptr;
    QString text;   // after the cut, "\r" still in it
    QString title;
    int icon = 0;
    int buttons = 0;
};
using MessageBoxAnswerer = std::function<int(const MessageBoxRequest&)>;

// While one of these lives, message boxes are answered by the function
// instead of being shown. Nests; the innermost one answers.
class ScopedMessageBoxAnswerer {
public:
    explicit ScopedMessageBoxAnswerer(MessageBoxAnswerer answerer);
    ~ScopedMessageBoxAnswerer();
    ScopedMessageBoxAnswerer(const ScopedMessageBoxAnswerer&) = delete;
    ScopedMessageBoxAnswerer& operator=(const ScopedMessageBoxAnswerer&) = delete;

private:
    MessageBoxAnswerer m_previous;
};

// MessagePresenter for core code, showing through AppMessageBox.
class WidgetMessagePresenter : public MessagePresenter {
public:
    explicit WidgetMessagePresenter(QWidget* owner) : m_owner(owner) {}
    int showMessage(const std::string& text, BoxIcon icon, BoxButtons buttons) override;

private:
    QWidget* m_owner;
};

// "\r" (and "\r\n") to "\n", for showing the program's texts in Qt widgets.
QString displayText(const QString& text);

} // namespace orv
