#include "MobilePicture.h"

#include "core/platform/AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace orv {

namespace {

constexpr int kMobileWidth = 128;
constexpr int kMobileHeight = 90;
constexpr int kQuality = 75;
// A progressive or multi-scan file keeps all its coefficients in memory; a
// forged header must not make us ask for gigabytes. The file itself is read
// whole (the decoder's fast path wants plenty of input at hand), within the
// same bound.
constexpr long kDecoderMemory = 256L * 1024 * 1024;

// libjpeg reports errors through a callback that must not return; we jump
// back to the step that called the library. Every library call, creation
// included, is made inside such a step (only destruction, which cannot
// fail, is not), and every step keeps its C++ objects outside the
// jumped-over frames, which belong to libjpeg only.
struct ErrorManager {
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void failWithMessage(j_common_ptr info)
{
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

// The library only warns about a truncated or corrupt stream and fills the
// rest with grey; for us such a picture is damaged. Other warnings (an
// unknown JFIF revision, stray bytes between markers) leave a sound picture.
void onMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        failWithMessage(info);
    default:
        break;
    }
}

ErrorManager* installErrors(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = failWithMessage;
    err.pub.emit_message = onMessage;
    return &err;
}

// The weights of the source pixels that make each output pixel: the output
// pixel covers [o × scale, (o + 1) × scale) of the source, and each source
// pixel counts by the part of it inside that span.
struct Span {
    int first = 0;
    std::vector<float> weights;
    int last() const { return first + static_cast<int>(weights.size()) - 1; }
};

std::vector<Span> areaSpans(int from, int to)
{
    const double scale = static_cast<double>(from) / to;
    std::vector<Span> spans(static_cast<std::size_t>(to));
    for (int o = 0; o < to; ++o) {
        const double start = o * scale;
        const double end = std::min<double>(from, (o + 1) * scale);
        Span& s = spans[static_cast<std::size_t>(o)];
        s.first = std::min(from - 1, static_cast<int>(std::floor(start)));
        const int last = std::max(s.first, std::min(from, static_cast<int>(std::ceil(end))) - 1);
        for (int i = s.first; i <= last; ++i) {
            const double covered = std::min<double>(end, i + 1) - std::max<double>(start, i);
            s.weights.push_back(static_cast<float>(std::max(0.0, covered) / scale));
        }
    }
    return spans;
}

// Resizes a picture given row by row to exactly the output size by area
// averaging; it holds the output only, never the whole source.
class AreaResampler {
public:
    AreaResampler(PictureSize from, PictureSize to)
        : m_to(to),
          m_columns(areaSpans(from.width, to.width)),
          m_rows(areaSpans(from.height, to.height)),
          m_scaleY(static_cast<double>(from.height) / to.height),
          m_row(static_cast<std::size_t>(to.width) * 3),
          m_sum(static_cast<std::size_t>(to.width) * to.height * 3)
    {
    }

    void addRow(int y, const std::uint8_t* rgb)
    {
        for (int x = 0; x < m_to.width; ++x) {
            const Span& s = m_columns[static_cast<std::size_t>(x)];
            float r = 0, g = 0, b = 0;
            const std::uint8_t* p = rgb + static_cast<std::size_t>(s.first) * 3;
            for (const float w : s.weights) {
                r += w * p[0];
                g += w * p[1];
                b += w * p[2];
                p += 3;
            }
            float* out = &m_row[static_cast<std::size_t>(x) * 3];
            out[0] = r;
            out[1] = g;
            out[2] = b;
        }
        const int from = std::max(0, static_cast<int>(y / m_scaleY) - 1);
        const int to = std::min(m_to.height - 1, static_cast<int>((y + 1) / m_scaleY) + 1);
        for (int oy = from; oy <= to; ++oy) {
            const Span& s = m_rows[static_cast<std::size_t>(oy)];
            if (y < s.first || y > s.last())
                continue;
            const float w = s.weights[static_cast<std::size_t>(y - s.first)];
            float* sum = &m_sum[static_cast<std::size_t>(oy) * m_row.size()];
            for (std::size_t i = 0; i < m_row.size(); ++i)
                sum[i] += w * m_row[i];
        }
    }

