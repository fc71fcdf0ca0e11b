#pragma once

#include <QImage>

namespace orv {

// The five 16 x 16 action pictures (0 sound, 1 program, 2 e-mail, 3 FTP,
// 4 fax), drawn on a uniform background colour that StatusImage turns into
// the button face.
QImage actionImage(int index);

// The lock glyphs: image 0 for a pressed (page hidden) button, 1 for a raised one.
QImage lockGlyph(int index);

} // namespace orv
