// The plug-in's per-stage GPU times, as it prints them on standard error
// every 30 frames when FX_PASS_TIMES is set at load: standard error is
// captured through a pipe, report lines are parsed and every other line is
// passed on to the real standard error unchanged.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "BenchCore.h"

namespace qpreview {

class StageCapture {
public:
    StageCapture() = default;
    ~StageCapture();  // stop()
    StageCapture(const StageCapture&) = delete;
    StageCapture& operator=(const StageCapture&) = delete;

    // Redirects file descriptor 2 into the pipe. False with *error.
    bool start(std::string* error);
    // Puts standard error back and waits until everything captured is passed on.
    void stop();
    // The latest report; false when none has arrived yet.
    bool latest(qbench::StageTimes* out, int* count) const;

private:
    void pump(int fd);

    int savedStderr_ = -1, writeEnd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    qbench::StageTimes latest_;
    int reports_ = 0;
};

}  // namespace qpreview
