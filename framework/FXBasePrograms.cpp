// FXBase's programs: the recipes of its program set (each key's texts,
// taken without compiling, and its make step) and going live.
#include "framework/FXBase.h"

#include "platform/Platform.h"

#include <algorithm>

void FXBase::send(const fx::EffectProgram& program) const
{
    SendStandardUniforms(program.standard);
    SendParameterUniforms(program.parameters);
}

bool FXBase::compileEffectProgram(fx::EffectProgram& target, const std::string& source)
{
    if (!target.program.compile(effectVertexShader(), completeFragmentShader(source)))
        return false;
    target.standard.lookUp(target.program);
    target.parameters = parameterLocations(target.program);
    target.bindings.lookUp(target.program);
    return true;
}

bool FXBase::compilesAtInitialise()
{
    // On the demo clock the pictures must follow the host's timeline alone.
    // Going live takes as many frames as the compiles take, and the effect's
    // memory starts on the first live frame, so every frame after it would
    // depend on the machine's load and on the caches. Nor could the memory
    // run meanwhile: its passes are programs still being made. So the demo
    // clock makes everything at initialise (and each later program on the
    // frame that first needs it), unless going live is itself what is
    // wanted (FX_ASYNC_COMPILE: its tests and renders).
    if (platform::hasEnvironmentVariable("FX_SYNC_COMPILE"))
        return true;
    return kit::FrameClock::processSource() == kit::FrameClock::Source::Demo &&
           !platform::hasEnvironmentVariable("FX_ASYNC_COMPILE");
}

fx::ProgramTexts FXBase::effectProgramTexts(const std::string& source) const
{
    return {{effectVertexShader(), completeFragmentShader(source), {}}};
}

fx::ProgramTexts FXBase::programTexts(const fx::ProgramKey& key)
{
    const fx::AssembledSources& sources = declaration_.sources();
    const fx::PlanDeclaration& effect = declaration_.plan();
    fx::ProgramTexts texts;
    auto add = [&texts](const fx::ProgramTexts& more) { texts.insert(texts.end(), more.begin(), more.end()); };
    switch (key.kind) {
    case fx::ProgramKind::FirstFrame:
        add(fx::MaskFieldPass::programTexts());
        if (effect.motionControls)
            add(fx::MotionFieldPass::programTexts());
        if (effect.state)
            add(effectProgramTexts(sources.state));
        if (effect.pre)
            add(effectProgramTexts(sources.pre));
        if (effect.historyCount > 0)
            add(fx::EchoHistory::programTexts());
        add(fx::PhysicsPass::physicsTexts());
        add(fx::PictureStabiliser::programTexts());
        add(fx::FieldStabiliserPass::programTexts());
        if (!sources.cover.empty()) {
            add(fx::CoveragePass::programTexts(effectVertexShader(), effect.historyCount > 0));
            add(effectProgramTexts(sources.cover));
        }
        if (!sources.mainPlain.empty())
            add(effectProgramTexts(sources.mainPlain));
        // The kit's main program too when the plain one does not draw the
        // look the first frame asks for.
        firstFrameAsksMain_ = sources.mainPlain.empty() || !plainMainFitsNow();
        if (firstFrameAsksMain_)
            add(effectProgramTexts(fragmentText()));
        break;
    case fx::ProgramKind::KitMain:
        add(effectProgramTexts(fragmentText()));
        break;
    case fx::ProgramKind::TileClasses:
        for (const std::string& source : sources.mainPlainClasses)
            add(effectProgramTexts(source));
        if (effect.pre) {
            for (const fx::AssembledSources::PreClass& preClass : sources.preClasses)
                add(effectProgramTexts(preClass.source));
        }
        break;
    case fx::ProgramKind::LowPass:
        add(fx::PhysicsPass::lowPassTexts());
        break;
    case fx::ProgramKind::Debris:
        add(pipeline_.debris.programTexts(key.shape));
        break;
    }
    return texts;
}

std::vector<FXBase::NamedProgram> FXBase::everyProgram()
{
    // The effect's fragment shaders, to tell its programs from the framework's.
    const fx::AssembledSources& sources = declaration_.sources();
    std::vector<std::pair<std::string, const char*>> effectFragments;
    auto effect = [&](const std::string& source, const char* pass) {
        if (!source.empty())
            effectFragments.emplace_back(completeFragmentShader(source), pass);
    };
    effect(fragmentText(), "main");
    effect(sources.mainPlain, "main");
    for (const std::string& source : sources.mainPlainClasses)
        effect(source, "main");
    effect(sources.pre, "pre");
    for (const fx::AssembledSources::PreClass& preClass : sources.preClasses)
        effect(preClass.source, "pre");
    effect(sources.state, "state");
    effect(sources.cover, "cover");

    std::vector<fx::ProgramKey> keys = {fx::kFirstFrame, fx::kKitMain, fx::kTileClasses, fx::kLowPass};
    for (int shape = 0; shape < debris::kDebrisShapes; ++shape)
        keys.push_back({fx::ProgramKind::Debris, shape});
    // Taking the first frame's texts notes whether they hold the kit's main
    // program: a note for the frames, which this listing must not move.
    const bool firstFrameAsksMain = firstFrameAsksMain_;
    std::vector<NamedProgram> out;
    for (const fx::ProgramKey& key : keys) {
        for (kit::ShaderProgram::Texts& texts : programTexts(key)) {
            const bool seen = std::any_of(out.begin(), out.end(), [&](const NamedProgram& p) {
                return p.texts.vertex == texts.vertex && p.texts.fragment == texts.fragment &&
                       p.texts.geometry == texts.geometry;
            });
            if (seen)
                continue;
            NamedProgram program;
            program.pass = key.kind == fx::ProgramKind::Debris ? "debris" : "framework";
            for (const auto& [fragment, pass] : effectFragments) {
                if (texts.fragment == fragment) {
                    program.pass = pass;
                    program.effectText = true;
                    break;
                }
            }
            program.texts = std::move(texts);
            out.push_back(std::move(program));
        }
    }
    firstFrameAsksMain_ = firstFrameAsksMain;
    return out;
}

