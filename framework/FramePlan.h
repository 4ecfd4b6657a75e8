// The frame plan: everything a frame decides before it draws, worked out
// once from the host's viewport, the input, the parameters and the effect's
// declaration. Pure: no GL, so it is tested on its own; the passes read
// their sizes, switches and the main pass's target from it instead of each
// working them out again.
#pragma once

#include <string>

#include "debris/DebrisMaterials.h"
#include "framework/FrameSizes.h"
#include "kit/Parameters.h"

namespace fx {

// What the plan reads of the effect's declaration: fixed by Finalise.
struct PlanDeclaration {
    bool motionControls = false;   // the framework's motion controls (and motion field)
    bool make3D = false;           // Studio_3D and the wrapper's relighting
    bool genericInertia = false;   // the framework supplies the inertia displacement
    std::string relightParameter;  // the effect's own relighting amount (empty: none named)
    bool pre = false;
    float preScale = 0.5f;
    int preBudget = 1036800;
    Size preFixed;  // width above 0: the pre-pass's exact size
    bool state = false;
    float stateScale = 1.0f;
    int historyCount = 0;  // echo pictures (0: no history)
    float echoScale = 0.5f;
    int defaultDebrisMaterial = 0;  // the Material row "Auto" selects
};

// The parameters a frame reads by name, with the framework's fallbacks for
// effects without them.
struct FrameParameters {
    bool scopeOn = true;  // an effect without "Scope" is keyed to the person
    float maskMode = 0.f, lumaKey = 0.12f, edgeSmooth = 0.8f, inertia = 1.f;
    bool motionReveal = false;  // motion controls, Motion_Mode on and Motion above 0.001
    float motionSens = 0.6f, motionDecay = 0.92f;
    debris::DebrisSettings debris;
    float renderScaleOption = static_cast<float>(kScaleAuto);
    // The plain main program draws this look: no motion reveal, no wrapper
    // relighting and the effect's own relighting at most 0.001.
    bool plainMainFits = true;
};
FrameParameters readFrameParameters(const kit::ParameterList& params, const PlanDeclaration& effect);

// The host's request, as plugMain hands it.
struct FrameRequest {
    int hostViewport[4] = {0, 0, 0, 0};                   // x, y, width, height
    Size instance;                                        // the instance's viewport (its own resolution)
    int inputWidth = 0, inputHeight = 0;                  // the picture
    int inputHardwareWidth = 0, inputHardwareHeight = 0;  // its texture (0 or less: the picture's)
    int maxTextureSize = 1 << 30;
};

// Where the main pass draws: the host's framebuffer, the intermediate at the
// processing size that the blit scales over the host viewport, or the debris
// picture that the debris draw composes with the pieces.
enum class MainTarget { Host, Intermediate, Debris };

// The main pass's draw at one target.
struct MainDraw {
    MainTarget target = MainTarget::Host;
    Size drawn;                                // the pixels it draws (its viewport's size)
    Size resolution;                           // the resolution its program sees (on the host the instance's)
    bool overrideResolution = false;           // off the host: the kit sends the instance's own
    float viewport[4] = {0.f, 0.f, 1.f, 1.f};  // as the program finds its pixels (x, y, w, h)
};

struct FramePlan {
    FrameParameters params;
    int hostViewport[4] = {0, 0, 0, 0};
    Size host;      // the host viewport's size: the memory passes' resolution
    Size instance;  // the instance's own: the main program's on the host

    // The input: its allocated size and the visible part of it.
    Size inputAllocated;
    float maxUV[2] = {1.f, 1.f};

    Size field;  // the analysis fields
    float fieldTexel[2] = {0.f, 0.f};
    float renderScale = 1.f;
    Size processing;
    int processingHeightUnclamped = 0;
    // The picture stabiliser's pictures: the input's allocation, at the
    // processing size's share of the picture below full scale.
    Size stabilised;
    bool inertiaPreFilter = false;  // the inertia low-pass runs into its own texture
    bool lowPass = false;           // and needs its program this frame (inertia above 0)

    // The stages that run and their targets' sizes (0 x 0 where they do not).
    bool motion = false;
    Size echo, pre, state;
    // The pre-pass and state texel the main pass's filtered reads reach
    // across (uv; 0 without either): the coverage's margin.
    float coverMargin = 0.f;

    // The debris draw's shape of pieces, -1 when the frame asks for no debris.
    int debrisShape = -1;
    // Where the main pass draws when everything it needs is there: the debris
    // picture when debris is asked for, else the intermediate below a render
    // scale of 0.999, else the host.
    MainTarget mainTarget = MainTarget::Host;

    // Where it draws when `target` cannot be had: debris falls back to the
    // render scale's choice, the intermediate to the host.
    MainTarget fallback(MainTarget target) const;
    // The main pass's draw at `target`.
    MainDraw mainDraw(MainTarget target) const;
    // Whether the coverage is worked out at two resolutions: with memory
    // passes, when the main pass draws at another resolution than the host's.
    bool coverageAtTwoResolutions(const MainDraw& main) const;
    // The stages after the main pass.
    static bool blits(MainTarget target) { return target == MainTarget::Intermediate; }
    static bool drawsDebris(MainTarget target) { return target == MainTarget::Debris; }
};

// An input the frame cannot read (no picture, no size) has no plan: false.
bool validFrameRequest(const FrameRequest& request);
FramePlan planFrame(const FrameRequest& request, const PlanDeclaration& effect, const FrameParameters& params);

}  // namespace fx
