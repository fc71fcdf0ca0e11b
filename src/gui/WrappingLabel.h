#pragma once

#include <QLabel>

namespace orv {

// Wraps its text within the room the layout gives it. A label that asks
// for a height for its width would make the dialog's fixed height follow
// the page shown.
class WrappingLabel : public QLabel {
public:
    using QLabel::QLabel;
    bool hasHeightForWidth() const override;
};

} // namespace orv
