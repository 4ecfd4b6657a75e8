// FXBase's programs: the recipes of its program set (each key's texts,
// taken without compiling, its make step and its release) and going live.
#include "framework/FXBase.h"

#include <algorithm>

#include "platform/Platform.h"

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

// The effect program of a key built from the assembled sources (null for
// the framework's own programs and the kit's main one), with its source.
fx::EffectProgram* FXBase::effectProgram(const fx::ProgramKey& key, const std::string** source)
{
    const fx::AssembledSources& sources = declaration_.sources();
    const size_t k = static_cast<size_t>(key.index);
    switch (key.kind) {
    case fx::ProgramKind::State:
        *source = &sources.state;
        return &pipeline_.state.program;
    case fx::ProgramKind::Pre:
        *source = &sources.pre;
        return &pipeline_.pre.program;
    case fx::ProgramKind::Cover:
        *source = &sources.cover;
        return &pipeline_.coverage.program();
    case fx::ProgramKind::MainPlain:
        *source = &sources.mainPlain;
        return &pipeline_.main.plain;
    case fx::ProgramKind::MainClass:
        if (k >= sources.mainPlainClasses.size())
            return nullptr;
        *source = &sources.mainPlainClasses[k];
        return &pipeline_.main.classes[k];
    case fx::ProgramKind::PreClass:
        if (k >= sources.preClasses.size())
            return nullptr;
        *source = &sources.preClasses[k].source;
        return &pipeline_.pre.classes[k];
    default:
        return nullptr;
    }
}

fx::ProgramTexts FXBase::programTexts(const fx::ProgramKey& key)
{
    const std::string* source = nullptr;
    if (effectProgram(key, &source))
        return effectProgramTexts(*source);
    switch (key.kind) {
    case fx::ProgramKind::MaskField:
        return fx::MaskFieldPass::programTexts();
    case fx::ProgramKind::MotionField:
        return fx::MotionFieldPass::programTexts();
    case fx::ProgramKind::PictureStabiliser:
        return fx::PictureStabiliser::programTexts();
    case fx::ProgramKind::FieldStabiliser:
        return fx::FieldStabiliserPass::programTexts();
    case fx::ProgramKind::Physics:
        return fx::PhysicsPass::physicsTexts();
    case fx::ProgramKind::Echo:
        return fx::EchoHistory::programTexts();
    case fx::ProgramKind::Coverage:
        return fx::CoveragePass::programTexts(effectVertexShader(), declaration_.plan().historyCount > 0);
    case fx::ProgramKind::KitMain:
        return effectProgramTexts(fragmentText());
    case fx::ProgramKind::LowPass:
        return fx::PhysicsPass::lowPassTexts();
    case fx::ProgramKind::Blit:
        return fx::MainPass::blitTexts();
    case fx::ProgramKind::Reveal:
        return fx::RevealPass::programTexts();
    case fx::ProgramKind::Debris:
        return pipeline_.debris.programTexts(key.index);
    default:
        return {};
    }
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

    // Every key the effect can ask for: the framework's passes it has, its
    // own programs, each tile class and each shape of debris pieces.
    const fx::PlanDeclaration& plan = declaration_.plan();
    std::vector<fx::ProgramKey> keys;
    for (int k = 0; k < fx::ProgramKey::kSingles; ++k) {
        const fx::ProgramKey key{static_cast<fx::ProgramKind>(k)};
        const std::string* source = nullptr;
        const bool absent = (effectProgram(key, &source) && source->empty()) ||
                            (key.kind == fx::ProgramKind::MotionField && !plan.motionControls) ||
                            (key.kind == fx::ProgramKind::Echo && plan.historyCount == 0) ||
                            (key.kind == fx::ProgramKind::Coverage && sources.cover.empty()) ||
                            (key.kind == fx::ProgramKind::LowPass && !sources.genericInertia);
        if (!absent)
            keys.push_back(key);
    }
    for (size_t k = 0; k < sources.mainPlainClasses.size(); ++k)
        keys.push_back({fx::ProgramKind::MainClass, static_cast<int>(k)});
    for (size_t k = 0; plan.pre && k < sources.preClasses.size(); ++k)
        keys.push_back({fx::ProgramKind::PreClass, static_cast<int>(k)});
    for (int shape = 0; shape < debris::kDebrisShapes; ++shape)
        keys.push_back({fx::ProgramKind::Debris, shape});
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
    return out;
}

