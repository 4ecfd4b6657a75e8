// Linked into every test and benchmark program: before main, unless the environment says
// otherwise, instances compile their programs at GL initialise (so frame one
// draws the effect) and kept program binaries go to a folder of this process
// that is removed at exit (never into the user's own cache).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

std::string& ownFolder()
{
    static std::string folder;
    return folder;
}

void removeOwnFolder()
{
    std::error_code ignored;
    if (!ownFolder().empty())
        std::filesystem::remove_all(ownFolder(), ignored);
}

void setVariable(const char* name, const std::string& value)
{
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 0);
#endif
}

const bool prepared = [] {
    if (!std::getenv("FX_SYNC_COMPILE"))
        setVariable("FX_SYNC_COMPILE", "1");
    if (!std::getenv("FX_CACHE_DIR")) {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (!error) {
#if defined(_WIN32)
            const std::string id = std::to_string(std::rand());
#else
            const std::string id = std::to_string(::getpid());
#endif
            ownFolder() = (base / ("quorl-test-cache-" + id)).string();
            std::atexit(removeOwnFolder);
        }
        setVariable("FX_CACHE_DIR", ownFolder());  // empty: no cache at all
    }
    return true;
}();

}  // namespace
