// The built plug-ins (Quorl Water unless asked), each loaded once per test
// binary the way a host loads it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "harness/Harness.h"

inline harness::Plugin& plugin(harness::Built which = harness::Built::Water)
{
    std::string error;
    harness::Plugin* p = harness::builtPlugin(which, &error);
    if (!p) {
        ADD_FAILURE() << "cannot load the plug-in: " << error;
        std::abort();
    }
    return *p;
}

inline FFMixed u(uint32_t v)
{
    return ffUInt(v);
}

inline FFMixed ptr(const void* p)
{
    return ffPointer(p);
}

// The dynamic symbols the shared object at `path` defines (nm -D); empty
// with a failure when nm cannot read it.
inline std::set<std::string> exportedSymbols(const std::string& path)
{
    const std::string cmd = "nm -D --defined-only '" + path + "'";
    std::set<std::string> symbols;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run nm";
        return symbols;
    }
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        char addr[64], type[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", addr, type, name) == 3)
            symbols.insert(name);
    }
    EXPECT_EQ(pclose(pipe), 0) << "nm failed on " << path;
    return symbols;
}
