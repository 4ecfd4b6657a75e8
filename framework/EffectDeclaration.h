// The effect's declaration: what its constructor chose (the switches, each
// one options struct with defaults, framework/EffectOptions.h) and what
// Finalise made of its text, apart from the runtime that runs it. Every
// choice is checked where the constructor makes it and fails loudly
// (settingsError); no GL.
#pragma once

#include <string>

#include "framework/EffectOptions.h"
#include "framework/FramePlan.h"
#include "framework/ShaderAssembly.h"
#include "kit/Parameters.h"

namespace fx {

class EffectDeclaration {
public:
    // The switches, before finalise; their contracts are FXBase's.
    void enablePre(const PreOptions& pre);
    void enableState(const StateOptions& state);
    void enableHistory(const HistoryOptions& history);
    void enableTileClasses(const TileClassOptions& classes);
    void enableCoverage();
    void setRelightParameter(const std::string& name);
    void setInertiaDefault(float value);
    void enableOwnBodyMotion();

    // Checks the choices against each other and the text (a void main(),
    // with coverage an FxCoverage fxCover; a text that reads bodyVel but
    // rides no spring declares that it moves with the body itself, and then
    // reads no Inertia; refusals name `effectName`),
    // appends the common parameters to `params` after the effect's own,
    // gives every parameter its display name and assembles the sources.
    void finalise(const std::string& effectText, const EffectOptions& options, kit::ParameterList& params,
                  const std::string& effectName);

    // The sources assembled again from a new text of the effect and new
    // framework texts, everything else kept (a shader reload); empty when
    // done, else why the text cannot be taken without making the effect anew
    // (the sources are then kept).
    std::string reassemble(const std::string& effectText, const AssemblyLibrary& library);

    bool finalised() const { return finalised_; }
    // What the frame plan reads.
    const PlanDeclaration& plan() const { return plan_; }
    const AssembledSources& sources() const { return sources_; }
    int stateIterations() const { return stateIterations_; }
    bool ownBodyMotion() const { return ownBodyMotion_; }
    float echoIntervalSeconds() const { return echoInterval_; }
    int preClassBits() const { return preClassBits_; }

private:
    // Throws when finalise has run: a switch then changes nothing.
    void beforeFinalise(const char* what) const;

    bool finalised_ = false;
    PlanDeclaration plan_;
    int stateIterations_ = 1;
    float echoInterval_ = 0.1f;
    float inertiaDefault_ = 1.0f;
    bool inertiaDefaultSet_ = false;
    bool ownBodyMotion_ = false;
    bool signedState_ = false;
    bool enableCoverage_ = false;
    bool tilesAllowed_ = true;  // FX_NO_TILES unset when the effect was made
    int tileClassBits_ = 0;
    int preClassBits_ = 0;
    AssembledSources sources_;
    AssemblySwitches switches_;
    bool usesVolume_ = false;
};

}  // namespace fx
