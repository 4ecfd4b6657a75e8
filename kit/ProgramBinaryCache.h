// Driver binaries of linked programs, kept between runs in the user's cache
// folder (platform/CacheFolder.h). One file a program, named after a 128-bit
// key of the driver's vendor, renderer and version strings and the program's
// texts. A file is used only when its header names the same key, its length
// and checksum hold and the driver accepts the binary; anything else is
// ignored, and the program linked from source replaces it.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <string>

namespace kit {

struct ProgramKey {
    uint64_t a = 0, b = 0;
};

// The key of these texts under the current context's driver.
ProgramKey programKey(const std::string& vertex, const std::string& geometry, const std::string& fragment);

// A new linked program from the kept binary, or 0 (no cache, no file, a
// file that does not hold, or a binary the driver refuses).
GLuint loadCachedProgram(const ProgramKey& key);

// Keeps the binary of a linked program (made with the retrievable hint).
// Returns whether a file was written; failures cost nothing else.
bool storeCachedProgram(const ProgramKey& key, GLuint program);

// Whether the current context's driver offers program binaries at all.
bool programBinariesOffered();

}  // namespace kit
