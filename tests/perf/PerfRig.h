// A pass timer on test time and a stand-in GPU: the frame statistics and the
// switch can be driven through minutes of frames in no time, with a GPU whose
// results arrive when the test says so.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>

#include "perf/PassTimer.h"
#include "platform/UserFolders.h"

namespace perftest {

// Test time, read by every rig's clock.
inline double& testNow()
{
    static double now = 0.0;
    return now;
}

inline double testClock()
{
    return testNow();
}

// Timestamp queries on a make-believe GPU: a stamp records gpuNanoseconds;
// its result becomes available when `lagging` is false at stamp time or once
// catchUp() is called. Reading a result that is not available is what would
// stall a real frame, so it is counted.
struct FakeGpu {
    struct Query {
        uint64_t value = 0;
        bool stamped = false, ready = false;
    };
    std::map<unsigned, Query> queries;
    unsigned nextName = 1;
    uint64_t gpuNanoseconds = 1000000000;
    bool lagging = false;
    int generated = 0, removed = 0, stamps = 0, stalls = 0;

    void catchUp()
    {
        for (auto& [name, q] : queries)
            q.ready = q.ready || q.stamped;
    }
    int live() const { return static_cast<int>(queries.size()); }

    static FakeGpu*& current()
    {
        static FakeGpu* gpu = nullptr;
        return gpu;
    }
    static const perf::TimestampQueries& table()
    {
        static const perf::TimestampQueries t = {
            [](int n, unsigned* names) {
                for (int i = 0; i < n; ++i) {
                    names[i] = current()->nextName++;
                    current()->queries[names[i]] = Query{};
                }
                current()->generated += n;
            },
            [](int n, const unsigned* names) {
                for (int i = 0; i < n; ++i)
                    current()->queries.erase(names[i]);
                current()->removed += n;
            },
            [](unsigned name) {
                FakeGpu& g = *current();
                EXPECT_TRUE(g.queries.count(name)) << "stamp on a deleted or foreign query";
                Query& q = g.queries[name];
                q = Query{g.gpuNanoseconds, true, !g.lagging};
                ++g.stamps;
            },
            [](unsigned name) {
                const auto it = current()->queries.find(name);
                return it != current()->queries.end() && it->second.ready;
            },
            [](unsigned name) -> uint64_t {
                FakeGpu& g = *current();
                const auto it = g.queries.find(name);
                if (it == g.queries.end() || !it->second.ready) {
                    ++g.stalls;
                    ADD_FAILURE() << "read a timestamp that had not arrived: the frame would wait for the GPU";
                    return 0;
                }
                return it->second.value;
            },
        };
        return t;
    }
};

// One process's worth of switch state (its own user folder list, check
// time and switch) and one instance's timer, on test time and the fake GPU.
// Build it after the environment is set, as a process reads it on first use.
struct Rig {
    FakeGpu gpu;
    platform::UserFolders folders;
    perf::PerfSwitch perfSwitch{folders};
    perf::PassReport passes{false};
    std::unique_ptr<perf::PassTimer> timer = makeTimer();

    Rig() { FakeGpu::current() = &gpu; }
    ~Rig() { FakeGpu::current() = nullptr; }

    std::unique_ptr<perf::PassTimer> makeTimer()
    {
        perf::PassTimer::Setup setup;
        setup.clock = testClock;
        setup.perfSwitch = &perfSwitch;
        setup.passReport = &passes;
        setup.queries = &FakeGpu::table();
        return std::make_unique<perf::PassTimer>(setup);
    }

    // One frame of the render operation on timer t: starts at the current
    // test time, takes cpuMs on the CPU and gpuMs on the GPU, and the next
    // frame starts `period` seconds after this one did.
    static void frame(perf::PassTimer& t, FakeGpu& g, double period = 1.0 / 60.0, double cpuMs = 4.0,
                      double gpuMs = 2.0, int width = 640, int height = 360, float scale = 1.0f)
    {
        const double start = testNow();
        t.beginFrame();
        for (int stage = 0; stage < 8; ++stage)
            t.mark(static_cast<perf::Stage>(stage));
        g.gpuNanoseconds += static_cast<uint64_t>(gpuMs * 1e6);
        testNow() = start + cpuMs / 1000.0;
        t.report();
        t.endFrame(width, height, scale);
        testNow() = start + period;
    }
    void frame(double period = 1.0 / 60.0) { frame(*timer, gpu, period); }
    // Frames until the test time reaches `until`.
    void runUntil(double until, double period = 1.0 / 60.0)
    {
        while (testNow() < until)
            frame(period);
    }
};

}  // namespace perftest
