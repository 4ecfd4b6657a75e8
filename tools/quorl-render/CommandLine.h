// Command-line pieces the tools share: the viewport size and which plug-in
// to load.
#pragma once

#include <string>

namespace qrender {

// Parses WIDTHxHEIGHT (each side 8..8192). False with *error naming --size.
bool parseSize(const std::string& text, int* w, int* h, std::string* error);

// The folder of the running executable; "" when it cannot be found.
std::string executableFolder();

// The plug-in a tool loads: `requested` when given, else QuorlWater.so beside
// the tool, else the harness's default (the build's plug-in or $FX_PLUGIN_PATH).
std::string choosePlugin(const std::string& requested);

}  // namespace qrender
