#include "perf/PassReport.h"

#include <GL/glew.h>

#include "platform/Platform.h"

namespace perf {

namespace {

// Read once, by the library's static initialisation.
const bool passTimesAtLoad = platform::hasEnvironmentVariable("FX_PASS_TIMES");

}  // namespace

int PassReport::queriesForCurrentContext()
{
    void* const context = platform::currentContextKey();
    for (size_t i = 0; i < sets_.size(); ++i) {
        if (sets_[i].context == context)
            return static_cast<int>(i);
    }
    ContextQueries set{context, {}};
    glGenQueries(kStages, set.names);
    sets_.push_back(set);
    return static_cast<int>(sets_.size()) - 1;
}

void PassReport::mark(int stage)
{
    if (!enabled_ || stage < 0 || stage >= kStages)
        return;
    if (current_ < 0)
        frameSet_ = queriesForCurrentContext();
    else
        glEndQuery(GL_TIME_ELAPSED);
    glBeginQuery(GL_TIME_ELAPSED, sets_[static_cast<size_t>(frameSet_)].names[stage]);
    used_[stage] = true;
    current_ = stage;
}

void PassReport::report()
{
    if (!enabled_)
        return;
    if (current_ >= 0) {
        glEndQuery(GL_TIME_ELAPSED);
        current_ = -1;
    }
    for (int i = 0; i < kStages; ++i) {
        if (!used_[i])
            continue;
        GLuint64 nanoseconds = 0;
        glGetQueryObjectui64v(sets_[static_cast<size_t>(frameSet_)].names[i], GL_QUERY_RESULT, &nanoseconds);
        totals_[i] += static_cast<double>(nanoseconds) / 1e6;
        used_[i] = false;
    }
    if (++frames_ % kFramesPerReport != 0)
        return;
    const double n = kFramesPerReport;
    std::fprintf(out_, "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                 totals_[0] / n, totals_[1] / n, totals_[2] / n, totals_[3] / n, totals_[4] / n, totals_[5] / n,
                 totals_[6] / n, totals_[7] / n);
    std::fflush(out_);
    for (double& total : totals_)
        total = 0.0;
}

PassReport& processPassReport()
{
    static PassReport report(passTimesAtLoad);
    return report;
}

}  // namespace perf
