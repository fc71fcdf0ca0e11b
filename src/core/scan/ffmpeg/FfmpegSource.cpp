#include "FfmpegSource.h"

#include "FfmpegHandles.h"
#include "V4l2Devices.h"

#include "core/base/Clock.h"
#include "core/base/StopEvent.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <mutex>

namespace orv::scan {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// A snapshot URL is not asked more often than this when every picture is
// analysed ("Auto delay").
constexpr milliseconds kMinSnapshotGap = 200ms;

// How long a non-blocking device is left before it is asked again for a
// picture it did not have.
constexpr milliseconds kNoPictureYetPause = 5ms;

// No camera sends more; a damaged or hostile header claiming more would
// have the decoder allocate gigabytes.
constexpr std::int64_t kMaxPixels = 4096LL * 4096;

void initialiseFfmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] {
        avdevice_register_all();
        // FFmpeg's own notes would name addresses (passwords included) on
        // stderr; our log says what matters, with passwords masked.
        av_log_set_level(AV_LOG_QUIET);
        avformat_network_init();
    });
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}


} // namespace

struct FfmpegSource::State {
    SourceName name;
    std::string shownName;  // masked
    std::string deviceNote; // why this device was chosen
    Clock* clock = nullptr;

    ff::FormatPtr format;
    ff::CodecPtr decoder;
    ff::CodecPtr fullDecoder; // MJPEG at full size, made at the first stored picture
    ff::FramePtr frame = ff::FramePtr(av_frame_alloc());
    ff::FramePtr fullFrame = ff::FramePtr(av_frame_alloc());
    ff::PacketPtr packet = ff::PacketPtr(av_packet_alloc());
    ff::PacketPtr kept = ff::PacketPtr(av_packet_alloc()); // the MJPEG packet of the current picture
    int stream = -1;
    AVRational timeBase{1, 1000};
    AVCodecID codec = AV_CODEC_ID_NONE;
    int lowres = 0;
    int maxWidth = 0;
    ff::LumaScaler scaler;
    std::vector<std::uint8_t> luma;

    bool snapshot = false;   // an HTTP JPEG snapshot URL, fetched again for every picture
    milliseconds nextFetch{0};
    bool flushing = false;   // a file ended: the decoder gives its last pictures
    bool pending = false;    // a decoded picture waits for its time (paced file)
    milliseconds pendingTime{0};

    // Pacing of files and filter graphs: the first picture's timestamp and
    // when it was shown, on the clock.
    bool haveFirst = false;
    std::int64_t firstPts = 0;
    milliseconds paceStart{0};
    bool haveLast = false;
    milliseconds lastTime{0};
    std::int64_t lastPts = AV_NOPTS_VALUE;

    // The interrupt callback's view: what ends a blocking call.
    const StopEvent* stop = nullptr;
    std::chrono::steady_clock::time_point deadline;
    bool stopped = false;
    bool timedOut = false;

    std::string description;

    static int interrupt(void* opaque)
    {
        auto* s = static_cast<State*>(opaque);
        if (s->stop && s->stop->isSet()) {
            s->stopped = true;
            return 1;
        }
        if (std::chrono::steady_clock::now() >= s->deadline) {
            s->timedOut = true;
            return 1;
        }
        return 0;
    }

    void arm(const StopEvent* stopEvent, milliseconds wait)
    {
        stop = stopEvent;
        deadline = std::chrono::steady_clock::now() + wait;
        stopped = false;
        timedOut = false;
    }

    bool ownTimestamps() const { return name.kind == SourceKind::File || name.kind == SourceKind::Lavfi; }

    milliseconds toMs(std::int64_t pts) const
    {
        return milliseconds(av_rescale_q(pts, timeBase, AVRational{1, 1000}));
    }

    milliseconds now() const { return clock ? clock->steady() : milliseconds(0); }

