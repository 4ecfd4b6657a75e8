// FXBase's live shader folder (FX_SHADER_DIR): the folder's texts taken
// when saved, the effect's programs asked again beside the drawing ones and
// swapped in together, and a failure told at the folder's file and line.
#include "framework/FXBase.h"

#include <algorithm>

#include "framework/ShaderDiagnostics.h"
#include "framework/ShaderFolder.h"

namespace {

std::string joined(const std::vector<std::string>& names)
{
    std::string all;
    for (const std::string& name : names)
        all += (all.empty() ? "" : ", ") + name;
    return all;
}

// The single keys of the programs assembled from the effect's text (and the
// tile classes of each, besides).
constexpr fx::ProgramKind kEffectKinds[] = {fx::ProgramKind::State, fx::ProgramKind::Pre, fx::ProgramKind::Cover,
                                            fx::ProgramKind::MainPlain, fx::ProgramKind::KitMain};

const char* passOf(fx::ProgramKind kind)
{
    switch (kind) {
    case fx::ProgramKind::State:
        return "state";
    case fx::ProgramKind::Pre:
    case fx::ProgramKind::PreClass:
        return "pre";
    case fx::ProgramKind::Cover:
        return "cover";
    default:
        return "main";
    }
}

// One line per distinct error of the failed programs, at the folder's file
// and line, the passes named in the frame's order of importance to the
// author: the picture first.
void writeErrorLines(const std::vector<fx::ProgramSet::Failure>& failures, const std::vector<std::string>& files)
{
    std::vector<fx::PassLog> logs;
    for (const fx::ProgramSet::Failure& f : failures)
        logs.push_back({passOf(f.key.kind), f.log});
    const auto rank = [](const fx::PassLog& l) {
        return l.pass == "main" ? 0 : l.pass == "pre" ? 1 : l.pass == "state" ? 2 : 3;
    };
    std::stable_sort(logs.begin(), logs.end(),
                     [&](const fx::PassLog& a, const fx::PassLog& b) { return rank(a) < rank(b); });
    for (const std::string& line : fx::ReduceShaderErrors(logs, files))
        fx::WriteLiveLog(line);
}

}  // namespace

void FXBase::tellFailedPrograms()
{
    if (!shaderFolder_ || toldFailedPrograms_)
        return;
    toldFailedPrograms_ = true;
    fx::ProgramList list =
        fx::firstFrameKeys(firstFrameNeeds(), plainMainFitsNow(), programs_.failed({fx::ProgramKind::MainPlain}));
    list.add({fx::ProgramKind::KitMain});
    writeErrorLines(programs_.failureLogs(list), shaderFolder_->sourceFiles());
}

void FXBase::followShaderFolderFrom(const std::string& builtInEffectText)
{
    const std::string& folder = fx::ShaderFolder::configured();
    if (folder.empty())
        return;
    shaderFolder_ = std::make_unique<fx::ShaderFolder>(folder, builtInEffectText);
    goodEffectText_ = builtInEffectText;
    goodLibrary_ = fx::AssemblyLibrary::builtIn();
    // The built-in texts stay when the folder's cannot be taken.
    if (takeFolderTexts(shaderFolder_->effectFile()))
        goodEffectText_ = shaderFolder_->effectText(), goodLibrary_ = shaderFolder_->library();
}

bool FXBase::takeFolderTexts(const std::string& files)
{
    const std::string refused = declaration_.reassemble(shaderFolder_->effectText(), shaderFolder_->library());
    if (refused.empty())
        return true;
    fx::WriteLiveLog("shaders reload failed: " + files);
    fx::WriteLiveLog(shaderFolder_->effectFile() + ": " + refused);
    return false;
}

void FXBase::reaskEffectPrograms()
{
    SetFragmentShader(declaration_.sources().main);
    // Every program assembled from the effect's text; the framework's
    // passes keep theirs.
    for (fx::ProgramKind kind : kEffectKinds)
        programs_.reask({kind});
    for (int k = 0; k < fx::ProgramKey::kClassSlots; ++k) {
        programs_.reask({fx::ProgramKind::MainClass, k});
        programs_.reask({fx::ProgramKind::PreClass, k});
    }
}

void FXBase::keepFolderTextsAsGood()
{
    fx::WriteLiveLog("shaders reloaded: " + joined(reloadFiles_));
    reloadFiles_.clear();
    goodEffectText_ = shaderFolder_->effectText();
    goodLibrary_ = shaderFolder_->library();
}

void FXBase::followShaderFolder(bool firstFrameFailed)
{
    if (!shaderFolder_)
        return;
    if (firstFrameFailed && !startFailureShown_ && !programs_.reasking()) {
        // The folder's texts failed before anything drew: asked again
        // beside the failed programs, as a reload, so that the failure is
        // shown as a reload's is and a saved fix makes them.
        bool effectFailed = false;
        for (fx::ProgramKind kind : kEffectKinds)
            effectFailed = effectFailed || programs_.failed({kind});
        for (int k = 0; k < fx::ProgramKey::kClassSlots; ++k)
            effectFailed = effectFailed || programs_.failed({fx::ProgramKind::MainClass, k}) ||
                           programs_.failed({fx::ProgramKind::PreClass, k});
        startFailureShown_ = true;
        if (effectFailed) {
            reloadFiles_ = {shaderFolder_->effectFile()};
            reaskEffectPrograms();
        }
    }
    if (shaderFolder_->poll(reloadFiles_)) {
        if (!takeFolderTexts(joined(reloadFiles_))) {
            reloadFiles_.clear();
        } else {
            reaskEffectPrograms();
            if (!programs_.reasking())
                keepFolderTextsAsGood();  // nothing made yet: the new texts are what the programs will be made of
        }
    }
    std::vector<fx::ProgramSet::Failure> failures;
    switch (programs_.swapReasked(&failures)) {
    case fx::ProgramSet::SwapState::Swapped:
        keepFolderTextsAsGood();
        break;
    case fx::ProgramSet::SwapState::Failed: {
        fx::WriteLiveLog("shaders reload failed: " + joined(reloadFiles_));
        reloadFiles_.clear();
        writeErrorLines(failures, shaderFolder_->sourceFiles());
        // The drawing programs' texts back, for the programs made later.
        declaration_.reassemble(goodEffectText_, goodLibrary_);
        SetFragmentShader(declaration_.sources().main);
        break;
    }
    default:
        break;
    }
}
