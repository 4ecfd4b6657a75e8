// quorl-smoke: a small FFGL host that loads the built plug-in the way a host
// does and checks what a host relies on. Built for Windows with MinGW (and run
// under Wine there), and for Linux from the same text, so each check is known
// to hold on the platform where the rest of the suite runs.
//
//   quorl-smoke platform          the platform layer's clocks and text conversion
//   quorl-smoke queries PLUGIN    loading, exports, information and parameter queries
//   quorl-smoke render PLUGIN [SAVE]   a GL 4.1 core context, instances, frames, output,
//                                      host state; SAVE keeps the first instance's last picture
//   quorl-smoke compare A B       two saved pictures agree within 2 levels per channel
//                                 (exit 77, skipped, when A is missing)
//
// Prints one line per check and exits 0 when every check passed, 1 when one
// failed, 2 on a usage error.
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness/Harness.h"
#include "harness/ScopedVariable.h"
#include "platform/Platform.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/Utf16.h"
#endif

namespace {

int gFailures = 0;

bool check(bool ok, const std::string& what)
{
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok)
        ++gFailures;
    return ok;
}

void note(const std::string& text)
{
    std::printf("     %s\n", text.c_str());
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// platform

void checkPlatform()
{
    // The wall clock counts nanoseconds from 1970 on every platform: it agrees
    // with the C runtime's time(), which is read by a different path.
    const int64_t wall = platform::wallClockNanoseconds();
    const int64_t runtime = static_cast<int64_t>(std::time(nullptr)) * 1000000000LL;
    check(std::llabs(wall - runtime) < 5000000000LL, "wall clock agrees with time() within 5 s (" +
                                                         std::to_string(wall) + " ns vs " + std::to_string(runtime) +
                                                         " ns)");
#if defined(_WIN32)
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    note(std::string("GetSystemTimePreciseAsFileTime ") +
         (kernel && GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime") ? "present"
                                                                             : "absent (coarse clock in use)"));
#endif

    const int64_t m0 = platform::monotonicNanoseconds();
    const int64_t w0 = platform::wallClockNanoseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int64_t m1 = platform::monotonicNanoseconds();
    const int64_t w1 = platform::wallClockNanoseconds();
    check(m1 - m0 >= 40000000 && m1 - m0 < 5000000000LL,
          "monotonic clock advances by a 50 ms sleep (" + std::to_string(m1 - m0) + " ns)");
    check(w1 - w0 >= 40000000 && w1 - w0 < 5000000000LL,
          "wall clock advances by a 50 ms sleep (" + std::to_string(w1 - w0) + " ns)");
    check(platform::currentContextKey() == nullptr, "no context key without a current context");

#if defined(_WIN32)
    struct Case {
        const char* what;
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"empty", "", L""},
        {"ASCII", "C:\\Users\\ana\\Documents\\", L"C:\\Users\\ana\\Documents\\"},
        {"two-byte UTF-8", "M\xC3\xBAsica", L"M\u00FAsica"},
        {"three-byte UTF-8", "\xE2\x82\xAC", L"\u20AC"},
        {"four-byte UTF-8 (surrogate pair)", "\xF0\x9F\x8C\x8A", std::wstring{wchar_t(0xD83C), wchar_t(0xDF0A)}},
    };
    for (const Case& c : cases)
        check(platform::utf8ToWide(c.utf8) == c.wide, std::string("utf8ToWide: ") + c.what);
    // Not UTF-8: an ANSI value such as an environment variable's. Code page
    // 1252 (Western European) decodes 0xD1 as U+00D1.
    const std::wstring ansi = platform::utf8ToWide("Mu\xD1oz");
    if (GetACP() == 1252)
        check(ansi == L"Mu\u00D1oz", "utf8ToWide falls back to the ANSI code page (1252)");
    else
        check(ansi.size() >= 4, "utf8ToWide falls back to the ANSI code page (" + std::to_string(GetACP()) + ")");
#endif
}

