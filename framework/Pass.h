// What every framework pass shares: its program is the pipeline's
// pass-through vertex shader with one fixed fragment text, and it draws the
// instance's quad into one target with that target's viewport.
#pragma once

#include "framework/Picture.h"
#include "kit/Quad.h"
#include "kit/RenderTarget.h"
#include "kit/ShaderProgram.h"
#include "kit/UniformTable.h"

#include <vector>

namespace fx {

// How a field-size pass reads the frame's input: the picture (its visible
// part and the sampler it is read through) and one field texel.
struct FieldSampling {
    Picture input;
    float fieldTexel[2] = {0.f, 0.f};
};

// Sends the visible part of the values' `input` picture (its maxUV): the
// uniform table entry of a pass that reads the frame's input.
template <class Values>
void inputMaxUV(GLint location, const Values& values)
{
    kit::ShaderProgram::set2f(location, values.input.maxUV[0], values.input.maxUV[1]);
}

// The texts of a pass's program: the pass-through vertex shader and
// `fragmentText`, which starts with its #version line, with the safe-math
// library (fxFinite and the guarded built-ins) put in right after that line.
kit::ShaderProgram::Texts passTexts(const char* fragmentText);
// The same with `defines` (#define lines) after the library, for a program
// that is a variant of another.
kit::ShaderProgram::Texts passTexts(const char* fragmentText, const char* defines);
// The library and the pass's own lines are marked with #line, so a driver's
// message names framework/shaders/safe_math.glsl or the pass's file at the
// file's line: `source` is the pass text's number in AssemblyFiles() (the
// forms above find it among the embedded texts; a text that is none of them
// reads as source 0).
kit::ShaderProgram::Texts passTexts(const std::string& fragmentText, const std::string& defines, int source);
// An embedded text that is a whole shader (its #version line first) with its
// lines marked as its own file's, as passTexts marks a pass's.
std::string markedText(const char* text);
// The texts a pass's programs are made of, for asking for them before they
// are compiled (fx::ProgramSet).
using ProgramTexts = std::vector<kit::ShaderProgram::Texts>;

// Compiles `program` from its texts.
bool compileTexts(kit::ShaderProgram& program, const kit::ShaderProgram::Texts& texts);
// Compiles `program` from passTexts(fragmentText).
bool compilePass(kit::ShaderProgram& program, const char* fragmentText);

// Draws the quad with the bound program into `target`, viewport (0, 0,
// target size): once, or as `tiles` tiles when above 0 (a tiled draw, the
// effect vertex shader placing them). Restores the framebuffer bindings; the
// viewport is left for the render operation to restore at its fixed points.
void drawInto(const kit::RenderTarget& target, const kit::Quad& quad, int tiles = 0);

// Clears a target to transparent black through its own framebuffer and
// viewport; restores the framebuffer bindings (not the viewport).
void clearTarget(const kit::RenderTarget& target);

// Two targets and the index of the current one: a pass reads current(),
// writes other(), then flips.
struct PingPong {
    kit::RenderTarget member[2];
    int index = 0;

    kit::RenderTarget& current() { return member[index]; }
    const kit::RenderTarget& current() const { return member[index]; }
    kit::RenderTarget& other() { return member[1 - index]; }
    const kit::RenderTarget& other() const { return member[1 - index]; }
    void flip() { index = 1 - index; }
    bool valid() const { return member[0].valid() && member[1].valid(); }
    void release()
    {
        member[0].release();
        member[1].release();
    }
};

// Warm-up counter: 2 when a pass's history is new; its `warm` uniform is 0
// while the counter is above 0, and each run counts it down.
struct WarmUp {
    int counter = 2;
    void restart() { counter = 2; }
    bool warm() const { return counter <= 0; }
    float uniform() const { return warm() ? 1.0f : 0.0f; }
    void ran()
    {
        if (counter > 0)
            --counter;
    }
};

}  // namespace fx
