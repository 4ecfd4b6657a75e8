// The user's cache folder and the whole-file operations the program-binary
// cache needs. Paths are UTF-8; on Windows they become UTF-16 only inside the
// file-system calls.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/UserFolders.h"  // kPathSeparator

namespace platform {

// The folder for kept program binaries, ending in a separator; "" when
// there is none (the cache is then off). Read from the environment on every
// call:
//   FX_CACHE_DIR defined: its value (empty: no cache);
//   Windows: %LOCALAPPDATA%\QuorlFX\programs\ ;
//   Linux:   $XDG_CACHE_HOME/QuorlFX/programs/, else ~/.cache/QuorlFX/programs/.
// The folder may not exist yet: createFolder makes it.
std::string lookUpProgramCacheFolder();

// Makes the folder and its missing parents; true when it exists afterwards.
bool createFolder(const std::string& path);

// The file's bytes, when it is a regular file of at most maxBytes that can
// be read whole; false otherwise (out is then empty).
bool readWholeFile(const std::string& path, size_t maxBytes, std::vector<unsigned char>& out);

// Writes the bytes to a temporary file beside the path and renames it over
// the path, so a reader never sees half a file. False, with nothing left
// behind, when any step fails. Never blocks on a FIFO of either name.
bool replaceFile(const std::string& path, const void* data, size_t size);

}  // namespace platform