bool FXBase::makePrograms(const fx::ProgramKey& key)
{
    switch (key.kind) {
    case fx::ProgramKind::FirstFrame:
        return makeFirstFramePrograms();
    case fx::ProgramKind::KitMain:
        return makeMainProgram();
    case fx::ProgramKind::TileClasses:
        return makeClassPrograms();
    case fx::ProgramKind::LowPass:
        return pipeline_.physics.compileLowPass();
    case fx::ProgramKind::Debris:
        return pipeline_.debris.makePrograms(key.shape);
    }
    return false;
}

bool FXBase::makeFirstFramePrograms()
{
    const fx::AssembledSources& sources = declaration_.sources();
    const fx::PlanDeclaration& effect = declaration_.plan();
    const bool compiled = pipeline_.mask.compileField() && pipeline_.mask.compileBlur() &&
                          (!effect.motionControls || pipeline_.motion.compile()) &&
                          (!effect.state || compileEffectProgram(pipeline_.state.program, sources.state)) &&
                          (!effect.pre || compileEffectProgram(pipeline_.pre.program, sources.pre)) &&
                          (effect.historyCount == 0 || pipeline_.echo.compile()) &&
                          pipeline_.physics.compilePhysics() && pipeline_.pictureStabiliser.compile() &&
                          pipeline_.fieldStabiliser.compile();
    if (!compiled)
        return false;
    // Tiles only save time: without them every pass draws the whole frame.
    pipeline_.coverage.setReady(!sources.cover.empty() &&
                                pipeline_.coverage.compile(effectVertexShader(), effect.historyCount > 0) &&
                                compileEffectProgram(pipeline_.coverage.program(), sources.cover));
    if (!pipeline_.coverage.ready())
        pipeline_.coverage.release();
    pipeline_.main.plainReady =
        !sources.mainPlain.empty() && compileEffectProgram(pipeline_.main.plain, sources.mainPlain);
    if (!pipeline_.main.plainReady)
        pipeline_.main.plain.release();
    // The kit's main program only when the plain one does not draw this look.
    if (pipeline_.main.plainReady && plainMainFitsNow())
        return true;
    // The look changed since the programs were asked for: the kit's main
    // program is asked for now and made over the next frames (goLive).
    if (pipeline_.main.plainReady && !programs_.synchronous() && !firstFrameAsksMain_)
        return true;
    programs_.forget(fx::kKitMain);
    if (!makeMainProgram())
        return false;
    programs_.setReady(fx::kKitMain);
    return true;
}

bool FXBase::goLive()
{
    if (!programs_.get(fx::kFirstFrame))
        return false;
    // A look the plain program does not draw waits for the kit's main
    // program (drawn without it after all if it fails).
    return (pipeline_.main.plainReady && plainMainFitsNow()) || programs_.get(fx::kKitMain) ||
           programs_.failed(fx::kKitMain);
}

bool FXBase::makeMainProgram()
{
    if (!CompileMainProgram())
        return false;
    pipeline_.main.lookUp(mainShader());
    return true;
}

bool FXBase::makeClassPrograms()
{
    const fx::AssembledSources& sources = declaration_.sources();
    bool ok = true;
    for (size_t k = 0; ok && k < sources.mainPlainClasses.size(); ++k)
        ok = compileEffectProgram(pipeline_.main.classes[k], sources.mainPlainClasses[k]);
    if (!ok) {
        pipeline_.main.releaseClasses();
        return false;
    }
    fx::PrePass& prePass = pipeline_.pre;
    bool pre = declaration_.plan().pre && !sources.preClasses.empty();
    for (size_t k = 0; pre && k < sources.preClasses.size(); ++k) {
        pre = compileEffectProgram(prePass.classes[k], sources.preClasses[k].source);
        prePass.classBits[k] = sources.preClasses[k].bits;
    }
    if (pre) {
        prePass.classCount = static_cast<int>(sources.preClasses.size());
        prePass.classMask = declaration_.preClassBits();
    } else {
        prePass.releaseClasses();  // the pre-pass program draws every tile
    }
    pipeline_.main.classCount = static_cast<int>(sources.mainPlainClasses.size());
    return true;
}

void FXBase::forgetPrograms()
{
    programs_.forgetAll();
    live_ = false;
    compileFrames_ = 0;
}

bool FXBase::plainMainFitsNow() const
{
    return fx::readFrameParameters(params_, declaration_.plan()).plainMainFits;
}
