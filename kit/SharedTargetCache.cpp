#include "kit/SharedTargetCache.h"

#include <algorithm>
#include <vector>

#include "platform/Platform.h"

namespace kit {

namespace {

// Destroyed when the library is unloaded, so a host that loads and unloads
// the plug-in does not lose the list's storage each time. Nothing calls into
// the cache during static destruction: only GL de-initialise releases entries.
std::vector<SharedTargetCache::Entry*>& entries()
{
    static std::vector<SharedTargetCache::Entry*> list;
    return list;
}

uint64_t g_searches = 0;

bool matches(const SharedTargetCache::Entry& e, void* context, int width, int height, GLenum format)
{
    return e.context == context && e.width == width && static_cast<int64_t>(e.height) == height &&
           e.format == format && e.target.valid();
}

}  // namespace

bool SharedTargetCache::acquire(Slot& slot, int width, int height, GLenum format)
{
    void* context = platform::currentContextKey();
    if (slot && matches(*slot, context, width, height, format))
        return true;
    release(slot);
    if (width <= 0 || height <= 0)
        return false;

    ++g_searches;
    auto& list = entries();
    for (Entry* e : list) {
        if (matches(*e, context, width, height, format)) {
            ++e->references;
            slot = e;
            return true;
        }
    }
    auto* e = new Entry();
    e->context = context;
    e->width = width;
    e->height = static_cast<uint32_t>(height);
    e->format = format;
    e->references = 1;
    if (!e->target.create(width, height, format)) {
        delete e;
        return false;
    }
    list.push_back(e);
    slot = e;
    return true;
}

void SharedTargetCache::release(Slot& slot)
{
    Entry* e = slot;
    slot = nullptr;
    if (!e)
        return;
    if (--e->references > 0)
        return;
    auto& list = entries();
    list.erase(std::remove(list.begin(), list.end(), e), list.end());
    // GL names belong to the entry's own context: deleting them through
    // another context would delete that context's unrelated objects. An entry
    // orphaned that way dies with its context.
    if (e->context == platform::currentContextKey())
        e->target.release();
    delete e;
}

size_t SharedTargetCache::entryCount()
{
    return entries().size();
}

uint64_t SharedTargetCache::searchCount()
{
    return g_searches;
}

}  // namespace kit
