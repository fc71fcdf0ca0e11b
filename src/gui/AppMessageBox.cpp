/*
 * Shows the program's modal message boxes through QMessageBox. While a ScopedMessageBoxAnswerer
 * lives, it hands the same request to a test function instead. Both paths get one request with
 * text and title cut to 255 characters. Only the shown box turns carriage returns into line
 * breaks. Numeric icon and button codes map to Qt icons and standard buttons, and the pressed
 * button maps back to the program's result codes.
 */
#include "AppMessageBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

namespace orv {

namespace {

MessageBoxAnswerer& currentAnswerer()
{
    // A function-local static built on first use; an empty function means boxes are really shown.
    static MessageBoxAnswerer answerer;
    return answerer;
}

constexpr int kMaxText = 255;

} // namespace

QString displayText(const QString& text)
{
    QString s = text;
    // "\r\n" is replaced before a lone "\r", so one CR LF pair gives one break rather than two.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

ScopedMessageBoxAnswerer::ScopedMessageBoxAnswerer(MessageBoxAnswerer answerer)
    : m_previous(std::move(currentAnswerer()))
{
    currentAnswerer() = std::move(answerer);
}

ScopedMessageBoxAnswerer::~ScopedMessageBoxAnswerer() { currentAnswerer() = std::move(m_previous); }

int AppMessageBox(QWidget* owner, const QString& text, BoxIcon icon, BoxButtons buttons)
{
    return AppMessageBox(owner, text, static_cast<int>(icon), static_cast<int>(buttons));
}

int AppMessageBox(QWidget* owner, const QString& text, int icon, int buttons)
{
    MessageBoxRequest request;
    request.owner = owner;
    // left() keeps at most kMaxText characters; shorter text passes unchanged.
    request.text = text.left(kMaxText);
    request.title = QString::fromUtf8(kAppTitle).left(kMaxText);
    request.icon = icon;
    request.buttons = buttons;
    if (currentAnswerer())
        return currentAnswerer()(request);

    QMessageBox box(owner);
    box.setWindowTitle(request.title);
    box.setText(displayText(request.text));
    switch (icon) {
    case 0: box.setIcon(QMessageBox::Warning); break;
    case 1: box.setIcon(QMessageBox::Critical); break;
    case 2: box.setIcon(QMessageBox::Information); break;
    case 3: box.setIcon(QMessageBox::Question); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    switch (buttons) {
    case 0: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case 1: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case 3: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case 4: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    // The normal arrow while the box is up, whatever the caller had set.
    const bool overridden = QGuiApplication::overrideCursor() != nullptr;
    // An arrow is pushed only over an existing override cursor and popped after exec(), which
    // brings the caller's cursor back.
    if (overridden)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const int pressed = box.exec();
    if (overridden)
        QGuiApplication::restoreOverrideCursor();

    switch (pressed) {
    case QMessageBox::Ok: return IdOk;
    case QMessageBox::Cancel: return IdCancel;
    case QMessageBox::Retry: return IdRetry;
    case QMessageBox::Yes: return IdYes;
    case QMessageBox::No: return IdNo;
    default:
        // Closed with Escape or the close box: what the system reports then.
        if (buttons < 0 || buttons > 4 || buttons == 2)
            return IdOk;
        return (buttons == 0) ? IdNo : IdCancel;
    }
}

int WidgetMessagePresenter::showMessage(const std::string& text, BoxIcon icon, BoxButtons buttons)
{
    // fromStdString reads the core's text as UTF-8.
    return AppMessageBox(m_owner, QString::fromStdString(text), icon, buttons);
}

} // namespace orv
