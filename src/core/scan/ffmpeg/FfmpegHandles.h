#pragma once

// Owners of FFmpeg's handles and the one translation of its error codes.
// Nothing outside this folder sees these types.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv::scan::ff {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

// An option list handed to an opening call; whatever the call did not take
// is freed with it.
class Options {
public:
    Options() = default;
    ~Options() { av_dict_free(&m_dict); }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    void set(const char* key, const std::string& value) { av_dict_set(&m_dict, key, value.c_str(), 0); }
    AVDictionary** get() { return &m_dict; }

private:
    AVDictionary* m_dict = nullptr;
};

// FFmpeg's text for an error code ("Connection refused", "Invalid data
// found when processing input").
std::string errorText(int code);

// Scales a picture's luminance to outWidth x outHeight, rows packed, into
// out. A picture with a plain luma plane is scaled from that plane alone
// (the chroma is never touched); others are converted whole. The scaler is
// kept while the sizes stay.
class LumaScaler {
public:
    LumaScaler() = default;
    ~LumaScaler() { sws_freeContext(m_ctx); }
    LumaScaler(const LumaScaler&) = delete;
    LumaScaler& operator=(const LumaScaler&) = delete;

    bool scale(const AVFrame& in, int outWidth, int outHeight, std::vector<std::uint8_t>& out);

private:
    SwsContext* m_ctx = nullptr;
};

// Whether data[0] of a picture of this format is an 8-bit luminance plane
// (planar YUV, NV12 and the like, grey).
bool hasPlainLuma(AVPixelFormat format);

// The frame converted to packed RGB at its own size.
bool toRgb(const AVFrame& in, std::vector<std::uint8_t>& pixels, std::string& reason);

} // namespace orv::scan::ff
