#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace orv {

// A file that is not a picture we can decode; what() says why.
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A JPEG file read as 256 grey levels. The picture is stretched while it is
// decoded, one output row at a time, so memory stays at a few rows however
// large the picture: the decoder's own DCT scaling brings it close to the
// wanted width first (the cheapest way to shrink it), then each output pixel
// takes the nearest decoded one. Nearest-pixel sampling never mixes a
// picture's edge with what lies outside it.
class JpegGrayReader {
public:
    // Reads the header; throws PictureError for anything that is not a
    // readable JPEG file.
    explicit JpegGrayReader(const std::string& path);
    ~JpegGrayReader();
    JpegGrayReader(const JpegGrayReader&) = delete;
    JpegGrayReader& operator=(const JpegGrayReader&) = delete;

    // The picture's own size.
    int width() const { return m_width; }
    int height() const { return m_height; }

    using RowSink = std::function<void(int row, const std::uint8_t* grey)>;
    // Decodes the picture stretched to width x height and hands rows 0 to
    // rows - 1 (rows <= height) to sink, each width bytes; the rest of the
    // file is not decoded. Throws PictureError when the data is unusable.
    // Once only.
    void stretch(int width, int height, int rows, const RowSink& sink);

    // The DCT scale (numerator over 8) that decodes a picture `natural`
    // pixels wide to at least `wanted` pixels with the least work.
    static int scaleNumerator(int natural, int wanted);

private:
    struct Decoder;
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::unique_ptr<Decoder> m_decoder;
    int m_width = 0;
    int m_height = 0;
};

} // namespace orv
