/*
 * Builds and recognises picture file names: a prefix followed by a fixed 28-character tail of
 * digit fields and ".jpg". hasTail checks the tail against kTailShape character by character, and
 * the other functions combine that check with the prefix.
 */
#include "PictureName.h"

#include <cstdio>

namespace orv {

namespace {

// The tail's shape: '#' a digit, any other character itself.
constexpr std::string_view kTailShape = "_####_##_##_##_##_##_###.jpg";
static_assert(kTailShape.size() == kPictureNameTail);

bool hasTail(std::string_view name)
{
    if (name.size() < kPictureNameTail)
        return false;
    const std::string_view tail = name.substr(name.size() - kPictureNameTail);
    for (std::size_t i = 0; i < kPictureNameTail; ++i) {
        const char want = kTailShape[i];
        const char c = tail[i];
        if (want == '#' ? (c < '0' || c > '9') : c != want)
            return false;
    }
    return true;
}

} // namespace

std::string pictureFileName(std::string_view prefix, const PictureStamp& s)
{
    char tail[64];
    // Each field is reduced modulo its width, so a year of 12345 is written as 2345 and millis of
    // 7 as 007.
    std::snprintf(tail, sizeof tail, "_%04d_%02d_%02d_%02d_%02d_%02d_%03d.jpg", s.year % 10000, s.month % 100,
                  s.day % 100, s.hour % 100, s.minute % 100, s.second % 100, s.millis % 1000);
    return std::string(prefix) + tail;
}

bool isPictureFileName(std::string_view name, std::string_view prefix)
{
    // The name must be exactly the prefix plus the tail; extra characters anywhere fail the length
    // test.
    return name.size() == prefix.size() + kPictureNameTail && name.substr(0, prefix.size()) == prefix && hasTail(name);
}

std::string alignedPictureName(std::string_view name)
{
    if (!hasTail(name))
        return std::string(name);
    // Whatever precedes the tail is replaced by "ORV"; a name without the tail is returned
    // unchanged.
    return "ORV" + std::string(name.substr(name.size() - kPictureNameTail));
}

} // namespace orv
