#include "Look.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "kit/FFGL.h"

namespace qrender {

namespace {

// Keeps the plug-in's parameter order, and numbers as the float the host
// sends, so 0.3 is written "0.3", not "0.30000001192092896".
using LookJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t,
                                      std::uint64_t, float>;

bool inLook(const ParamInfo& p) {
    return p.type != FF_TYPE_EVENT && p.type != FF_TYPE_TEXT && p.type != FF_TYPE_FILE && p.type != FF_TYPE_BUFFER;
}

LookJson valueJson(const ParamInfo& p, float value) {
    if (p.type == FF_TYPE_BOOLEAN) return value >= 0.5f;
    if (p.type == FF_TYPE_OPTION)
        for (size_t k = 0; k < p.entryValues.size() && k < p.entries.size(); ++k)
            if (p.entryValues[k] == value) return p.entries[k];
    // Whole numbers as such: "Gain": 5, not 5.0.
    if (std::fabs(value) < 1e9f && value == std::trunc(value)) return static_cast<std::int64_t>(value);
    return value;
}

// A JSON value as --set would spell it, for resolveSetting; false for what no
// parameter takes (null, lists, objects).
bool settingText(const LookJson& v, std::string* text) {
    if (v.is_string()) {
        *text = v.get<std::string>();
        return true;
    }
    if (v.is_boolean()) {
        *text = v.get<bool>() ? "on" : "off";
        return true;
    }
    if (v.is_number()) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.9g", v.get<double>());
        *text = buffer;
        return true;
    }
    return false;
}

}  // namespace

bool isLookPath(const std::string& path) {
    if (path.size() < 5) return false;
    std::string ext = path.substr(path.size() - 5);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".json";
}

std::string lookText(const PluginIdentity& plugin, const std::vector<ParamInfo>& params,
                     const std::vector<float>& values) {
    LookJson look = LookJson::object();
    look["plugin"] = plugin.name;
    look["id"] = plugin.id;
    LookJson& table = look["parameters"] = LookJson::object();
    for (const ParamInfo& p : params)
        if (inLook(p) && static_cast<size_t>(p.index) < values.size())
            table[p.name] = valueJson(p, values[static_cast<size_t>(p.index)]);
    return look.dump(2) + "\n";
}

bool writeLook(const std::string& path, const PluginIdentity& plugin, const std::vector<ParamInfo>& params,
               const std::vector<float>& values, std::string* error) {
    const std::string temp = path + ".partial";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << lookText(plugin, params, values);
        out.close();
        if (!out) {
            if (error) *error = "cannot write look '" + path + "': " + std::strerror(errno);
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        if (error) *error = "cannot write look '" + path + "': " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool readLook(const std::string& path, const PluginIdentity& plugin, const std::vector<ParamInfo>& params,
              std::vector<std::pair<int, float>>* settings, std::string* error) {
    auto failed = [&](const std::string& why) {
        if (error) *error = "look '" + path + "': " + why;
        return false;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) return failed(std::string("cannot read it: ") + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    LookJson look;
    try {
        look = LookJson::parse(text.str());
    } catch (const LookJson::parse_error& e) {
        // e.what() is "[json.exception.parse_error.101] parse error at line 3, column 5: ..."
        const std::string what = e.what();
        const size_t at = what.find("] ");
        return failed("not valid JSON: " + (at == std::string::npos ? what : what.substr(at + 2)));
    }
    if (!look.is_object() || !look.contains("parameters") || !look["parameters"].is_object())
        return failed("no \"parameters\" object (a look holds the plug-in's name, its id and its parameters)");
    const std::string id = look.contains("id") && look["id"].is_string() ? look["id"].get<std::string>() : "";
    const std::string name =
        look.contains("plugin") && look["plugin"].is_string() ? look["plugin"].get<std::string>() : "";
    // The ID decides (a plug-in may be renamed); a look without one goes by name.
    if (id.empty() ? name != plugin.name : id != plugin.id)
        return failed("it is for " + (name.empty() ? std::string("another plug-in") : name) +
                      (id.empty() ? "" : " (" + id + ")") + ", not " + plugin.name + " (" + plugin.id + ")");
    std::vector<std::pair<int, float>> out;
    for (const auto& [key, v] : look["parameters"].items()) {
        std::string value;
        if (!settingText(v, &value))
            return failed("bad value " + v.dump() + " for " + key + ": expected a number, a label or true/false");
        int index = 0;
        float sent = 0.0f;
        std::string why;
        if (!resolveSetting(params, key + "=" + value, &index, &sent, &why)) return failed(why);
        const ParamInfo& p = params[static_cast<size_t>(index)];
        if (!inLook(p)) return failed("parameter " + p.name + " (" + kindName(p.type) + ") is not part of a look");
        out.emplace_back(index, sent);
    }
    *settings = std::move(out);
    return true;
}

}  // namespace qrender
