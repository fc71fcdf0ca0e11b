#pragma once

// The names of the scanner's pictures: Prefix + "_YYYY_MM_DD_hh_mm_ss_mmm.jpg".
// The scanner writes them and the fax page reads its captions from them, so
// both sides use these functions.

#include <cstddef>
#include <string>
#include <string_view>

namespace orv {

struct PictureStamp {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millis = 0;
};

// "_YYYY_MM_DD_hh_mm_ss_mmm.jpg": the part after the prefix.
inline constexpr std::size_t kPictureNameTail = 28;

std::string pictureFileName(std::string_view prefix, const PictureStamp& stamp);
// Whether name (no folder) is prefix followed by the scanner's date pattern.
bool isPictureFileName(std::string_view name, std::string_view prefix);
// The name as a three-character prefix would give it ("ORV" + the tail) when
// it ends in the date pattern, else the name unchanged: the caption reader
// finds the date at fixed positions (5 to 27) whatever the prefix length.
std::string alignedPictureName(std::string_view name);

} // namespace orv
