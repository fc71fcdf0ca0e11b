#pragma once

#include "core/worker/MessageSink.h"

#include <QWidget>

class QFrame;
class QLabel;

namespace orv {

// The small red "STOP ALARM" window shown, always on top at the screen
// centre, while a looping alarm sound plays. Any click on it sends
// WM_STOP_ALARM to its target at once (the dialog stops the sound before the
// click handler goes on), then it gives up its always-on-top state. The
// dialog's sound trial creates it hidden and shows or hides it with its
// running flag.
class TFormStopAlarm : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSize = 108;

    explicit TFormStopAlarm(QWidget* owner = nullptr);

    // TargetWindow: receives WM_STOP_ALARM synchronously; empty (the
    // default) sends nothing.
    void setTargetWindow(MessageHandler target) { m_targetWindow = std::move(target); }
    bool hasTargetWindow() const { return static_cast<bool>(m_targetWindow); }

    bool isTopmost() const;

    // Showing also makes the window topmost again (without activating it)
    // and centres it on its screen.
    void setVisible(bool visible) override;

    // ImageSoundStopClick: what a click anywhere on the window does.
    void imageSoundStopClick();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setTopmost(bool topmost);

    QFrame* m_panelAlarm;
    QLabel* m_imageSoundStop;
    QLabel* m_labelStop;
    MessageHandler m_targetWindow;
    bool m_pressed = false;
};

} // namespace orv
