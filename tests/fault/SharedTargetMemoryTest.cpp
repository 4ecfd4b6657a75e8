// The memory the shared targets take, counted from the storage the plug-in
// creates: instances rendering at one size in one context share one
// intermediate picture, an instance at another size has its own, and the
// storage goes with the last user.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "FaultGL.h"
#include "FaultHost.h"

namespace {

using Key = std::tuple<int, int, unsigned>;  // width, height, internal format

std::vector<Key> storage()
{
    std::vector<Key> keys;
    for (const faultgl::Texture& t : faultgl::liveTextures())
        keys.emplace_back(t.width, t.height, t.internalFormat);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// `whole` without the members of `part` (as multisets).
std::vector<Key> without(std::vector<Key> whole, const std::vector<Key>& part)
{
    for (const Key& k : part) {
        auto it = std::find(whole.begin(), whole.end(), k);
        if (it != whole.end())
            whole.erase(it);
    }
    return whole;
}

constexpr unsigned kRGBA8 = 0x8058;

class SharedTargetMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        host_ = fault::Host::create(&error);
        ASSERT_TRUE(host_) << error;
        faultgl::reset();
    }

    // An instance at half render scale that has drawn two frames.
    void* halfScaleInstance(int width, int height)
    {
        void* inst = host_->instantiate(width, height);
        EXPECT_NE(inst, nullptr);
        {
            faultgl::Scope scope;
            fault::plugin().setParam(inst, fault::plugin().paramIndex("Render_Scale"), 3.f);
        }
        for (int frame = 0; frame < 2; ++frame)
            EXPECT_TRUE(host_->process(inst, width, height, frame));
        return inst;
    }

    std::unique_ptr<fault::Host> host_;
};

TEST_F(SharedTargetMemory, OnePictureAtOneSizeReleasedWithItsLastUser)
{
    void* first = halfScaleInstance(160, 90);
    const std::vector<Key> one = storage();
    const uint64_t oneBytes = faultgl::heldBytes();
    ASSERT_FALSE(one.empty());

    // A second instance at the same size adds everything of its own, but not
    // another intermediate: the two together hold one 80 x 45 picture less
    // than twice the first.
    void* second = halfScaleInstance(160, 90);
    const std::vector<Key> two = storage();
    std::vector<Key> twice = one;
    twice.insert(twice.end(), one.begin(), one.end());
    std::sort(twice.begin(), twice.end());
    EXPECT_EQ(without(twice, two), (std::vector<Key>{{80, 45, kRGBA8}}));
    EXPECT_EQ(without(two, twice), std::vector<Key>{});
    EXPECT_EQ(faultgl::heldBytes(), 2 * oneBytes - 80 * 45 * 4);

    // One at another size has an intermediate of its own.
    void* other = halfScaleInstance(120, 90);
    const std::vector<Key> three = storage();
    const std::vector<Key> otherOwn = without(three, two);
    EXPECT_EQ(std::count(otherOwn.begin(), otherOwn.end(), Key{60, 45, kRGBA8}), 3)
        << "the picture stabiliser's pair and the intermediate at the processing size";

    // The shared picture stays while a user is left, and goes with the last.
    host_->deinstantiate(second);
    EXPECT_EQ(without(storage(), otherOwn), one);
    host_->deinstantiate(other);
    EXPECT_EQ(storage(), one);
    EXPECT_EQ(faultgl::heldBytes(), oneBytes);
    host_->deinstantiate(first);
    EXPECT_EQ(storage(), std::vector<Key>{});
    EXPECT_EQ(faultgl::heldBytes(), 0u);
}

}  // namespace
