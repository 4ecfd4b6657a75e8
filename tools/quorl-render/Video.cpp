#include "Video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

namespace qrender {

namespace {

std::string avError(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

std::string lowerExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// The codecs quorl-render writes, by the name --codec takes.
struct Codec {
    const char* name;
    const char* encoder;
    AVPixelFormat format;
    int sizeMultiple;        // width and height must be multiples of this
    bool alpha;              // the stored picture keeps the alpha channel
    const char* containers;  // the extensions it may go in
};

const Codec kCodecs[] = {
    {"h264", "libx264", AV_PIX_FMT_YUV420P, 2, false, ".mp4 .mkv .mov"},
    {"mpeg4", "mpeg4", AV_PIX_FMT_YUV420P, 2, false, ".mp4 .mkv .mov"},
    {"qtrle", "qtrle", AV_PIX_FMT_ARGB, 1, true, ".mov"},  // lossless
    {"vp9", "libvpx-vp9", AV_PIX_FMT_YUVA420P, 1, true, ".webm .mkv"},
    {"vp8", "libvpx", AV_PIX_FMT_YUVA420P, 1, true, ".webm .mkv"},
    // GPU-decoded in VJ hosts: DXT1 (opaque) and DXT5 textures in 4x4 blocks.
    {"hap", "hap", AV_PIX_FMT_RGBA, 4, false, ".mov"},
    {"hap_alpha", "hap", AV_PIX_FMT_RGBA, 4, true, ".mov"},
    {"prores_4444", "prores_ks", AV_PIX_FMT_YUVA444P10, 1, true, ".mov .mkv"},
};

const Codec* findCodec(const std::string& name) {
    for (const Codec& c : kCodecs)
        if (name == c.name) return &c;
    return nullptr;
}

bool fitsContainer(const Codec& codec, const std::string& ext) {
    const std::string list = std::string(" ") + codec.containers + " ";
    return !ext.empty() && list.find(" " + ext + " ") != std::string::npos;
}

struct EncoderChoice {
    const Codec* codec = nullptr;
    const AVCodec* encoder = nullptr;
};

// The codec asked for, or by default the first one this libavcodec has for
// the container, in order of preference.
bool chooseEncoder(const std::string& path, const std::string& codecName, EncoderChoice* choice, std::string* error) {
    const std::string ext = lowerExtension(path);
    if (ext != ".mp4" && ext != ".mkv" && ext != ".mov" && ext != ".webm") {
        if (error) *error = "'" + path + "' is not a video name (use .mp4, .mov, .mkv or .webm)";
        return false;
    }
    std::vector<const Codec*> candidates;
    if (!codecName.empty()) {
        const Codec* codec = findCodec(codecName);
        if (!codec) {
            std::string names;
            for (const Codec& c : kCodecs) names += std::string(names.empty() ? "" : ", ") + c.name;
            if (error) *error = "unknown --codec '" + codecName + "'; valid: " + names;
            return false;
        }
        if (!fitsContainer(*codec, ext)) {
            if (error)
                *error = "--codec " + codecName + " goes in " + codec->containers + " files, not " + ext + " ('" +
                         path + "')";
            return false;
        }
        candidates.push_back(codec);
    } else {
        const char* const* names = nullptr;
        static const char* const mp4[] = {"h264", "mpeg4", nullptr};
        static const char* const mov[] = {"qtrle", nullptr};
        static const char* const webm[] = {"vp9", "vp8", nullptr};
        names = ext == ".mov" ? mov : ext == ".webm" ? webm : mp4;
        for (; *names; ++names) candidates.push_back(findCodec(*names));
    }
    for (const Codec* c : candidates) {
        if (const AVCodec* encoder = avcodec_find_encoder_by_name(c->encoder)) {
            choice->codec = c;
            choice->encoder = encoder;
            return true;
        }
    }
    if (error)
        *error = codecName.empty() ? "this FFmpeg has no encoder for " + ext + " files"
                                   : "this FFmpeg has no " + std::string(candidates[0]->encoder) + " encoder for --codec " +
                                         codecName;
    return false;
}

// An RGBA picture in a buffer FFmpeg allocated itself. swscale's vector code
// writes and reads whole blocks of pixels, past the end of a row whose width
// is not a multiple of its block; it may do so only in buffers with FFmpeg's
// own row alignment and padding, never in a packed width * 4 array such as
// Image's. Every conversion goes through one of these.
class PaddedRgba {
public:
    PaddedRgba() = default;
    PaddedRgba(const PaddedRgba&) = delete;
    PaddedRgba& operator=(const PaddedRgba&) = delete;
    ~PaddedRgba() { av_frame_free(&frame_); }

    // A buffer for width x height; reuses the last one of the same size.
    bool reserve(int width, int height) {
        if (frame_ && frame_->width == width && frame_->height == height) return true;
        av_frame_free(&frame_);
        frame_ = av_frame_alloc();
        if (!frame_) return false;
        frame_->format = AV_PIX_FMT_RGBA;
        frame_->width = width;
        frame_->height = height;
        if (av_frame_get_buffer(frame_, 0) < 0) {
            av_frame_free(&frame_);
            return false;
        }
        return true;
    }
    AVFrame* frame() const { return frame_; }

    void copyFrom(const Image& img) {
        for (int y = 0; y < img.height; ++y)
            std::memcpy(frame_->data[0] + static_cast<ptrdiff_t>(y) * frame_->linesize[0], img.at(0, y),
                        static_cast<size_t>(img.width) * 4);
    }
    void copyTo(Image* img) const {
        for (int y = 0; y < img->height; ++y)
            std::memcpy(img->at(0, y), frame_->data[0] + static_cast<ptrdiff_t>(y) * frame_->linesize[0],
                        static_cast<size_t>(img->width) * 4);
    }

private:
    AVFrame* frame_ = nullptr;
};

}  // namespace

namespace {

// FFmpeg's last error line, kept for our own message instead of printed:
// every failure is then one line that says what FFmpeg found.
std::mutex lastLogMutex;
std::string lastLogLine;

void keepErrorLine(void* object, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR) return;
    char line[512];
    int prefix = 1;
    av_log_format_line(object, level, format, args, line, sizeof line, &prefix);
    std::string text = line;
    // Drop the "[demuxer @ 0x...] " prefix and the newline.
    if (!text.empty() && text[0] == '[') {
        const size_t end = text.find("] ");
        if (end != std::string::npos) text = text.substr(end + 2);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::lock_guard<std::mutex> lock(lastLogMutex);
    lastLogLine = text;
}

std::string takeLastLogLine() {
    std::lock_guard<std::mutex> lock(lastLogMutex);
    std::string line;
    line.swap(lastLogLine);
    return line;
}

}  // namespace

void quietFFmpegLogs() {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(keepErrorLine);
}

bool isVideoPath(const std::string& path) {
    const std::string ext = lowerExtension(path);
    return ext == ".mp4" || ext == ".mov" || ext == ".mkv" || ext == ".webm";
}

// ---------------------------------------------------------------------------
// Reader

struct VideoReader::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* sws = nullptr;
    PaddedRgba converted;
    int stream = -1;
    int quarterTurns = 0;  // clockwise turns that show the picture upright
    bool draining = false, finished = false;

