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
uint64_t g_frame = 1;  // claims of frame 0 are those of no frame

bool matches(const SharedTargetCache::Entry& e, void* context, int width, int height, GLenum format)
{
    return e.context == context && e.width == width && static_cast<int64_t>(e.height) == height &&
           e.format == format && e.target.valid();
}

// Whether `slot` may hold `e` in this frame: no other slot took it.
bool availableTo(const SharedTargetCache::Entry& e, const SharedTargetCache::Slot& slot)
{
    return e.claimFrame != g_frame || e.claimedBy == &slot;
}

bool claim(SharedTargetCache::Entry* e, SharedTargetCache::Slot& slot)
{
    e->claimedBy = &slot;
    e->claimFrame = g_frame;
    slot = e;
    return true;
}

}  // namespace

bool SharedTargetCache::acquire(Slot& slot, int width, int height, GLenum format)
{
    void* context = platform::currentContextKey();
    if (slot && matches(*slot, context, width, height, format) && availableTo(*slot, slot))
        return claim(slot, slot);
    release(slot);
    if (width <= 0 || height <= 0)
        return false;

    ++g_searches;
    auto& list = entries();
    for (Entry* e : list) {
        if (matches(*e, context, width, height, format) && availableTo(*e, slot)) {
            ++e->references;
            return claim(e, slot);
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
    return claim(e, slot);
}

void SharedTargetCache::beginFrame()
{
    ++g_frame;
}

void SharedTargetCache::release(Slot& slot)
{
    Entry* e = slot;
    slot = nullptr;
    if (!e)
        return;
    if (e->claimedBy == &slot)
        e->claimedBy = nullptr;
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
