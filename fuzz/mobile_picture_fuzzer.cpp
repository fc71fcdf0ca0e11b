// libFuzzer target for the conversion of a picture for mobile telephones:
// whatever the file holds, the conversion either writes a JPEG of the
// mobile size that decodes to its last row, or fails as an invalid picture
// and leaves the converted file as it was, with no temporary file left
// beside it.
#include "FuzzSupport.h"
#include "core/actions/JpegGrayReader.h"
#include "core/actions/MobilePicture.h"
#include "core/platform/AtomicFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using orv::fuzz::check;

std::size_t entries(const fs::path& dir)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The picture's own size, or nothing when its header does not read.
std::optional<orv::PictureSize> headerSize(const std::string& path)
{
    try {
        orv::JpegGrayReader reader(path);
        return orv::PictureSize{reader.width(), reader.height()};
    } catch (const orv::PictureError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const orv::fuzz::ScratchDir scratch("mobile-picture-fuzz");
    const std::string source = scratch.write("ORV_picture.jpg", orv::fuzz::asText(data, size));
    const std::string target = scratch.file("ORV_iMODE_TMP.jpg");
    const auto before = orv::readWholeFile(target);

    const orv::MobileConversion result = orv::ConvertForMobile(source, target);
    const std::size_t expectedEntries = before || result.ok() ? 2 : 1;
    check(entries(scratch.path()) == expectedEntries);
    if (!result.ok()) {
        check(result.error == orv::MobileConversionError::InvalidPicture);
        check(!result.logLine.empty());
        check(orv::readWholeFile(target) == before);
        return 0;
    }

    // A converted picture came from a readable header and has the mobile
    // size of it.
    check(result.path == target);
    const auto sourceSize = headerSize(source);
    check(sourceSize.has_value());
    const auto converted = headerSize(target);
    check(converted && *converted == orv::mobilePictureSize(*sourceSize));
    orv::JpegGrayReader reader(target);
    int rows = 0;
    reader.stretch(converted->width, converted->height, converted->height, [&](int row, const std::uint8_t*) {
        check(row == rows);
        ++rows;
    });
    check(rows == converted->height);
    return 0;
}
