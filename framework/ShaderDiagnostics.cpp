#include "framework/ShaderDiagnostics.h"

#include "framework/ShaderAssembly.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace fx {

namespace {

std::string trim(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool saysWarning(const std::string& s)
{
    std::string lower = s;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.find("warning") != std::string::npos;
}

// Replaces whole identifiers `from` with `to`.
void renameIdentifier(std::string& text, const std::string& from, const std::string& to)
{
    auto isIdent = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        const size_t end = pos + from.size();
        const bool whole = (pos == 0 || !isIdent(text[pos - 1])) && (end >= text.size() || !isIdent(text[end]));
        if (whole) {
            text.replace(pos, from.size(), to);
            pos += to.size();
        } else {
            pos = end;
        }
    }
}

}  // namespace

std::string LineDirective(int source, int line)
{
    const int marked = source == 0 ? line : source * kLinesPerSource + line;
    return "#line " + std::to_string(marked) + " " + std::to_string(source) + "\n";
}

std::vector<DriverMessage> ParseInfoLog(const std::string& log)
{
    // Mesa: "0:780(38): error: ..."; NVIDIA: "0(780) : error C1008: ...";
    // AMD and Intel: "ERROR: 0:780: ...". The severity word of NVIDIA's form
    // is followed by a code of its own, which is not part of the message.
    static const std::regex mesa(R"(^\s*(\d+):(\d+)\(\d+\):\s*(error|warning)\s*:\s?(.*)$)", std::regex::icase);
    static const std::regex nvidia(R"(^\s*(\d+)\((\d+)\)\s*:\s*(error|warning)\s*[A-Z]*\d*\s*:\s?(.*)$)",
                                   std::regex::icase);
    static const std::regex amd(R"(^\s*(ERROR|WARNING)\s*:\s*(\d+):(\d+)\s*:\s?(.*)$)", std::regex::icase);

    std::vector<DriverMessage> out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();  // a log written with Windows line ends
        if (trim(line).empty())
            continue;
        std::smatch m;
        DriverMessage msg;
        if (std::regex_match(line, m, mesa) || std::regex_match(line, m, nvidia)) {
            msg.source = std::stoi(m[1].str());
            msg.line = std::stoi(m[2].str());
            msg.error = !saysWarning(m[3].str());
            msg.text = m[4].str();
        } else if (std::regex_match(line, m, amd)) {
            msg.source = std::stoi(m[2].str());
            msg.line = std::stoi(m[3].str());
            msg.error = !saysWarning(m[1].str());
            msg.text = m[4].str();
        } else {
            msg.error = !saysWarning(line);
            msg.text = trim(line);
        }
        out.push_back(std::move(msg));
    }
    return out;
}

std::string AuthorSpelling(std::string message)
{
    for (const Rename& rule : SafeMathRenames())
        if (std::string(rule.from) != rule.to)
            renameIdentifier(message, rule.to, rule.from);
    renameIdentifier(message, kDisplacedCoordinate, "i_uv");
    renameIdentifier(message, kWrappedEntryPoint, "main");
    return message;
}

std::vector<std::string> ReduceShaderErrors(const std::vector<PassLog>& logs, const std::vector<std::string>& files)
{
    struct Entry {
        std::string where;
        std::string text;
        std::vector<std::string> passes;
    };
    std::vector<Entry> located, placeless;

    auto note = [](std::vector<Entry>& entries, const std::string& where, const std::string& text,
                   const std::string& pass) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.where == where && e.text == text; });
        if (it == entries.end()) {
            entries.push_back({where, text, {pass}});
        } else if (std::find(it->passes.begin(), it->passes.end(), pass) == it->passes.end()) {
            it->passes.push_back(pass);
        }
    };

    for (const PassLog& pass : logs) {
        std::vector<std::string> erred;  // the places this log has an error at
        for (const DriverMessage& msg : ParseInfoLog(pass.log)) {
            if (!msg.error)
                continue;
            // Mesa lists the overloads of a call that matches none as further
            // error lines, indented: the author wants the call, not the list.
            if (!msg.text.empty() && (msg.text[0] == ' ' || msg.text[0] == '\t'))
                continue;
            std::string text = msg.text;
            static const std::string candidates = "; candidates are:";
            if (text.size() >= candidates.size() &&
                text.compare(text.size() - candidates.size(), candidates.size(), candidates) == 0)
                text.erase(text.size() - candidates.size());
            // Mesa quotes names `so'; the other drivers 'so'.
            std::replace(text.begin(), text.end(), '`', '\'');
            text = AuthorSpelling(trim(text));
            if (msg.source < 0) {
                note(placeless, "", text, pass.pass);
                continue;
            }
            const int source = msg.line >= kLinesPerSource ? msg.line / kLinesPerSource : msg.source;
            const int line = msg.line % kLinesPerSource;
            const std::string file =
                source < static_cast<int>(files.size()) ? files[source] : "source " + std::to_string(source);
            // Mesa follows an error with those it causes at the same line (an
            // undeclared name makes every operation on it an error too): the
            // first at a place is the one the author must fix.
            const std::string where = file + ":" + std::to_string(line);
            if (std::find(erred.begin(), erred.end(), where) != erred.end())
                continue;
            erred.push_back(where);
            note(located, where, text, pass.pass);
        }
    }

    const std::vector<Entry>& chosen = located.empty() ? placeless : located;
    std::vector<std::string> out;
    for (const Entry& e : chosen) {
        std::string passes;
        for (const std::string& p : e.passes)
            passes += (passes.empty() ? "" : ", ") + p;
        out.push_back((e.where.empty() ? "" : e.where + ": ") + e.text + " (" + passes + ")");
    }
    return out;
}

}  // namespace fx
