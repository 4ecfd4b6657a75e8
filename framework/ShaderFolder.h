// The texts of an effect's programs read from a folder laid out as the
// source tree (FX_SHADER_DIR) instead of the copies built in, and followed as
// they are saved: the effect's own GLSL file and the framework's files its
// programs are assembled from. Only names the build embedded are read, each
// under the folder alone; what cannot be read is a log line, never a failure.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/ShaderAssembly.h"
#include "platform/FolderWatch.h"

namespace fx {

// One line to the plug-in's log: the host's callback and standard output.
void WriteLiveLog(const std::string& line);

// Whether `name` (a registered file name) may be read under a folder: a
// relative path of plain parts, '/' between them, no "." or "..".
bool IsPlainRelativePath(const std::string& name);

// The source path the build registered for an embedded text equal to
// `text`; empty when none is.
std::string RegisteredPathOf(const std::string& text);

class ShaderFolder {
public:
    // FX_SHADER_DIR, read once per process; empty when unset or empty.
    static const std::string& configured();

    // Reads the effect's file (the registered file whose text is
    // `effectText`) and the framework's under `folder`, each missing one
    // taken from the built-in text with a log line, and watches them.
    ShaderFolder(const std::string& folder, const std::string& effectText);

    // Once a frame: true when a file's text changed since the last call (its
    // name then added to `changed`). A deleted, unreadable or empty file is
    // a log line and keeps its last text.
    bool poll(std::vector<std::string>& changed);

    const std::string& effectText() const { return files_[0].text; }
    const std::string& effectFile() const { return files_[0].name; }
    AssemblyLibrary library() const;
    // The file of each #line source number (kEffectPiece the effect's).
    std::vector<std::string> sourceFiles() const;

private:
    enum class Read { Text, Missing, Empty };
    struct File {
        std::string name;  // registered, relative to the folder
        AssemblyPiece piece = kEffectPiece;
        std::string text;
        bool watched = false;    // read from the folder (not the built-in text)
        Read last = Read::Text;  // what the last read found (one line per change of it)
    };
    Read read(const File& file, std::string& text) const;

    std::string folder_;
    std::vector<File> files_;
    platform::FolderWatch watch_;
};

}  // namespace fx
