#include "framework/FramePlan.h"

#include <algorithm>

#include "debris/DebrisSystem.h"

namespace fx {

FrameParameters readFrameParameters(const kit::ParameterList& params, const PlanDeclaration& effect)
{
    FrameParameters p;
    p.scopeOn = params.valueOr("Scope", 1.0f) >= 0.5f;
    p.maskMode = p.scopeOn ? params.valueOr("Mask_Source", 0.0f) : 2.0f;
    p.lumaKey = params.valueOr("Luma_Key", 0.12f);
    p.edgeSmooth = params.valueOr("Edge_Smooth", 0.8f);
    if (effect.motionControls) {
        p.motionReveal = params.valueOr("Motion_Mode", 0.0f) > 0.5f && params.valueOr("Motion", 1.0f) > 0.001f;
        p.motionSens = params.valueOr("Motion_Sens", 0.6f);
        p.motionDecay = params.valueOr("Motion_Decay", 0.92f);
    }
    p.inertia = params.valueOr("Inertia", 1.0f);
    p.debris = debris::readDebrisSettings(params);
    p.renderScaleOption = params.valueOr("Render_Scale", static_cast<float>(kScaleAuto));
    // The motion reveal draws the input where the effect does not, and the
    // wrapper's relighting is not in the plain program.
    const bool wrapperRelights = effect.make3D && params.valueOr("Studio_3D", 0.0f) > 0.001f;
    p.plainMainFits = !p.motionReveal && !wrapperRelights &&
                      (effect.relightParameter.empty() || params.valueOr(effect.relightParameter, 1.0f) <= 0.001f);
    return p;
}

bool validFrameRequest(const FrameRequest& r)
{
    return r.inputWidth > 0 && r.inputHeight > 0;
}

FramePlan planFrame(const FrameRequest& r, const PlanDeclaration& effect, const FrameParameters& params)
{
    FramePlan plan;
    plan.params = params;
    std::copy(r.hostViewport, r.hostViewport + 4, plan.hostViewport);
    const int w = r.hostViewport[2], h = r.hostViewport[3];
    plan.host = {w, h};
    plan.instance = r.instance;

    // A host that reports an allocation smaller than the picture (0 from
    // hosts that leave it out) gets the picture's own size rather than
    // coordinates past the texture.
    plan.inputAllocated = {std::max(r.inputHardwareWidth, r.inputWidth),
                           std::max(r.inputHardwareHeight, r.inputHeight)};
    plan.maxUV[0] = static_cast<float>(r.inputWidth) / static_cast<float>(plan.inputAllocated.width);
    plan.maxUV[1] = static_cast<float>(r.inputHeight) / static_cast<float>(plan.inputAllocated.height);

    plan.field = {kFieldWidth, fieldHeight(static_cast<uint32_t>(std::max(r.instance.width, 0)),
                                           static_cast<uint32_t>(std::max(r.instance.height, 0)), r.maxTextureSize)};
    plan.fieldTexel[0] = 1.0f / static_cast<float>(plan.field.width);
    plan.fieldTexel[1] = 1.0f / static_cast<float>(plan.field.height);

    plan.renderScale = renderScale(params.renderScaleOption, w, h);
    plan.processing = processingSize(w, h, plan.renderScale);
    plan.processingHeightUnclamped = processingHeightUnclamped(h, plan.renderScale);
    // The stabilised pictures keep the input's layout (they stand in for it
    // with its maxUV): its allocation, and below full scale the allocation
    // at the processing size's share of the picture, so that a picture in a
    // padded allocation is stabilised at the resolution the same picture in
    // an exact one is. Never above the allocation.
    plan.stabilised = {std::max(1, plan.inputAllocated.width), std::max(1, plan.inputAllocated.height)};
    if (plan.renderScale < 0.999f) {
        auto share = [](int allocated, int processing, int picture) {
            if (picture <= 0)
                return allocated;  // no picture: validFrameRequest refuses the frame
            const int64_t scaled = (static_cast<int64_t>(allocated) * processing + picture / 2) / picture;
            return static_cast<int>(std::clamp<int64_t>(scaled, 1, allocated));
        };
        plan.stabilised.width = share(plan.stabilised.width, plan.processing.width, r.inputWidth);
        plan.stabilised.height = share(plan.stabilised.height, plan.processing.height, r.inputHeight);
    }
    plan.inertiaPreFilter = inertiaPreFilter(effect.genericInertia, plan.processing);
    plan.lowPass = plan.inertiaPreFilter && params.inertia > 0.0f;

    plan.motion = effect.motionControls;
    if (effect.historyCount > 0)
        plan.echo = scaledViewportSize(w, h, effect.echoScale);
    if (effect.pre)
        plan.pre = prePassSize(plan.processing, plan.processingHeightUnclamped, effect.preScale, effect.preBudget,
                               effect.preFixed);
    if (effect.state)
        plan.state = scaledViewportSize(w, h, effect.stateScale);
    // The main pass's bilinear reads of the pre-pass and the state reach one
    // of their texels from where it reads: 1.5 of the larger texel covers them.
    int smallest = 0;
    for (const Size s : {plan.pre, plan.state}) {
        if (s.width > 0)
            smallest = smallest > 0 ? std::min({smallest, s.width, s.height}) : std::min(s.width, s.height);
    }
    plan.coverMargin = smallest > 0 ? 1.5f / static_cast<float>(smallest) : 0.0f;

    if (debris::debrisWanted(params.debris)) {
        plan.debrisShape = debris::DebrisSystem::shapeOf(params.debris.material, effect.defaultDebrisMaterial);
        plan.mainTarget = MainTarget::Debris;
    } else {
        plan.mainTarget = plan.fallback(MainTarget::Debris);
    }
    return plan;
}

MainTarget FramePlan::fallback(MainTarget target) const
{
    if (target == MainTarget::Debris && renderScale < 0.999f)
        return MainTarget::Intermediate;
    return MainTarget::Host;
}

MainDraw FramePlan::mainDraw(MainTarget target) const
{
    MainDraw d;
    d.target = target;
    const bool onHost = target == MainTarget::Host;
    // Off the host the program sees the size it draws at; on the host it
    // keeps the instance's own size, which the kit sends.
    d.drawn = onHost ? host : processing;
    d.overrideResolution = !onHost;
    d.resolution = onHost ? instance : d.drawn;
    d.viewport[0] = onHost ? static_cast<float>(hostViewport[0]) : 0.f;
    d.viewport[1] = onHost ? static_cast<float>(hostViewport[1]) : 0.f;
    d.viewport[2] = static_cast<float>(std::max(d.drawn.width, 1));
    d.viewport[3] = static_cast<float>(std::max(d.drawn.height, 1));
    return d;
}

bool FramePlan::coverageAtTwoResolutions(const MainDraw& main) const
{
    return (pre.width > 0 || state.width > 0) && !(host == main.resolution);
}

}  // namespace fx