bool FXBase::makePrograms(const fx::ProgramKey& key)
{
    const std::string* source = nullptr;
    if (fx::EffectProgram* program = effectProgram(key, &source)) {
        if (key.kind == fx::ProgramKind::PreClass)
            pipeline_.pre.classBits[static_cast<size_t>(key.index)] =
                declaration_.sources().preClasses[static_cast<size_t>(key.index)].bits;
        pipeline_.pre.classMask = declaration_.preClassBits();
        if (compileEffectProgram(*program, *source))
            return true;
        program->release();
        return false;
    }
    switch (key.kind) {
    case fx::ProgramKind::MaskField:
        return pipeline_.mask.compileField() && pipeline_.mask.compileBlur();
    case fx::ProgramKind::MotionField:
        return pipeline_.motion.compile();
    case fx::ProgramKind::PictureStabiliser:
        return pipeline_.pictureStabiliser.compile();
    case fx::ProgramKind::FieldStabiliser:
        return pipeline_.fieldStabiliser.compile();
    case fx::ProgramKind::Physics:
        return pipeline_.physics.compilePhysics();
    case fx::ProgramKind::Echo:
        return pipeline_.echo.compile();
    case fx::ProgramKind::Coverage:
        return pipeline_.coverage.compile(effectVertexShader(), declaration_.plan().historyCount > 0);
    case fx::ProgramKind::KitMain:
        return makeMainProgram();
    case fx::ProgramKind::LowPass:
        return pipeline_.physics.compileLowPass();
    case fx::ProgramKind::Blit:
        return pipeline_.main.compileBlit();  // render scaling stays off until GL de-initialise when it fails
    case fx::ProgramKind::Reveal:
        return pipeline_.pictureStabiliser.compileReveal();
    case fx::ProgramKind::Debris:
        return pipeline_.debris.makePrograms(key.index);
    default:
        return false;
    }
}

void FXBase::releasePrograms(const fx::ProgramKey& key)
{
    // Only the programs made from the effect's text are made again by a
    // reload: the framework's passes keep theirs.
    const std::string* source = nullptr;
    if (fx::EffectProgram* program = effectProgram(key, &source))
        program->release();
    else if (key.kind == fx::ProgramKind::KitMain)
        mainShader().release();
}

fx::FirstFrameNeeds FXBase::firstFrameNeeds() const
{
    const fx::PlanDeclaration& effect = declaration_.plan();
    fx::FirstFrameNeeds needs;
    needs.motionControls = effect.motionControls;
    needs.state = effect.state;
    needs.pre = effect.pre;
    needs.history = effect.historyCount > 0;
    needs.cover = !declaration_.sources().cover.empty();
    needs.mainPlain = !declaration_.sources().mainPlain.empty();
    return needs;
}

fx::ProgramSet::ListState FXBase::goLive()
{
    // Asked again each frame: a look changed while going live so that the
    // plain program does not draw it waits for the kit's main program too.
    return programs_.getAll(
        fx::firstFrameKeys(firstFrameNeeds(), plainMainFitsNow(), programs_.failed({fx::ProgramKind::MainPlain})));
}

bool FXBase::makeMainProgram()
{
    if (!CompileMainProgram())
        return false;
    pipeline_.main.lookUp(mainShader());
    return true;
}

fx::ProgramList FXBase::tileClassKeys() const
{
    return fx::tileClassKeys(pipeline_.effect.mainClasses, pipeline_.effect.preClasses);
}

int FXBase::mainClassesReady() const
{
    return programs_.readyCount(fx::ProgramKind::MainClass, pipeline_.effect.mainClasses);
}

int FXBase::preClassesMade() const
{
    return programs_.readyCount(fx::ProgramKind::PreClass, pipeline_.effect.preClasses);
}

bool FXBase::coverageReady() const
{
    return programs_.ready({fx::ProgramKind::Coverage}) && programs_.ready({fx::ProgramKind::Cover});
}

bool FXBase::plainMainReady() const
{
    return programs_.ready({fx::ProgramKind::MainPlain});
}

void FXBase::forgetPrograms()
{
    programs_.forgetAll();
    rehearsal_.forget();
    startFailureShown_ = false;
    live_ = false;
    compileFrames_ = 0;
}

bool FXBase::plainMainFitsNow() const
{
    return fx::readFrameParameters(params_, declaration_.plan()).plainMainFits;
}
