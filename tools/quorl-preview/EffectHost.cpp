#include "EffectHost.h"

#include <GL/glew.h>

#include <cstdio>

#include "harness/GLState.h"
#include "harness/Pixels.h"

namespace qpreview {

namespace {

// Calls `request` between two captures of the GL state; a difference is kept
// in *leak and printed once per kind of request.
template <typename F>
auto guarded(const char* name, std::string* leak, F&& request)
{
    const harness::GLState before = harness::GLState::capture();
    auto result = request();
    const harness::GLState after = harness::GLState::capture();
    if (after != before) {
        const std::string what = std::string(name) + " changed the host's GL state:\n" + before.diff(after);
        if (*leak != what)
            std::fprintf(stderr, "quorl-preview: warning: the plug-in's %s", what.c_str());
        *leak = what;
    }
    return result;
}

std::string sizeText(int w, int h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

}  // namespace

EffectHost::EffectHost(const harness::Plugin& plugin, std::vector<qrender::ParamInfo> params, bool keepLastGood)
    : plugin_(plugin), params_(std::move(params)), keepLastGood_(keepLastGood)
{
    for (const qrender::ParamInfo& p : params_)
        values_.push_back(p.defaultValue);
}

bool EffectHost::start(int width, int height, std::string* error)
{
    instance_ = guarded("instantiate", &stateLeak_, [&] { return plugin_.instantiate(width, height); });
    if (!instance_) {
        if (error)
            *error = "the plug-in failed to instantiate at " + sizeText(width, height) +
                     " (any messages it printed are above)";
        return false;
    }
    for (size_t k = 0; k < params_.size(); ++k)
        values_[k] = plugin_.getParam(instance_, static_cast<int>(k));
    return resize(width, height, error);
}

bool EffectHost::resize(int width, int height, std::string* error)
{
    if (!instance_)
        return false;
    if (width != width_ || height != height_) {
        // A new instance is already at its size; later sizes come as the host's request.
        if (width_ != 0 && !guarded("resize", &stateLeak_, [&] { return plugin_.resize(instance_, width, height); })) {
            if (error)
                *error = "the plug-in refused to resize to " + sizeText(width, height);
            return false;
        }
        for (int k = 0; k < (keepLastGood_ ? 2 : 1); ++k) {
            if (!output_[k].create(width, height)) {
                if (error)
                    *error = "cannot create a " + sizeText(width, height) + " framebuffer";
                return false;
            }
            // Nothing drawn yet at this size: a failed first frame shows an empty view.
            output_[k].clear(0.0f, 0.0f, 0.0f, 0.0f);
        }
        width_ = width;
        height_ = height;
    }
    return uploadInput(error);
}

void EffectHost::release()
{
    if (instance_)
        guarded("deinstantiate", &stateLeak_, [&] { return plugin_.deinstantiate(instance_); });
    instance_ = nullptr;
    for (harness::HostFramebuffer& f : output_)
        f.release();
    input_.release();
}

bool EffectHost::setInput(const qrender::Image& straight, std::string* error)
{
    source_ = straight;
    return uploadInput(error);
}

bool EffectHost::uploadInput(std::string* error)
{
    qrender::Image picture;
    if (source_.empty()) {
        picture = qrender::Image(width_, height_);  // transparent until the first picture
    } else {
        picture = source_;
        harness::premultiply(picture.rgba);
        picture = qrender::fitInto(picture, width_, height_);
    }
    harness::flipRows(picture.rgba, picture.width, picture.height);
    const bool sameSize = input_.valid() && static_cast<int>(input_.record()->Width) == width_ &&
                          static_cast<int>(input_.record()->Height) == height_;
    const bool ok = sameSize ? input_.update(picture.rgba.data())
                             : input_.create(picture.width, picture.height, picture.rgba.data());
    if (!ok && error)
        *error = "cannot upload the input picture";
    return ok;
}

bool EffectHost::process(double seconds, std::string* error)
{
    plugin_.setTime(instance_, seconds);
    harness::HostFramebuffer& target = output_[keepLastGood_ ? 1 - shown_ : shown_];
    target.bind();  // the host's own state change before the call
    target.clear(0.0f, 0.0f, 0.0f, 0.0f);
    const bool ok =
        guarded("process", &stateLeak_, [&] { return plugin_.process(instance_, {input_.record()}, target.fbo()); });
    if (ok && keepLastGood_)
        shown_ = 1 - shown_;
    if (!ok && error)
        *error = "the plug-in failed to process a frame";
    return ok;
}

bool EffectHost::setParam(int index, float value)
{
    if (index < 0 || index >= static_cast<int>(params_.size()))
        return false;
    const bool ok = plugin_.setParam(instance_, index, value);
    values_[static_cast<size_t>(index)] = plugin_.getParam(instance_, index);
    return ok;
}

std::string EffectHost::display(int index) const
{
    return plugin_.paramDisplay(instance_, index);
}

void EffectHost::resetDefaults()
{
    for (const qrender::ParamInfo& p : params_)
        setParam(p.index, p.defaultValue);
}

qrender::Image EffectHost::readOutput()
{
    qrender::Image picture(width_, height_);
    picture.rgba = shown().readRGBA8();
    harness::flipRows(picture.rgba, picture.width, picture.height);
    harness::unpremultiply(picture.rgba);
    return picture;
}

}  // namespace qpreview
