// The pipeline's programs as one set, one key per program (or per pass whose
// programs are only ever made together), each key in one state. A key is
// asked for with its texts, built a little each frame within the frame's
// budget and made (compiled, finding the programs built, and their uniforms
// looked up) once its texts are built; a failure is final until the key is
// forgotten (GL de-initialise). Going live is "the keys of the first frame
// are ready"; a look that needs a program not yet made asks the same
// question. Asking a key again after forget() takes its texts afresh.
//
// A shader reload asks keys again beside the programs drawing now
// (`reask`): their new texts are built in the background within the same
// budget, and only once every one of them is built does `swapReasked` make
// them all on one frame, or, when one failed, leave the drawing ones alone.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "debris/DebrisMaterials.h"
#include "framework/Pass.h"
#include "framework/ShaderAssembly.h"

namespace fx {

enum class ProgramKind : int {
    MaskField,          // the mask field and its blur
    MotionField,        // the motion field
    PictureStabiliser,  // the stabilised picture
    FieldStabiliser,    // the stabilised mask field
    Physics,            // the tracking terms and the body's step
    Echo,               // the echo history's copy
    State,              // the effect's state pass
    Pre,                // the effect's pre-pass
    Coverage,           // the coverage's own tile programs
    Cover,              // the effect's fxCover
    MainPlain,          // the plain main program
    KitMain,            // the kit's main program: the look with the wrapper's relighting and motion reveal
    LowPass,            // the framework's inertia low-pass
    Blit,               // the picture drawn over the viewport (render scale, the pass-through)
    Reveal,             // the motion reveal's trail
    MainClass,          // index: the plain main's tile class index + 1
    PreClass,           // index: the pre-pass class
    Debris,             // index: the shape of pieces, 0..debris::kDebrisShapes-1
};

struct ProgramKey {
    ProgramKind kind = ProgramKind::MaskField;
    int index = 0;  // MainClass, PreClass, Debris: which one

    static constexpr int kSingles = static_cast<int>(ProgramKind::MainClass);
    static constexpr int kClassSlots = kMaxTileClasses - 1;
    static constexpr int kCount = kSingles + 2 * kClassSlots + debris::kDebrisShapes;
    // The key's place in the set; every key of a kind with an index in range has its own.
    int slot() const
    {
        switch (kind) {
        case ProgramKind::MainClass:
            return kSingles + index;
        case ProgramKind::PreClass:
            return kSingles + kClassSlots + index;
        case ProgramKind::Debris:
            return kSingles + 2 * kClassSlots + index;
        default:
            return static_cast<int>(kind);
        }
    }
    bool operator==(const ProgramKey& o) const { return kind == o.kind && index == o.index; }
};

enum class ProgramState {
    Unasked,
    Asked,  // its texts are being built
    Ready,
    Failed,  // until forget()
};

// A key a frame needs, and whether its failure fails the frame (otherwise
// the frame draws without it, as without tiles or the plain program).
struct ProgramNeed {
    ProgramKey key;
    bool required = true;
};

// The keys a frame needs, in the order they are made; no allocation.
class ProgramList {
public:
    void add(ProgramKey key, bool required = true)
    {
        if (count_ < static_cast<int>(needs_.size()))
            needs_[static_cast<size_t>(count_++)] = {key, required};
    }
    const ProgramNeed* begin() const { return needs_.data(); }
    const ProgramNeed* end() const { return needs_.data() + count_; }
    int size() const { return count_; }
    bool contains(ProgramKey key) const;

private:
    std::array<ProgramNeed, ProgramKey::kCount> needs_{};
    int count_ = 0;
};

// What the first frame of an effect draws with, from its declaration.
struct FirstFrameNeeds {
    bool motionControls = false;
    bool state = false;
    bool pre = false;
    bool history = false;
    bool cover = false;      // the effect declares fxCover (tiles)
    bool mainPlain = false;  // the effect has a plain main program
};
// The first frame's keys. The kit's main program is among them when the
// plain one cannot draw the look (`plainFits` false) or is not there
// (`plainFailed`), and then required only without the plain one; the
// coverage's and the plain program's failures leave the frame without tiles
// or without the plain program.
ProgramList firstFrameKeys(const FirstFrameNeeds& needs, bool plainFits, bool plainFailed);
// The tile classes' keys: the plain main's `mainClasses`, then the pre-pass's
// `preClasses`; none required (the plain and pre-pass programs draw every
// tile without them).
ProgramList tileClassKeys(int mainClasses, int preClasses);

// How the texts a key asked for are built: by default kit::ShaderProgram's
// requests, in the current GL context.
class ProgramBuilder {
public:
    virtual ~ProgramBuilder() = default;
    virtual void request(const void* owner, const ProgramTexts& texts) = 0;
    // Builds within budget nanoseconds (at least one program); true when
    // none is still queued or under way. *built: how many it started or finished.
    virtual bool advance(const void* owner, int64_t budgetNanoseconds, int* built) = 0;
    virtual bool done(const void* owner) = 0;
    // The driver's logs of the owner's programs that failed (empty: none failed).
    virtual std::vector<std::string> failures(const void* owner) = 0;
    virtual void drop(const void* owner) = 0;
};
ProgramBuilder& kitProgramBuilder();

class ProgramSet {
public:
    // What the set makes a key with: its programs' texts (taken when it is
    // asked for) and the make step, which compiles them and looks their
    // uniforms up (false when a program failed). `release` lets go of the
    // key's programs (before a reload makes it again).
    struct Recipes {
        std::function<ProgramTexts(const ProgramKey&)> texts;
        std::function<bool(const ProgramKey&)> make;
        std::function<void(const ProgramKey&)> release;
    };
    void setRecipes(Recipes recipes) { recipes_ = std::move(recipes); }
    void setBuilder(ProgramBuilder& builder) { builder_ = &builder; }
    // Synchronous: a key is made on the spot when asked for (no budget).
    void setSynchronous(bool synchronous) { synchronous_ = synchronous; }
    bool synchronous() const { return synchronous_; }