// ---------------------------------------------------------------------------
// queries

// The effect of the family a plug-in file holds, told by its file name
// (effects/list.cmake: QuorlWater.so holds Quorl Water).
const harness::BuiltEffect* expectedFor(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    const std::string file = path.substr(slash == std::string::npos ? 0 : slash + 1);
    for (const harness::BuiltEffect& e : harness::builtFamily())
        if (file.rfind(std::string(e.target) + ".", 0) == 0)
            return &e;
    return nullptr;
}

std::string familyFiles()
{
    std::string out;
    for (const harness::BuiltEffect& e : harness::builtFamily())
        out += (out.empty() ? "" : ", ") + std::string(e.target);
    return out;
}

// `given`: the ID and name the caller expects (a plug-in built outside this
// build's family); else the family's entry for the file.
bool checkQueries(const std::string& path, const harness::BuiltEffect* given = nullptr)
{
    const harness::BuiltEffect* want = given ? given : expectedFor(path);
    if (!given && !check(want != nullptr, path + " is a plug-in of the family (" + familyFiles() + ")"))
        return false;
    std::string error;
    auto plugin = harness::Plugin::load(path, &error);
    if (!check(plugin != nullptr, "loads " + path + " and finds plugMain" + (plugin ? "" : ": " + error)))
        return false;
    harness::Plugin& p = *plugin;
    check(p.hasSetLogCallback(), "exports SetLogCallback");
    p.setLogCallback([](const char*) {});

    const PluginInfoStruct* info = p.info();
    if (check(info != nullptr, "information record")) {
        check(info->APIMajorVersion == 2 && info->APIMinorVersion == 1, "API version 2.1");
        check(std::memcmp(info->PluginUniqueID, want->id, 4) == 0, std::string("unique ID ") + want->id);
        char name[16] = {};
        std::memcpy(name, want->name, std::strlen(want->name));
        check(std::memcmp(info->PluginName, name, 16) == 0, std::string("name \"") + want->name + "\", NUL-padded");
        check(info->PluginType == FF_EFFECT, "type effect");
    }
    const PluginExtendedInfoStruct* ext = p.extendedInfo();
    check(ext && ext->PluginMajorVersion == 1 && ext->PluginMinorVersion == 0, "extended record, version 1.0");
    check(p.capability(FF_CAP_SET_TIME) == 1 && p.capability(FF_CAP_MINIMUM_INPUT_FRAMES) == 1 &&
              p.capability(FF_CAP_MAXIMUM_INPUT_FRAMES) == 1,
          "capabilities: set time, one input");
    check(p.callU(FF_INITIALISE_V1, 0) == FF_FAIL, "FreeFrame 1.x request refused");
    check(p.initialise(), "initialise");

    // Parameter queries come before any instance exists.
    const int count = p.paramCount();
    check(count > 0, std::to_string(count) + " parameters");
    int malformed = 0;
    for (int k = 0; k < count; ++k) {
        const std::string name = p.paramName(k);
        const uint32_t type = p.paramType(k);
        std::string display = name;
        for (char& c : display)
            if (c == '_')
                c = ' ';
        float lo = 0.f, hi = 0.f;
        const bool ranged = p.paramRange(k, &lo, &hi);
        const float def = p.paramDefault(k);
        std::string entries;
        bool ok = !name.empty() && p.paramDisplayName(k) == display && ranged && lo <= def && def <= hi;
        if (type == FF_TYPE_OPTION) {
            const int n = p.paramEntryCount(k);
            ok = ok && n >= 2 && lo == 0.f && hi == static_cast<float>(n - 1);
            for (int e = 0; e < n; ++e) {
                const std::string entry = p.paramEntryName(k, e);
                ok = ok && !entry.empty() && p.paramEntryValue(k, e) == static_cast<float>(e);
                entries += (e ? ", " : " [") + entry + (e == n - 1 ? "]" : "");
            }
        } else {
            ok = ok && type == FF_TYPE_STANDARD;
        }
        char line[160];
        std::snprintf(line, sizeof line, "%2d %-13s %s default %g range %g..%g", k, name.c_str(),
                      type == FF_TYPE_OPTION ? "option" : "range ", static_cast<double>(def), static_cast<double>(lo),
                      static_cast<double>(hi));
        note(line + entries);
        malformed += ok ? 0 : 1;
    }
    check(malformed == 0, "every parameter has a name, display name, range, default and entries");
    // The effect's own parameters first, then the framework's, which every
    // effect has in this order (Inertia but for one that moves with the
    // body itself).
    const char* const common[] = {"Debris", "Material", "Inertia", "Scope", "Mask_Source", "Luma_Key"};
    int last = -1;
    bool inOrder = true;
    for (const char* name : common) {
        const int at = p.paramIndex(name);
        if (at < 0 && std::string(name) == "Inertia")
            continue;
        inOrder = inOrder && at > last;
        last = at;
    }
    check(inOrder, "the common parameters Debris .. Luma_Key, in order");
    check(p.paramName(count - 1) == "Render_Scale", "Render_Scale last");
    check(p.paramName(count).empty() && p.callP(FF_GET_PARAMETER_NAME, reinterpret_cast<void*>(1000)) == nullptr,
          "a bad parameter index is refused");
    check(p.deinitialise(), "de-initialise");
    return gFailures == 0;
}

