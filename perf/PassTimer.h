// Stage markers of the render operation. A frame is bracketed by
// beginFrame/endFrame and each stage announces itself with mark(); the
// stage index is also the stage's label in timing reports. Measuring is off
// in this build: every call is free.
#pragma once

namespace perf {

enum Stage {
    kStageStabilise = 0,
    kStageFields = 1,
    kStageHistory = 2,
    kStagePre = 3,
    kStageState = 4,
    kStageMain = 5,
    kStageBlit = 6,
    kStageDebris = 7,
};

class PassTimer {
public:
    void beginFrame() {}
    void mark(Stage) {}
    void report() {}
    void endFrame(int /*viewportWidth*/, int /*viewportHeight*/, float /*renderScale*/) {}
    void release() {}
};

}  // namespace perf
