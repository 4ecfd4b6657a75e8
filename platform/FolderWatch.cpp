#include "platform/FolderWatch.h"

#if defined(__linux__)
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace platform {

#if defined(__linux__)

FolderWatch::~FolderWatch()
{
    if (descriptor_ >= 0)
        close(descriptor_);
}

bool FolderWatch::watch(const std::string& folder)
{
    if (descriptor_ < 0)
        descriptor_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor_ < 0)
        return false;
    // Editors save in place (close after write) or write a new file and
    // rename it over the old one (moved in); a deletion is a message too.
    const uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE;
    return inotify_add_watch(descriptor_, folder.c_str(), mask) >= 0;
}

bool FolderWatch::changed()
{
    if (descriptor_ < 0)
        return false;
    bool any = false;
    // Drained, so that one save is noticed once.
    while (read(descriptor_, events_, sizeof events_) > 0)
        any = true;
    return any;
}

#else

FolderWatch::~FolderWatch() = default;

bool FolderWatch::watch(const std::string&)
{
    return false;
}

bool FolderWatch::changed()
{
    return false;
}

#endif

}  // namespace platform
