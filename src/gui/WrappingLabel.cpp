/*
 * Reports no height-for-width, so the label's height does not follow its width.
 */
#include "WrappingLabel.h"

namespace orv {

bool WrappingLabel::hasHeightForWidth() const { return false; }

} // namespace orv
