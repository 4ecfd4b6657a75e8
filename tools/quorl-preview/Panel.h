// The parameter panel (Dear ImGui): every parameter the plug-in publishes as
// a host shows it, the view's settings, the frame rate and the stage times,
// and the keys.
#pragma once

#include <bitset>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchCore.h"
#include "EffectHost.h"
#include "ViewRenderer.h"

namespace qpreview {

// What the window's user asked for, from keys or the panel.
struct Controls {
    bool paused = false;
    bool step = false;       // one frame forward while paused
    bool showInput = false;  // the input beside the output
    bool showPanel = true;
    bool saveStill = false;
    bool saveLook = false;
    bool reset = false;      // the parameters to their defaults (undoable)
    bool undoReset = false;  // the values from before the last reset back
    bool stage = false;      // into the stage output, or out of it
    bool quit = false;
    Backdrop backdrop;
    bool changed = false;  // a parameter changed: a paused view draws again
};

// Measurements shown in the panel.
struct Stats {
    double fps = 0.0;       // frames processed per second, over the last half second
    double frameMs = 0.0;   // GPU time of the effect's frame, when known
    double cpuMs = 0.0;     // time the process request took on the CPU (its GL commands issued)
    long long frames = 0;   // frames processed
    double hostTime = 0.0;  // seconds sent to the plug-in
    bool haveStages = false;
    bool stagesRequested = false;
    qbench::StageTimes stages;
    std::vector<float> history;  // recent frame times in ms, oldest first
    std::string input, note;     // the input's description; the last message (a saved still)
    bool noteIsError = false;    // the message tells of something that went wrong
    std::string position;        // where the input is ("frame 12 of 48, 24 fps"), when it has frames
    // The plug-in's shader errors while its texts are watched: what failed
    // ("shaders reload failed: FILE"), then one `FILE:LINE: MESSAGE (passes)`
    // line each; empty when the programs drawing are the last ones made.
    std::vector<std::string> shaderErrors;
};

struct KeyHelp {
    const char* key;
    const char* action;
    const char* brief;  // the action in a word or two, for the strip under the panel
};
// The preview's keys, in the order shown.
const std::vector<KeyHelp>& keyHelp();
// The keys as --help shows them, one per line.
std::string keyHelpText();

// The panel's font: DejaVu Sans, with the glyphs of other scripts and symbols
// (CJK, emoji) from fallback fonts, for exactly the characters the texts
// shown use, so the atlas stays small. ImGui 1.86 as Debian builds it holds
// characters in 16 bits, so a character beyond the Basic Multilingual Plane
// (most emoji) is drawn from a glyph of our own, made from the symbol font,
// under a private-use code that shown() puts in its place.
class PanelFonts {
public:
    // Notes the characters of `text`; true when one of them is new (rebuild()).
    bool cover(const std::string& text);
    // Builds the atlas for the characters noted so far (before a frame, with
    // the context current); `uploaded`: the renderer's font texture exists
    // and is made again.
    void rebuild(bool uploaded);
    // `text` as ImGui can draw it: characters beyond 16 bits as their
    // private-use stand-ins (those cover() has seen).
    std::string shown(const std::string& text) const;

private:
    std::bitset<0x10000> covered_;
    std::vector<unsigned short> ranges_;
    std::vector<unsigned> astral_;  // characters beyond 16 bits; each drawn as kStandIn + its index
};

class Panel {
public:
    // Builds the panel's widgets for this frame at the right edge of a
    // windowWidth x windowHeight window, `width` wide and `height` high from the top; parameter changes go
    // to the host at once. `widgets`, when not null, gets one line per
    // visible parameter control ("Name x0 y0 x1 y1", window units) for scripts,
    // after the input's position as shown ("Position x0 y0 x1 y1 frame 12 of 48 at 24 fps"),
    // the host time sent while the timing is open ("Clock x0 y0 x1 y1 t 12.34 s"),
    // the message as shown ("Note x0 y0 x1 y1 saved ..."), and each shader
    // error line ("Error x0 y0 x1 y1 effects/water/water.glsl:140: ...").
    void build(EffectHost& host, Controls& controls, const Stats& stats, int windowWidth, int windowHeight, int width,
               int height, std::string* widgets, const PanelFonts& fonts);

    // The keys in a few lines along the window's bottom edge from `x`, `width`
    // wide (under the panel, never over the picture); returns its height.
    // `widgets`, when not null, gets its place ("Keys x0 y0 x1 y1").
    static float buildKeyStrip(int x, int width, int windowHeight, std::string* widgets);

private:
    int pendingEvent_ = -1;                        // an event parameter sent as 1, to be sent 0 next frame
    float editStart_ = 0.0f;                       // the active slider's value when it became active
    std::string noteFor_, noteWhole_, noteShown_;  // the note last shown, as drawn, and how it fitted noteRoom_
    float noteRoom_ = -1.0f;
};

}  // namespace qpreview
