// The program set without GL: a fake builder that builds one program per
// advance and fails the texts a test names, and recipes that count what the
// set asks of them. States, the frame's budget, failures, forgetting, and a
// reload's texts asked beside the drawing programs and swapped in together.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "framework/ProgramSet.h"

namespace {

using fx::ProgramKey;
using fx::ProgramKind;
using fx::ProgramState;

// Keeps one entry per owner pointer and ignores the deadline that advance is handed. The tests can
// therefore count frames exactly: three texts take three advances, whatever the clock says.
struct FakeBuilder : fx::ProgramBuilder {
    struct Request {
        int left = 0;  // programs still to build
        std::vector<std::string> failed;
    };
    std::map<const void*, Request> requests;
    std::set<std::string> failing;  // fragment texts that do not compile
    int advances = 0;

    // Adds to the owner's entry instead of replacing it, so a second request without a drop
    // between piles up its programs and failures. Whether a text fails is settled here: changing
    // `failing` later leaves this entry's failures as they were. A failing text still counts in
    // `left` and takes its advance.
    void request(const void* owner, const fx::ProgramTexts& texts) override
    {
        Request& r = requests[owner];
        for (const auto& t : texts) {
            ++r.left;
            if (failing.count(t.fragment))
                r.failed.push_back("0:1(1): error: " + t.fragment);
        }
    }
    // Returns true on the same call that builds the last program: with left at 1, *built is 1,
    // left falls to 0 and the owner is finished. With nothing left it builds none and still
    // returns true.
    bool advance(const void* owner, int64_t, int* built) override
    {
        ++advances;
        Request& r = requests[owner];
        *built = r.left > 0 ? 1 : 0;
        r.left = std::max(r.left - 1, 0);
        return r.left == 0;
    }
    // The lookup creates an entry for an unknown owner, which then counts as done with nothing to
    // build. An empty `requests` in a test thus shows that no query came after the last drop.
    bool done(const void* owner) override { return requests[owner].left == 0; }
    std::vector<std::string> failures(const void* owner) override { return requests[owner].failed; }
    void drop(const void* owner) override { requests.erase(owner); }
};

// Texts per key (one program per entry of `programs`), and what was made.
struct FakeRecipes {
    // Must be set before a make runs, since that recipe reads the builder's `failing` set through
    // it.
    FakeBuilder* builder = nullptr;
    std::map<int, std::vector<std::string>> programs;  // by slot
    // Counts by slot. Reading one with [] inserts a zero, so a test that checks a map with empty()
    // must not have indexed it before.
    std::map<int, int> textsTaken, makes, releases;

    std::vector<std::string>& of(ProgramKey key) { return programs[key.slot()]; }
    // The recipes, in order: give the texts, make, release. All three capture `this`, so this
    // object has to stay in place and outlive every set that holds them.
    fx::ProgramSet::Recipes recipes()
    {
        return {[this](const ProgramKey& key) {
                    ++textsTaken[key.slot()];
                    fx::ProgramTexts texts;
                    for (const std::string& f : of(key))
                        texts.push_back({"vertex", f, {}});
                    return texts;
                },
                [this](const ProgramKey& key) {
                    // Counted before the failure check, so a make that fails counts too.
                    ++makes[key.slot()];
                    for (const std::string& f : of(key)) {
                        // Looks at `failing` as it is now, not as it was when the texts were
                        // requested; this is also how a make that never went through the builder
                        // can fail.
                        if (builder->failing.count(f))
                            return false;
                    }
                    return true;
                },
                [this](const ProgramKey& key) { ++releases[key.slot()]; }};
    }
};

class ProgramSetFake : public testing::Test {
protected:
    void SetUp() override
    {
        recipes.builder = &builder;
        set.setRecipes(recipes.recipes());
        set.setBuilder(builder);
    }
    // A frame with budget to spare, or one already past its deadline.
    void frame(bool budget = true) { set.beginFrame(budget ? INT64_MAX : 0); }

