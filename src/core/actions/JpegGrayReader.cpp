#include "JpegGrayReader.h"

#include <algorithm>
#include <csetjmp>
#include <vector>

#include <jpeglib.h>

namespace orv {

namespace {

// Far more than a camera picture needs; what a progressive file asks
// beyond it is refused instead of taking the machine's memory.
constexpr long kDecoderMemory = 48L * 1024 * 1024;
// A progressive file of thousands of tiny scans costs minutes for nothing.
constexpr int kMaxScans = 500;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void onError(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (a few stray bytes, a file cut short) are common in camera
// pictures and still decode to something worth showing: they pass quietly.
void onMessage(j_common_ptr) {}

void onProgress(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->progressive_mode && d->input_scan_number > kMaxScans) {
        auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(errors->message, sizeof errors->message, "too many progressive scans");
        std::longjmp(errors->jump, 1);
    }
}

} // namespace

// Everything the decoder touches lives here, on the heap: a longjmp back
// out of libjpeg must not skip the destructor of any local object.
struct JpegGrayReader::Decoder {
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    jpeg_progress_mgr progress{};
    bool created = false;
    std::vector<int> columns;         // output column -> decoded column
    std::vector<std::uint8_t> row;    // the decoded row
    std::vector<std::uint8_t> out;    // the stretched row
    int rows = 0;                     // output rows wanted
    bool used = false;

    ~Decoder()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

int JpegGrayReader::scaleNumerator(int natural, int wanted)
{
    for (int m = 1; m < 16; ++m)
        if ((static_cast<long long>(natural) * m + 7) / 8 >= wanted)
            return m;
    return 16;
}

JpegGrayReader::JpegGrayReader(const std::string& path)
{
    m_file.reset(std::fopen(path.c_str(), "rb"));
    if (!m_file)
        throw PictureError("cannot open the file");
    m_decoder = std::make_unique<Decoder>();
    Decoder& d = *m_decoder;
    d.cinfo.err = jpeg_std_error(&d.errors.pub);
    d.errors.pub.error_exit = onError;
    d.errors.pub.output_message = onMessage;
    if (setjmp(d.errors.jump))
        throw PictureError(d.errors.message);
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    d.cinfo.mem->max_memory_to_use = kDecoderMemory;
    d.progress.progress_monitor = onProgress;
    d.cinfo.progress = &d.progress;
    jpeg_stdio_src(&d.cinfo, m_file.get());
    jpeg_read_header(&d.cinfo, TRUE);
    m_width = static_cast<int>(d.cinfo.image_width);
    m_height = static_cast<int>(d.cinfo.image_height);
}

JpegGrayReader::~JpegGrayReader() = default;

void JpegGrayReader::stretch(int width, int height, int rows, const RowSink& sink)
{
    Decoder& d = *m_decoder;
    if (d.used)
        throw PictureError("picture already decoded");
    d.used = true;
    if (width <= 0 || height <= 0 || rows <= 0)
        return;
    d.rows = std::min(rows, height);
    if (setjmp(d.errors.jump))
        throw PictureError(d.errors.message);
    jpeg_decompress_struct& c = d.cinfo;
    c.out_color_space = JCS_GRAYSCALE;
    c.dct_method = JDCT_IFAST;
    c.do_fancy_upsampling = FALSE;
    c.do_block_smoothing = FALSE;
    c.buffered_image = FALSE;
    c.scale_num = static_cast<unsigned>(scaleNumerator(m_width, width));
    c.scale_denom = 8;
    jpeg_start_decompress(&c);
    const long long decodedWidth = c.output_width;
    const long long decodedHeight = c.output_height;
    d.row.resize(static_cast<std::size_t>(decodedWidth));
    d.out.resize(static_cast<std::size_t>(width));
    d.columns.resize(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i)
        d.columns[static_cast<std::size_t>(i)] = static_cast<int>(i * decodedWidth / width);
    long long decoded = -1;
    for (int j = 0; j < d.rows; ++j) {
        const long long wanted = j * decodedHeight / height;
        while (decoded < wanted) {
            JSAMPROW line = d.row.data();
            if (jpeg_read_scanlines(&c, &line, 1) != 1) {
                std::snprintf(d.errors.message, sizeof d.errors.message, "picture data ends early");
                std::longjmp(d.errors.jump, 1);
            }
            ++decoded;
        }
        for (int i = 0; i < width; ++i)
            d.out[static_cast<std::size_t>(i)] = d.row[static_cast<std::size_t>(d.columns[static_cast<std::size_t>(i)])];
        sink(j, d.out.data());
    }
    // The rows below the page are not wanted: no need to read them.
    jpeg_abort_decompress(&c);
}

} // namespace orv