    // Opens the input into format; the deadline and stop bound it. On
    // failure a reason naming the masked source.
    bool openInput(const AVInputFormat* inputFormat, ff::Options& options, std::string& reason)
    {
        AVFormatContext* ctx = avformat_alloc_context();
        if (!ctx) {
            reason = "out of memory";
            return false;
        }
        ctx->interrupt_callback.callback = &State::interrupt;
        ctx->interrupt_callback.opaque = this;
        // FFmpeg's V4L2 reader waits in VIDIOC_DQBUF without asking the
        // interrupt callback: a stalled camera would hold read() and the
        // stop for ever. Non-blocking, it answers EAGAIN and read() waits.
        if (name.kind == SourceKind::V4l2Device)
            ctx->flags |= AVFMT_FLAG_NONBLOCK;
        const int rc = avformat_open_input(&ctx, name.location.c_str(), inputFormat, options.get());
        if (rc < 0) {
            // avformat_open_input has freed the context.
            if (stopped)
                reason = "stopped";
            else if (timedOut)
                reason = "no answer from " + shownName;
            else
                reason = "cannot open " + shownName + ": " + ff::errorText(rc);
            return false;
        }
        format.reset(ctx);
        return true;
    }
};

FfmpegSource::FfmpegSource(FfmpegSourceOptions options) : m_options(std::move(options))
{
    initialiseFfmpeg();
    if (!m_options.clock)
        m_options.clock = &systemClock();
}

FfmpegSource::~FfmpegSource() = default;

int FfmpegSource::lowres() const
{
    return m_state ? m_state->lowres : 0;
}

bool FfmpegSource::isRecording() const
{
    const SourceKind kind = classifySource(m_options.name).kind;
    return !m_options.paced && (kind == SourceKind::File || kind == SourceKind::Lavfi);
}

std::string FfmpegSource::description() const
{
    if (m_state && !m_state->description.empty())
        return m_state->description;
    return maskedSourceName(m_options.name);
}

void FfmpegSource::close()
{
    m_state.reset();
}