// ---------------------------------------------------------------------------
// render

// The test picture: a keyed figure (an opaque ellipse with a soft edge, in a
// skin-like colour) on a transparent background, premultiplied, rows bottom-up.
std::vector<uint8_t> keyedFigure(int w, int h)
{
    std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = (x + 0.5 - w * 0.5) / (w * 0.2), dy = (y + 0.5 - h * 0.5) / (h * 0.38);
            const double r = std::sqrt(dx * dx + dy * dy);
            const double a = r < 0.9 ? 1.0 : r > 1.0 ? 0.0 : (1.0 - r) / 0.1;
            uint8_t* p = &px[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
            p[0] = 200, p[1] = 150, p[2] = 120, p[3] = static_cast<uint8_t>(std::lround(a * 255.0));
        }
    }
    harness::premultiply(px);
    return px;
}

// Runs one request and checks that the host's GL state and error flag are as before.
template <typename F>
bool unchanged(const std::string& what, F&& request)
{
    const harness::GLState before = harness::GLState::capture();
    const bool ok = request();
    const harness::GLState after = harness::GLState::capture();
    const GLenum error = glGetError();
    const std::string diff = before.diff(after);
    bool good = check(ok, what);
    good = check(diff.empty(), what + " leaves the host's GL state as it was" + (diff.empty() ? "" : ":\n" + diff)) &&
           good;
    return check(error == GL_NO_ERROR, what + " leaves no GL error") && good;
}

// Frames of one instance at w x h into a host framebuffer cleared to an opaque
// marker colour; then the picture must be premultiplied and cover every pixel.
// A saved picture: "QSMK", width and height as 32-bit little-endian, then RGBA8 rows bottom-up.
bool savePicture(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const uint32_t size[2] = {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    bool ok = std::fwrite("QSMK", 1, 4, f) == 4 && std::fwrite(size, 4, 2, f) == 2 &&
              std::fwrite(rgba.data(), 1, rgba.size(), f) == rgba.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

bool loadPicture(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgba)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char magic[4] = {};
    uint32_t size[2] = {0, 0};
    bool ok = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "QSMK", 4) == 0 && std::fread(size, 4, 2, f) == 2 &&
              size[0] > 0 && size[1] > 0 && size[0] <= 8192 && size[1] <= 8192;
    if (ok) {
        rgba->resize(static_cast<size_t>(size[0]) * size[1] * 4);
        ok = std::fread(rgba->data(), 1, rgba->size(), f) == rgba->size();
        *w = static_cast<int>(size[0]);
        *h = static_cast<int>(size[1]);
    }
    std::fclose(f);
    return ok;
}

