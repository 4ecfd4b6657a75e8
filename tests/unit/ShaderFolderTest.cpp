// The live shader folder without GL: which names may be read, the texts
// taken from the folder or the built-in copies, and saves noticed through
// the folder watch (the write is closed before poll, so the event is there).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "framework/ShaderFolder.h"
#include "kit/EmbeddedText.h"

namespace {

namespace fs = std::filesystem;

TEST(ShaderFolder, OnlyPlainRelativeNamesAreRead)
{
    struct Case {
        const char* name;
        bool plain;
    } cases[] = {
        {"effects/water/water.glsl", true},
        {"framework/shaders/common.glsl", true},
        {"", false},
        {"/etc/passwd", false},
        {"../water.glsl", false},
        {"effects/../../water.glsl", false},
        {"effects/./water.glsl", false},
        {"effects//water.glsl", false},
        {"effects/water/", false},
        {"effects\\water.glsl", false},
        {"C:water.glsl", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fx::IsPlainRelativePath(c.name), c.plain) << c.name;
}

TEST(ShaderFolder, AnEffectTextIsFoundByTheBuildsTable)
{
    EXPECT_EQ(fx::RegisteredPathOf(embedded::effects_water_water_glsl), "effects/water/water.glsl");
    EXPECT_EQ(fx::RegisteredPathOf(embedded::effects_echo_echo_glsl), "effects/echo/echo.glsl");
    EXPECT_EQ(fx::RegisteredPathOf("void main() {}\n"), "");
}

class ShaderFolderFiles : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("quorl-folder-" + std::to_string(::getpid()));
        fs::create_directories(folder_ / "effects/water");
        fs::create_directories(folder_ / "framework/shaders");
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(folder_ / name, std::ios::binary | std::ios::trunc) << text;
    }
    fs::path folder_;
};

TEST_F(ShaderFolderFiles, TheFolderTextsOrTheBuiltInOnesThenEachSaveOnce)
{
    const std::string water = embedded::effects_water_water_glsl;
    write("effects/water/water.glsl", water + "// edited\n");
    testing::internal::CaptureStdout();
    fx::ShaderFolder folder(folder_.string(), water);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(folder.effectFile(), "effects/water/water.glsl");
    EXPECT_EQ(folder.effectText(), water + "// edited\n");
    EXPECT_NE(log.find("shader file not found: framework/shaders/common.glsl (using the built-in text)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(folder.library().common, fx::AssemblyLibrary::builtIn().common);
    EXPECT_EQ(folder.sourceFiles()[fx::kEffectPiece], "effects/water/water.glsl");
    EXPECT_EQ(folder.sourceFiles()[fx::kCommonPiece], "framework/shaders/common.glsl");

    std::vector<std::string> changed;
    EXPECT_FALSE(folder.poll(changed)) << "nothing saved";

    // A framework file saved into the folder, the effect's saved unchanged.
    write("framework/shaders/common.glsl", "// a new library\n");
    write("effects/water/water.glsl", water + "// edited\n");
    EXPECT_TRUE(folder.poll(changed));
    EXPECT_EQ(changed, std::vector<std::string>{"framework/shaders/common.glsl"});
    EXPECT_EQ(folder.library().common, "// a new library\n");
    EXPECT_FALSE(folder.poll(changed)) << "one save is noticed once";

    // Saved twice before a reload took it: named once.
    write("effects/water/water.glsl", water + "// one\n");
    EXPECT_TRUE(folder.poll(changed));
    write("effects/water/water.glsl", water + "// two\n");
    EXPECT_TRUE(folder.poll(changed));
    EXPECT_EQ(changed, (std::vector<std::string>{"framework/shaders/common.glsl", "effects/water/water.glsl"}));
    EXPECT_EQ(folder.effectText(), water + "// two\n");
}

TEST_F(ShaderFolderFiles, AnEffectTextBuiltInCodeReadsNoEffectFile)
{
    const std::string text = "void main() { fragColor = vec4(1.0); }\n";
    testing::internal::CaptureStdout();
    fx::ShaderFolder folder(folder_.string(), text);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(folder.effectFile(), "");
    EXPECT_EQ(folder.effectText(), text);
}

}  // namespace