bool FfmpegSource::open(int maxAnalysisWidth, std::string& reason)
{
    close();
    auto state = std::make_unique<State>();
    State& s = *state;
    s.clock = m_options.clock;
    s.maxWidth = maxAnalysisWidth;
    s.name = classifySource(m_options.name);
    if (!s.frame || !s.fullFrame || !s.packet || !s.kept) {
        reason = "out of memory";
        return false;
    }

    const AVInputFormat* inputFormat = nullptr;
    ff::Options options;
    std::optional<CaptureMode> chosenMode;
    switch (s.name.kind) {
    case SourceKind::FirstCamera: {
        const auto devices = listCaptureDevices(m_options.deviceDir);
        if (devices.empty()) {
            reason = m_options.name.empty() ? "no video capture device found"
                                            : "\"" + maskedSourceName(m_options.name) +
                                                  "\" is no camera name and no video capture device was found";
            return false;
        }
        s.name = {SourceKind::V4l2Device, devices.front().path};
        s.deviceNote = m_options.name.empty()
                           ? " (the first capture device)"
                           : " (the first capture device: \"" + maskedSourceName(m_options.name) +
                                 "\" names none)";
        [[fallthrough]];
    }
    case SourceKind::V4l2Device: {
        inputFormat = av_find_input_format("video4linux2");
        const auto choice = m_options.videoFile.empty()
                                ? chooseCaptureMode(captureModes(s.name.location))
                                : storedCaptureMode(m_options.videoFile, s.name.location, captureModes(s.name.location));
        if (choice) {
            chosenMode = *choice;
            options.set("input_format", choice->format == CaptureFormat::Mjpeg ? "mjpeg" : "yuyv422");
            options.set("video_size", std::to_string(choice->width) + "x" + std::to_string(choice->height));
            options.set("framerate", std::to_string(choice->rate));
        }
        break;
    }
    case SourceKind::Lavfi:
        inputFormat = av_find_input_format("lavfi");
        break;
    case SourceKind::Rtsp:
        // UDP needs ports open towards us and loses pictures on a busy
        // network; every camera speaks RTSP over its TCP connection.
        options.set("rtsp_transport", "tcp");
        break;
    case SourceKind::Http:
        // The first picture tells all the analysis needs; waiting for more
        // to measure the rate would stall the opening on a slow camera.
        options.set("fpsprobesize", "0");
        break;
    case SourceKind::File:
        break;
    }
    s.shownName = maskedSourceName(s.name.kind == SourceKind::Lavfi ? m_options.name : s.name.location);
    if ((s.name.kind == SourceKind::V4l2Device || s.name.kind == SourceKind::Lavfi) && !inputFormat) {
        reason = "this FFmpeg cannot read " + s.shownName;
        return false;
    }

    s.arm(m_options.stop, m_options.openTimeout);
    if (!s.openInput(inputFormat, options, reason))
        return false;
    int rc = avformat_find_stream_info(s.format.get(), nullptr);
    if (rc < 0) {
        reason = s.stopped    ? "stopped"
                 : s.timedOut ? "no picture from " + s.shownName
                              : "cannot read " + s.shownName + ": " + ff::errorText(rc);
        return false;
    }
    const AVCodec* codec = nullptr;
    s.stream = av_find_best_stream(s.format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (s.stream < 0 || !codec) {
        reason = s.shownName + " holds no video that can be decoded";
        return false;
    }
    const AVStream* stream = s.format->streams[s.stream];
    s.timeBase = stream->time_base;
    s.codec = codec->id;
    s.decoder.reset(avcodec_alloc_context3(codec));
    if (!s.decoder || avcodec_parameters_to_context(s.decoder.get(), stream->codecpar) < 0) {
        reason = "out of memory";
        return false;
    }
    // One thread: the scanner shares the machine, and every frame thread
    // would hold pictures of its own.
    s.decoder->thread_count = 1;
    s.decoder->max_pixels = kMaxPixels;
    const int width = stream->codecpar->width;
    if (codec->id == AV_CODEC_ID_MJPEG && maxAnalysisWidth > 0 && width > 0) {
        while (s.lowres < codec->max_lowres && (width >> (s.lowres + 1)) >= maxAnalysisWidth)
            ++s.lowres;
        s.decoder->lowres = s.lowres;
    }
    if (codec->id == AV_CODEC_ID_MJPEG) {
        // By default a JPEG with damaged data comes out half grey: a
        // "difference" the analysis must never see. Such pictures fail.
        s.decoder->err_recognition |= AV_EF_EXPLODE;
    }
    rc = avcodec_open2(s.decoder.get(), codec, nullptr);
    if (rc < 0) {
        reason = "cannot decode " + s.shownName + ": " + ff::errorText(rc);
        return false;
    }
    if (s.name.kind == SourceKind::Http) {
        const std::string demuxer = s.format->iformat->name;
        s.snapshot = demuxer.find("_pipe") != std::string::npos || demuxer.rfind("image2", 0) == 0;
        s.nextFetch = s.now() + std::max(m_options.interval, kMinSnapshotGap);
    }

    // "MJPEG 1280x720 at 10/s from /dev/video0"
    std::string text = upper(codec->name) + " " + std::to_string(width) + "x" +
                       std::to_string(stream->codecpar->height);
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (s.snapshot)
        text += " snapshots";
    else if (rate.num > 0 && rate.den > 0 && av_q2d(rate) < 1000)
        text += " at " + std::to_string(static_cast<int>(av_q2d(rate) + 0.5)) + "/s";
    text += " from " + s.shownName + s.deviceNote;
    if (s.lowres > 0)
        text += ", analysed at 1/" + std::to_string(1 << s.lowres) + " scale";
    s.description = text;
    if (chosenMode && !m_options.videoFile.empty())
        storeCaptureMode(m_options.videoFile, s.name.location, *chosenMode);

    m_state = std::move(state);
    return true;
}

ReadStatus FfmpegSource::read(SourceFrame& out, milliseconds wait, const StopEvent& stop, std::string& reason)
{
    if (!m_state) {
        reason = "the source is not open";
        return ReadStatus::Lost;
    }
    State& s = *m_state;
    // A network read cut at the engine's short wait would leave a picture
    // half read (the stream out of step) and a slow snapshot never whole:
    // it may take the open time-out (the lost camera's limit). A replay
    // reads as fast as it decodes. The stop still ends either at once.
    const bool network = s.name.kind == SourceKind::Rtsp || s.name.kind == SourceKind::Http;
    s.arm(&stop, network || isRecording() ? std::max(wait, m_options.openTimeout) : wait);
    const milliseconds waitEnd = s.now() + wait;
    const auto block = [&stop](milliseconds d) { return stop.wait(d); };

    // Picks up the picture the decoder has, or feeds it until it has one.
    while (!s.pending) {
        int rc = avcodec_receive_frame(s.decoder.get(), s.frame.get());
        if (rc == 0) {
            if ((s.frame->flags & AV_FRAME_FLAG_CORRUPT) || s.frame->decode_error_flags) {
                av_frame_unref(s.frame.get());
                return ReadStatus::Skipped;
            }
            const std::int64_t pts = s.frame->best_effort_timestamp;
            if (s.ownTimestamps()) {
                if (pts == AV_NOPTS_VALUE) {
                    s.pendingTime = s.haveLast ? s.lastTime : milliseconds(0);
                } else {
                    if (!s.haveFirst) {
                        s.haveFirst = true;
                        s.firstPts = pts;
                        s.paceStart = s.now();
                    }
                    s.pendingTime = s.toMs(pts - s.firstPts);
                }
            } else {
                s.pendingTime = s.now();
            }
            s.pending = true;
            break;
        }
        if (rc == AVERROR_EOF) {
            if (s.ownTimestamps()) {
                reason = "end of the recording";
                return ReadStatus::EndOfStream;
            }
            reason = "the stream of " + s.shownName + " ended";
            return ReadStatus::Lost;
        }
        if (rc != AVERROR(EAGAIN))
            return ReadStatus::Skipped; // a damaged picture
        if (s.flushing) {
            reason = "end of the recording";
            return ReadStatus::EndOfStream;
        }

        if (s.snapshot && !s.format) {
            // The next snapshot is due at nextFetch.
            const milliseconds now = s.now();
            if (now < s.nextFetch) {
                const milliseconds d = std::min(s.nextFetch - now, std::max(waitEnd - now, milliseconds(0)));
                if (m_options.clock->sleep(d, block) && stop.isSet())
                    return ReadStatus::Stopped;
                if (s.now() < s.nextFetch)
                    return ReadStatus::Timeout;
            }
            s.nextFetch = s.now() + std::max(m_options.interval, kMinSnapshotGap);
            ff::Options none;
            if (!s.openInput(nullptr, none, reason)) {
                if (s.stopped)
                    return ReadStatus::Stopped;
                if (s.timedOut)
                    return ReadStatus::Timeout;
                return ReadStatus::Lost;
            }
            s.stream = 0;
            if (s.format->nb_streams < 1 || s.format->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
                s.format.reset();
                reason = s.shownName + " gave no picture";
                return ReadStatus::Lost;
            }
        }

        rc = av_read_frame(s.format.get(), s.packet.get());
        if (rc < 0) {
            // An interrupted read leaves its error on the I/O context, which
            // would end every later read: the camera may still come back
            // within the time the engine gives it.
            if ((s.stopped || s.timedOut) && s.format->pb) {
                s.format->pb->error = 0;
                s.format->pb->eof_reached = 0;
            }
            if (s.stopped)
                return ReadStatus::Stopped;
            if (s.timedOut)
                return ReadStatus::Timeout;
            if (rc == AVERROR_EOF || (s.format->pb && avio_feof(s.format->pb))) {
                if (s.snapshot) {
                    s.format.reset();
                    continue;
                }
                if (s.ownTimestamps()) {
                    s.flushing = true;
                    avcodec_send_packet(s.decoder.get(), nullptr);
                    continue;
                }
                reason = "the stream of " + s.shownName + " ended";
                return ReadStatus::Lost;
            }
            if (rc == AVERROR(EAGAIN)) {
                // No picture yet from a non-blocking device: wait a little
                // instead of asking again at once.
                if (stop.wait(kNoPictureYetPause))
                    return ReadStatus::Stopped;
                if (std::chrono::steady_clock::now() >= s.deadline)
                    return ReadStatus::Timeout;
                continue;
            }
            reason = "cannot read " + s.shownName + ": " + ff::errorText(rc);
            // One damaged picture does not close a camera; one that sends
            // nothing else is lost by the 10 s rule.
            if (rc == AVERROR_INVALIDDATA)
                return ReadStatus::Skipped;
            return ReadStatus::Lost;
        }
        if (s.packet->stream_index != s.stream) {
            av_packet_unref(s.packet.get());
            continue;
        }
        if (s.codec == AV_CODEC_ID_MJPEG) {
            av_packet_unref(s.kept.get());
            av_packet_ref(s.kept.get(), s.packet.get());
        } else if (m_options.interval > 0ms && s.haveLast && s.packet->pts != AV_NOPTS_VALUE &&
                   s.lastPts != AV_NOPTS_VALUE) {
            // A picture before the next the analysis looks at need not be
            // decoded when nothing else refers to it.
            const bool early = s.toMs(s.packet->pts - s.lastPts) < m_options.interval;
            s.decoder->skip_frame = early ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        }
        rc = avcodec_send_packet(s.decoder.get(), s.packet.get());
        av_packet_unref(s.packet.get());
        if (rc < 0 && rc != AVERROR(EAGAIN))
            return ReadStatus::Skipped;
        if (s.snapshot) {
            // One picture per answer: the connection is not needed any more.
            s.format.reset();
        }
    }

    // A file or a filter graph shows its pictures at their own times.
    if (m_options.paced && s.ownTimestamps()) {
        const milliseconds due = s.paceStart + s.pendingTime;
        const milliseconds now = s.now();
        if (now < due) {
            const milliseconds d = std::min(due - now, std::max(waitEnd - now, milliseconds(0)));
            if (m_options.clock->sleep(d, block) && stop.isSet())
                return ReadStatus::Stopped;
            if (s.now() < due)
                return ReadStatus::Timeout;
        }
    }
    s.pending = false;
    s.haveLast = true;
    s.lastTime = s.pendingTime;
    s.lastPts = s.frame->best_effort_timestamp;

    const AVFrame& f = *s.frame;
    const int targetWidth = s.maxWidth > 0 ? std::min(f.width, s.maxWidth) : f.width;
    if (targetWidth == f.width && ff::hasPlainLuma(static_cast<AVPixelFormat>(f.format))) {
        out.luma = LumaView{f.data[0], f.width, f.height, f.linesize[0]};
    } else {
        const int targetHeight = std::max(1, static_cast<int>(static_cast<long long>(f.height) * targetWidth / f.width));
        if (!s.scaler.scale(f, targetWidth, targetHeight, s.luma))
            return ReadStatus::Skipped;
        out.luma = LumaView{s.luma.data(), targetWidth, targetHeight, targetWidth};
    }
    out.timestamp = s.pendingTime;
    // The full picture of the previous one is no longer asked for.
    av_frame_unref(s.fullFrame.get());
    State* state = &s;
    out.fullPicture = [state](RgbImage& image, std::string& why) {
        const AVFrame* full = state->frame.get();
        if (state->codec == AV_CODEC_ID_MJPEG && state->lowres > 0) {
            if (!state->fullDecoder) {
                const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
                ff::CodecPtr ctx(codec ? avcodec_alloc_context3(codec) : nullptr);
                if (!ctx) {
                    why = "out of memory";
                    return false;
                }
                ctx->thread_count = 1;
                ctx->max_pixels = kMaxPixels;
                const int rc = avcodec_open2(ctx.get(), codec, nullptr);
                if (rc < 0) {
                    why = "cannot decode the picture: " + ff::errorText(rc);
                    return false;
                }
                state->fullDecoder = std::move(ctx);
            }
            if (!state->fullFrame->data[0]) {
                int rc = avcodec_send_packet(state->fullDecoder.get(), state->kept.get());
                if (rc >= 0)
                    rc = avcodec_receive_frame(state->fullDecoder.get(), state->fullFrame.get());
                if (rc < 0) {
                    why = "cannot decode the picture: " + ff::errorText(rc);
                    return false;
                }
            }
            full = state->fullFrame.get();
        }
        image.width = full->width;
        image.height = full->height;
        return ff::toRgb(*full, image.pixels, why);
    };
    return ReadStatus::Frame;
}

} // namespace orv::scan
