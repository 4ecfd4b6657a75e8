#!/usr/bin/env bash
# Makes a new effect of the family: scripts/new-effect.sh NAME ID "Display Name"
#
#   NAME            the folder effects/NAME: lower case letters and digits, with
#                   single _ between words (frost, frost_glass); the class is
#                   NAME in UpperCamel (Frost, FrostGlass)
#   ID              the four-character FFGL ID: letters and digits, unique
#   "Display Name"  what hosts show: 1 to 16 letters, digits or spaces; the
#                   plug-in is the name without spaces (Quorl Frost -> QuorlFrost)
#
# Writes a small working effect (its own parameters, coverage on, a look
# drawn from the mask field, a state pass that remembers motion) with its tests (tiles cases, plug-in record, a
# reference picture to render), adds its line to effects/list.cmake and
# prints the commands to build, render and preview it. Checks everything
# first: an invalid or taken name, ID or display name changes nothing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
list="$root/effects/list.cmake"

fail() {
  echo "new-effect.sh: $*" >&2
  echo "usage: scripts/new-effect.sh NAME ID \"Display Name\"   (e.g. frost QRFR \"Quorl Frost\")" >&2
  echo "nothing was changed" >&2
  exit 2
}

[ $# -eq 3 ] || fail "expected three arguments, got $#"
name="$1" id="$2" display="$3"

[[ "$name" =~ ^[a-z][a-z0-9]*(_[a-z0-9]+)*$ ]] ||
  fail "NAME \"$name\" must be lower case letters and digits, words joined by single _ (e.g. frost_glass)"
[[ "$id" =~ ^[A-Za-z0-9]{4}$ ]] || fail "ID \"$id\" must be exactly four letters or digits (e.g. QRFR)"
[[ "$display" =~ ^[A-Za-z0-9\ ]{1,16}$ && "$display" =~ [A-Za-z0-9] ]] ||
  fail "display name \"$display\" must be 1 to 16 letters, digits or spaces"

class=""
IFS=_ read -r -a words <<<"$name"
for w in "${words[@]}"; do class+="${w^}"; done
target="${display// /}"
[[ "$target" =~ ^[A-Za-z] ]] || fail "display name \"$display\" must start with a letter"
[ -f "$list" ] || fail "no effect list at $list"

# Taken? Every line of the list: fx_effect(folder Class ID "Name").
while read -r f c i n; do
  n="${n%)}"; n="${n#\"}"; n="${n%\"}"
  [ "$f" != "$name" ] || fail "NAME \"$name\" is taken: effects/$f is $c"
  [ "$c" != "$class" ] || fail "class $class is taken by effects/$f"
  [ "${i,,}" != "${id,,}" ] || fail "ID $id is taken by $c (\"$n\")"
  # Compared without case: plug-in files that differ only in it are one file
  # in a Windows host's plug-in folder.
  taken="${n// /}"
  [ "${taken,,}" != "${target,,}" ] || fail "display name \"$display\" is taken: $c is \"$n\" (plug-in $taken)"
done < <(sed -n 's/^[[:space:]]*fx_effect(\(.*\))[[:space:]]*$/\1/p' "$list")
[ ! -e "$root/effects/$name" ] || fail "effects/$name already exists"
# Names CMake keeps for targets of its own.
case "${target,,}" in
  all|clean|help|install|package|test) fail "display name \"$display\" makes the plug-in $target, a name CMake keeps for itself" ;;
esac

dir="$root/effects/$name"
upper="${name^^}"
mkdir -p "$dir/tests/reference"
trap 'rm -rf "$dir"; echo "new-effect.sh: failed; effects/$name removed" >&2' ERR

cat >"$dir/$class.h" <<EOF
// $display: the keyed performer drawn as a soft glowing figure from the mask
// field. Everything besides the constructor is the framework's.
#pragma once

#include "framework/FXBase.h"

class $class : public FXBase {
public:
    $class();
    ~$class() override = default;
};
EOF

cat >"$dir/$class.cpp" <<EOF
#include "effects/$name/$class.h"

#include "kit/EmbeddedText.h"

