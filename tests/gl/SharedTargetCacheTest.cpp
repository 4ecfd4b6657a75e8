#include "GLFixture.h"

#include "kit/SharedTargetCache.h"

namespace {

using kit::SharedTargetCache;
using SharedTargetCacheTest = GLTest;

TEST_F(SharedTargetCacheTest, InstancesShareOneEntryPerSize)
{
    ASSERT_EQ(SharedTargetCache::entryCount(), 0u);
    SharedTargetCache::Slot a = nullptr, b = nullptr;
    // Two instances, each in a render call of its own.
    SharedTargetCache::beginFrame();
    ASSERT_TRUE(SharedTargetCache::acquire(a, 64, 32));
    SharedTargetCache::beginFrame();
    ASSERT_TRUE(SharedTargetCache::acquire(b, 64, 32));
    EXPECT_EQ(a, b);
    EXPECT_EQ(SharedTargetCache::entryCount(), 1u);
    EXPECT_EQ(a->references, 2);
    EXPECT_EQ(a->target.width(), 64);

    // The common case: same key again, no search, no count change.
    const uint64_t searches = SharedTargetCache::searchCount();
    for (int i = 0; i < 3; ++i) {
        SharedTargetCache::beginFrame();
        ASSERT_TRUE(SharedTargetCache::acquire(a, 64, 32));
    }
    EXPECT_EQ(SharedTargetCache::searchCount(), searches);
    EXPECT_EQ(a->references, 2);

    // One instance changes size while the other keeps the old one.
    SharedTargetCache::beginFrame();
    ASSERT_TRUE(SharedTargetCache::acquire(a, 48, 24));
    EXPECT_NE(a, b);
    EXPECT_EQ(b->references, 1);
    EXPECT_TRUE(b->target.valid());
    EXPECT_EQ(SharedTargetCache::entryCount(), 2u);

    const GLuint oldTexture = b->target.texture();
    SharedTargetCache::release(b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(SharedTargetCache::entryCount(), 1u);
    EXPECT_FALSE(glIsTexture(oldTexture));
    SharedTargetCache::release(a);
    SharedTargetCache::release(a);  // releasing an empty slot does nothing
    EXPECT_EQ(SharedTargetCache::entryCount(), 0u);
}

TEST_F(SharedTargetCacheTest, ContextsGetTheirOwnEntries)
{
    std::string error;
    auto second = harness::GLContext::create(&error);
    ASSERT_TRUE(second) << error;
    SharedTargetCache::Slot a = nullptr, b = nullptr;

    ASSERT_TRUE(context()->makeCurrent());
    ASSERT_TRUE(SharedTargetCache::acquire(a, 40, 20));
    ASSERT_TRUE(second->makeCurrent());
    ASSERT_TRUE(SharedTargetCache::acquire(b, 40, 20));
    EXPECT_NE(a, b);
    EXPECT_EQ(SharedTargetCache::entryCount(), 2u);
    EXPECT_EQ(b->context, second->handle());

    // An instance that moves to the other context gets that context's entry.
    SharedTargetCache::beginFrame();
    ASSERT_TRUE(SharedTargetCache::acquire(a, 40, 20));
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->references, 2);
    EXPECT_EQ(SharedTargetCache::entryCount(), 1u);
    SharedTargetCache::release(a);
    SharedTargetCache::release(b);
    EXPECT_EQ(SharedTargetCache::entryCount(), 0u);
    ASSERT_TRUE(context()->makeCurrent());
}

// Within one render call a picture serves one slot: a draw that reads one
// slot's picture and writes another's never renders into what it reads,
// while the next call (another instance) shares both again.
TEST_F(SharedTargetCacheTest, OneRenderCallNeverGetsOnePictureTwice)
{
    SharedTargetCache::Slot read = nullptr, written = nullptr, other = nullptr;
    for (int frame = 0; frame < 3; ++frame) {
        SharedTargetCache::beginFrame();
        ASSERT_TRUE(SharedTargetCache::acquire(read, 64, 32));
        ASSERT_TRUE(SharedTargetCache::acquire(written, 64, 32));
        EXPECT_NE(read, written) << "frame " << frame;
        EXPECT_NE(read->target.texture(), written->target.texture());
    }
    // Taken the other way round in one call, as a change of path may.
    SharedTargetCache::beginFrame();
    ASSERT_TRUE(SharedTargetCache::acquire(written, 64, 32));
    ASSERT_TRUE(SharedTargetCache::acquire(read, 64, 32));
    EXPECT_NE(read, written);
    EXPECT_EQ(SharedTargetCache::entryCount(), 2u);

    // Another instance's call shares what is there.
    SharedTargetCache::beginFrame();
    ASSERT_TRUE(SharedTargetCache::acquire(other, 64, 32));
    EXPECT_TRUE(other == read || other == written);
    EXPECT_EQ(SharedTargetCache::entryCount(), 2u);

    for (SharedTargetCache::Slot* slot : {&read, &written, &other})
        SharedTargetCache::release(*slot);
    EXPECT_EQ(SharedTargetCache::entryCount(), 0u);
}

TEST_F(SharedTargetCacheTest, CreationFailureLeavesNoEntry)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    SharedTargetCache::Slot a = nullptr;
    ASSERT_TRUE(SharedTargetCache::acquire(a, 16, 16));
    EXPECT_FALSE(SharedTargetCache::acquire(a, maxSize + 1, 16));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(a, nullptr);  // the old reference went, the new one never came
    EXPECT_EQ(SharedTargetCache::entryCount(), 0u);
    EXPECT_FALSE(SharedTargetCache::acquire(a, 0, 16));
    EXPECT_EQ(SharedTargetCache::entryCount(), 0u);
}

}  // namespace
