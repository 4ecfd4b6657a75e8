// Turning drivers' shader info logs into lines an effect's author can act on:
// `effects/ember/ember.glsl:140: 'heet' undeclared (main, state)`. Pure string
// work; no GL.
//
// The assembled sources mark each piece with a `#line` directive (see
// LineDirective), so a driver's location names the file and line of the
// piece; what is left is reading the three log dialects, folding the same
// error reported by several programs into one line, and showing the
// framework's renamed functions by the names the author wrote.
#pragma once

#include <string>
#include <vector>

namespace fx {

// Source number 0 is the effect's own text: its lines are the file's, in the
// driver's log too. A framework piece (source 1 and up) is marked with its
// number in the line as well, source x kLinesPerSource + line, because not
// every driver reports the source number (Mesa's logs always say 0).
constexpr int kLinesPerSource = 100000;

// The directive that makes the next line line `line` (1-based) of source
// `source`, ending in a line break.
std::string LineDirective(int source, int line);

// One message of a driver's info log.
struct DriverMessage {
    int source = -1;    // the #line source number; -1 when the message names no place
    int line = 0;       // 0 when the message names no place
    bool error = true;  // false for warnings
    std::string text;   // the message after its location and severity
};

// Reads an info log line by line, in any of the dialects drivers write:
//   Mesa          `0:780(38): error: `heet' undeclared`
//   NVIDIA        `0(780) : error C1008: undefined variable "heet"`
//   AMD, Intel    `ERROR: 0:780: 'heet' : undeclared identifier`
// A line in none of them (a link error, a summary) is kept whole as a
// placeless message, an error unless it says "warning". Empty lines are
// dropped.
std::vector<DriverMessage> ParseInfoLog(const std::string& log);

// The info log of one program that failed, and the pass it draws.
struct PassLog {
    std::string pass;  // "main", "pre", "state", "cover", ...
    std::string log;
};

// One line per distinct error across every program: `FILE:LINE: MESSAGE
// (pass, pass)`, in the order first seen, the passes in the order given.
// `files[SOURCE]` names the file of each source number (the place read back
// through LineDirective's marking); a source outside the table shows as
// `source N`. Warnings are left out, and so are the
// candidate lines Mesa lists under a call that matches no overload and the
// errors a log gives at a line after its first there (what the first causes). When no
// log holds an error that can be read, the placeless lines are returned as
// they are, so a failure is never reported as nothing.
std::vector<std::string> ReduceShaderErrors(const std::vector<PassLog>& logs, const std::vector<std::string>& files);

// The message with the framework's own spellings put back as the author wrote
// them: the guarded maths functions (`fxSmoothstep` -> `smoothstep`), the
// displaced coordinate (`fxUV` -> `i_uv`) and the renamed entry point.
std::string AuthorSpelling(std::string message);

}  // namespace fx
