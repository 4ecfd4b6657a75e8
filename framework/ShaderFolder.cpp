#include "framework/ShaderFolder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "kit/Dispatch.h"
#include "kit/EmbeddedText.h"
#include "platform/Platform.h"

namespace fx {

void WriteLiveLog(const std::string& line)
{
    platform::debugOutput(line + "\n");
    kit::WriteToHostLog(line);
}

bool IsPlainRelativePath(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find(':') != std::string::npos)
        return false;
    std::stringstream parts(name);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == "." || part == "..")
            return false;
    }
    return name.back() != '/';
}

std::string RegisteredPathOf(const std::string& text)
{
    for (const embedded::File& file : embedded::kFiles) {
        if (text == *file.text)
            return file.path;
    }
    return {};
}

namespace {

const char* builtInText(const std::string& name)
{
    for (const embedded::File& file : embedded::kFiles) {
        if (name == file.path)
            return *file.text;
    }
    return nullptr;
}

}  // namespace

const std::string& ShaderFolder::configured()
{
    static const std::string folder = [] {
        const char* value = std::getenv("FX_SHADER_DIR");
        std::string f = value ? value : "";
        while (f.size() > 1 && f.back() == '/')
            f.pop_back();
        return f;
    }();
    return folder;
}

ShaderFolder::ShaderFolder(const std::string& folder, const std::string& effectText) : folder_(folder)
{
    files_.push_back({RegisteredPathOf(effectText), kEffectPiece, effectText, false});
    for (int piece = kSafeMathPiece; piece <= kCoverMainPiece; ++piece) {
        const std::string& name = AssemblyFiles()[static_cast<size_t>(piece)];
        const char* text = builtInText(name);
        if (text)
            files_.push_back({name, static_cast<AssemblyPiece>(piece), text, false});
    }
    std::vector<std::string> folders;
    for (File& file : files_) {
        if (!IsPlainRelativePath(file.name))
            continue;  // an effect text built in code, or a name that could leave the folder
        std::string text;
        if (read(file, text) != Read::Text) {
            WriteLiveLog("shader file not found: " + file.name + " (using the built-in text)");
        } else {
            file.text = std::move(text);
        }
        file.watched = true;
        const std::string dir = folder_ + "/" + file.name.substr(0, file.name.rfind('/'));
        bool seen = false;
        for (const std::string& f : folders)
            seen = seen || f == dir;
        if (!seen && watch_.watch(dir))
            folders.push_back(dir);
    }
}

ShaderFolder::Read ShaderFolder::read(const File& file, std::string& text) const
{
    std::ifstream in(folder_ + "/" + file.name, std::ios::binary);
    if (!in)
        return Read::Missing;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return Read::Missing;
    return text.empty() ? Read::Empty : Read::Text;
}

bool ShaderFolder::poll(std::vector<std::string>& changed)
{
    if (!watch_.changed())
        return false;
    bool any = false;
    for (File& file : files_) {
        if (!file.watched)
            continue;
        std::string text;
        const Read found = read(file, text);
        const bool news = found != file.last;
        file.last = found;
        switch (found) {
        case Read::Missing:
            if (news)
                WriteLiveLog("shader file missing: " + file.name + " (keeping the last text)");
            break;
        case Read::Empty:
            if (news)
                WriteLiveLog("shader file empty: " + file.name + " (keeping the last text)");
            break;
        case Read::Text:
            if (text != file.text) {
                file.text = std::move(text);
                if (std::find(changed.begin(), changed.end(), file.name) == changed.end())
                    changed.push_back(file.name);
                any = true;
            }
            break;
        }
    }
    return any;
}

AssemblyLibrary ShaderFolder::library() const
{
    AssemblyLibrary library = AssemblyLibrary::builtIn();
    for (const File& file : files_) {
        if (std::string* text = library.piece(file.piece))
            *text = file.text;
    }
    return library;
}

std::vector<std::string> ShaderFolder::sourceFiles() const
{
    std::vector<std::string> files = AssemblyFiles();
    files[kEffectPiece] = effectFile();
    return files;
}

}  // namespace fx
