// Video files through FFmpeg's libraries: decoding any format FFmpeg reads to
// straight-alpha RGBA8 frames, and encoding RGBA8 frames. By default the
// extension decides: .mp4/.mkv H.264 (or MPEG-4 part 2 when libx264 is
// missing), .mov QuickTime RLE (keeps alpha), .webm VP9 with alpha; HAP, HAP
// Alpha and ProRes 4444 (alpha kept) in .mov are asked for by name.
#pragma once

#include <memory>
#include <string>

#include "Image.h"

namespace qrender {

class VideoReader {
public:
    VideoReader();
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // Opens the file and its best video stream. False with *error (naming the
    // file and FFmpeg's reason) when it is not a readable video. With
    // `deviceFormat` (an FFmpeg input device such as "v4l2", registered by the
    // caller through libavdevice) `path` names a device instead, e.g. a camera.
    bool open(const std::string& path, std::string* error, const char* deviceFormat = nullptr);
    // Decodes the next frame as straight RGBA, top-down. False at the end of
    // the stream (with *error empty) or on a decoding error (*error set).
    bool next(Image* out, std::string* error);
    // Decodes the next frame without converting it: a frame passed over, as
    // a player drops frames when drawing falls behind. Returns as next().
    bool skip(std::string* error) { return decode(nullptr, error); }
    // Back to the first frame (reopens the file).
    bool rewind(std::string* error);
    int width() const;
    int height() const;
    double fps() const;         // 0 when unknown
    long long frameCount() const;  // 0 when the container does not say

private:
    bool decode(Image* out, std::string* error);  // out null: no conversion

    struct State;
    std::unique_ptr<State> s_;
    std::string path_;
    const char* deviceFormat_ = nullptr;
};

// Keeps FFmpeg's own log lines off the terminal: the last error FFmpeg
// logged while a video is being opened becomes part of that failure's
// one-line message instead.
void quietFFmpegLogs();

// True for names ending in .mp4, .mov, .mkv or .webm (any case).
bool isVideoPath(const std::string& path);

class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();  // abandons an unfinished file (removes the partial output)
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Checks, without creating anything, that the container and an encoder
    // for it exist and accept a width x height picture (the folder is the
    // caller's business). False with *error.
    // `codec` is one of h264, mpeg4, qtrle, vp9, vp8, hap, hap_alpha,
    // prores_4444; empty chooses by the extension.
    static bool canWrite(const std::string& path, int width, int height, std::string* error,
                         const std::string& codec = "");
    // Starts writing to a temporary name beside path.
    bool open(const std::string& path, int width, int height, double fps, std::string* error,
              const std::string& codec = "");
    // Appends one frame: straight RGBA, top-down, the size given to open().
    bool write(const Image& straight, std::string* error);
    // Flushes the encoder, writes the trailer and renames the file into place.
    bool finish(std::string* error);
    // Stops and removes the partial file.
    void abort();
    const std::string& encoderName() const { return encoder_; }
    const std::string& codecName() const { return codec_; }
    // Whether the chosen codec stores the alpha channel (qtrle, vp9, vp8,
    // hap_alpha, prores_4444).
    bool keepsAlpha() const { return keepsAlpha_; }

private:
    struct State;
    std::unique_ptr<State> s_;
    std::string path_, temp_, encoder_, codec_;
    bool keepsAlpha_ = false;
};

}  // namespace qrender
