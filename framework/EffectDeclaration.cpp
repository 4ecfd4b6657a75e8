/*
 * Turns what an effect chooses in its constructor into the plan, the assembly switches and the
 * shader sources that the runtime reads. The enabling calls check and store their own values in
 * any order; finalise then checks what depends on several of them or on the effect's text, appends
 * the common parameters and assembles the sources. Nothing may be switched after that. reassemble
 * later takes a new text under the stored switches, provided it leads to the same choices. It
 * returns a refusal as a string, where the other calls throw.
 */
#include "framework/EffectDeclaration.h"

#include <cstdio>
#include <stdexcept>

#include "platform/Platform.h"

namespace fx {

// With %g, 0.1f reads 0.1 in a message, where std::to_string would give 0.100000.
std::string settingText(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// Does not return: callers rely on the throw to keep the lines after a failed check from storing
// the refused value.
void settingsError(const std::string& what)
{
    std::fprintf(stderr, "FXBase: %s\n", what.c_str());
    throw std::invalid_argument("FXBase: " + what);
}

// Each switch checks its values where the effect's constructor calls it.
void EffectDeclaration::enablePre(const PreOptions& pre)
{
    beforeFinalise("EnablePre");
    // The range is tested in negated form so that a NaN, for which both comparisons are false, is
    // refused too.
    if (!(pre.scale > 0.0f && pre.scale <= 1.0f))
        settingsError("PreOptions.scale " + settingText(pre.scale) + " is outside (0, 1]");
    if (pre.pixelBudget < 4096)
        settingsError("PreOptions.pixelBudget " + std::to_string(pre.pixelBudget) + " is below 4096");
    // The last test catches one side set alone: 640 by 0 is refused, 0 by 0 passes and leaves the
    // size unfixed.
    if (pre.width < 0 || pre.height < 0 || (pre.width > 0) != (pre.height > 0))
        settingsError("PreOptions.width and height must both be set (above 0) or both 0");
    // Stored only once all checks have passed, so a refused call leaves the plan as it was.
    plan_.pre = true;
    plan_.preScale = pre.scale;
    plan_.preBudget = pre.pixelBudget;
    plan_.preFixed = pre.width > 0 ? Size{pre.width, pre.height} : Size{};
}

void EffectDeclaration::enableState(const StateOptions& state)
{
    beforeFinalise("EnableState");
    if (!(state.scale > 0.0f && state.scale <= 1.0f))
        settingsError("StateOptions.scale " + settingText(state.scale) + " is outside (0, 1]");
    if (state.iterations < 1)
        settingsError("StateOptions.iterations " + std::to_string(state.iterations) + " is below 1");
    plan_.state = true;
    plan_.stateScale = state.scale;
    stateIterations_ = state.iterations;
    signedState_ = state.signedValues;
}

void EffectDeclaration::enableHistory(const HistoryOptions& history)
{
    beforeFinalise("EnableHistory");
    // The upper limit matches the four echo textures and ages that EffectInputs has room for.
    if (history.pictures < 1 || history.pictures > 4)
        settingsError("HistoryOptions.pictures " + std::to_string(history.pictures) + " is outside 1..4");
    if (!(history.scale > 0.0f && history.scale <= 1.0f))
        settingsError("HistoryOptions.scale " + settingText(history.scale) + " is outside (0, 1]");
    if (!(history.intervalSeconds > 0.0f))
        settingsError("HistoryOptions.intervalSeconds " + settingText(history.intervalSeconds) + " is not above 0");
    plan_.historyCount = history.pictures;
    plan_.echoScale = history.scale;
    echoInterval_ = history.intervalSeconds;
}

void EffectDeclaration::enableTileClasses(const TileClassOptions& classes)
{
    beforeFinalise("EnableTileClasses");
    if (classes.parts < 1 || classes.parts > kMaxTileClassBits)
        settingsError("TileClassOptions.parts " + std::to_string(classes.parts) + " is outside 1.." +
                      std::to_string(kMaxTileClassBits));
    // The shift drops the bits that name existing parts: with parts 3, preParts 5 gives 5 >> 3 = 0
    // and passes, while 8 gives 1 and is refused. parts must be checked first, as it is the shift
    // count.
    if (classes.preParts < 0 || (classes.preParts >> classes.parts) != 0)
        settingsError("TileClassOptions.preParts " + std::to_string(classes.preParts) + " names parts beyond the " +
                      std::to_string(classes.parts) + " of the look");
    tileClassBits_ = classes.parts;
    preClassBits_ = classes.preParts;
}

void EffectDeclaration::enableCoverage()
{
    beforeFinalise("EnableCoverage");
    enableCoverage_ = true;
}

void EffectDeclaration::setInertiaDefault(float value)
{
    beforeFinalise("SetInertiaDefault");
    if (!(value >= 0.0f && value <= 2.0f))
        settingsError("SetInertiaDefault " + settingText(value) + " is outside 0..2");
    inertiaDefault_ = value;
    // Records the call itself, which the value cannot show: a call with 1 equals the initial
    // default, yet finalise must still refuse it beside enableOwnBodyMotion().
    inertiaDefaultSet_ = true;
}

void EffectDeclaration::enableOwnBodyMotion()
{
    beforeFinalise("EnableOwnBodyMotion");
    ownBodyMotion_ = true;
}

void EffectDeclaration::setRelightParameter(const std::string& name)
{
    beforeFinalise("SetRelightParameter");
    plan_.relightParameter = name;
}

// finalise calls this too, so a second finalise is refused like a late switch.
void EffectDeclaration::beforeFinalise(const char* what) const
{
    if (finalised_)
        settingsError(std::string(what) + " after Finalise does nothing: the switches come before it");
}

void EffectDeclaration::finalise(const std::string& effectText, const EffectOptions& options,
                                 kit::ParameterList& params, const std::string& effectName)
{
    beforeFinalise("Finalise");
    // Compared as ints because a cast can give an enum a value that none of its constants has.
    const int relight = static_cast<int>(options.relight);
    const int material = static_cast<int>(options.autoMaterial);
    const int mask = static_cast<int>(options.mask);
    if (relight < 0 || relight > static_cast<int>(Relight::Studio3D))
        settingsError("EffectOptions.relight " + std::to_string(relight) + " is no Relight");
    if (material < 0 || material > static_cast<int>(Material::Digital))
        settingsError("EffectOptions.autoMaterial " + std::to_string(material) +
                      " is outside 0 (Fragment) .. 9 (Digital)");
    if (mask < 0 || mask > static_cast<int>(MaskPreset::WholeFrame))
        settingsError("EffectOptions.mask " + std::to_string(mask) + " is outside 0 (keyed alpha) .. 2 (whole frame)");
    // The text: the framework calls its main, and with coverage its fxCover.
    if (!FindMainDeclaration(effectText).found())
        settingsError(effectName + ": the effect's text declares no void main() (outside comments)");
    if (enableCoverage_ && !DeclaresCoverage(effectText))
        settingsError(effectName + ": EnableCoverage needs FxCoverage fxCover(vec2 lo, vec2 hi) in the text");
    // The body's motion: the wrapper's inertia with Inertia, the effect's own
    // ride on the spring (inertiaP, inertiaD) with Inertia, or the effect's
    // own motion, declared, without it. A text that reads the body's
    // velocity and rides no spring would turn the wrapper's inertia off and
    // leave Inertia listed doing nothing: its parameter list is the effect's
    // to decide, in the constructor.
    if (ownBodyMotion_) {
        if (inertiaDefaultSet_)
            settingsError(effectName +
                          ": SetInertiaDefault with EnableOwnBodyMotion: the effect has no Inertia parameter");
        if (ReadsInertiaParameter(effectText))
            settingsError(effectName + ": EnableOwnBodyMotion leaves out the Inertia parameter, and the text reads it "
                                       "(Inertia or inertiaP)");
    } else if (ReadsBodyVelocity(effectText) && !RidesBodySpring(effectText)) {
        settingsError(effectName +
                      ": the text reads bodyVel, so the wrapper's inertia is off and the Inertia parameter "
                      "would do nothing: declare EnableOwnBodyMotion() (Inertia is then not listed), or ride "
                      "the body's spring with inertiaP");
    }
    const bool make3D = options.relight == Relight::Studio3D;
    const int defaultDebrisMaterial = material;
    const int maskPreset = mask;
    // Switches that would do nothing without another one.
    if (tileClassBits_ > 0 && !enableCoverage_)
        settingsError("EnableTileClasses without EnableCoverage draws no tile classes: fxCover gives them");
    if (preClassBits_ != 0 && !plan_.pre)
        settingsError("TileClassOptions.preParts " + std::to_string(preClassBits_) +
                      " without EnablePre: there is no pre-pass to read them");
    // With no name given, a vol3D call makes relightKnown false further down, so there would be no
    // plain main. A name lifts this refusal and is checked once the parameter list is complete.
    if (tileClassBits_ > 0 && plan_.relightParameter.empty() && UsesVolumeRelighting(effectText))
        settingsError("EnableTileClasses needs the plain main program, and the text calls vol3D: name the "
                      "parameter of its amount with SetRelightParameter");
    plan_.defaultDebrisMaterial = defaultDebrisMaterial;
    plan_.make3D = make3D;
    // Clears enableCoverage and plainMain in the switches below. The checks above use
    // enableCoverage_ instead, so a wrong declaration is refused whether or not tiles are allowed.
    tilesAllowed_ = !platform::hasEnvironmentVariable("FX_NO_TILES");

    // An effect that declares its own Motion_Sens runs its own motion logic.
    plan_.motionControls = params.indexOf("Motion_Sens") < 0;
    // Tested before this function adds anything, so a Motion_Sens found is the effect's own. It
    // then keeps out all four motion parameters and turns motionReveal off.
    if (plan_.motionControls) {
        params.addOption("Motion_Mode", {"No Motion", "Motion"}, 0);
        params.addRange("Motion", 1.0f, 0.0f, 1.0f);
        params.addRange("Motion_Sens", 0.6f, 0.0f, 1.0f);
        params.addRange("Motion_Decay", 0.92f, 0.0f, 0.99f);
    }
    if (make3D)
        params.addRange("Studio_3D", 0.0f, 0.0f, 1.0f);

    params.addRange("Debris", 0.35f, 0.0f, 1.0f);
    params.addRange("Collide", 1.0f, 0.0f, 1.0f);
    params.addRange("Ground", 1.0f, 0.0f, 1.0f);
    // None and Auto come before the materials, so the ends of the Material range sit at their
    // value plus 2: Fragment, 0, at index 2 and Digital, 9, at index 11.
    params.addOption("Material",
                     {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light",
                      "Sparks", "Sand Dust", "Digital"},
                     0);
    params.addRange("Edge_Smooth", 0.8f, 0.0f, 1.0f);
    if (!ownBodyMotion_)
        params.addRange("Inertia", inertiaDefault_, 0.0f, 2.0f);
    // Preset 0 gives Person with Alpha, 1 gives Person with Luma Key, 2 gives Full Frame with
    // Alpha. The numbers are indices into the two lists below, so the order there matters.
    const int scopeDefault = maskPreset == 2 ? 0 : 1;       // Full Frame / Person
    const int maskSourceDefault = maskPreset == 1 ? 1 : 0;  // Luma Key / Alpha
    params.addOption("Scope", {"Full Frame", "Person"}, scopeDefault);
    params.addOption("Mask_Source", {"Alpha (QuorlAlpha)", "Luma Key"}, maskSourceDefault);
    params.addRange("Luma_Key", 0.12f, 0.0f, 1.0f);
    params.addOption("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0);

    // Comes after the last addition, so that no parameter is left without its display name.
    for (uint32_t i = 0; i < params.size(); ++i)
        params.setDisplayName(i, kit::displayNameFor(params.at(i)->name));

    AssemblySwitches switches;
    switches.make3D = make3D;
    switches.motionReveal = plan_.motionControls;
    switches.enablePre = plan_.pre;
    switches.enableState = plan_.state;
    switches.enableCoverage = enableCoverage_ && tilesAllowed_;
    // Looked up only now, so a common parameter can be named as well, such as Studio_3D when
    // make3D has added it.
    if (!plan_.relightParameter.empty() && params.indexOf(plan_.relightParameter) < 0)
        settingsError("SetRelightParameter \"" + plan_.relightParameter + "\" names no parameter of the effect");
    // The plain main leaves vol3D out: the effect names the parameter that
    // switches its relighting off, or (drawing by tiles) never relights.
    const bool relightKnown = plan_.relightParameter.empty() ? enableCoverage_ && !UsesVolumeRelighting(effectText)
                                                             : params.indexOf(plan_.relightParameter) >= 0;
    // With tiles allowed, coverage on, no name and no vol3D call give a plain main; coverage off
    // and no name give none; a valid name gives one even with coverage off.
    switches.plainMain = relightKnown && tilesAllowed_;
    switches.tileClassBits = tileClassBits_;
    switches.preClassBits = preClassBits_;
    switches.ownBodyMotion = ownBodyMotion_;
    switches.signedState = signedState_;
    switches_ = switches;
    sources_ = AssembleEffect(effectText, switches);
    plan_.genericInertia = sources_.genericInertia;
    usesVolume_ = UsesVolumeRelighting(effectText);
    // Set last, after the steps that can throw, so finalised() means that the plan and the sources
    // are complete.
    finalised_ = true;
}

std::string EffectDeclaration::reassemble(const std::string& effectText, const AssemblyLibrary& library)
{
    // The parameters, the passes and the targets were chosen from what
    // finalise found in the text; a text that would choose otherwise needs
    // the effect made anew.
    if (!FindMainDeclaration(effectText).found())
        return "the effect's text declares no void main()";
    // Asks the stored switch, not enableCoverage_: where the environment turned tiles off, a text
    // without fxCover is accepted.
    if (switches_.enableCoverage && !DeclaresCoverage(effectText))
        return "the effect's text no longer declares FxCoverage fxCover(vec2 lo, vec2 hi)";
    // The left side makes the choice again for the new text. It has to agree, because
    // plan_.genericInertia is not updated here.
    if ((!switches_.ownBodyMotion && UsesGenericInertia(effectText)) != sources_.genericInertia)
        return "whether the effect's text names bodyVel or inertia changed; the effect must be made anew";
    // Matters only without a named parameter, since the vol3D call then decided plainMain. With a
    // name, the text may gain or lose the call.
    if (plan_.relightParameter.empty() && UsesVolumeRelighting(effectText) != usesVolume_)
        return "whether the effect's text calls vol3D changed; the effect must be made anew";
    // The new sources are complete before the assignment, so a throw during assembly leaves the
    // old ones in place.
    sources_ = AssembleEffect(effectText, switches_, library);
    return {};
}

}  // namespace fx
