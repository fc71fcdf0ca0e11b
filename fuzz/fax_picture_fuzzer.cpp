// libFuzzer target for the grey decoder of the fax page's pictures, used as
// the page composer uses it: the header gives the height for the picture's
// width on the page, then the rows that fit on the page are decoded. Any
// file either decodes to exactly those rows, each as wide as asked, or is
// refused as not a picture.
#include "FuzzSupport.h"
#include "core/actions/FaxPage.h"
#include "core/actions/JpegGrayReader.h"

#include <algorithm>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using orv::fuzz::check;
    static const orv::fuzz::ScratchDir scratch("fax-picture-fuzz");
    const std::string file = scratch.write("picture.jpg", orv::fuzz::asText(data, size));
    // The page scale ("High", "Normal", "Low") from the size: the seeds stay
    // plain picture files.
    const int scale = 1 + static_cast<int>(size % 3);
    const int width = 640 / scale;
    try {
        orv::JpegGrayReader picture(file);
        check(picture.width() > 0 && picture.height() > 0);
        const int height = static_cast<int>(static_cast<long long>(picture.height()) * width / picture.width());
        const int rows = std::min(height, orv::FaxPage::kFullHeight / scale);
        int next = 0;
        long long sum = 0;
        picture.stretch(width, height, rows, [&](int row, const std::uint8_t* grey) {
            check(row == next++);
            for (int i = 0; i < width; ++i)
                sum += grey[i];
        });
        check(next == std::max(rows, 0));
        check(sum >= 0);
    } catch (const orv::PictureError& e) {
        check(e.what()[0] != '\0');
    }
    return 0;
}