$class::$class()
{
    // Its own parameters, in the order the host lists them: (name, default, min, max).
    AddRangeParam("Glow", 0.6f, 0.0f, 1.0f);
    AddOptionParam("Tint", {"Cyan", "Amber", "Rose"}, 0);

    EnableCoverage();  // the text's fxCover: only the tiles near the body are drawn
    // The glow's memory between frames (fxState), at half the output. With
    // iterations above 1 fxState runs that many times a frame, each pass
    // advancing stateStep seconds, so the look keeps its speed;
    // signedValues keeps values below 0.
    StateOptions state;
    state.scale = 0.5f;
    state.iterations = 1;
    EnableState(state);
    // The other switches take one options struct each, every field named and
    // with a default: EnablePre(PreOptions), EnableHistory(HistoryOptions),
    // EnableTileClasses(TileClassOptions); an effect that moves its look with
    // the body itself (from bodyVel) declares EnableOwnBodyMotion()
    // (docs/writing-an-effect.md, section 3).

    // Last: the text, then the relighting, the debris material "Auto" picks
    // and where the mask comes from at first.
    Finalise(embedded::effects_${name}_${name}_glsl, {Relight::Off, Material::Light, MaskPreset::KeyedAlpha});
}
EOF

cat >"$dir/$name.glsl" <<'EOF'
// The body and a glow around it, from the mask field's blurs, that swells
// where the performer moves and settles back; transparent elsewhere. kEdge
// is the one threshold main, fxState and fxCover share.
const float kEdge = 0.002;
const float kSettle = 2.5;  // the swell falls to a tenth in about a second
const float kSwell = 6.0;   // how fast motion swells it, a second

vec3 tintColour()
{
    int t = int(Tint + 0.5);
    return t == 1 ? vec3(1.0, 0.62, 0.2) : t == 2 ? vec3(1.0, 0.35, 0.55) : vec3(0.2, 0.85, 1.0);
}

// The swell (r, 0..1): each pass settles what it read and adds the motion
// under it, over stateStep seconds (the frame's interval / iterations).
// Zero where main does not draw, so the state drawn by tiles is the state
// drawn whole.
vec4 fxState(vec2 uv)
{
    if (field(uv).b <= kEdge)
        return vec4(0.0);
    float settled = stateAt(uv).r * exp(-kSettle * stateStep);
    return vec4(min(settled + motionAt(uv).g * kSwell * stateStep, 1.0), 0.0, 0.0, 0.0);
}

// The main pass, and the state it reads, only where the large blur is above
// kEdge; the field's largest value over the tile says where that can be.
FxCoverage fxCover(vec2 lo, vec2 hi)
{
    bool body = fxFieldMax(lo, hi).b > kEdge;
    return FxCoverage(body, false, body, 0);  // draw, pre, state, parts
}

void main()
{
    vec2 uv = i_uv / maxUV;
    vec4 f = field(uv);  // r mask, g small blur, b large blur, a luma
    if (f.b <= kEdge) {
        fragColor = vec4(0.0);
        return;
    }
    vec3 tint = tintColour();
    float swell = stateAt(uv).r;
    vec4 body = outPM(mix(srcRGB(uv), tint * (0.4 + luma(srcRGB(uv))), 0.5), f.g);
    vec4 glow = outPM(tint, min(Glow * (1.0 + swell) * smoothstep(kEdge, 0.5, f.b) * (1.0 - f.g), 1.0));
    fragColor = safePM(over(body, glow));
}
EOF

cat >"$dir/tests/Tiles.cpp" <<EOF
// $display's tiles against whole frames, to the bit: the settings that move
// what fxCover must see.
#include "TilesSuite.h"

namespace {

using tiles::Case;

const Case kCases[] = {
    {"defaults", {}},
    {"full-glow-tint", {{"Glow", 1}, {"Tint", 2}}},
    {"strong-inertia", {{"Inertia", 2}}},
    {"scale-50", {{"Render_Scale", 3}}},
    {"motion-reveal", {{"Motion_Mode", 1}}},
    {"fast-motion", {{"Motion_Sens", 1}, {"Motion_Decay", 0}}},
    {"offset-viewport", {}, 24, 10},
    {"odd-viewport", {}, 0, 0, 0, 301, 171},
    // Made at the host's size, tall and large off the main pass's 32-pixel
    // squares: at 320x180 a square is a tenth of the picture and hides a
    // coverage that reaches too short.
    {"made-tall", {{"Glow", 1}}, 0, 0, 0, 180, 320, 0.f, true},
    {"made-large-odd", {{"Glow", 1}}, 0, 0, 0, 961, 541, 0.f, true},
};

using ${class}Tiles = tiles::Suite<harness::Built::$class>;

TEST_P(${class}Tiles, DrawExactlyWhatWholeFramesDraw)
{
    tiles::expectEqual(*plugin_, GetParam());
}

INSTANTIATE_TEST_SUITE_P($class, ${class}Tiles, ::testing::ValuesIn(kCases), tiles::caseName);

}  // namespace
EOF

