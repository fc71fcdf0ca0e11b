#pragma once

#include <string>

namespace orv {

struct PictureSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// The size a picture gets for mobile telephones: it covers 128 × 90 and
// keeps the aspect ratio (640 × 480 → 128 × 96, 640 × 360 → 160 × 90). The
// divisions truncate, as the scanner computes them.
PictureSize mobilePictureSize(PictureSize source);

enum class MobileConversionError {
    None,
    InvalidPicture, // not a JPEG, damaged, truncated, or too odd a shape to shrink
    WriteRefused,   // the converted file could not be put in place
};

struct MobileConversion {
    MobileConversionError error = MobileConversionError::None;
    std::string path;    // the converted file, when there is no error
    std::string logLine; // what the worker writes for an error
    std::string detail;  // the decoder's or the file system's reason, for diagnostics
    bool ok() const { return error == MobileConversionError::None; }
};

// The picture at source, shrunk for mobile telephones and stored as a
// baseline JPEG of quality 75 at target (SettingsFileSet::iModeTmp()).
//
// target usually lies in the shared temporary folder under a fixed name:
// the file is written beside it under a fresh name created exclusively and
// then renamed over it, so a link planted there by someone else is replaced
// or, when the folder forbids that, refused; it is never written through.
// A failure leaves target as it was.
MobileConversion ConvertForMobile(const std::string& source, const std::string& target);

} // namespace orv
