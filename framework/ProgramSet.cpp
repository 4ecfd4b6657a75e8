/*
 * Takes shader programs from request to ready without stalling a frame. Key lists say what a frame
 * needs and which failures it can survive. The set then asks for each key's texts, builds them
 * under the deadline given to beginFrame, and runs the recipes' make step once they are built. The
 * address of a key's entry names its request to the builder, and a second address inside the entry
 * names a reload's, so old and new programs coexist until the swap. Calls that build share one
 * per-frame allowance, so beginFrame has to come first each frame.
 */
#include "framework/ProgramSet.h"

#include <algorithm>
#include <cstdint>

#include "kit/ShaderProgram.h"
#include "platform/Platform.h"

namespace fx {

namespace {

// Holds nothing itself: requests live in kit::ShaderProgram, filed under the owner's address.
class KitBuilder final : public ProgramBuilder {
public:
    void request(const void* owner, const ProgramTexts& texts) override { kit::ShaderProgram::request(owner, texts); }
    bool advance(const void* owner, int64_t budget, int* built) override
    {
        return kit::ShaderProgram::advance(owner, budget, built);
    }
    bool done(const void* owner) override { return kit::ShaderProgram::requestsDone(owner); }
    std::vector<std::string> failures(const void* owner) override { return kit::ShaderProgram::requestFailures(owner); }
    void drop(const void* owner) override { kit::ShaderProgram::dropRequests(owner); }
};

}  // namespace

ProgramBuilder& kitProgramBuilder()
{
    static KitBuilder builder;
    return builder;
}

bool ProgramList::contains(ProgramKey key) const
{
    return std::any_of(begin(), end(), [&](const ProgramNeed& n) { return n.key == key; });
}

// The order matters, since getAll asks for and gets the keys as listed. With a plain program that
// has not failed but does not fit the look, both MainPlain and KitMain are listed and neither is
// required; once the plain one has failed, KitMain becomes required.
ProgramList firstFrameKeys(const FirstFrameNeeds& needs, bool plainFits, bool plainFailed)
{
    ProgramList list;
    list.add({ProgramKind::MaskField});
    if (needs.motionControls)
        list.add({ProgramKind::MotionField});
    if (needs.state)
        list.add({ProgramKind::State});
    if (needs.pre)
        list.add({ProgramKind::Pre});
    if (needs.history)
        list.add({ProgramKind::Echo});
    list.add({ProgramKind::Physics});
    list.add({ProgramKind::PictureStabiliser});
    list.add({ProgramKind::FieldStabiliser});
    if (needs.cover) {
        // Tiles only save time: without them every pass draws the whole frame.
        list.add({ProgramKind::Coverage}, false);
        list.add({ProgramKind::Cover}, false);
    }
    const bool plain = needs.mainPlain && !plainFailed;
    if (needs.mainPlain)
        list.add({ProgramKind::MainPlain}, false);
    if (!plain || !plainFits)
        list.add({ProgramKind::KitMain}, !plain);
    return list;
}

ProgramList tileClassKeys(int mainClasses, int preClasses)
{
    ProgramList list;
    for (int k = 0; k < mainClasses; ++k)
        list.add({ProgramKind::MainClass, k}, false);
    for (int k = 0; k < preClasses; ++k)
        list.add({ProgramKind::PreClass, k}, false);
    return list;
}

// All or nothing: with count 3 and only keys 0 and 1 ready the result is 0, not 2.
int ProgramSet::readyCount(ProgramKind kind, int count) const
{
    for (int k = 0; k < count; ++k) {
        if (!ready({kind, k}))
            return 0;
    }
    return count;
}

// The inverse of ProgramKey::slot(), so the two must change together. The kinds before MainClass
// fill slots 0 to 14, so slot 14 is Reveal and slot 15 is MainClass with index 0.
ProgramKey ProgramSet::keyAt(size_t slot) const
{
    const int s = static_cast<int>(slot);
    if (s < ProgramKey::kSingles)
        return {static_cast<ProgramKind>(s)};
    if (s < ProgramKey::kSingles + ProgramKey::kClassSlots)
        return {ProgramKind::MainClass, s - ProgramKey::kSingles};
    if (s < ProgramKey::kSingles + 2 * ProgramKey::kClassSlots)
        return {ProgramKind::PreClass, s - ProgramKey::kSingles - ProgramKey::kClassSlots};
    return {ProgramKind::Debris, s - ProgramKey::kSingles - 2 * ProgramKey::kClassSlots};
}

void ProgramSet::request(const ProgramKey& key)
{
    Entry& e = entry(key);
    // A synchronous set queues nothing, because get() goes straight to make(). Otherwise only an
    // unasked key is filed, so repeated calls do not take its texts again.
    if (e.state != ProgramState::Unasked || synchronous_)
        return;
    builder_->request(&e, recipes_.texts(key));
    e.state = ProgramState::Asked;
}

bool ProgramSet::build(const void* owner)
{
    bool done = builder_->done(owner);
    const int64_t left = deadline_ - platform::monotonicNanoseconds();
    // Past the deadline, work goes on only if nothing has been built this frame. At 2 ms late,
    // left is -2,000,000 and is clamped to a budget of 0, which still lets the builder do one
    // program, so a slow frame cannot starve the queue.
    if (!done && (left > 0 || !builtThisFrame_)) {
        int built = 0;
        done = builder_->advance(owner, std::max<int64_t>(left, 0), &built);
        builtThisFrame_ = builtThisFrame_ || built > 0;
    }
    return done;
}

bool ProgramSet::make(const ProgramKey& key, Entry& e)
{
    // Built (or failed) by now: the make step only takes the built programs.
    const bool made = recipes_.make(key);
    e.state = made ? ProgramState::Ready : ProgramState::Failed;
    // Dropped only after the make step, which takes the programs this request built.
    builder_->drop(&e);
    return made;
}

bool ProgramSet::get(const ProgramKey& key)
{
    Entry& e = entry(key);
    if (e.state == ProgramState::Ready || e.state == ProgramState::Failed)
        return e.state == ProgramState::Ready;
    if (!synchronous_) {
        request(key);
        if (!build(&e)) {
            waitedThisFrame_ = true;
            return false;
        }
    }
    return make(key, e);
}

bool ProgramSet::getNow(const ProgramKey& key)
{
    Entry& e = entry(key);
    if (e.state == ProgramState::Ready || e.state == ProgramState::Failed)
        return e.state == ProgramState::Ready;
    // This path neither checks nor uses up the frame's allowance.
    if (e.state == ProgramState::Asked)
        builder_->drop(&e);  // compiled on the spot instead
    return make(key, e);
}

ProgramSet::ListState ProgramSet::getAll(const ProgramList& list)
{
    for (const ProgramNeed& need : list)
        request(need.key);
    bool ready = true;
    for (const ProgramNeed& need : list) {
        // False means either failed or still building. A required failure ends the call at once,
        // an optional one is passed over, and a key still building only makes the result Waiting,
        // so the keys after it still get their turn.
        if (get(need.key))
            continue;
        if (failed(need.key)) {
            if (need.required)
                return ListState::Failed;
            continue;
        }
        ready = false;
    }
    return ready ? ListState::Ready : ListState::Waiting;
}

void ProgramSet::forget(const ProgramKey& key)
{
    Entry& e = entry(key);
    builder_->drop(&e);
    builder_->drop(&e.pending);
    e = Entry{};
}

void ProgramSet::forgetAll()
{
    for (Entry& e : entries_) {
        builder_->drop(&e);
        builder_->drop(&e.pending);
        e = Entry{};
    }
    reasking_ = false;
}

void ProgramSet::reask(const ProgramKey& key)
{
    Entry& e = entry(key);
    // A key not yet made may have old texts queued; forgetting it makes the next request take the
    // new ones.
    if (e.state != ProgramState::Ready && e.state != ProgramState::Failed) {
        forget(key);
        return;
    }
    // A second reload before the swap replaces the first one's request.
    builder_->drop(&e.pending);
    builder_->request(&e.pending, recipes_.texts(key));
    e.reasked = true;
    reasking_ = true;
}

void ProgramSet::reaskAll()
{
    for (size_t slot = 0; slot < entries_.size(); ++slot)
        reask(keyAt(slot));
}

std::vector<ProgramSet::Failure> ProgramSet::failureLogs(const ProgramList& list)
{
    std::vector<Failure> logs;
    // Its address is an owner no entry uses, so these requests cannot disturb an entry's own.
    const char owner = 0;
    for (const ProgramNeed& need : list) {
        if (ready(need.key))
            continue;
        builder_->request(&owner, recipes_.texts(need.key));
        // Blocks until this key's programs are finished, whatever the frame's budget.
        while (!builder_->advance(&owner, INT64_MAX, nullptr)) {
        }
        for (std::string& log : builder_->failures(&owner))
            logs.push_back({need.key, std::move(log)});
        builder_->drop(&owner);
    }
    return logs;
}

ProgramSet::SwapState ProgramSet::swapReasked(std::vector<Failure>* failures)
{
    if (!reasking_)
        return SwapState::Idle;
    bool built = true;
    for (Entry& e : entries_) {
        // A program that failed to compile also counts as built here; its log is read below. The
        // loop does not stop at an unfinished entry, so later ones are still checked.
        if (e.reasked && !(synchronous_ ? builder_->advance(&e.pending, INT64_MAX, nullptr) : build(&e.pending)))
            built = false;
    }
    if (!built)
        return SwapState::Waiting;
    reasking_ = false;
    bool anyFailed = false;
    // Logs are gathered from every entry before anything is released, since one failure must leave
    // all the drawing programs in place.
    for (size_t slot = 0; slot < entries_.size(); ++slot) {
        Entry& e = entries_[slot];
        if (!e.reasked)
            continue;
        for (std::string& log : builder_->failures(&e.pending)) {
            anyFailed = true;
            if (failures)
                failures->push_back({keyAt(slot), std::move(log)});
        }
    }
    // All on one frame, or none: the drawing programs go only for new ones.
    for (size_t slot = 0; slot < entries_.size(); ++slot) {
        Entry& e = entries_[slot];
        if (!e.reasked)
            continue;
        if (!anyFailed) {
            const ProgramKey key = keyAt(slot);
            if (recipes_.release)
                recipes_.release(key);
            e.state = recipes_.make(key) ? ProgramState::Ready : ProgramState::Failed;
        }
        // Done on both outcomes, so a failed reload leaves no request behind and the entry keeps
        // its earlier state.
        builder_->drop(&e.pending);
        e.reasked = false;
    }
    return anyFailed ? SwapState::Failed : SwapState::Swapped;
}

}  // namespace fx