    std::vector<std::uint8_t> pixels() const
    {
        std::vector<std::uint8_t> out(m_sum.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::uint8_t>(std::clamp(m_sum[i], 0.0f, 255.0f) + 0.5f);
        return out;
    }

private:
    PictureSize m_to;
    std::vector<Span> m_columns, m_rows;
    double m_scaleY;
    std::vector<float> m_row;
    std::vector<float> m_sum;
};

class Decoder {
public:
    Decoder() = default;
    // Safe on a decoder that was never created.
    ~Decoder() { jpeg_destroy_decompress(&m_info); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    const char* message() const { return m_err.message; }

    // Reads the header and starts decoding at the smallest DCT scale whose
    // size still covers target, so that most of the work is never done.
    bool start(const std::string& bytes, PictureSize& source, PictureSize& target, PictureSize& decoded)
    {
        m_info.err = &installErrors(m_err)->pub;
        if (setjmp(m_err.jump))
            return false;
        jpeg_create_decompress(&m_info);
        m_info.mem->max_memory_to_use = kDecoderMemory;
        jpeg_mem_src(&m_info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        jpeg_read_header(&m_info, TRUE);
        source = {static_cast<int>(m_info.image_width), static_cast<int>(m_info.image_height)};
        target = mobilePictureSize(source);
        if (target.width > JPEG_MAX_DIMENSION || target.height > JPEG_MAX_DIMENSION) {
            std::snprintf(m_err.message, sizeof m_err.message, "a %d x %d picture cannot be shrunk to %d x %d",
                          source.width, source.height, target.width, target.height);
            return false;
        }
        // Grey pictures come out in colour too; CMYK ones are refused.
        m_info.out_color_space = JCS_RGB;
        m_info.dct_method = JDCT_IFAST;
        m_info.do_fancy_upsampling = FALSE;
        m_info.do_block_smoothing = FALSE;
        m_info.scale_denom = 8;
        for (unsigned num = 1; num <= 8; ++num) {
            m_info.scale_num = num;
            jpeg_calc_output_dimensions(&m_info);
            if (static_cast<int>(m_info.output_width) >= target.width &&
                static_cast<int>(m_info.output_height) >= target.height)
                break;
        }
        jpeg_start_decompress(&m_info);
        decoded = {static_cast<int>(m_info.output_width), static_cast<int>(m_info.output_height)};
        return true;
    }

    // Decodes every row into the resampler, then reads up to the end of the
    // picture so that a file cut after its last row is caught too.
    bool readRows(std::vector<std::uint8_t>& line, AreaResampler& resampler)
    {
        if (setjmp(m_err.jump))
            return false;
        JSAMPROW row = line.data();
        while (m_info.output_scanline < m_info.output_height) {
            const int y = static_cast<int>(m_info.output_scanline);
            jpeg_read_scanlines(&m_info, &row, 1);
            resampler.addRow(y, line.data());
        }
        jpeg_finish_decompress(&m_info);
        return true;
    }

private:
    ErrorManager m_err;
    jpeg_decompress_struct m_info{};
};

class Encoder {
public:
    Encoder() = default;
    ~Encoder()
    {
        jpeg_destroy_compress(&m_info);
        std::free(m_buffer);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    const char* message() const { return m_err.message; }

    // A baseline JPEG: standard Huffman tables, one scan, quantisation
    // values kept within 8 bits.
    bool encode(PictureSize size, const std::vector<std::uint8_t>& rgb, std::string& out)
    {
        m_info.err = &installErrors(m_err)->pub;
        if (setjmp(m_err.jump))
            return false;
        jpeg_create_compress(&m_info);
        jpeg_mem_dest(&m_info, &m_buffer, &m_size);
        m_info.image_width = static_cast<JDIMENSION>(size.width);
        m_info.image_height = static_cast<JDIMENSION>(size.height);
        m_info.input_components = 3;
        m_info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&m_info);
        jpeg_set_quality(&m_info, kQuality, TRUE);
        jpeg_start_compress(&m_info, TRUE);
        const std::size_t stride = static_cast<std::size_t>(size.width) * 3;
        while (m_info.next_scanline < m_info.image_height) {
            JSAMPROW row = const_cast<JSAMPLE*>(rgb.data() + m_info.next_scanline * stride);
            jpeg_write_scanlines(&m_info, &row, 1);
        }
        jpeg_finish_compress(&m_info);
        out.assign(reinterpret_cast<const char*>(m_buffer), m_size);
        return true;
    }

private:
    ErrorManager m_err;
    jpeg_compress_struct m_info{};
    unsigned char* m_buffer = nullptr;
    unsigned long m_size = 0;
};

} // namespace

PictureSize mobilePictureSize(PictureSize source)
{
    const long long w = source.width, h = source.height;
    if (w <= 0 || h <= 0)
        return {};
    if (static_cast<double>(w) / static_cast<double>(h) <= static_cast<double>(kMobileWidth) / kMobileHeight)
        return {kMobileWidth, static_cast<int>(std::min<long long>(h * kMobileWidth / w, 1LL << 30))};
    return {static_cast<int>(std::min<long long>(w * kMobileHeight / h, 1LL << 30)), kMobileHeight};
}

namespace {

// The converted picture in memory, or nothing when source is not a picture
// we can shrink (reason then says why).
std::optional<std::string> encodeForMobile(const std::string& source, std::string& reason)
{
    const auto fail = [&](const std::string& why) -> std::optional<std::string> {
        reason = why;
        return std::nullopt;
    };
    std::error_code ec;
    const auto size = std::filesystem::file_size(source, ec);
    if (ec)
        return fail(ec.message());
    if (size > static_cast<std::uintmax_t>(kDecoderMemory))
        return fail("too large a file");
    const auto bytes = readWholeFile(source);
    if (!bytes)
        return fail("cannot be read");

    Decoder decoder;
    PictureSize picture, target, decoded;
    if (!decoder.start(*bytes, picture, target, decoded))
        return fail(decoder.message());
    AreaResampler resampler(decoded, target);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(decoded.width) * 3);
    if (!decoder.readRows(line, resampler))
        return fail(decoder.message());

    Encoder encoder;
    std::string jpeg;
    if (!encoder.encode(target, resampler.pixels(), jpeg))
        return fail(encoder.message());
    return jpeg;
}

} // namespace

MobileConversion ConvertForMobile(const std::string& source, const std::string& target)
{
    std::string reason;
    const auto jpeg = encodeForMobile(source, reason);
    if (!jpeg)
        return {MobileConversionError::InvalidPicture, {}, "Picture format not valid: " + source, reason};
    try {
        // Private: nobody else needs to read the picture before it leaves.
        // Scratch: it is made again at the next conversion, so the worker
        // does not wait for the disk.
        writeFileAtomically(target, *jpeg, FileAccess::Private, FileSync::Scratch);
    } catch (const FileWriteError& e) {
        return {MobileConversionError::WriteRefused, {}, std::string("# Error: ") + e.what(), {}};
    }
    return {MobileConversionError::None, target, {}, {}};
}

} // namespace orv
