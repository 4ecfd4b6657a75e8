// Noticing that files in a few folders changed, at the cost of one
// non-blocking system call a frame when nothing did (inotify on Linux). No
// other platform watches here: there watch() answers false and nothing is
// ever noticed.
#pragma once

#include <string>

namespace platform {

class FolderWatch {
public:
    FolderWatch() = default;
    ~FolderWatch();  // closes the descriptor
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Watches `folder` for files written, moved in or out, made or deleted;
    // false when it cannot be watched.
    bool watch(const std::string& folder);
    // True when anything changed in a watched folder since the last call;
    // reads without waiting and without allocating.
    bool changed();

private:
    int descriptor_ = -1;
    alignas(8) char events_[4096];
};

}  // namespace platform
