#include "framework/Pass.h"

#include <algorithm>
#include <string>

#include "framework/ShaderAssembly.h"
#include "framework/ShaderDiagnostics.h"
#include "kit/EmbeddedText.h"
#include "kit/GLScopes.h"

namespace fx {

kit::ShaderProgram::Texts passTexts(const char* fragmentText)
{
    return passTexts(fragmentText, "");
}

kit::ShaderProgram::Texts passTexts(const char* fragmentText, const char* defines)
{
    return passTexts(fragmentText, defines, std::max(EmbeddedPiece(fragmentText), 0));
}

kit::ShaderProgram::Texts passTexts(const std::string& fragmentText, const std::string& defines, int source)
{
    // The safe-math library goes right after the #version line, which must stay first.
    std::string fragment = fragmentText;
    size_t at = fragment.find('\n');
    if (at == std::string::npos) {
        fragment += '\n';
        at = fragment.size();
    } else {
        ++at;
    }
    fragment.insert(at, LineDirective(kSafeMathPiece, 1) + embedded::framework_shaders_safe_math_glsl + "\n" + defines +
                            LineDirective(source, 2));
    return {embedded::framework_shaders_passthrough_vert_glsl, fragment, {}};
}

bool compileTexts(kit::ShaderProgram& program, const kit::ShaderProgram::Texts& texts)
{
    return program.compile(texts.vertex, texts.fragment, texts.geometry);
}

bool compilePass(kit::ShaderProgram& program, const char* fragmentText)
{
    return compileTexts(program, passTexts(fragmentText));
}

void drawInto(const kit::RenderTarget& target, const kit::Quad& quad, int tiles)
{
    kit::ScopedFramebufferBinding bind(target.framebuffer());
    glViewport(0, 0, target.width(), target.height());
    if (tiles > 0)
        quad.drawTiles(tiles);
    else
        quad.draw();
}

void clearTarget(const kit::RenderTarget& target)
{
    kit::ScopedFramebufferBinding bind(target.framebuffer());
    glViewport(0, 0, target.width(), target.height());
    kit::clearColorAttachment(0.f, 0.f, 0.f, 0.f);
}

}  // namespace fx
