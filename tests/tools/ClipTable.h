// Clips of the sizes and formats people bring, made with the ffmpeg command
// line for the tools' tests: odd and even sizes from 1x1 to 1080x1920,
// portrait and square, 4:2:0, 4:2:2 10-bit, 4:4:4, grey, RGB, three kinds of
// alpha, a phone clip stored sideways with a rotation in its metadata, and a
// variable frame rate. Short and small; the big sizes hold one or two frames.
#pragma once

#include <string>
#include <vector>

#include "ToolRunner.h"

namespace tooltest {

struct Clip {
    std::string name;     // file name, its extension the container
    int width, height;    // as a player shows it (upright)
    bool alpha;           // the picture has transparent parts
    std::string decoder;  // decoder the ffmpeg command line needs to see the alpha, or empty
    std::vector<std::string> make;  // ffmpeg arguments between the source and the output name
    std::string source = "";        // lavfi source; empty: testsrc2 at width x height
};

// Runs ffmpeg (from PATH) with `args`; its output when it fails.
inline RunResult ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-v", "error", "-nostdin", "-y"});
    return runProgram("/usr/bin/env", args);
}

inline std::vector<Clip> clipTable() {
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // A moving picture with a transparent left half and a translucent band.
    const std::string keyed =
        "testsrc2=size=64x36:rate=24,format=yuva444p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':"
        "a='if(lt(X,32),0,if(lt(Y,12),128,255))'";
    return {
        // Widths that are not a multiple of the converter's block, portrait and square.
        {"yuv420p-540x540.mp4", 540, 540, false, "", with({"-t", "0.125"}, h264)},
        {"yuv420p-360x640.mp4", 360, 640, false, "", with({"-t", "0.125"}, h264)},
        {"yuv420p-648x360.mp4", 648, 360, false, "", with({"-t", "0.125"}, h264)},
        {"yuv420p-360x360.mp4", 360, 360, false, "", with({"-t", "0.125"}, h264)},
        {"yuv420p-540x960.mp4", 540, 960, false, "", with({"-frames:v", "2"}, h264)},
        {"yuv420p-1080x1080.mp4", 1080, 1080, false, "", with({"-frames:v", "1"}, h264)},
        {"yuv420p-1080x1920.mp4", 1080, 1920, false, "", with({"-frames:v", "2"}, h264)},
        {"yuv420p-2x2.mp4", 2, 2, false, "", with({"-t", "0.125", "-vf", "scale=2:2"}, h264)},
        {"yuv420p-641x361.mkv", 641, 361, false, "",
         {"-t", "0.125", "-vf", "scale=641:361", "-c:v", "ffv1", "-pix_fmt", "yuv420p"}},
        {"yuv420p-17x9.mkv", 17, 9, false, "", {"-t", "0.125", "-vf", "scale=17:9", "-c:v", "ffv1", "-pix_fmt", "yuv420p"}},
        {"yuv444p-1x1.mp4", 1, 1, false, "",
         {"-t", "0.125", "-vf", "scale=1:1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p"}},
        {"yuv444p-3x5.mp4", 3, 5, false, "",
         {"-t", "0.125", "-vf", "scale=3:5", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p"}},
        {"yuv444p-99x61.mp4", 99, 61, false, "",
         {"-t", "0.125", "-vf", "scale=99:61", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p"}},
        {"yuv422p10-95x67.mov", 95, 67, false, "",
         {"-t", "0.125", "-vf", "scale=95:67", "-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le"}},
        {"gray-33x17.mkv", 33, 17, false, "", {"-t", "0.125", "-vf", "scale=33:17", "-c:v", "ffv1", "-pix_fmt", "gray"}},
        {"rgb24-65x33.mkv", 65, 33, false, "",
         {"-t", "0.125", "-vf", "scale=65:33", "-c:v", "libx264rgb", "-preset", "ultrafast", "-pix_fmt", "rgb24"}},
        {"qtrle-argb-63x35.mov", 63, 35, true, "", {"-t", "0.125", "-vf", "scale=63:35", "-c:v", "qtrle", "-pix_fmt", "argb"},
         keyed},
        {"prores4444-64x36.mov", 64, 36, true, "",
         {"-t", "0.125", "-c:v", "prores_ks", "-profile:v", "4", "-pix_fmt", "yuva444p10le"}, keyed},
        {"vp9-alpha-64x36.webm", 64, 36, true, "libvpx-vp9",
         {"-t", "0.125", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-pix_fmt", "yuva420p"}, keyed},
        // A phone's portrait clip: stored 640x360, shown 360x640.
        {"phone-rotated-360x640.mp4", 360, 640, false, "",
         with({"-t", "0.125", "-vf", "transpose=clock"}, h264), "testsrc2=size=360x640:rate=24"},
        // Frames 0-4 a thirtieth of a second apart, then every fourth.
        {"vfr-64x36.mkv", 64, 36, false, "",
         with({"-t", "0.6", "-vf", "select='lt(n\\,5)+not(mod(n\\,4))'", "-fps_mode", "vfr"}, h264),
         "testsrc2=size=64x36:rate=30"},
    };
}

// Makes every clip of the table in `folder`; false with *error naming the one
// ffmpeg could not make.
inline bool makeClips(const std::string& folder, const std::vector<Clip>& clips, std::string* error) {
    for (const Clip& c : clips) {
        const std::string source = !c.source.empty() ? c.source
                                                     : "testsrc2=size=" + std::to_string(c.width + c.width % 2) + "x" +
                                                           std::to_string(c.height + c.height % 2) + ":rate=24";
        std::vector<std::string> args = {"-f", "lavfi", "-i", source};
        args.insert(args.end(), c.make.begin(), c.make.end());
        std::string out = folder + "/" + c.name;
        const bool rotated = c.name.rfind("phone", 0) == 0;
        args.push_back(rotated ? out + ".sideways.mp4" : out);
        RunResult r = ffmpeg(args);
        // The rotation goes into the container's display matrix when the
        // stream is copied into a new file.
        if (r.exitCode == 0 && rotated)
            r = ffmpeg({"-i", out + ".sideways.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90", out});
        if (r.exitCode != 0) {
            *error = "ffmpeg could not make " + c.name + ": " + r.output;
            return false;
        }
    }
    return true;
}

}  // namespace tooltest
