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

namespace {

// `text` with `inserted` right after its first line, which is the #version
// line that must stay first.
std::string afterVersion(const std::string& text, const std::string& inserted)
{
    std::string out = text;
    size_t at = out.find('\n');
    if (at == std::string::npos) {
        out += '\n';
        at = out.size();
    } else {
        ++at;
    }
    out.insert(at, inserted);
    return out;
}

}  // namespace

kit::ShaderProgram::Texts passTexts(const std::string& fragmentText, const std::string& defines, int source)
{
    // The safe-math library goes right after the #version line.
    return {markedText(embedded::framework_shaders_passthrough_vert_glsl),
            afterVersion(fragmentText, LineDirective(kSafeMathPiece, 1) + embedded::framework_shaders_safe_math_glsl +
                                           "\n" + defines + LineDirective(source, 2)),
            {}};
}

std::string markedText(const char* text)
{
    return afterVersion(text, LineDirective(std::max(EmbeddedPiece(text), 0), 2));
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
