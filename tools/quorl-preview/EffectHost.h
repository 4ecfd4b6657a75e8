// One instance of an FFGL effect driven the way a host drives it, through
// plugMain only: sized to the view and resized with it, fed an input texture,
// drawing into the host's framebuffer. The host's GL state is captured around
// every call that may touch GL; a call that leaves it changed is reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"
#include "Params.h"
#include "harness/HostFramebuffer.h"
#include "harness/InputTexture.h"
#include "harness/Plugin.h"

namespace qpreview {

class EffectHost {
public:
    // `keepLastGood`: a frame the plug-in fails leaves the picture of the last
    // frame it drew on show (each frame is drawn into a second framebuffer,
    // shown once the plug-in says it succeeded); otherwise a failed frame shows
    // whatever the plug-in left, as a host's would.
    EffectHost(const harness::Plugin& plugin, std::vector<qrender::ParamInfo> params, bool keepLastGood = false);
    ~EffectHost() = default;  // no GL here: release() first, with the context current
    EffectHost(const EffectHost&) = delete;
    EffectHost& operator=(const EffectHost&) = delete;

    // Creates the instance at width x height, the host framebuffer and the
    // input texture. False with *error.
    bool start(int width, int height, std::string* error);
    // The host's resize request, and its own framebuffer and input at the new size.
    bool resize(int width, int height, std::string* error);
    // Deinstantiates and frees the host's GL objects (the context must be current).
    void release();

    // A new input picture (straight alpha, top-down, any size): fitted into
    // the viewport, premultiplied and uploaded. The last one is kept, so a
    // resize fits it again.
    bool setInput(const qrender::Image& straight, std::string* error);
    // Sends the host time and processes one frame into the host framebuffer.
    bool process(double seconds, std::string* error);

    const std::vector<qrender::ParamInfo>& params() const { return params_; }
    // Sends a value and reads back what the plug-in kept.
    bool setParam(int index, float value);
    float value(int index) const { return values_[static_cast<size_t>(index)]; }
    std::string display(int index) const;  // the plug-in's text for the current value
    void resetDefaults();

    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t outputTexture() const { return shown().texture(); }
    uint32_t inputTexture() const { return input_.id(); }
    // The output shown as a picture file holds it: straight alpha, top-down.
    qrender::Image readOutput();
    // What the last call that changed the host's GL state changed ("" when none did).
    const std::string& stateLeak() const { return stateLeak_; }
    const harness::Plugin& plugin() const { return plugin_; }

private:
    bool uploadInput(std::string* error);
    // Compares the host's GL state with what it was before a call.
    void checkState(const char* request, const std::string& before);

    harness::HostFramebuffer& shown() { return output_[shown_]; }
    const harness::HostFramebuffer& shown() const { return output_[shown_]; }

    const harness::Plugin& plugin_;
    std::vector<qrender::ParamInfo> params_;
    std::vector<float> values_;
    void* instance_ = nullptr;
    int width_ = 0, height_ = 0;
    bool keepLastGood_;
    harness::HostFramebuffer output_[2];  // the second only when keeping the last good frame
    int shown_ = 0;
    harness::InputTexture input_;
    qrender::Image source_;  // the last input picture as given
    std::string stateLeak_;
};

}  // namespace qpreview