cat >"$dir/tests/Reference.cpp" <<EOF
// $display's reference pictures (tests/reference/*.png beside this file).
// Render them, look at them, commit them:
//   FX_UPDATE_REFERENCES=1 FX_DEMO_CLOCK=1 build/tests/look/reference_tests --gtest_filter='$class/*'
#include "ReferenceSuite.h"

namespace {

using reference::Reference;

const Reference kPictures[] = {
    {"$name-default", {}},
    {"$name-amber-inertia-2", {{"Tint", 1}, {"Inertia", 2}}},
};

using ${class}Pictures = reference::Suite<harness::Built::$class>;

TEST_P(${class}Pictures, MatchWithinTolerance)
{
    const Reference& ref = GetParam();
    reference::compareWithReference(ref, reference::render(*plugin_, ref),
                                    reference::effectPicture("$name", ref.name));
}

INSTANTIATE_TEST_SUITE_P($class, ${class}Pictures, ::testing::ValuesIn(kPictures), reference::testName);

}  // namespace
EOF

cat >"$dir/tests/Plugin.cpp" <<EOF
// $display as a host sees it: its record, its two exports, its own
// parameters first and the framework's after them.
#include <cstring>

#include "PluginFixture.h"

namespace {

harness::Plugin& plugin$class()
{
    return plugin(harness::Built::$class);
}

TEST(${class}Plugin, RecordAndExports)
{
    const auto* info = plugin$class().info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    EXPECT_EQ(std::memcmp(info->PluginUniqueID, "$id", 4), 0);
    char name[16] = {};
    std::memcpy(name, "$display", std::strlen("$display"));
    EXPECT_EQ(std::memcmp(info->PluginName, name, 16), 0);
    EXPECT_EQ(info->PluginType, 0u);  // an effect
    EXPECT_EQ(exportedSymbols(harness::builtPluginPath(harness::Built::$class)),
              (std::set<std::string>{"SetLogCallback", "plugMain"}));
}

TEST(${class}Plugin, OwnParametersFirst)
{
    harness::Plugin& p = plugin$class();
    EXPECT_EQ(p.paramName(0), "Glow");
    EXPECT_EQ(p.paramType(0), FF_TYPE_STANDARD);
    EXPECT_FLOAT_EQ(p.paramDefault(0), 0.6f);
    EXPECT_EQ(p.paramName(1), "Tint");
    EXPECT_EQ(p.paramEntryCount(1), 3);
    EXPECT_EQ(p.paramName(2), "Motion_Mode");  // the framework's follow
    EXPECT_EQ(p.paramName(p.paramCount() - 1), "Render_Scale");
}

}  // namespace
EOF

# Last: the list (its change re-runs CMake on the next build).
printf 'fx_effect(%s %s %s "%s")\n' "$name" "$class" "$id" "$display" >>"$list"
trap - ERR

# A configured build/ learns the new target now: make knows no rule for a
# target CMake has not generated yet, so it could not re-run CMake itself.
if [ -f "$root/build/CMakeCache.txt" ]; then
  if ! cmake "$root/build" >/dev/null; then
    echo "new-effect.sh: effects/$name is made, but CMake failed in build/; run: cmake build" >&2
    exit 1
  fi
fi

cat <<EOF
Made effects/$name/ ($class, ID $id, "$display") and added it to effects/list.cmake:
  effects/$name/$class.h, $class.cpp   the constructor: parameters and options
  effects/$name/$name.glsl             the look (main, fxState and fxCover)
  effects/$name/tests/                 Tiles.cpp, Plugin.cpp, Reference.cpp (pictures in tests/reference/)

Build the plug-in alone (build/ already knows the target):
  cmake --build build --target $target
Render it and look (FX_CACHE_DIR empty: no program binaries kept for texts still changing):
  FX_CACHE_DIR= build/quorl-render --plugin build/$target.so --out /tmp/$name --frames 24 --contact-sheet /tmp/$name/sheet.png --background '#101018'
  FX_CACHE_DIR= build/quorl-preview --plugin build/$target.so
Its reference pictures (render, look at them, commit them), then its tests:
  cmake --build build --target reference_tests tiles_tests plugin_tests
  FX_UPDATE_REFERENCES=1 FX_DEMO_CLOCK=1 build/tests/look/reference_tests --gtest_filter='$class/*'
  FX_DEMO_CLOCK=1 build/tests/look/tiles_tests --gtest_filter='$class/*'
  FX_DEMO_CLOCK=1 build/tests/plugin_tests --gtest_filter='$class*'
EOF
