// Every pass of the pipeline, owned by value in one place, each owning its
// targets and programs, and the frame's stages run over them: each stage
// takes the pictures it reads and returns the one it made, so that the
// render operation shows what flows from stage to stage. GL de-initialise
// releases every pass in one loop.
#pragma once

#include <tuple>

#include "debris/DebrisSystem.h"
#include "framework/AnalysisTargets.h"
#include "framework/CoveragePass.h"
#include "framework/FramePlan.h"
#include "framework/MainPass.h"
#include "framework/MaskFieldPass.h"
#include "framework/MemoryPasses.h"
#include "framework/MotionPasses.h"
#include "framework/PassThrough.h"
#include "framework/PhysicsPass.h"
#include "framework/Picture.h"
#include "framework/ProgramSet.h"
#include "framework/ShaderAssembly.h"
#include "framework/Stabilisers.h"
#include "kit/FFGL.h"
#include "kit/GLScopes.h"

namespace fx {

// What the stages read of the effect's declaration, fixed once it is finalised.
struct PipelineEffect {
    PlanDeclaration plan;
    bool genericInertia = false;  // the framework supplies the inertia displacement
    bool tileClasses = false;     // the plain main program has programs per tile class
    int stateIterations = 1;
    int mainClasses = 0;  // the plain main's class programs
    int preClasses = 0;   // the pre-pass's class programs (0 without the pre-pass)
};

// What the stages take from the instance that owns the pipeline: what only
// it has, as this frame's values.
struct InstanceFrame {
    const kit::Quad& quad;
    MainHooks& hooks;           // the kit's uniforms and the parameters, the effect's hooks around each main draw
    double hostTime = 0.0;      // the frame clock's
    float beatClock = 0.f;      // as it stands; the main pass gets it after counting its bar
    GLuint kitMainProgram = 0;  // the kit's main program, which the main pass draws with off the plain one
};

// One frame's values between its stages; nothing here outlives the render call.
struct Frame {
    FramePlan plan;
    Picture input;                  // the host's
    bool inertiaPreFilter = false;  // the plan's, off until the low-pass program is made
    bool stateReset = false;        // the state starts over: new, or time jumped
    // Where the main pass draws and the resolution its program sees there;
    // the coverage is worked out at that resolution, as droplets and the
    // plume lie in its aspect (and also at the memory passes' own, where
    // that differs).
    MainDraw main;
    // What the program set holds this frame (prepareFrame reads it).
    bool coverageReady = false;  // the coverage's programs and the effect's fxCover
    int mainClasses = 0;         // the plain main's class programs, when all are made
    int preClasses = 0;          // the pre-pass's, likewise
};

// The body physics' pictures.
struct Body {
    Picture physics;  // body velocity and spring displacement
    Picture inertia;  // the low-passed displacement, with the framework's inertia
};

// The analysis pictures the later stages read.
struct Fields {
    Picture mask;    // the stabilised mask field
    Picture motion;  // the motion trail; none without the motion controls
    Body body;
};

// The frame's coverage by tiles, when it has one.
struct Coverage {
    TileGrid grid;
    bool built = false;  // the coverage texture holds this frame's tiles
};

struct Pipeline {
    kit::InputSampler inputSampler;  // every read of the host's input goes through it
    AnalysisSet analysis;
    MaskFieldPass mask;
    FieldStabiliserPass fieldStabiliser;
    PictureStabiliser pictureStabiliser;
    MotionFieldPass motion;
    PhysicsPass physics;
    EchoHistory echo;
    PrePass pre;
    StatePass state;
    CoveragePass coverage;
    MainPass main;
    debris::DebrisSystem debris;
    PassThrough passThrough;  // shows the input until live

    PipelineEffect effect;
    // The interval between this frame and the one before, which the
    // stabilisers and the motion pass read from the previous frame.
    static constexpr float kFirstInterval = 1.0f / 60.0f;
    float frameInterval = kFirstInterval;
    double lastPhysicsTime = -1.0;
    // What the last frame drew with (for tests).
    bool drewPlainMain = false;
    bool drewMainTiles = false;

    // The host's request: the frame's plan and its input picture; false for
    // an input the frame cannot read.
    bool readInput(const ProcessOpenGLStruct* frame, Size instance, int maxTextureSize, const FrameParameters& params,
                   Frame& f) const;
    // The analysis targets at the plan's field size; false when they cannot be made.
    bool ensureAnalysisTargets(const FramePlan& plan);
    // The frame's setup, before its stages: the programs it needs (made
    // within the frame's budget), where the main pass draws and the memory
    // passes' targets.
    void prepareFrame(Frame& f, ProgramSet& programs, double hostTime);

    // The stages, in the frame's order.
    void captureEcho(const Picture& input, Size size, float interval, const InstanceFrame& in);
    Picture stabilisePicture(const Frame& f, const InstanceFrame& in);
    // With the motion controls detectMotion draws the raw mask field too, in
    // the same draw as the motion field: it comes first, buildMaskField blurs
    // and steadies what it drew.
    Picture detectMotion(const Picture& current, const FramePlan& plan, const InstanceFrame& in);
    Picture buildMaskField(const Picture& current, const FramePlan& plan, const InstanceFrame& in);
    // Physics and what comes after it read this frame's interval.
    void advanceInterval(double hostTime) { frameInterval = fx::frameInterval(hostTime, lastPhysicsTime); }
    Body stepPhysics(const Picture& maskField, const Frame& f, const InstanceFrame& in);
    Coverage buildCoverage(const Frame& f, const Picture& current, const Fields& fields, const InstanceFrame& in);
    Picture runPrePass(const Frame& f, const Picture& current, const Fields& fields, const Coverage& coverage,
                       const InstanceFrame& in);
    Picture runStatePasses(const Frame& f, const Picture& current, const Fields& fields, const Picture& prePicture,
                           const Coverage& coverage, const InstanceFrame& in);
    void drawMain(const Frame& f, const Picture& current, const Fields& fields, const Picture& prePicture,
                  const Picture& statePicture, const Coverage& coverage, const kit::ScopedOwnPasses& ownPasses,
                  const InstanceFrame& in);
    void blit(const kit::ScopedOwnPasses& ownPasses, const kit::Quad& quad);
    void runDebris(const Frame& f, const Fields& fields, const kit::ScopedOwnPasses& ownPasses, const kit::Quad& quad);

    // The effect's memory starts over, as on an instance's first frame: the
    // targets that keep anything from frame to frame are released (the next
    // frame makes them again, with their warm-ups), and so are the intervals;
    // the programs stay.
    void restartMemory()
    {
        analysis.release();
        pictureStabiliser.releasePictures();
        echo.releaseSlots();
        state.releasePair();
        frameInterval = kFirstInterval;
        lastPhysicsTime = -1.0;
    }

    // GL de-initialise, with the context current.
    void release()
    {
        std::apply([](auto&... part) { (part.release(), ...); },
                   std::tie(inputSampler, analysis, mask, fieldStabiliser, pictureStabiliser, motion, physics, echo,
                            pre, state, coverage, main, debris, passThrough));
    }

private:
    void chooseMainTarget(Frame& f, ProgramSet& programs);
    // The inputs the main, pre-pass and state programs share this frame.
    EffectInputs sharedInputs(const FramePlan& plan, const Picture& current, const Fields& fields,
                              const InstanceFrame& in) const;
    // The tiles of a target of `target` pixels to draw for coverage channel
    // `channel`, when this frame has a coverage.
    EffectInputs::Tiles tiles(const Coverage& coverage, int channel, Size target) const;
};

}  // namespace fx
