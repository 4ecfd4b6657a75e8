// The inputs every effect program shares (main, pre-pass and state pass):
// the input picture, the analysis fields, the memory passes' pictures and
// their companion uniforms, on fixed texture units. One piece of code binds
// them on whichever effect program draws, with locations looked up once.
#pragma once

#include <GL/glew.h>

#include "kit/ShaderProgram.h"

namespace fx {

// Fixed texture units of the effect programs.
enum EffectUnit : GLuint {
    kUnitInput = 0,
    kUnitMaskField = 1,
    kUnitMotion = 3,
    kUnitPre = 4,
    kUnitPhys = 5,
    kUnitReveal = 6,
    kUnitState = 8,
    kUnitEcho0 = 9,  // to 12
    kUnitInertia = 15,
};

// What an effect program reads this frame. A texture of 0 is absent: its
// unit and sampler (and companion uniforms) are left alone.
struct EffectInputs {
    GLuint input = 0;
    float maxUV[2] = {1.f, 1.f};
    float fieldTexel[2] = {0.f, 0.f};
    GLuint maskField = 0;
    float beatClock = 0.f;
    GLuint motionField = 0;
    GLuint physField = 0;

    // Set only when the picture drawn into is not the instance viewport.
    bool overrideResolution = false;
    float resolution[2] = {0.f, 0.f};

    // The framework's own inertia: fxInertiaPre is sent whenever it is on.
    bool genericInertia = false;
    bool inertiaPreFilter = false;
    GLuint inertiaField = 0;

    GLuint revealField = 0;

    GLuint preTex = 0;
    float preTexel[2] = {0.f, 0.f};

    GLuint stateTex = 0;
    float stateTexel[2] = {0.f, 0.f};
    float stateDt = 0.f;
    int stateIter = -1;  // sent when 0 or above (the state pass)

    int echoCount = 0;  // echo textures are bound when above 0
    GLuint echoTex[4] = {0, 0, 0, 0};
    float echoAge[4] = {0.f, 0.f, 0.f, 0.f};
};

class EffectBindings {
public:
    // Looks the uniforms up once, when the program is made.
    void lookUp(kit::ShaderProgram& program);
    void reset() { loc_ = Locations{}; }

    // Binds the present textures and sets their uniforms on the bound program.
    // Leaves unit 0 active.
    void bind(const EffectInputs& in) const;
    // Unbinds every unit bind() bound; leaves unit 0 active.
    void unbind(const EffectInputs& in) const;

private:
    struct Locations {
        GLint inputTexture = -1, maxUV = -1, fieldTexel = -1, resolution = -1, maskField = -1, beatClock = -1;
        GLint motionField = -1, physField = -1, inertiaField = -1, fxInertiaPre = -1, revealField = -1;
        GLint stateTex = -1, stateTexel = -1, stateDt = -1, stateIter = -1, preTex = -1, preTexel = -1;
        GLint echoTex[4] = {-1, -1, -1, -1};
        GLint echoAge = -1, echoCount = -1;
    } loc_;
};

}  // namespace fx
