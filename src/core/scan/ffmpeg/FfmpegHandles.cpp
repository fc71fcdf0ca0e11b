/*
 * Converts decoded FFmpeg frames for the scanner: an 8-bit gray picture at a requested size for
 * analysis, using a swscale context that is kept and reused between calls, and a full-size RGB24
 * copy for storing, with a context made and freed per call. When the frame's first plane already
 * holds 8-bit luma, it is scaled on its own as gray, without converting any colour. FFmpeg error
 * codes are turned into text.
 */
#include "FfmpegHandles.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

namespace orv::scan::ff {

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // If FFmpeg has no text for the code, the number itself is given.
    if (av_strerror(code, text, sizeof text) < 0)
        return "error " + std::to_string(code);
    return text;
}

bool hasPlainLuma(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // RGB, palette and bitstream formats have no luma plane to use as gray.
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)))
        return false;
    if (d->nb_components < 1)
        return false;
    const AVComponentDescriptor& y = d->comp[0];
    // The first component must fill whole bytes of plane 0 at 8 bits, and any second component
    // must lie on another plane. This rejects packed formats that interleave luma with chroma.
    return y.plane == 0 && y.step == 1 && y.offset == 0 && y.shift == 0 && y.depth == 8 &&
           (d->nb_components < 2 || d->comp[1].plane != 0);
}

bool LumaScaler::scale(const AVFrame& in, int outWidth, int outHeight, std::vector<std::uint8_t>& out)
{
    const bool plain = hasPlainLuma(static_cast<AVPixelFormat>(in.format));
    const AVPixelFormat from = plain ? AV_PIX_FMT_GRAY8 : static_cast<AVPixelFormat>(in.format);
    // The cached context is reused while size and format stay the same; in the plain case it
    // converts gray to gray and only resizes, with area averaging.
    m_ctx = sws_getCachedContext(m_ctx, in.width, in.height, from, outWidth, outHeight, AV_PIX_FMT_GRAY8,
                                 SWS_AREA, nullptr, nullptr, nullptr);
    if (!m_ctx)
        return false;
    out.resize(static_cast<std::size_t>(outWidth) * outHeight);
    std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {outWidth, 0, 0, 0};
    const std::uint8_t* const* src = in.data;
    const int* srcStride = in.linesize;
    const std::uint8_t* lumaOnly[4] = {in.data[0], nullptr, nullptr, nullptr};
    const int lumaStride[4] = {in.linesize[0], 0, 0, 0};
    if (plain) {
        src = lumaOnly;
        srcStride = lumaStride;
    }
    // Succeeds only when swscale wrote every output row.
    return sws_scale(m_ctx, src, srcStride, 0, in.height, dst, dstStride) == outHeight;
}

bool toRgb(const AVFrame& in, std::vector<std::uint8_t>& pixels, std::string& reason)
{
    SwsContext* ctx = sws_getContext(in.width, in.height, static_cast<AVPixelFormat>(in.format), in.width, in.height,
                                     AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!ctx) {
        reason = "no conversion to RGB from this picture format";
        return false;
    }
    pixels.resize(static_cast<std::size_t>(in.width) * in.height * 3);
    std::uint8_t* dst[4] = {pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {in.width * 3, 0, 0, 0};
    // Converts at the same size; the context is freed before the result is checked, so it is
    // released on both paths.
    const int rows = sws_scale(ctx, in.data, in.linesize, 0, in.height, dst, dstStride);
    sws_freeContext(ctx);
    if (rows != in.height) {
        reason = "the picture could not be converted to RGB";
        return false;
    }
    return true;
}

} // namespace orv::scan::ff
