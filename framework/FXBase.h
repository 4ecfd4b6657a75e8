// FXBase: the effect framework every effect of the family stands on. An
// effect is a constructor that declares its parameters, sets the framework
// switches and hands its GLSL text to Finalise; everything per frame is done
// here by a fixed multi-pass pipeline.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "debris/DebrisSystem.h"
#include "framework/AnalysisTargets.h"
#include "framework/CoveragePass.h"
#include "framework/EffectDeclaration.h"
#include "framework/EffectInputs.h"
#include "framework/EffectOptions.h"
#include "framework/FramePlan.h"
#include "framework/FrameSizes.h"
#include "framework/MainPass.h"
#include "framework/MaskFieldPass.h"
#include "framework/MemoryPasses.h"
#include "framework/MotionPasses.h"
#include "framework/PassThrough.h"
#include "framework/PhysicsPass.h"
#include "framework/Pipeline.h"
#include "framework/ProgramSet.h"
#include "framework/Rehearsal.h"
#include "framework/ShaderAssembly.h"
#include "framework/ShaderFolder.h"
#include "framework/Stabilisers.h"
#include "kit/GLScopes.h"
#include "kit/Plugin.h"
#include "perf/PassTimer.h"

class FXBase : public kit::Effect, private fx::MainHooks {
public:
    FXBase() = default;
    ~FXBase() override = default;  // memory only: GL objects go in Clean()

    // Results of Finalise, for the pipeline and for tests.
    bool motionControlsPresent() const { return declaration_.plan().motionControls; }
    bool genericInertia() const { return declaration_.sources().genericInertia; }
    int defaultDebrisMaterial() const { return declaration_.plan().defaultDebrisMaterial; }
    const std::string& mainSource() const { return declaration_.sources().main; }
    const std::string& preSource() const { return declaration_.sources().pre; }
    const std::string& stateSource() const { return declaration_.sources().state; }
    bool preEnabled() const { return declaration_.plan().pre; }
    bool stateEnabled() const { return declaration_.plan().state; }
    float prePassScale() const { return declaration_.plan().preScale; }
    int prePassPixelBudget() const { return declaration_.plan().preBudget; }
    float statePassScale() const { return declaration_.plan().stateScale; }
    int stateIterations() const { return declaration_.stateIterations(); }
    int historyCount() const { return declaration_.plan().historyCount; }

    // Pipeline introspection for tests.
    const fx::AnalysisSet& analysis() const { return pipeline_.analysis; }
    const fx::PictureStabiliser& pictureStabiliser() const { return pipeline_.pictureStabiliser; }
    const fx::MainPass& mainPass() const { return pipeline_.main; }
    const fx::PrePass& prePass() const { return pipeline_.pre; }
    const fx::StatePass& statePass() const { return pipeline_.state; }
    const fx::EchoHistory& echoHistory() const { return pipeline_.echo; }
    const debris::DebrisSystem& debris() const { return pipeline_.debris; }
    const fx::CoveragePass& coverage() const { return pipeline_.coverage; }
    bool drewPlainMain() const { return pipeline_.drewPlainMain; }  // on the last frame
    bool drewMainTiles() const { return pipeline_.drewMainTiles; }  // on the last frame
    bool tileClassesReady() const { return mainClassesReady() > 0; }
    bool preClassesReady() const { return preClassesMade() > 0; }
    const fx::ProgramSet& programs() const { return programs_; }
    // Whether the coverage's programs and the effect's fxCover are made (tiles
    // only save time: without them every pass draws the whole frame).
    bool coverageReady() const;
    // Whether the frames draw the effect yet: until the programs of the
    // first frame are made, each frame shows the input as it came.
    bool live() const { return live_; }
    // Frames so far (since GL initialise) that built programs.
    int compileFrames() const { return compileFrames_; }
    float frameIntervalSeconds() const { return pipeline_.frameInterval; }

    // Every program the effect can make, each once: the texts of every key
    // of its program set (every debris shape's too), with the pass each
    // draws. The effect's own entry points are "main" (the kit's main, the
    // plain main and its tile classes), "pre", "state" and "cover"; their
    // fragment shaders hold the effect's text, marked so that a driver's
    // line there is the effect file's. The framework's own are "framework"
    // and "debris". No GL: for checking them all at once outside a host.
    struct NamedProgram {
        std::string pass;
        bool effectText = false;  // the fragment shader holds the effect's text
        kit::ShaderProgram::Texts texts;
    };
    std::vector<NamedProgram> everyProgram();

protected:
    // The named choices (framework/EffectOptions.h), at hand in an effect's constructor.
    using Relight = fx::Relight;
    using Material = fx::Material;
    using MaskPreset = fx::MaskPreset;
    using EffectOptions = fx::EffectOptions;
    using HistoryOptions = fx::HistoryOptions;
    using PreOptions = fx::PreOptions;
    using StateOptions = fx::StateOptions;
    using TileClassOptions = fx::TileClassOptions;

