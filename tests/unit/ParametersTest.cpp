// Finalise and the water configuration, on instances built in this process.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "effects/water/Water.h"

namespace {

class TestEffect : public FXBase {
public:
    // The options by their numbers: relight 1 is Studio3D, debris the
    // Material's (0 Fragment .. 9 Digital), preset the MaskPreset's (0..2).
    TestEffect(const std::vector<std::string>& own, bool make3D, int debris, int preset,
               const std::string& text = "void main() { fragColor = vec4(0.0); }\n")
    {
        for (const auto& name : own)
            AddRangeParam(name, 0.f, 0.f, 1.f);
        Finalise(text, {make3D ? fx::Relight::Studio3D : fx::Relight::Off, static_cast<fx::Material>(debris),
                        static_cast<fx::MaskPreset>(preset)});
    }
};

std::vector<std::string> names(const FXBase& fx)
{
    std::vector<std::string> out;
    for (const auto& p : fx.parameters().all())
        out.push_back(p.name);
    return out;
}

TEST(Water, PublishesItsTenThenTheFourteenCommonParameters)
{
    Water w;
    const std::vector<std::string> expected = {
        "Palette",     "Ripple_Scale", "Speed",        "Refraction",  "Caustics",    "Highlights",
        "Contrast",    "Splash",       "Splash_Angle", "Volume_3D",   "Motion_Mode", "Motion",
        "Motion_Sens", "Motion_Decay", "Debris",       "Collide",     "Ground",      "Material",
        "Edge_Smooth", "Inertia",      "Scope",        "Mask_Source", "Luma_Key",    "Render_Scale"};
    EXPECT_EQ(names(w), expected);

    struct Range {
        const char* name;
        float def, min, max;
    } ranges[] = {
        {"Ripple_Scale", 3, 0.5f, 10}, {"Speed", 0.6f, 0, 3},         {"Refraction", 0.4f, 0, 1},
        {"Caustics", 0.7f, 0, 1},      {"Highlights", 0.6f, 0, 1},    {"Contrast", 0.68f, 0, 1},
        {"Splash", 0.6f, 0, 1},        {"Splash_Angle", 165, 0, 360}, {"Volume_3D", 0, 0, 1},
        {"Motion", 1, 0, 1},           {"Motion_Sens", 0.6f, 0, 1},   {"Motion_Decay", 0.92f, 0, 0.99f},
        {"Debris", 0.35f, 0, 1},       {"Collide", 1, 0, 1},          {"Ground", 1, 0, 1},
        {"Edge_Smooth", 0.8f, 0, 1},   {"Inertia", 1, 0, 2},          {"Luma_Key", 0.12f, 0, 1},
    };
    for (const auto& r : ranges) {
        const kit::Param* p = w.parameters().at(static_cast<uint32_t>(w.parameters().indexOf(r.name)));
        ASSERT_NE(p, nullptr) << r.name;
        EXPECT_EQ(p->kind, kit::ParamKind::Range) << r.name;
        EXPECT_FLOAT_EQ(p->defaultValue, r.def) << r.name;
        EXPECT_FLOAT_EQ(p->minValue, r.min) << r.name;
        EXPECT_FLOAT_EQ(p->maxValue, r.max) << r.name;
    }

    struct Option {
        const char* name;
        float def;
        std::vector<std::string> entries;
    } options[] = {
        {"Palette", 0, {"Ocean", "Aqua", "Ink", "Toxic", "Ice"}},
        {"Motion_Mode", 0, {"No Motion", "Motion"}},
        {"Material",
         0,
         {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
          "Sand Dust", "Digital"}},
        {"Scope", 1, {"Full Frame", "Person"}},
        {"Mask_Source", 0, {"Alpha (QuorlAlpha)", "Luma Key"}},
        {"Render_Scale", 0, {"Auto", "Full", "75%", "50%"}},
    };
    for (const auto& o : options) {
        const kit::Param* p = w.parameters().at(static_cast<uint32_t>(w.parameters().indexOf(o.name)));
        ASSERT_NE(p, nullptr) << o.name;
        EXPECT_EQ(p->kind, kit::ParamKind::Option) << o.name;
        EXPECT_EQ(p->defaultValue, o.def) << o.name;
        EXPECT_EQ(p->entries, o.entries) << o.name;
    }
}

TEST(Water, FrameworkSettings)
{
    Water w;
    EXPECT_TRUE(w.preEnabled());
    EXPECT_FLOAT_EQ(w.prePassScale(), 0.5f);
    EXPECT_EQ(w.prePassPixelBudget(), 2073600);
    EXPECT_TRUE(w.stateEnabled());
    EXPECT_FLOAT_EQ(w.statePassScale(), 0.5f);
    EXPECT_EQ(w.stateIterations(), 1);
    EXPECT_EQ(w.defaultDebrisMaterial(), 3);
    EXPECT_TRUE(w.motionControlsPresent());
    EXPECT_FALSE(w.genericInertia());
    EXPECT_EQ(w.fragmentText(), w.mainSource());
}

TEST(Finalise, DisplayNamesReplaceUnderscores)
{
    Water w;
    for (const auto& p : w.parameters().all()) {
        std::string expected = p.name;
        for (char& ch : expected)
            if (ch == '_')
                ch = ' ';
        EXPECT_EQ(p.displayName, expected);
    }
    const auto& all = w.parameters().all();
    EXPECT_EQ(all[1].displayName, "Ripple Scale");
    EXPECT_EQ(all[2].displayName, "Speed");  // no underscore: its own name
}

TEST(Finalise, MotionControlsOnlyWithoutAnOwnMotionSens)
{
    TestEffect own({"Motion_Sens"}, false, 0, 0);
    EXPECT_FALSE(own.motionControlsPresent());
    EXPECT_EQ(own.parameters().indexOf("Motion_Mode"), -1);
    EXPECT_EQ(own.parameters().indexOf("Motion_Decay"), -1);
    EXPECT_NE(own.mainSource().find("#define FX_MOTION_REVEAL 0"), std::string::npos);

    for (const char* lookalike : {"Motion_Sensitivity", "motion_sens"}) {
        TestEffect e({lookalike}, false, 0, 0);
        EXPECT_TRUE(e.motionControlsPresent()) << lookalike;
    }
    TestEffect empty({}, false, 0, 0);
    EXPECT_TRUE(empty.motionControlsPresent());
    EXPECT_EQ(names(empty).front(), "Motion_Mode");
}

TEST(Finalise, Studio3DOnlyWithMake3D)
{
    TestEffect flat({}, false, 0, 0);
    auto n = names(flat);
    EXPECT_EQ(flat.parameters().indexOf("Studio_3D"), -1);
    EXPECT_EQ(flat.parameters().indexOf("Debris"), flat.parameters().indexOf("Motion_Decay") + 1);

    TestEffect lit({}, true, 0, 0);
    const int s3d = lit.parameters().indexOf("Studio_3D");
    EXPECT_EQ(s3d, lit.parameters().indexOf("Motion_Decay") + 1);
    EXPECT_EQ(lit.parameters().indexOf("Debris"), s3d + 1);
    EXPECT_NE(lit.mainSource().find("#define FX_MAKE_3D 1"), std::string::npos);
}

TEST(Finalise, DebrisMaterialAndMaskPresets)
{
    struct Case {
        int debris, preset;
        float scope, maskSource;
    } cases[] = {
        {0, 0, 1, 0},
        {9, 0, 1, 0},
        {5, 1, 1, 1},
        {0, 2, 0, 0},
    };
    for (const auto& c : cases) {
        TestEffect e({}, false, c.debris, c.preset);
        EXPECT_EQ(e.defaultDebrisMaterial(), c.debris);
        const auto& params = e.parameters();
        EXPECT_EQ(params.at(static_cast<uint32_t>(params.indexOf("Scope")))->defaultValue, c.scope) << c.preset;
        EXPECT_EQ(params.at(static_cast<uint32_t>(params.indexOf("Mask_Source")))->defaultValue, c.maskSource)
            << c.preset;
    }
}

// Constructing with `make` fails with a std::invalid_argument that says `says`.
template <class Make>
void expectRefused(const char* says, Make make)
{
    try {
        make();
        ADD_FAILURE() << says << " was accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
    }
}

// A material or mask preset out of range is a developer's mistake: the
// construction fails, saying which, instead of clamping or falling back.
TEST(Finalise, OutOfRangeChoicesFailLoudly)
{
    struct Case {
        int debris, preset;
        const char* says;
    } cases[] = {
        {-1, 0, "EffectOptions.autoMaterial -1"},
        {10, 0, "EffectOptions.autoMaterial 10"},
        {0, 3, "EffectOptions.mask 3"},
        {0, -1, "EffectOptions.mask -1"},
    };
    for (const auto& c : cases)
        expectRefused(c.says, [&] { TestEffect e({}, false, c.debris, c.preset); });
}

// The named options make the effect they name.
class NamedEffect : public FXBase {
public:
    explicit NamedEffect(const fx::EffectOptions& options)
    {
        AddRangeParam("Own", 0.f, 0.f, 1.f);
        Finalise("void main() { fragColor = vec4(0.0); }\n", options);
    }
};

TEST(Finalise, NamedOptionsMeanTheirNumbers)
{
    const NamedEffect named({fx::Relight::Studio3D, fx::Material::Light, fx::MaskPreset::LumaKey});
    EXPECT_EQ(named.defaultDebrisMaterial(), 6);
    EXPECT_GE(named.parameters().indexOf("Studio_3D"), 0);
    EXPECT_NE(named.mainSource().find("#define FX_MAKE_3D 1"), std::string::npos);
    const auto defaultOf = [&](const char* name) {
        return named.parameters().at(static_cast<uint32_t>(named.parameters().indexOf(name)))->defaultValue;
    };
    EXPECT_EQ(defaultOf("Scope"), 1.f);        // Person
    EXPECT_EQ(defaultOf("Mask_Source"), 1.f);  // Luma Key
    // Each Material is the Material option's label two entries on ("None", "Auto" first).
    const kit::Param* material = named.parameters().at(static_cast<uint32_t>(named.parameters().indexOf("Material")));
    ASSERT_NE(material, nullptr);
    ASSERT_EQ(material->entries.size(), 12u);
    EXPECT_EQ(material->entries[static_cast<size_t>(fx::Material::Fragment) + 2], "Fragment");
    EXPECT_EQ(material->entries[static_cast<size_t>(fx::Material::Water) + 2], "Water");
    EXPECT_EQ(material->entries[static_cast<size_t>(fx::Material::Light) + 2], "Light");
    EXPECT_EQ(material->entries[static_cast<size_t>(fx::Material::Digital) + 2], "Digital");
    EXPECT_THROW(NamedEffect({static_cast<fx::Relight>(2), fx::Material::Light, fx::MaskPreset::LumaKey}),
                 std::invalid_argument);
}

// A text with the coverage declaration EnableCoverage asks for.
constexpr const char* kCoveredText =
    "FxCoverage fxCover(vec2 lo, vec2 hi) { return FxCoverage(true, false, false, 0); }\n"
    "void main() { fragColor = vec4(0.0); }\n";

// The switches by name: each value outside its range fails the construction.
class SwitchedEffect : public FXBase {
public:
    SwitchedEffect(const fx::HistoryOptions* history, const fx::PreOptions* pre, const fx::TileClassOptions* classes)
    {
        if (history)
            EnableHistory(*history);
        if (pre)
            EnablePre(*pre);
        if (classes)
            EnableTileClasses(*classes);
        EnableCoverage();  // tile classes work through it
        Finalise(kCoveredText, fx::EffectOptions{});
    }
};

TEST(Switches, NamedValuesAreCheckedAndKept)
{
    fx::HistoryOptions history;
    history.pictures = 3;
    history.scale = 0.25f;
    history.intervalSeconds = 0.2f;
    fx::PreOptions pre;
    pre.scale = 0.5f;
    pre.pixelBudget = 500000;
    fx::TileClassOptions classes;
    classes.parts = 2;
    classes.preParts = 1;
    const SwitchedEffect good(&history, &pre, &classes);
    EXPECT_EQ(good.historyCount(), 3);
    EXPECT_TRUE(good.preEnabled());
    EXPECT_FLOAT_EQ(good.prePassScale(), 0.5f);
    EXPECT_EQ(good.prePassPixelBudget(), 500000);

    struct Settings {
        fx::HistoryOptions history;
        fx::PreOptions pre;
        fx::TileClassOptions classes;
    };
    const std::pair<const char*, void (*)(Settings&)> cases[] = {
        {"HistoryOptions.pictures 0", [](Settings& s) { s.history.pictures = 0; }},
        {"HistoryOptions.pictures 5", [](Settings& s) { s.history.pictures = 5; }},
        {"HistoryOptions.scale", [](Settings& s) { s.history.scale = 0.f; }},
        {"HistoryOptions.intervalSeconds", [](Settings& s) { s.history.intervalSeconds = -0.1f; }},
        {"PreOptions.scale", [](Settings& s) { s.pre.scale = 1.5f; }},
        {"PreOptions.pixelBudget", [](Settings& s) { s.pre.pixelBudget = 100; }},
        {"PreOptions.width and height", [](Settings& s) { s.pre.width = 256; }},
        {"TileClassOptions.parts 0", [](Settings& s) { s.classes.parts = 0; }},
        {"TileClassOptions.preParts 4", [](Settings& s) { s.classes.preParts = 4; }},
    };
    for (const auto& [says, spoil] : cases) {
        Settings bad;
        spoil(bad);
        expectRefused(says, [&] { SwitchedEffect e(&bad.history, &bad.pre, &bad.classes); });
    }
}

// An effect whose constructor is the given steps, with every switch at hand.
class ConfiguredEffect : public FXBase {
public:
    using FXBase::AddRangeParam;
    using FXBase::EnableCoverage;
    using FXBase::EnableHistory;
    using FXBase::EnableOwnBodyMotion;
    using FXBase::EnablePre;
    using FXBase::EnableState;
    using FXBase::EnableTileClasses;
    using FXBase::Finalise;
    using FXBase::SetInertiaDefault;
    using FXBase::SetRelightParameter;
    explicit ConfiguredEffect(void (*steps)(ConfiguredEffect&)) { steps(*this); }
};

constexpr const char* kPlainText = "void main() { fragColor = vec4(0.0); }\n";
constexpr const char* kCoverText = "FxCoverage fxCover(vec2 lo, vec2 hi) { return FxCoverage(true, true, true, 0); }\n";

fx::StateOptions state(float scale, int iterations)
{
    fx::StateOptions s;
    s.scale = scale;
    s.iterations = iterations;
    return s;
}

fx::TileClassOptions tileClasses(int parts, int preParts)
{
    fx::TileClassOptions c;
    c.parts = parts;
    c.preParts = preParts;
    return c;
}

// The state pass and the inertia default check their values as the other
// switches do: nothing out of range is clamped or dropped.
TEST(Switches, StateAndInertiaValuesAreChecked)
{
    const std::pair<const char*, void (*)(ConfiguredEffect&)> cases[] = {
        {"StateOptions.scale 0", [](ConfiguredEffect& e) { e.EnableState(state(0.f, 1)); }},
        {"StateOptions.scale 1.5", [](ConfiguredEffect& e) { e.EnableState(state(1.5f, 1)); }},
        {"StateOptions.scale nan", [](ConfiguredEffect& e) { e.EnableState(state(NAN, 1)); }},
        {"StateOptions.iterations 0", [](ConfiguredEffect& e) { e.EnableState(state(0.5f, 0)); }},
        {"SetInertiaDefault -0.1", [](ConfiguredEffect& e) { e.SetInertiaDefault(-0.1f); }},
        {"SetInertiaDefault 2.5", [](ConfiguredEffect& e) { e.SetInertiaDefault(2.5f); }},
        {"SetInertiaDefault nan", [](ConfiguredEffect& e) { e.SetInertiaDefault(NAN); }},
    };
    for (const auto& c : cases)  // a lambda cannot capture a structured binding in C++17
        expectRefused(c.first, [&] { ConfiguredEffect e(c.second); });

    const ConfiguredEffect kept([](ConfiguredEffect& e) {
        fx::HistoryOptions history;
        history.pictures = 4;
        history.scale = 1.f;
        history.intervalSeconds = 0.05f;
        e.EnableHistory(history);
        fx::PreOptions pre;
        pre.pixelBudget = 4096;
        pre.width = 64;
        pre.height = 36;
        e.EnablePre(pre);
        e.EnableState(state(1.f, 3));
        e.SetInertiaDefault(2.f);
        e.Finalise(kPlainText, fx::EffectOptions{});
    });
    EXPECT_EQ(kept.historyCount(), 4);
    EXPECT_EQ(kept.prePassPixelBudget(), 4096);
    EXPECT_TRUE(kept.stateEnabled());
    const kit::Param* inertia = kept.parameters().at(static_cast<uint32_t>(kept.parameters().indexOf("Inertia")));
    ASSERT_NE(inertia, nullptr);
    EXPECT_FLOAT_EQ(inertia->defaultValue, 2.f);
}

// A switch that could not act is refused instead of doing nothing: after
// Finalise (the sources are assembled, the parameters made), or without
// what it works through.
TEST(Switches, ASwitchThatCannotActIsRefused)
{
    const std::pair<const char*, void (*)(ConfiguredEffect&)> cases[] = {
        {"EnableCoverage after Finalise",
         [](ConfiguredEffect& e) {
             e.Finalise(kPlainText, fx::EffectOptions{});
             e.EnableCoverage();
         }},
        {"SetInertiaDefault after Finalise",
         [](ConfiguredEffect& e) {
             e.Finalise(kPlainText, fx::EffectOptions{});
             e.SetInertiaDefault(0.5f);
         }},
        {"EnableHistory after Finalise",
         [](ConfiguredEffect& e) {
             e.Finalise(kPlainText, fx::EffectOptions{});
             e.EnableHistory({});
         }},
        {"Finalise after Finalise",
         [](ConfiguredEffect& e) {
             e.Finalise(kPlainText, fx::EffectOptions{});
             e.Finalise(kPlainText, fx::EffectOptions{});
         }},
        {"EnableTileClasses without EnableCoverage",
         [](ConfiguredEffect& e) {
             e.EnableTileClasses(tileClasses(2, 0));
             e.Finalise(kPlainText, fx::EffectOptions{});
         }},
        {"TileClassOptions.preParts 1 without EnablePre",
         [](ConfiguredEffect& e) {
             e.EnableCoverage();
             e.EnableTileClasses(tileClasses(2, 1));
             e.Finalise(kCoveredText, fx::EffectOptions{});
         }},
        // The text: an entry point and, with coverage, its one fxCover form,
        // found as declarations (a comment holds none).
        {"ConfiguredEffect: the effect's text declares no void main()",
         [](ConfiguredEffect& e) { e.Finalise("// void main() { }\nvoid mainly() { }\n", fx::EffectOptions{}); }},
        {"ConfiguredEffect: EnableCoverage needs FxCoverage fxCover",
         [](ConfiguredEffect& e) {
             e.EnableCoverage();
             e.Finalise(kPlainText, fx::EffectOptions{});
         }},
        {"EnableCoverage needs FxCoverage fxCover(vec2 lo, vec2 hi)",
         [](ConfiguredEffect& e) {
             e.EnableCoverage();
             e.Finalise("bvec3 fxCover(vec2 lo, vec2 hi) { return bvec3(true); }\n"
                        "/* FxCoverage fxCover(vec2 lo, vec2 hi) */\n"
                        "void main() { fragColor = vec4(0.0); }\n",
                        fx::EffectOptions{});
         }},
        {"SetRelightParameter \"Volume_3D\" names no parameter",
         [](ConfiguredEffect& e) {
             e.SetRelightParameter("Volume_3D");
             e.Finalise(kPlainText, fx::EffectOptions{});
         }},
        {"the text calls vol3D",
         [](ConfiguredEffect& e) {
             e.EnableCoverage();
             e.EnableTileClasses(tileClasses(2, 0));
             e.Finalise(std::string(kCoverText) + "void main() { fragColor = vol3DPM(vec4(0.5), vec2(0.5), 1.0); }\n",
                        fx::EffectOptions{});
         }},
    };
    for (const auto& c : cases)  // a lambda cannot capture a structured binding in C++17
        expectRefused(c.first, [&] { ConfiguredEffect e(c.second); });

    // What each of them needs, given: accepted.
    const ConfiguredEffect accepted([](ConfiguredEffect& e) {
        e.AddRangeParam("Volume_3D", 0.f, 0.f, 1.f);
        e.EnablePre({});
        e.EnableCoverage();
        e.SetRelightParameter("Volume_3D");
        e.EnableTileClasses(tileClasses(2, 1));
        e.Finalise(std::string(kCoverText) + "void main() { fragColor = vol3DPM(vec4(0.5), vec2(0.5), Volume_3D); }\n",
                   fx::EffectOptions{});
    });
    EXPECT_TRUE(accepted.preEnabled());
    // The entry point however it is spaced, or with (void).
    const ConfiguredEffect spaced([](ConfiguredEffect& e) {
        e.Finalise("void  main (void)\n{ fragColor = vec4(0.0); }\n", fx::EffectOptions{});
    });
    EXPECT_NE(spaced.mainSource().find("void fxMainQuorl()\n{ fragColor"), std::string::npos);
}

// The body's motion: a text that reads bodyVel and rides no spring would
// leave Inertia doing nothing, so it declares that it moves with the body
// itself, and then lists no Inertia and reads none.
TEST(Switches, OwnBodyMotionIsDeclaredAndListsNoInertia)
{
    const std::pair<const char*, void (*)(ConfiguredEffect&)> cases[] = {
        {"ConfiguredEffect: the text reads bodyVel, so the wrapper's inertia is off",
         [](ConfiguredEffect& e) {
             e.EnableState({});
             e.Finalise("vec4 fxState(vec2 uv) { return stateAt(uv - bodyVel(uv) * stateStep); }\n"
                        "void main() { fragColor = vec4(0.0); }\n",
                        fx::EffectOptions{});
         }},
        {"ConfiguredEffect: the text reads bodyVel",
         [](ConfiguredEffect& e) {
             e.Finalise("void main() { fragColor = vec4(bodyVelP(vec2(0.5)), 0.0, 1.0); } // inertiaP\n",
                        fx::EffectOptions{});
         }},
        {"ConfiguredEffect: EnableOwnBodyMotion leaves out the Inertia parameter, and the text reads it",
         [](ConfiguredEffect& e) {
             e.EnableOwnBodyMotion();
             e.Finalise("void main() { fragColor = vec4(inertiaP(vec2(0.5)), 0.0, 1.0); }\n", fx::EffectOptions{});
         }},
        {"the text reads it (Inertia or inertiaP)",
         [](ConfiguredEffect& e) {
             e.EnableOwnBodyMotion();
             e.Finalise("void main() { fragColor = vec4(Inertia); }\n", fx::EffectOptions{});
         }},
        {"ConfiguredEffect: SetInertiaDefault with EnableOwnBodyMotion",
         [](ConfiguredEffect& e) {
             e.SetInertiaDefault(0.5f);
             e.EnableOwnBodyMotion();
             e.Finalise(kPlainText, fx::EffectOptions{});
         }},
        {"EnableOwnBodyMotion after Finalise",
         [](ConfiguredEffect& e) {
             e.Finalise(kPlainText, fx::EffectOptions{});
             e.EnableOwnBodyMotion();
         }},
    };
    for (const auto& c : cases)  // a lambda cannot capture a structured binding in C++17
        expectRefused(c.first, [&] { ConfiguredEffect e(c.second); });

    // Declared: no Inertia, the common parameters after it one place up.
    const ConfiguredEffect declared([](ConfiguredEffect& e) {
        e.EnableState({});
        e.EnableOwnBodyMotion();
        e.Finalise("vec4 fxState(vec2 uv) { return stateAt(uv - bodyVel(uv) * stateStep); }\n"
                   "void main() { fragColor = stateAt(i_uv / maxUV) * inertiaD(vec2(0.5)).x; }\n",
                   fx::EffectOptions{});
    });
    const kit::ParameterList& listed = declared.parameters();
    EXPECT_LT(listed.indexOf("Inertia"), 0);
    EXPECT_EQ(listed.indexOf("Scope"), listed.indexOf("Edge_Smooth") + 1);
    EXPECT_FALSE(declared.genericInertia());
    // Reading bodyVel while riding the spring keeps Inertia, as before.
    const ConfiguredEffect riding([](ConfiguredEffect& e) {
        e.Finalise("void main() { fragColor = vec4(bodyVel(vec2(0.5)), inertiaP(vec2(0.5))); }\n", fx::EffectOptions{});
    });
    EXPECT_GE(riding.parameters().indexOf("Inertia"), 0);
    EXPECT_FALSE(riding.genericInertia());
}

TEST(ParameterList, SetRefusesBadValuesAndKeepsRanges)
{
    Water w;
    kit::ParameterList list = w.parameters();
    const uint32_t ripple = static_cast<uint32_t>(list.indexOf("Ripple_Scale"));
    const uint32_t palette = static_cast<uint32_t>(list.indexOf("Palette"));
    EXPECT_TRUE(list.set(ripple, 7.5f));
    EXPECT_EQ(list.at(ripple)->value, 7.5f);
    EXPECT_TRUE(list.set(ripple, 0.1f));  // kept within 0.5..10
    EXPECT_EQ(list.at(ripple)->value, 0.5f);
    EXPECT_FALSE(list.set(ripple, NAN));
    EXPECT_FALSE(list.set(ripple, INFINITY));
    EXPECT_EQ(list.at(ripple)->value, 0.5f);
    EXPECT_TRUE(list.set(palette, 9.f));
    EXPECT_EQ(list.at(palette)->value, 4.f);
    EXPECT_FALSE(list.set(list.size(), 0.f));
    EXPECT_EQ(list.valueOr("No_Such", 0.25f), 0.25f);
}

}  // namespace