    // A frame's building stops at `deadline` (monotonic ns); one program is
    // built in a frame however late it is.
    void beginFrame(int64_t deadline)
    {
        deadline_ = deadline;
        builtThisFrame_ = false;
        waitedThisFrame_ = false;
    }
    // Whether this frame built (or waited for) a program.
    bool builtThisFrame() const { return builtThisFrame_; }
    // Whether this frame asked for a key that is still being built.
    bool waitedThisFrame() const { return waitedThisFrame_; }

    // Asks for `key` (its texts taken now) when it is unasked; nothing is built yet.
    void request(const ProgramKey& key);
    // True once `key` is ready: asks for it when it is not, and builds its
    // texts within the frame's budget (all of it when synchronous).
    bool get(const ProgramKey& key);
    // True once `key` is ready, making it on the spot whatever the budget
    // (small programs a frame cannot do without: the blit, the reveal).
    bool getNow(const ProgramKey& key);
    // Every key of `list`: asks for all of them first (so that a driver that
    // compiles in parallel starts them together), then gets each in order.
    enum class ListState { Waiting, Ready, Failed };
    ListState getAll(const ProgramList& list);

    ProgramState state(const ProgramKey& key) const { return entry(key).state; }
    bool ready(const ProgramKey& key) const { return state(key) == ProgramState::Ready; }
    // `count` when the keys 0 .. count-1 of `kind` are all ready, else 0: the
    // class programs of a pass draw once every one of them is made (one that
    // failed leaves them all aside).
    int readyCount(ProgramKind kind, int count) const;
    bool failed(const ProgramKey& key) const { return state(key) == ProgramState::Failed; }

    // Withdraws the key's request and forgets its state (its programs stay
    // with their owners); call with the context current.
    void forget(const ProgramKey& key);
    void forgetAll();

    // Reload. Asks `key` again with its texts now, beside the programs it
    // draws with; a key that was never made is forgotten instead (it is
    // asked afresh when next needed).
    void reask(const ProgramKey& key);
    void reaskAll();
    bool reasking() const { return reasking_; }
    // Builds the keys asked again within the frame's budget. Once all are
    // built: none failed, each is released and made (Swapped), or else the
    // drawing programs stay (Failed, with `failures` holding each failed
    // program's log and its key). Waiting until then; Idle when nothing was asked again.
    enum class SwapState { Idle, Waiting, Swapped, Failed };
    struct Failure {
        ProgramKey key;
        std::string log;
    };
    SwapState swapReasked(std::vector<Failure>* failures = nullptr);

    // The driver's log of each program of `list` that failed or was not
    // made (a list stops at its first failure, and the same typo is in the
    // programs after it), for telling where and in which passes: the texts
    // asked once more under an owner of the call's own, so that the builder
    // answers with a failure it still holds, or compiles them (a failure's
    // path, never a steady frame's).
    std::vector<Failure> failureLogs(const ProgramList& list);

private:
    struct Entry {
        ProgramState state = ProgramState::Unasked;
        bool reasked = false;
        char pending = 0;  // the address the reload's request is filed under
    };
    Entry& entry(const ProgramKey& key) { return entries_[static_cast<size_t>(key.slot())]; }
    const Entry& entry(const ProgramKey& key) const { return entries_[static_cast<size_t>(key.slot())]; }
    ProgramKey keyAt(size_t slot) const;
    // Builds `owner`'s texts within what is left of the frame; true when built.
    bool build(const void* owner);
    bool make(const ProgramKey& key, Entry& e);

    std::array<Entry, ProgramKey::kCount> entries_{};
    Recipes recipes_;
    ProgramBuilder* builder_ = &kitProgramBuilder();
    bool synchronous_ = false;
    bool reasking_ = false;
    int64_t deadline_ = 0;
    bool builtThisFrame_ = false;
    bool waitedThisFrame_ = false;
};

}  // namespace fx
