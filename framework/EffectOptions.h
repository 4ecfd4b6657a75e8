// The choices an effect's constructor hands FXBase, by name. Every value
// outside its enum or range fails the effect's construction loudly (a
// std::invalid_argument naming the setting; the plug-in then refuses the
// instance), never a silent fallback.
#pragma once

#include <string>

namespace fx {

// The relighting the framework's main wrapper adds.
enum class Relight {
    Off,       // the effect draws its own light (or none)
    Studio3D,  // adds the Studio_3D parameter and the wrapper's relighting
};

// The debris material "Auto" selects, by its label in the Material option
// (the option's entries after "None" and "Auto").
enum class Material { Fragment, Solid, LeafPaper, Water, Viscous, GasFire, Light, Sparks, SandDust, Digital };

// Where the performer's mask comes from at first (the Scope and Mask_Source defaults).
enum class MaskPreset {
    KeyedAlpha,  // a keyed person on the input's alpha
    LumaKey,     // a person on a luma key, for cameras without alpha
    WholeFrame,  // the whole frame
};

// Finalise's choices.
struct EffectOptions {
    Relight relight = Relight::Off;
    Material autoMaterial = Material::Fragment;
    MaskPreset mask = MaskPreset::KeyedAlpha;
};

// The echo history: `pictures` (1..4) past input pictures at `scale` (0..1]
// of the host viewport, one every `intervalSeconds` (> 0; a parameter named
// "Delay" overrides it).
struct HistoryOptions {
    int pictures = 1;
    float scale = 0.5f;
    float intervalSeconds = 0.1f;
};

// The pre-pass: at `scale` (0..1] of the processing size, kept at 720 rows
// or more, within `pixelBudget` pixels (at least 4096); or, when both are
// set, at exactly width x height.
struct PreOptions {
    float scale = 0.5f;
    int pixelBudget = 1036800;
    int width = 0, height = 0;
};

// The state pass: at `scale` (0..1] of the host viewport, `iterations` (at
// least 1) times a frame, each reading the one before. Its values are kept
// within 0..65000, or within -65000..65000 with `signedValues` (velocities,
// offsets): the state's half-float texels hold either at full precision,
// where an offset encoding in 0..65000 would lose all but a few bits of a
// small value.
struct StateOptions {
    float scale = 1.0f;
    int iterations = 1;
    bool signedValues = false;
};

// Tile classes: the main pass's parts (1..kMaxTileClassBits bits) and the
// parts the pre-pass reads through FX_CLASS (a subset of them).
struct TileClassOptions {
    int parts = 1;
    int preParts = 0;
};

// A value as settingsError's messages show it ("1.5", "nan").
std::string settingText(float value);

// Throws std::invalid_argument("FXBase: " + what) after writing it to stderr.
[[noreturn]] void settingsError(const std::string& what);

}  // namespace fx