    FakeBuilder builder;
    FakeRecipes recipes;
    // Declared last and so destroyed first, while the builder and the recipes it was given still
    // exist.
    fx::ProgramSet set;
};

const ProgramKey kMask{ProgramKind::MaskField};
const ProgramKey kPlain{ProgramKind::MainPlain};
const ProgramKey kKitMain{ProgramKind::KitMain};

TEST(ProgramKey, EveryKeyHasASlotOfItsOwn)
{
    std::set<int> slots;
    // Covers the kinds numbered 0 to kSingles - 1, which are keys without an index.
    // insert().second is false for a slot already taken, so one shared set catches clashes between
    // kinds as well as within one.
    for (int k = 0; k < ProgramKey::kSingles; ++k)
        EXPECT_TRUE(slots.insert(ProgramKey{static_cast<ProgramKind>(k)}.slot()).second);
    for (int i = 0; i < ProgramKey::kClassSlots; ++i) {
        EXPECT_TRUE(slots.insert(ProgramKey{ProgramKind::MainClass, i}.slot()).second);
        EXPECT_TRUE(slots.insert(ProgramKey{ProgramKind::PreClass, i}.slot()).second);
    }
    for (int i = 0; i < debris::kDebrisShapes; ++i)
        EXPECT_TRUE(slots.insert(ProgramKey{ProgramKind::Debris, i}.slot()).second);
    // The largest slot has to be exactly kCount - 1, so a kCount left too small or too large after
    // a change of kinds shows up here.
    EXPECT_EQ(*slots.rbegin(), ProgramKey::kCount - 1);
}

TEST_F(ProgramSetFake, BuiltOverFramesThenMadeOnce)
{
    recipes.of(kMask) = {"field", "blur", "spare"};
    EXPECT_EQ(set.state(kMask), ProgramState::Unasked);
    int frames = 0;
    // Three texts at one a frame: left goes 3, 2, 1, 0, and the third get both builds the last
    // program and makes the key, hence three frames and not four.
    for (bool ready = false; !ready; ++frames) {
        frame(false);  // past the deadline: one program a frame all the same
        ready = set.get(kMask);
        EXPECT_TRUE(set.builtThisFrame());
        if (!ready) {
            EXPECT_EQ(set.state(kMask), ProgramState::Asked);
        }
    }
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(set.ready(kMask));
    EXPECT_EQ(recipes.textsTaken[kMask.slot()], 1);
    EXPECT_EQ(recipes.makes[kMask.slot()], 1);
    // A new frame clears what builtThisFrame reports; without it the build of the loop's last
    // frame would still show.
    frame();
    EXPECT_TRUE(set.get(kMask));  // ready: nothing asked or built
    EXPECT_FALSE(set.builtThisFrame());
    EXPECT_EQ(recipes.makes[kMask.slot()], 1);
    EXPECT_TRUE(builder.requests.empty()) << "made keys hold no request";
}

TEST_F(ProgramSetFake, ALateFrameBuildsForOneKeyOnly)
{
    recipes.of(kMask) = {"field"};
    recipes.of(kPlain) = {"plain"};
    fx::ProgramList list;
    list.add(kMask);
    list.add(kPlain);
    frame(false);
    // The mask's single program uses up the late frame, yet the walk goes on to the second key and
    // asks for it, so its build can start on the next frame.
    EXPECT_EQ(set.getAll(list), fx::ProgramSet::ListState::Waiting);
    EXPECT_TRUE(set.ready(kMask));
    EXPECT_EQ(set.state(kPlain), ProgramState::Asked) << "asked with the first, built on a later frame";
    frame(false);
    EXPECT_EQ(set.getAll(list), fx::ProgramSet::ListState::Ready);
}

TEST_F(ProgramSetFake, SynchronousMakesOnTheSpotWithoutRequests)
{
    recipes.of(kMask) = {"field"};
    set.setSynchronous(true);
    frame(false);
    EXPECT_TRUE(set.get(kMask));
    // Neither an advance nor a text taken: the key went straight to the make recipe, past the
    // builder.
    EXPECT_EQ(builder.advances, 0);
    EXPECT_EQ(recipes.textsTaken[kMask.slot()], 0);
}

TEST_F(ProgramSetFake, FailuresOfRequiredAndOptionalKeys)
{
    struct Case {
        const char* what;
        bool required;
        fx::ProgramSet::ListState expected;
    } cases[] = {
        {"a required key's failure fails the list", true, fx::ProgramSet::ListState::Failed},
        {"an optional key's failure leaves the list ready without it", false, fx::ProgramSet::ListState::Ready},
    };
    // Each round has a set of its own but shares the builder and the counters, so makes are
    // compared with a count taken within the round and `failing` is filled again each time.
    for (const Case& c : cases) {
        fx::ProgramSet one;
        one.setRecipes(recipes.recipes());
        one.setBuilder(builder);
        recipes.of(kMask) = {"field"};
        recipes.of(kPlain) = {"broken"};
        builder.failing = {"broken"};
        fx::ProgramList list;
        list.add(kMask);
        list.add(kPlain, c.required);
        // The unlimited budget lets both keys settle within one getAll, so the list's state is
        // final and not Waiting.
        one.beginFrame(INT64_MAX);
        EXPECT_EQ(one.getAll(list), c.expected) << c.what;
        EXPECT_TRUE(one.failed(kPlain)) << c.what;
        // Final: asked no more until forgotten.
        const int makes = recipes.makes[kPlain.slot()];
        EXPECT_FALSE(one.get(kPlain));
        EXPECT_EQ(recipes.makes[kPlain.slot()], makes) << c.what;
        one.forget(kPlain);
        EXPECT_EQ(one.state(kPlain), ProgramState::Unasked) << c.what;
        // Clearing the set alone would not be enough: a request kept from before would still hold
        // its recorded failure. The get below succeeds because forget makes the key start over.
        builder.failing.clear();
        EXPECT_TRUE(one.get(kPlain)) << c.what << ": asked afresh after forget";
        // Leaves the shared builder without this set's requests before the next round.
        one.forgetAll();
    }
}

TEST_F(ProgramSetFake, ForgetWithdrawsTheRequest)
{
    recipes.of(kMask) = {"field", "blur"};
    frame(false);
    // Two programs and a late frame: one is built and one remains, so there is a request for
    // forgetAll to withdraw.
    EXPECT_FALSE(set.get(kMask));
    EXPECT_FALSE(builder.requests.empty());
    set.forgetAll();
    EXPECT_TRUE(builder.requests.empty());
    EXPECT_EQ(set.state(kMask), ProgramState::Unasked);
}

TEST_F(ProgramSetFake, NowIgnoresTheBudgetAndARequestUnderWay)
{
    const ProgramKey blit{ProgramKind::Blit};
    recipes.of(blit) = {"blit", "more"};
    frame(false);
    set.request(blit);
    // Two programs on a frame past its deadline would otherwise need two frames. The key is ready
    // at once, made a single time, and the request begun above is gone.
    EXPECT_TRUE(set.getNow(blit));
    EXPECT_TRUE(builder.requests.empty());
    EXPECT_EQ(recipes.makes[blit.slot()], 1);
}

TEST(FirstFrameKeys, TheKeysTheFirstFrameDrawsWith)
{
    using fx::FirstFrameNeeds;
    struct Case {
        const char* what;
        // Filled by position. The sixth flag is the one that brings in the plain program: with all
        // flags false, the kit's main is required in its place.
        FirstFrameNeeds needs;
        bool plainFits, plainFailed;
        std::vector<fx::ProgramNeed> expected;  // beyond the mask, physics and stabilisers
    } cases[] = {
        {"plain effect, plain look", {false, false, false, false, false, true}, true, false, {{kPlain, false}}},
        {"plain effect, a relit look: the kit's main too, not required",
         {false, false, false, false, false, true},
         false,
         false,
         {{kPlain, false}, {kKitMain, false}}},
        {"the plain program failed: the kit's main is required",
         {false, false, false, false, false, true},
         true,
         true,
         {{kPlain, false}, {kKitMain, true}}},
        {"no plain program", {}, true, false, {{kKitMain, true}}},
        {"every pass, with tiles",
         {true, true, true, true, true, true},
         true,
         false,
         {{{ProgramKind::MotionField}, true},
          {{ProgramKind::State}, true},
          {{ProgramKind::Pre}, true},
          {{ProgramKind::Echo}, true},
          {{ProgramKind::Coverage}, false},
          {{ProgramKind::Cover}, false},
          {kPlain, false}}},
    };
    const std::set<ProgramKind> always = {ProgramKind::MaskField, ProgramKind::Physics, ProgramKind::PictureStabiliser,
                                          ProgramKind::FieldStabiliser};
    for (const Case& c : cases) {
        // The plain program is never required, even after it failed, so its failure cannot fail
        // the list. The kit's main joins it as optional when the plain one does not fit the look,
        // and as required once the plain one has failed.
        const fx::ProgramList list = fx::firstFrameKeys(c.needs, c.plainFits, c.plainFailed);
        std::vector<fx::ProgramNeed> rest;
        int fixed = 0;
        for (const fx::ProgramNeed& n : list) {
            if (always.count(n.key.kind)) {
                EXPECT_TRUE(n.required) << c.what;
                ++fixed;
            } else {
                rest.push_back(n);
            }
        }
        EXPECT_EQ(fixed, static_cast<int>(always.size())) << c.what;
        // Stops the test on a mismatch, because the loop below indexes both lists. It compares by
        // position, so the order of the keys counts as well.
        ASSERT_EQ(rest.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < rest.size(); ++i) {
            EXPECT_TRUE(rest[i].key == c.expected[i].key) << c.what << " at " << i;
            EXPECT_EQ(rest[i].required, c.expected[i].required) << c.what << " at " << i;
        }
    }
}

// A reload: the ready keys asked again with new texts, the drawing programs
// kept until every new one is built, then all swapped on one call, or none.
TEST_F(ProgramSetFake, AReloadSwapsEveryKeyTogetherOrNone)
{
    const ProgramKey debris{ProgramKind::Debris, 2};
    recipes.of(kMask) = {"field"};
    recipes.of(kPlain) = {"plain"};
    recipes.of(debris) = {"debris", "more"};
    frame();
    ASSERT_TRUE(set.get(kMask));
    ASSERT_TRUE(set.get(kPlain));
    frame(false);
    EXPECT_FALSE(set.get(debris));  // under way: forgotten by the reload, asked afresh when next needed
    EXPECT_EQ(set.swapReasked(), fx::ProgramSet::SwapState::Idle);

    // A failing edit: nothing swapped, the failure's key and log given.
    recipes.of(kPlain) = {"plain broken", "plain two"};
    // Set before the keys are asked again, since the fake decides on failure when it receives the
    // texts.
    builder.failing = {"plain broken"};
    set.reaskAll();
    EXPECT_EQ(set.state(debris), ProgramState::Unasked);
    std::vector<fx::ProgramSet::Failure> failures;
    // Starts as Waiting so that the loop runs at least once.
    fx::ProgramSet::SwapState swap = fx::ProgramSet::SwapState::Waiting;
    int waited = 0;
    // One program for the mask and two for the plain key make three to build, one per late frame,
    // so a single frame cannot finish them.
    for (; swap == fx::ProgramSet::SwapState::Waiting; ++waited) {
        frame(false);
        swap = set.swapReasked(&failures);
        EXPECT_TRUE(set.ready(kPlain)) << "the drawing program stays ready meanwhile";
        EXPECT_TRUE(recipes.releases.empty());
    }
    EXPECT_GT(waited, 1) << "built within the frames' budget, not on the spot";
    EXPECT_EQ(swap, fx::ProgramSet::SwapState::Failed);
    // The same vector went into each waiting call, so a size of one also shows that the failure
    // was reported once and not once a frame.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].key == kPlain);
    EXPECT_NE(failures[0].log.find("plain broken"), std::string::npos);
    EXPECT_TRUE(recipes.releases.empty()) << "the drawing programs stay";
    EXPECT_TRUE(set.ready(kPlain));
    // The failed outcome is handed out once; after it no reload is pending and the next can be
    // asked.
    EXPECT_EQ(set.swapReasked(), fx::ProgramSet::SwapState::Idle);

    // The fix: both ready keys released and made on the same call.
    recipes.of(kPlain) = {"plain fixed"};
    builder.failing.clear();
    set.reaskAll();
    frame();
    // With budget to spare, one call builds both keys' programs and swaps them.
    EXPECT_EQ(set.swapReasked(), fx::ProgramSet::SwapState::Swapped);
    EXPECT_EQ(recipes.releases[kMask.slot()], 1);
    EXPECT_EQ(recipes.releases[kPlain.slot()], 1);
    // One make from the first get and one from this swap: the failed reload never reached the make
    // recipe for this key.
    EXPECT_EQ(recipes.makes[kPlain.slot()], 2);
    EXPECT_TRUE(set.ready(kPlain));
    EXPECT_TRUE(builder.requests.empty()) << "every request dropped";
}

}  // namespace