    // Framework switches by name (framework/EffectOptions.h, each field with
    // its default); set in the effect's constructor before Finalise. A value
    // out of its range throws (the instance is refused), as does a switch
    // that cannot act: one after Finalise, tile classes without coverage,
    // pre-pass parts without the pre-pass, tile classes on a text that calls
    // vol3D with no relight parameter named, a relight parameter the effect
    // does not have.
    // The pre-pass is drawn at `scale` of the processing size (kept at 720
    // lines or more) within `pixelBudget` pixels, or at exactly width x
    // height in GL_RGBA32F; the state pass at `scale` of the host viewport,
    // `iterations` times a frame (each pass stateStep = stateDt / iterations
    // seconds), its values within 0..65000 or, with `signedValues`,
    // -65000..65000; the echo history keeps `pictures` input
    // pictures at `scale` of the host viewport, one every `intervalSeconds`
    // (or the effect's "Delay").
    void EnablePre(const PreOptions& pre);
    void EnableState(const StateOptions& state);
    void EnableHistory(const HistoryOptions& history);
    // Tile classes, with coverage and the plain main program: fxCover's
    // FxCoverage answers `parts`, bits below 2^parts that name the parts of
    // its main pass a tile may need; its plain main, compiled with FX_CLASS
    // set to each combination of them, leaves the other parts out. Each tile
    // is then drawn by the program of its class (all parts where no bits are
    // given). A renderer that shades blocks of pixels together then pays only
    // for the parts a tile needs. `preParts`: the class bits the effect's
    // fxPre reads (through FX_CLASS, as main does); the pre-pass is then also
    // compiled for the tiles lacking some of them, with FX_CLASS set to the
    // bits they have plus every bit outside preParts, and each of its tiles
    // drawn by the program of its class.
    void EnableTileClasses(const TileClassOptions& classes);
    // The effect's text declares FxCoverage fxCover(vec2 lo, vec2 hi): for
    // the uv rectangle lo..hi, whether the main pass (draw), the pre-pass
    // (pre) and the state pass (state) may draw anything other than
    // transparent black on it, and with tile classes the parts it may need.
    // Those passes then draw only the tiles it allows. Without this, or with
    // FX_NO_TILES in the environment when the instance is made, they draw
    // whole frames. A text without that declaration is refused at Finalise.
    void EnableCoverage();
    // Names the parameter the effect's text passes to vol3D / vol3DPM as the
    // amount of relighting (its only relighting). While that parameter is at
    // most 0.001 and the wrapper's relighting and motion reveal are off, the
    // main pass runs a plain main program compiled without any of the three,
    // which a renderer that runs both sides of every branch (llvmpipe) would
    // otherwise pay for. The picture is the same; the hooks then see the
    // plain program bound. An effect with coverage whose code never calls
    // vol3D needs no name: it gets the plain main program (and its tile
    // classes) whenever the wrapper's two are off. FX_NO_TILES in the
    // environment keeps the one main program.
    void SetRelightParameter(const std::string& name);
    // The default of the common "Inertia" parameter (1 unless set; 0..2).
    // The framework's displacement follows the body's spring closely, so a
    // look that moves fast reads best with a smaller one.
    void SetInertiaDefault(float value);
    // The effect moves its look with the body itself (from bodyVel, say, in
    // its state): the wrapper leaves i_uv where it is and the common
    // "Inertia" parameter is not listed (nor inertiaP, which scales by it).
    // A text that reads bodyVel and rides no spring (inertiaP, inertiaD) must
    // say so; without this it is refused. Hosts store parameters by index:
    // choose it before the effect is first released, as it shifts the
    // common parameters listed after Inertia (Scope .. Render_Scale).
    void EnableOwnBodyMotion();

    // The last call of every effect constructor: appends the common
    // parameters after the effect's own, gives every parameter its display
    // name and assembles the main, pre-pass and state-pass sources.
    //   relight: Studio3D adds Studio_3D and the wrapper's relighting.
    //   autoMaterial: the debris material "Auto" selects.
    //   mask: where the mask comes from at first.
    // A text that declares no void main() (outside comments) is refused,
    // naming the effect.
    void Finalise(const std::string& effectText, const EffectOptions& options);

    // Hooks for derived effects; empty here. They run in the frames before
    // going live too, which run the frame as a live one with every draw
    // clipped away (fx::Rehearsal), so that the driver makes the code of
    // their draws as well.
    // Before and after each main draw (one a frame; one a tile class with
    // tile classes).
    virtual void BeforeMainDraw() {}  // main program bound, every input set
    virtual void AfterMainDraw() {}   // right after the main quad, before unbinding
    virtual void AfterAnalysis() {
    }  // the fields and the coverage made, host viewport restored, before the memory passes

