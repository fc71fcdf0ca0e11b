#include "TFormWaitClose.h"

#include "OptionsNames.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace orv {

TFormWaitClose::TFormWaitClose(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FormWaitClose"));
    // The dialog processes events while it waits for the trials to stop:
    // nothing the user does meanwhile may start or change one.
    setWindowModality(Qt::ApplicationModal);
    PanelWaitClose = named(new QLabel(QStringLiteral("Running Process are stopped... please wait."), this),
                           "PanelWaitClose");
    PanelWaitClose->setAlignment(Qt::AlignCenter);
    PanelWaitClose->setFrameShape(QFrame::Panel);
    PanelWaitClose->setFrameShadow(QFrame::Raised);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PanelWaitClose);
    setCursor(Qt::WaitCursor);
    const QSize size(std::max(287, PanelWaitClose->sizeHint().width() + 16), std::max(32, PanelWaitClose->sizeHint().height() + 8));
    setFixedSize(size);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

} // namespace orv