void renderFrames(harness::Plugin& p, const std::string& label, int w, int h, int frames,
                  const std::string& save = std::string())
{
    harness::InputTexture input;
    const int iw = w * 5 / 8, ih = h * 2 / 3;
    const auto figure = keyedFigure(iw, ih);
    // A texture larger than the picture, as hosts with pooled textures hand over.
    if (!check(input.create(iw, ih, figure.data(), iw + 28, ih + 4), label + ": input texture"))
        return;
    harness::HostFramebuffer host;
    if (!check(host.create(w, h), label + ": host framebuffer"))
        return;
    host.bind();
    host.clear(0.f, 1.f, 0.f, 1.f);
    void* inst = nullptr;
    unchanged(label + ": instantiate " + std::to_string(w) + "x" + std::to_string(h), [&] {
        inst = p.instantiate(w, h);
        return inst != nullptr;
    });
    if (!inst)
        return;
    // The effect's first parameter, whatever it is, to the top of its range.
    float lo = 0.f, hi = 0.f;
    check(p.paramRange(0, &lo, &hi) && p.setParam(inst, 0, hi) && p.getParam(inst, 0) == hi,
          label + ": set and read back " + p.paramName(0));
    bool allFrames = true;
    for (int f = 0; f < frames && allFrames; ++f) {
        allFrames = p.setTime(inst, f / 30.0);
        allFrames = unchanged(label + ": frame " + std::to_string(f + 1),
                              [&] { return p.process(inst, {input.record()}, host.fbo()); }) &&
                    allFrames;
    }
    const auto px = host.readRGBA8();
    size_t marker = 0, notPremultiplied = 0, covered = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        marker += px[i] == 0 && px[i + 1] == 255 && px[i + 2] == 0 && px[i + 3] == 255;
        notPremultiplied += px[i] > px[i + 3] || px[i + 1] > px[i + 3] || px[i + 2] > px[i + 3];
        covered += px[i + 3] > 0;
    }
    check(marker == 0,
          label + ": the output covers the whole framebuffer (" + std::to_string(marker) + " marker pixels left)");
    check(notPremultiplied == 0, label + ": the output is premultiplied (" + std::to_string(notPremultiplied) +
                                     " pixels with colour above alpha)");
    note(label + ": " + std::to_string(covered) + " of " + std::to_string(px.size() / 4) + " pixels have coverage");
    if (!save.empty())
        check(savePicture(save, w, h, px), label + ": picture saved to " + save);
    unchanged(label + ": de-instantiate", [&] { return p.deinstantiate(inst); });
}