    debris::DebrisSystem& debrisSystem() { return pipeline_.debris; }

    FFResult Init() override;
    FFResult Render(ProcessOpenGLStruct* frame) override;
    bool MakesMainProgramLater() const override { return true; }  // see makeMainProgram
    void Clean() override;

private:
    bool compileEffectProgram(fx::EffectProgram& target, const std::string& source);
    // The kit's standard uniforms and the parameters, to an effect program;
    // the derived effect's hooks around each main draw.
    void send(const fx::EffectProgram& program) const override;
    void beforeMainDraw() override { BeforeMainDraw(); }
    void afterMainDraw() override { AfterMainDraw(); }

    // Making programs. With FX_SYNC_COMPILE in the environment at GL
    // initialise, or on the demo clock without FX_ASYNC_COMPILE
    // (compilesAtInitialise), everything the first frame draws is compiled there, and
    // each other program on the frame that first needs it. Otherwise the
    // first frame's programs are only asked for at GL initialise and built
    // over the next frames within a small time budget a frame (all at once
    // where the driver compiles in parallel), the frames showing the input
    // until they are made and their first draws rehearsed; the others are
    // built the same way once needed, the frame drawing without them meanwhile.
    // The set's recipes (fx::ProgramSet): each key's texts, taken without
    // compiling, its make step and its release.
    fx::ProgramTexts programTexts(const fx::ProgramKey& key);
    bool makePrograms(const fx::ProgramKey& key);
    void releasePrograms(const fx::ProgramKey& key);
    fx::EffectProgram* effectProgram(const fx::ProgramKey& key, const std::string** source);
    fx::ProgramTexts effectProgramTexts(const std::string& source) const;
    static bool compilesAtInitialise();
    fx::FirstFrameNeeds firstFrameNeeds() const;
    // The going-live frames' step: Ready once the first frame's programs
    // and, for a look the plain program does not draw, the kit's main one
    // are made; Failed when one it cannot draw without failed.
    fx::ProgramSet::ListState goLive();
    // A going-live frame's run of the stages as the first live frame will
    // run them, every draw through the rehearsal (fx::Rehearsal); true once
    // every draw of that frame has been rehearsed.
    bool rehearse(fx::Frame& f, const kit::ScopedOwnPasses& ownPasses, GLuint hostFramebuffer);
    // The frame's stages after its analysis targets are made, in order; a
    // rehearsal's are not timed and count no bar.
    void runStages(fx::Frame& f, const kit::ScopedOwnPasses& ownPasses, bool rehearsal);
    bool makeMainProgram();
    // The tile classes' keys (main, then the pre-pass's); how many class
    // programs of each the frames draw with (all made, or 0).
    fx::ProgramList tileClassKeys() const;
    int mainClassesReady() const;
    int preClassesMade() const;
    bool plainMainReady() const;
    void forgetPrograms();
    // Whether the plain main program draws the look of the parameters now.
    bool plainMainFitsNow() const;

    // Live shaders (FX_SHADER_DIR): the texts read from the folder at
    // Finalise, and once a frame a saved change assembled and its programs
    // asked again beside the drawing ones, swapped in together once made.
    // `firstFrameFailed`: a program of the first frame failed (the frames
    // fail); a failure of the effect's is then reported as a reload's and a
    // saved fix brings the effect.
    void followShaderFolderFrom(const std::string& builtInEffectText);
    void followShaderFolder(bool firstFrameFailed = false);
    void reaskEffectPrograms();
    void keepFolderTextsAsGood();
    // Takes the folder's texts (false, with the reason logged, when the
    // declaration refuses them).
    bool takeFolderTexts(const std::string& files);
    // The first frame's programs failed at initialise: with a shader folder,
    // where (the error lines a reload's failure writes), once per instance.
    // (Going live, the failure is asked again as a reload's instead.)
    void tellFailedPrograms();
    // The effect's class name, for Finalise's refusals.
    std::string effectName() const;

    // Fixed by the constructor.
    fx::EffectDeclaration declaration_;

    // Pipeline state, each pass owning its targets and programs.
    fx::Pipeline pipeline_;
    int maxTextureSize_ = 1 << 30;  // of the current GL context, read at initialise
    perf::PassTimer timer_;

    fx::ProgramSet programs_;  // synchronous when compilesAtInitialise() at GL initialise
    bool live_ = false;

    std::unique_ptr<fx::ShaderFolder> shaderFolder_;  // null without FX_SHADER_DIR
    std::vector<std::string> reloadFiles_;            // changed since the programs drawing now were made
    std::string goodEffectText_;                      // the texts of the programs drawing now
    fx::AssemblyLibrary goodLibrary_;
    bool startFailureShown_ = false;  // the first frame's failure was asked again as a reload
    int compileFrames_ = 0;
    fx::Rehearsal rehearsal_;
    bool toldFailedPrograms_ = false;
};
