#pragma once

#include <QWidget>

class QLabel;

namespace orv {

// The small window shown while the dialog stops running trials at close;
// modal, so that user input waits until the trials have stopped.
class TFormWaitClose : public QWidget {
    Q_OBJECT
public:
    explicit TFormWaitClose(QWidget* parent = nullptr);
    QLabel* PanelWaitClose;
};

} // namespace orv