void checkRender(const std::string& path, const std::string& save)
{
    std::string error;
    auto context = harness::GLContext::create(&error);
    if (!check(context != nullptr, "OpenGL 4.1 core context" + (context ? "" : ": " + error)))
        return;
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    note(std::string("GL_VERSION ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) + ", GL_RENDERER " +
         reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    check(major * 10 + minor >= 41 && (profile & GL_CONTEXT_CORE_PROFILE_BIT), "the context is 4.1 core or later");
    check(platform::currentContextKey() == context->handle(), "the plug-in's context key is the current context");

    auto plugin = harness::Plugin::load(path, &error);
    if (!check(plugin != nullptr, "loads " + path + (plugin ? "" : ": " + error)))
        return;
    harness::Plugin& p = *plugin;
    if (!check(p.initialise(), "initialise"))
        return;
    const harness::GLObjectCounts before = harness::GLObjectCounts::count();
    renderFrames(p, "context 1", 160, 90, 4, save);

    {
        // A second context, as a host with several outputs has: the plug-in's
        // shared targets are keyed by the current context.
        auto second = harness::GLContext::create(&error);
        if (check(second != nullptr, "a second context" + (second ? "" : ": " + error))) {
            renderFrames(p, "context 2", 96, 54, 2);
            check(context->makeCurrent(), "back to context 1");
        }
    }
    renderFrames(p, "context 1 again", 64, 64, 2);
    const harness::GLObjectCounts after = harness::GLObjectCounts::count();
    check(before == after, "every GL object the instances made is gone (" + after.describe() + ")");
    check(p.deinitialise(), "de-initialise");
}

// Pictures of one plug-in built for two platforms, from the same input and
// host times on the same driver, differ at most by rounding in the C runtimes'
// maths. False when the first picture is missing (nothing to compare with).
bool comparePictures(const std::string& reference, const std::string& candidate)
{
    int rw = 0, rh = 0, cw = 0, ch = 0;
    std::vector<uint8_t> a, b;
    if (!loadPicture(reference, &rw, &rh, &a)) {
        std::printf("skip no reference picture %s\n", reference.c_str());
        return false;
    }
    if (!check(loadPicture(candidate, &cw, &ch, &b), "picture " + candidate))
        return true;
    if (!check(rw == cw && rh == ch, "same size"))
        return true;
    int worst = 0;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        worst = std::max(worst, d);
        differing += d > 0;
    }
    check(worst <= 2, candidate + " matches " + reference + " within 2 levels (largest difference " +
                          std::to_string(worst) + ", " + std::to_string(differing) + " channels differ)");
    return true;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: quorl-smoke platform | queries PLUGIN [ID NAME] | render PLUGIN [SAVE] | compare A B\n");
    return 2;
}

// The command line as UTF-8: on Windows main's argv is in the ANSI code page,
// which cannot name every folder a plug-in may sit in.
std::vector<std::string> arguments(int argc, char** argv)
{
    std::vector<std::string> out;
#if defined(_WIN32)
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int k = 0; wide && k < count; ++k) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<size_t>(n > 0 ? n : 1), '\0');
        if (n > 0)
            WideCharToMultiByte(CP_UTF8, 0, wide[k], -1, &arg[0], n, nullptr, nullptr);
        arg.resize(std::strlen(arg.c_str()));
        out.push_back(arg);
    }
    LocalFree(wide);
#else
    out.assign(argv, argv + argc);
#endif
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    // The pictures compared across platforms are the effect's from the first
    // frame, not a going-live frame whose timing depends on the machine; kept
    // program binaries go to a folder of this run, never the user's.
    const harness::ScopedVariable sync("FX_SYNC_COMPILE", "1");
    std::error_code error;
    const std::filesystem::path cache = std::filesystem::temp_directory_path(error) / "quorl-smoke-programs";
    const harness::ScopedVariable ownCache("FX_CACHE_DIR", error ? "" : (cache.string() + "/").c_str());
    struct RemoveAtExit {
        std::filesystem::path folder;
        ~RemoveAtExit()
        {
            std::error_code ignored;
            if (!folder.empty())
                std::filesystem::remove_all(folder, ignored);
        }
    } removeCache{error ? std::filesystem::path() : cache};
    const std::vector<std::string> args = arguments(argc, argv);
    const std::string mode = args.size() > 1 ? args[1] : "";
    if (mode == "platform" && args.size() == 2)
        checkPlatform();
    else if (mode == "queries" && args.size() == 3)
        checkQueries(args[2]);
    else if (mode == "queries" && args.size() == 5) {
        const harness::BuiltEffect given{harness::builtFamily().front().which, "", args[3].c_str(), args[4].c_str(),
                                         ""};
        checkQueries(args[2], &given);
    } else if (mode == "render" && (args.size() == 3 || args.size() == 4))
        checkRender(args[2], args.size() == 4 ? args[3] : std::string());
    else if (mode == "compare" && args.size() == 4) {
        if (!comparePictures(args[2], args[3]))
            return 77;
    } else
        return usage();
    std::printf("%s: %d check(s) failed\n", mode.c_str(), gFailures);
    return gFailures == 0 ? 0 : 1;
}