    ~State() {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

VideoReader::VideoReader() = default;
VideoReader::~VideoReader() = default;

bool VideoReader::open(const std::string& path, std::string* error, const char* deviceFormat) {
    s_.reset(new State());
    path_ = path;
    deviceFormat_ = deviceFormat;
    takeLastLogLine();
    auto failed = [&](const std::string& why) {
        const std::string what = deviceFormat ? "cannot open " + std::string(deviceFormat) + " device '"
                                              : std::string("cannot read video '");
        const std::string detail = takeLastLogLine();
        if (error) *error = what + path + "': " + why + (detail.empty() ? "" : " (" + detail + ")");
        s_.reset();
        return false;
    };
    const AVInputFormat* inputFormat = nullptr;
    if (deviceFormat) {
        inputFormat = av_find_input_format(deviceFormat);
        if (!inputFormat) return failed(std::string("this FFmpeg has no ") + deviceFormat + " input");
    }
    int r = avformat_open_input(&s_->format, path.c_str(), inputFormat, nullptr);
    if (r < 0) return failed(avError(r));
    r = avformat_find_stream_info(s_->format, nullptr);
    if (r < 0) return failed(avError(r));
    const AVCodec* decoder = nullptr;
    r = av_find_best_stream(s_->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (r < 0 || !decoder) return failed("no decodable video stream");
    s_->stream = r;
    AVStream* stream = s_->format->streams[r];
    // FFmpeg's own VP8/VP9 decoders drop a WebM alpha channel; libvpx keeps it.
    const AVDictionaryEntry* alpha = av_dict_get(stream->metadata, "alpha_mode", nullptr, 0);
    if (alpha && std::strcmp(alpha->value, "1") == 0) {
        const char* withAlpha = stream->codecpar->codec_id == AV_CODEC_ID_VP9   ? "libvpx-vp9"
                                : stream->codecpar->codec_id == AV_CODEC_ID_VP8 ? "libvpx"
                                                                                 : nullptr;
        if (withAlpha)
            if (const AVCodec* d = avcodec_find_decoder_by_name(withAlpha)) decoder = d;
    }
    s_->codec = avcodec_alloc_context3(decoder);
    if (!s_->codec) return failed("out of memory");
    r = avcodec_parameters_to_context(s_->codec, stream->codecpar);
    if (r < 0) return failed(avError(r));
    r = avcodec_open2(s_->codec, decoder, nullptr);
    if (r < 0) return failed(std::string("cannot open the ") + decoder->name + " decoder: " + avError(r));
    if (s_->codec->width <= 0 || s_->codec->height <= 0) return failed("the video has no picture size");
    s_->packet = av_packet_alloc();
    s_->frame = av_frame_alloc();
    if (!s_->packet || !s_->frame) return failed("out of memory");
    // Phones store portrait clips sideways with a display matrix that says
    // how to turn them; players show them upright, and so do we.
    if (const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        if (std::isfinite(counterClockwise)) {
            const long turns = std::lround(-counterClockwise / 90.0);
            s_->quarterTurns = static_cast<int>(((turns % 4) + 4) % 4);
        }
    }
    return true;
}

bool VideoReader::rewind(std::string* error) { return open(path_, error, deviceFormat_); }

int VideoReader::width() const {
    if (!s_) return 0;
    return s_->quarterTurns % 2 ? s_->codec->height : s_->codec->width;
}
int VideoReader::height() const {
    if (!s_) return 0;
    return s_->quarterTurns % 2 ? s_->codec->width : s_->codec->height;
}

double VideoReader::fps() const {
    if (!s_) return 0.0;
    const AVRational rate = s_->format->streams[s_->stream]->avg_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
}

long long VideoReader::frameCount() const { return s_ ? s_->format->streams[s_->stream]->nb_frames : 0; }

bool VideoReader::next(Image* out, std::string* error) { return decode(out, error); }

bool VideoReader::decode(Image* out, std::string* error) {
    if (error) error->clear();
    if (!s_ || s_->finished) return false;
    for (;;) {
        int r = avcodec_receive_frame(s_->codec, s_->frame);
        if (r == 0 && !out) {
            av_frame_unref(s_->frame);
            return true;
        }
        if (r == 0) {
            AVFrame* f = s_->frame;
            s_->sws = sws_getCachedContext(s_->sws, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                           f->width, f->height, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr,
                                           nullptr);
            if (!s_->sws) {
                if (error) *error = "cannot convert frames of '" + path_ + "' to RGBA";
                return false;
            }
            if (!s_->converted.reserve(f->width, f->height)) {
                if (error) *error = "out of memory for a frame of '" + path_ + "'";
                return false;
            }
            AVFrame* rgba = s_->converted.frame();
            sws_scale(s_->sws, f->data, f->linesize, 0, f->height, rgba->data, rgba->linesize);
            Image img(f->width, f->height);
            s_->converted.copyTo(&img);
            av_frame_unref(f);
            *out = s_->quarterTurns ? turnClockwise(img, s_->quarterTurns) : std::move(img);
            return true;
        }
        if (r == AVERROR_EOF) {
            s_->finished = true;
            return false;
        }
        if (r != AVERROR(EAGAIN)) {
            if (error) *error = "cannot decode '" + path_ + "': " + avError(r);
            return false;
        }
        if (s_->draining) {
            s_->finished = true;
            return false;
        }
        r = av_read_frame(s_->format, s_->packet);
        if (r == AVERROR_EOF) {
            s_->draining = true;
            avcodec_send_packet(s_->codec, nullptr);
            continue;
        }
        if (r < 0) {
            if (error) *error = "cannot read '" + path_ + "': " + avError(r);
            return false;
        }
        if (s_->packet->stream_index == s_->stream) {
            r = avcodec_send_packet(s_->codec, s_->packet);
            av_packet_unref(s_->packet);
            if (r < 0 && r != AVERROR(EAGAIN)) {
                if (error) *error = "cannot decode '" + path_ + "': " + avError(r);
                return false;
            }
        } else {
            av_packet_unref(s_->packet);
        }
    }
}

// ---------------------------------------------------------------------------
// Writer

struct VideoWriter::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    PaddedRgba source;
    int64_t pts = 0;
    bool headerWritten = false;

    ~State() {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Sends one frame (null flushes) and writes every packet that comes out.
    bool encode(AVFrame* f, std::string* error) {
        int r = avcodec_send_frame(codec, f);
        if (r < 0) {
            if (error) *error = "encoding failed: " + avError(r);
            return false;
        }
        for (;;) {
            r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) {
                if (error) *error = "encoding failed: " + avError(r);
                return false;
            }
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            r = av_interleaved_write_frame(format, packet);
            if (r < 0) {
                if (error) *error = "writing failed: " + avError(r);
                return false;
            }
        }
    }
};

VideoWriter::VideoWriter() = default;

VideoWriter::~VideoWriter() {
    if (s_) abort();
}

bool VideoWriter::canWrite(const std::string& path, int width, int height, std::string* error,
                           const std::string& codec) {
    EncoderChoice choice;
    if (!chooseEncoder(path, codec, &choice, error)) return false;
    if (!av_guess_format(nullptr, path.c_str(), nullptr)) {
        if (error) *error = "this FFmpeg cannot write '" + path + "'";
        return false;
    }
    const int m = choice.codec->sizeMultiple;
    if (width % m || height % m) {
        if (error)
            *error = "the " + std::string(choice.codec->name) + " codec for '" + path + "' needs " +
                     (m == 2 ? std::string("an even width and height")
                             : "a width and height that are multiples of " + std::to_string(m)) +
                     ", got " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    return true;
}

bool VideoWriter::open(const std::string& path, int width, int height, double fps, std::string* error,
                       const std::string& codec) {
    if (!canWrite(path, width, height, error, codec)) return false;
    EncoderChoice choice;
    chooseEncoder(path, codec, &choice, error);
    path_ = path;
    const size_t slash = path.find_last_of('/');
    temp_ = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." +
            (slash == std::string::npos ? path : path.substr(slash + 1)) + ".partial";
    encoder_ = choice.encoder->name;
    codec_ = choice.codec->name;
    keepsAlpha_ = choice.codec->alpha;
    s_.reset(new State());
    auto failed = [&](const std::string& why) {
        if (error) *error = "cannot write video '" + path + "': " + why;
        abort();
        return false;
    };
    // The container follows the final name; the bytes go to the temporary one.
    int r = avformat_alloc_output_context2(&s_->format, nullptr, nullptr, path.c_str());
    if (r < 0 || !s_->format) return failed(avError(r));
    s_->codec = avcodec_alloc_context3(choice.encoder);
    s_->stream = avformat_new_stream(s_->format, nullptr);
    s_->frame = av_frame_alloc();
    s_->packet = av_packet_alloc();
    if (!s_->codec || !s_->stream || !s_->frame || !s_->packet) return failed("out of memory");
    AVCodecContext* c = s_->codec;
    const AVRational rate = av_d2q(fps, 100000);
    c->width = width;
    c->height = height;
    c->pix_fmt = choice.codec->format;
    c->framerate = rate;
    c->time_base = av_inv_q(rate);
    c->gop_size = 12;
    c->max_b_frames = 0;
    if (s_->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (encoder_ == "libx264") {
        av_opt_set(c->priv_data, "preset", "medium", 0);
        av_opt_set(c->priv_data, "crf", "18", 0);
    } else if (encoder_ == "mpeg4") {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 3;
    } else if (encoder_ == "libvpx-vp9" || encoder_ == "libvpx") {
        av_opt_set(c->priv_data, "crf", "24", 0);
        av_opt_set(c->priv_data, "deadline", "good", 0);
        av_opt_set(c->priv_data, "cpu-used", "4", 0);
        c->bit_rate = 0;
    } else if (encoder_ == "hap") {
        av_opt_set(c->priv_data, "format", choice.codec->alpha ? "hap_alpha" : "hap", 0);
        av_opt_set(c->priv_data, "compressor", "snappy", 0);
    } else if (encoder_ == "prores_ks") {
        av_opt_set(c->priv_data, "profile", "4444", 0);
        av_opt_set(c->priv_data, "vendor", "apl0", 0);  // what Apple's own decoders expect
        av_opt_set_int(c->priv_data, "alpha_bits", 16, 0);
    }
    r = avcodec_open2(c, choice.encoder, nullptr);
    if (r < 0) return failed("cannot open the " + encoder_ + " encoder: " + avError(r));
    r = avcodec_parameters_from_context(s_->stream->codecpar, c);
    if (r < 0) return failed(avError(r));
    s_->stream->time_base = c->time_base;
    s_->stream->avg_frame_rate = rate;
    if (choice.codec->format == AV_PIX_FMT_YUVA420P)
        av_dict_set(&s_->stream->metadata, "alpha_mode", "1", 0);  // WebM's flag for a VP9 alpha plane
    s_->frame->format = c->pix_fmt;
    s_->frame->width = width;
    s_->frame->height = height;
    r = av_frame_get_buffer(s_->frame, 0);
    if (r < 0) return failed(avError(r));
    s_->sws = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, c->pix_fmt, SWS_BILINEAR, nullptr,
                             nullptr, nullptr);
    if (!s_->sws) return failed("no RGBA conversion to the encoder's pixel format");
    r = avio_open(&s_->format->pb, temp_.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) return failed(avError(r));
    r = avformat_write_header(s_->format, nullptr);
    if (r < 0) return failed(avError(r));
    s_->headerWritten = true;
    return true;
}

bool VideoWriter::write(const Image& img, std::string* error) {
    if (!s_) return false;
    if (img.width != s_->codec->width || img.height != s_->codec->height) {
        if (error) *error = "frame size differs from the video's";
        return false;
    }
    int r = av_frame_make_writable(s_->frame);
    if (r < 0) {
        if (error) *error = avError(r);
        return false;
    }
    if (!s_->source.reserve(img.width, img.height)) {
        if (error) *error = "out of memory";
        return false;
    }
    s_->source.copyFrom(img);
    const AVFrame* src = s_->source.frame();
    sws_scale(s_->sws, src->data, src->linesize, 0, img.height, s_->frame->data, s_->frame->linesize);
    s_->frame->pts = s_->pts++;
    std::string why;
    if (!s_->encode(s_->frame, &why)) {
        if (error) *error = "cannot write video '" + path_ + "': " + why;
        return false;
    }
    return true;
}

bool VideoWriter::finish(std::string* error) {
    if (!s_) return false;
    std::string why;
    if (!s_->encode(nullptr, &why)) {
        if (error) *error = "cannot write video '" + path_ + "': " + why;
        abort();
        return false;
    }
    int r = av_write_trailer(s_->format);
    if (r >= 0) r = avio_closep(&s_->format->pb);
    if (r < 0) {
        if (error) *error = "cannot write video '" + path_ + "': " + avError(r);
        abort();
        return false;
    }
    s_.reset();
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        if (error) *error = "cannot write video '" + path_ + "': " + std::strerror(errno);
        std::remove(temp_.c_str());
        return false;
    }
    return true;
}

void VideoWriter::abort() {
    s_.reset();
    if (!temp_.empty()) std::remove(temp_.c_str());
}

}  // namespace qrender
