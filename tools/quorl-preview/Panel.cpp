#include "Panel.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <unistd.h>

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "kit/FFGL.h"

namespace qpreview {

namespace {

const ImVec4 kAccent(0.45f, 0.78f, 0.95f, 1.0f);
const ImVec4 kWarning(1.0f, 0.45f, 0.35f, 1.0f);
const ImVec4 kDim(0.62f, 0.64f, 0.68f, 1.0f);
const ImVec4 kStripBackground(0.085f, 0.09f, 0.1f, 1.0f);  // a shade below the panel's
// Windows at least this tall show the timing block from the start.
constexpr int kTallPanel = 480;

// The widget map's row for the item just drawn: "Name x0 y0 x1 y1 text".
std::string widgetRow(const char* name, const std::string& text)
{
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    char line[96];
    std::snprintf(line, sizeof line, "%s %d %d %d %d ", name, static_cast<int>(a.x), static_cast<int>(a.y),
                  static_cast<int>(b.x), static_cast<int>(b.y));
    return line + text + "\n";
}

// ImGui formats a slider's text with printf: the plug-in's text goes in as it is.
std::string literalFormat(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out.empty() ? "%.3g" : out;
}

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// `text` as it is when it fits in `width`, else its start and end around
// "...", cut between characters (UTF-8).
std::string elideMiddle(const std::string& text, float width)
{
    if (ImGui::CalcTextSize(text.c_str()).x <= width)
        return text;
    size_t cut = text.size() / 2;
    while (cut < text.size() && isContinuation(text[cut]))
        ++cut;
    std::string head = text.substr(0, cut), tail = text.substr(cut);
    for (bool fromHead = false; !head.empty() || !tail.empty(); fromHead = !fromHead) {
        if ((fromHead && !head.empty()) || tail.empty()) {
            while (!head.empty() && isContinuation(head.back()))
                head.pop_back();
            if (!head.empty())
                head.pop_back();
        } else {
            tail.erase(0, 1);
            while (!tail.empty() && isContinuation(tail[0]))
                tail.erase(0, 1);
        }
        const std::string shown = head + "..." + tail;
        if (ImGui::CalcTextSize(shown.c_str()).x <= width)
            return shown;
    }
    return "...";
}

int nearestEntry(const qrender::ParamInfo& p, float value)
{
    int best = 0;
    for (size_t k = 1; k < p.entryValues.size(); ++k)
        if (std::fabs(p.entryValues[k] - value) < std::fabs(p.entryValues[static_cast<size_t>(best)] - value))
            best = static_cast<int>(k);
    return best;
}

const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Where DejaVu has no glyph: CJK, then symbols and emoji (monochrome outlines:
// ImGui's rasteriser draws no colour glyphs).
const char* const kFallbackFonts[] = {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
                                      "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"};
constexpr float kFontSize = 15.0f;
const char* const kSymbolFont = kFallbackFonts[1];
// Where the glyphs of characters beyond 16 bits go: private-use codes from here.
constexpr unsigned kStandIn = 0xE000, kStandIns = 0x1900;

// The next UTF-8 character of `text` at *at (advanced past it); invalid bytes as U+FFFD.
unsigned nextCharacter(const std::string& text, size_t* at)
{
    const unsigned char c = static_cast<unsigned char>(text[(*at)++]);
    if (c < 0x80)
        return c;
    const int extra = c >= 0xF8 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0)
        return 0xFFFD;
    unsigned code = c & (0x3Fu >> extra);
    for (int k = 0; k < extra; ++k) {
        if (*at >= text.size() || !isContinuation(text[*at]))
            return 0xFFFD;
        code = code << 6 | (static_cast<unsigned char>(text[(*at)++]) & 0x3Fu);
    }
    return code <= 0x10FFFF ? code : 0xFFFD;
}

void appendUtf8(unsigned code, std::string* out)
{
    if (code < 0x80) {
        *out += static_cast<char>(code);
    } else if (code < 0x800) {
        *out += static_cast<char>(0xC0 | code >> 6);
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | code >> 12);
        *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::vector<unsigned char> readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool PanelFonts::cover(const std::string& text)
{
    bool added = false;
    for (size_t at = 0; at < text.size();) {
        const unsigned code = nextCharacter(text, &at);
        if (code >= 0x10000) {
            if (astral_.size() < kStandIns && std::find(astral_.begin(), astral_.end(), code) == astral_.end()) {
                astral_.push_back(code);
                added = true;
            }
        } else if (code >= 0x20 && !covered_[code]) {
            covered_[code] = true;
            added = true;
        }
    }
    return added;
}

std::string PanelFonts::shown(const std::string& text) const
{
    if (astral_.empty() || std::none_of(text.begin(), text.end(), [](char c) { return (c & 0xF8) == 0xF0; }))
        return text;
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t from = at;
        const unsigned code = nextCharacter(text, &at);
        const auto found = code >= 0x10000 ? std::find(astral_.begin(), astral_.end(), code) : astral_.end();
        if (found != astral_.end())
            appendUtf8(kStandIn + static_cast<unsigned>(found - astral_.begin()), &out);
        else
            out.append(text, from, at - from);
    }
    return out;
}

void PanelFonts::rebuild(bool uploaded)
{
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // Basic Latin and Latin-1 always (the panel's own texts), the replacement
    // character, then whatever the names shown use.
    for (const ImWchar* r = atlas.GetGlyphRangesDefault(); r[0]; r += 2)
        for (unsigned c = r[0]; c <= r[1]; ++c)
            covered_[c] = true;
    covered_[0xFFFD] = true;
    ranges_.clear();
    for (unsigned c = 1; c < 0x10000; ++c) {
        if (!covered_[c])
            continue;
        unsigned last = c;
        while (last + 1 < 0x10000 && covered_[last + 1])
            ++last;
        ranges_.push_back(static_cast<unsigned short>(c));
        ranges_.push_back(static_cast<unsigned short>(last));
        c = last;
    }
    ranges_.push_back(0);
    atlas.Clear();
    ImFont* font = nullptr;
    if (access(kFontPath, R_OK) != 0) {
        atlas.AddFontDefault();
    } else {
        font = atlas.AddFontFromFileTTF(kFontPath, kFontSize, nullptr, ranges_.data());
        // Glyphs an earlier font has stay its own; a font without a glyph adds nothing.
        ImFontConfig merge;
        merge.MergeMode = true;
        for (const char* path : kFallbackFonts)
            if (access(path, R_OK) == 0)
                atlas.AddFontFromFileTTF(path, kFontSize, &merge, ranges_.data());
    }
    // Characters beyond 16 bits: the symbol font's glyph, placed on DejaVu's baseline.
    struct Drawn {
        int rect;
        unsigned code;
    };
    std::vector<Drawn> drawn;
    std::vector<unsigned char> symbols, text;
    stbtt_fontinfo symbolInfo{}, textInfo{};
    float symbolScale = 0.0f;
    if (font && !astral_.empty()) {
        symbols = readFile(kSymbolFont);
        text = readFile(kFontPath);
        if (!symbols.empty() && !text.empty() && stbtt_InitFont(&symbolInfo, symbols.data(), 0) &&
            stbtt_InitFont(&textInfo, text.data(), 0)) {
            int ascent = 0, descent = 0, gap = 0;
            stbtt_GetFontVMetrics(&textInfo, &ascent, &descent, &gap);
            const float baseline = std::round(ascent * stbtt_ScaleForPixelHeight(&textInfo, kFontSize));
            symbolScale = stbtt_ScaleForPixelHeight(&symbolInfo, kFontSize);
            for (size_t k = 0; k < astral_.size(); ++k) {
                const int glyph = stbtt_FindGlyphIndex(&symbolInfo, static_cast<int>(astral_[k]));
                if (glyph == 0)
                    continue;
                int x0 = 0, y0 = 0, x1 = 0, y1 = 0, advance = 0, bearing = 0;
                stbtt_GetGlyphBitmapBox(&symbolInfo, glyph, symbolScale, symbolScale, &x0, &y0, &x1, &y1);
                stbtt_GetGlyphHMetrics(&symbolInfo, glyph, &advance, &bearing);
                if (x1 <= x0 || y1 <= y0)
                    continue;
                const int rect = atlas.AddCustomRectFontGlyph(
                    font, static_cast<ImWchar>(kStandIn + k), x1 - x0, y1 - y0, std::round(advance * symbolScale),
                    ImVec2(static_cast<float>(x0), baseline + static_cast<float>(y0)));
                drawn.push_back({rect, astral_[k]});
            }
        }
    }
    atlas.Build();
    if (!drawn.empty()) {
        unsigned char* pixels = nullptr;
        int atlasWidth = 0, atlasHeight = 0;
        atlas.GetTexDataAsRGBA32(&pixels, &atlasWidth, &atlasHeight);
        std::vector<unsigned char> coverage;
        for (const Drawn& d : drawn) {
            const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(d.rect);
            coverage.assign(static_cast<size_t>(r->Width) * r->Height, 0);
            stbtt_MakeGlyphBitmap(&symbolInfo, coverage.data(), r->Width, r->Height, r->Width, symbolScale, symbolScale,
                                  stbtt_FindGlyphIndex(&symbolInfo, static_cast<int>(d.code)));
            for (int y = 0; y < r->Height; ++y)
                for (int x = 0; x < r->Width; ++x) {
                    unsigned char* p = pixels + (static_cast<size_t>(r->Y + y) * atlasWidth + r->X + x) * 4;
                    p[0] = p[1] = p[2] = 255;
                    p[3] = coverage[static_cast<size_t>(y) * r->Width + x];
                }
        }
    }
    if (uploaded) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
}

const std::vector<KeyHelp>& keyHelp()
{
    static const std::vector<KeyHelp> keys = {
        {"Space", "pause / play", "pause"},
        {"Right", "one frame forward (paused)", "step"},
        {"P", "next palette (or the first option parameter)", "palette"},
        {"R", "reset the parameters to their defaults", "reset"},
        {"U", "undo the reset (again: redo it)", "undo"},
        {"I", "show the input beside the output", "input"},
        {"B", "next background: dark, checker, colour", "background"},
        {"S", "save the output as PNG (straight alpha)", "save"},
        {"L", "save the parameters as a look (JSON)", "look"},
        {"Tab", "hide / show the panel and the key strip", "panel"},
        {"F, F11", "stage output: fullscreen, the panel on the other monitor (again: back)", "stage"},
        {"Q, Esc", "quit (keeps unsaved values in a look; on stage, press twice)", "quit"},
    };
    return keys;
}

std::string keyHelpText()
{
    std::string out;
    for (const KeyHelp& k : keyHelp()) {
        const std::string key = k.key;
        out += "  " + key + std::string(key.size() < 8 ? 8 - key.size() : 1, ' ') + k.action + "\n";
    }
    return out;
}

float Panel::buildKeyStrip(int x, int width, int windowHeight, std::string* widgets)
{
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(x), static_cast<float>(windowHeight)), ImGuiCond_Always,
                            ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(width), 0.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kStripBackground);
    ImGui::Begin("##keys", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    const float gap = 10.0f, room = static_cast<float>(width) - 2.0f * ImGui::GetStyle().WindowPadding.x;
    float used = 0.0f;
    for (const KeyHelp& k : keyHelp()) {
        const std::string key = std::string(k.key).substr(0, std::string(k.key).find(','));
        const float w = ImGui::CalcTextSize((key + " " + k.brief).c_str()).x;
        // Keys that do not fit go on the next line rather than being cut off.
        if (used > 0.0f && used + gap + w <= room) {
            ImGui::SameLine(0.0f, gap);
            used += gap;
        } else {
            used = 0.0f;
        }
        ImGui::TextColored(kAccent, "%s", key.c_str());
        ImGui::SameLine(0.0f, 4.0f);
        ImGui::TextColored(kDim, "%s", k.brief);
        used += w;
    }
    // Its height as laid out this frame (the first frame it appears, as ImGui measures it).
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const float height = std::max(size.y, ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y);
    ImGui::End();
    ImGui::PopStyleColor();
    if (widgets) {
        char line[96];
        std::snprintf(line, sizeof line, "Keys %d %d %d %d\n", static_cast<int>(at.x),
                      static_cast<int>(windowHeight - height), static_cast<int>(at.x + size.x), windowHeight);
        *widgets += line;
    }
    return height;
}

void Panel::build(EffectHost& host, Controls& controls, const Stats& stats, int windowWidth, int windowHeight,
                  int width, int height, std::string* widgets, const PanelFonts& fonts)
{
    const auto& params = host.params();
    if (pendingEvent_ >= 0) {
        host.setParam(pendingEvent_, 0.0f);
        pendingEvent_ = -1;
        controls.changed = true;
    }
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(windowWidth - width), 0.0f));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(width), static_cast<float>(height)));
    ImGui::Begin("##panel", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);

    // What plays.
    ImGui::TextColored(kAccent, "%s", host.plugin().name().c_str());
    ImGui::SameLine();
    ImGui::TextColored(kDim, "%s  %dx%d", host.plugin().uniqueId().c_str(), host.width(), host.height());
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(kDim, "input: %s", fonts.shown(stats.input).c_str());
    if (!stats.position.empty()) {
        ImGui::TextColored(kDim, "%s", stats.position.c_str());
        // For scripts: what the panel says, with the frame drawn beside it.
        if (widgets)
            *widgets += widgetRow("Position", stats.position);
    }
    ImGui::PopTextWrapPos();

    // Timing: folded away in a short window, where the parameters need the room.
    ImGui::Separator();
    char timing[64];
    std::snprintf(timing, sizeof timing, "%5.1f fps###timing", stats.fps);  // the ID stays while the text changes
    if (ImGui::CollapsingHeader(timing, windowHeight >= kTallPanel ? ImGuiTreeNodeFlags_DefaultOpen : 0)) {
        ImGui::Indent(8.0f);
        if (stats.frameMs > 0.0)
            ImGui::Text("frame %.2f ms GPU", stats.frameMs);
        else
            ImGui::Text("frame %.2f ms CPU", stats.cpuMs);
        ImGui::SameLine(0.0f, 18.0f);
        char clock[32];
        std::snprintf(clock, sizeof clock, "t %.2f s", stats.hostTime);
        ImGui::TextColored(kDim, "%s", clock);
        if (widgets)
            *widgets += widgetRow("Clock", clock);
        // Every line keeps its place from the first frame on, so nothing jumps under the mouse.
        const float top =
            stats.history.empty() ? 1.0f : *std::max_element(stats.history.begin(), stats.history.end()) * 1.2f;
        ImGui::PlotLines("##history", stats.history.data(), static_cast<int>(stats.history.size()), 0,
                         "frame interval (ms)", 0.0f, std::max(1.0f, top),
                         ImVec2(ImGui::GetContentRegionAvail().x, 36.0f));
        if (ImGui::BeginTable("stages", 4, ImGuiTableFlags_SizingStretchSame)) {
            for (int s = 0; s < qbench::kStageCount; ++s) {
                ImGui::TableNextColumn();
                ImGui::TextColored(kDim, "%s", qbench::kStageNames[s]);
                ImGui::SameLine();
                if (stats.haveStages)
                    ImGui::Text("%.2f", stats.stages.ms[s]);
                else
                    ImGui::TextColored(kDim, "-");
            }
            ImGui::EndTable();
        }
        if (stats.haveStages)
            ImGui::TextColored(kDim, "stages %.2f ms GPU, the mean of 30 frames", stats.stages.total());
        else if (stats.stagesRequested)
            ImGui::TextColored(kDim, "stage ms: waiting for the plug-in's first report");
        else
            ImGui::TextColored(kDim, "stage ms: start with --stage-times");
        ImGui::Unindent(8.0f);
    }
    if (!host.stateLeak().empty()) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(kWarning, "The plug-in's %s", host.stateLeak().c_str());
        ImGui::PopTextWrapPos();
    }

    // The view.
    ImGui::Separator();
    if (ImGui::Button(controls.paused ? "Play" : "Pause", ImVec2(64.0f, 0.0f)))
        controls.paused = !controls.paused;
    ImGui::SameLine();
    ImGui::BeginDisabled(!controls.paused);
    if (ImGui::Button("Step"))
        controls.step = true;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Save PNG"))
        controls.saveStill = true;
    ImGui::SameLine();
    ImGui::Checkbox("Input", &controls.showInput);
    int kind = static_cast<int>(controls.backdrop.kind);
    ImGui::SetNextItemWidth(110.0f);
    if (ImGui::Combo("##backdrop", &kind, "Dark\0Checker\0Colour\0"))
        controls.backdrop.kind = static_cast<Backdrop::Kind>(kind);
    if (controls.backdrop.kind == Backdrop::Kind::Colour) {
        ImGui::SameLine();
        ImGui::ColorEdit3("##colour", controls.backdrop.colour, ImGuiColorEditFlags_NoInputs);
    }
    ImGui::SameLine();
    ImGui::TextColored(kDim, "background");
    // A message in one line, so that the parameters below never move under the mouse when one
    // comes; an error whole, wrapped, since its end (a file's line and column) is what tells.
    if (stats.noteIsError) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(kWarning, "%s", fonts.shown(stats.note).c_str());
        ImGui::PopTextWrapPos();
    } else {
        const float room = ImGui::GetContentRegionAvail().x;
        if (stats.note != noteFor_ || room != noteRoom_) {
            noteFor_ = stats.note;
            noteRoom_ = room;
            noteWhole_ = fonts.shown(stats.note);
            noteShown_ = elideMiddle(noteWhole_, room);
        }
        ImGui::TextColored(kDim, "%s", noteShown_.c_str());
        if (noteShown_ != noteWhole_ && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", noteWhole_.c_str());
    }
    if (widgets && !stats.note.empty())
        *widgets += widgetRow("Note", stats.noteIsError ? stats.note : noteShown_);
    // Shader errors whole, each wrapped: the file and line lead, the passes end the line.
    if (!stats.shaderErrors.empty()) {
        ImGui::PushTextWrapPos(0.0f);
        for (const std::string& e : stats.shaderErrors) {
            ImGui::TextColored(kWarning, "%s", fonts.shown(e).c_str());
            if (widgets)
                *widgets += widgetRow("Error", e);
        }
        ImGui::PopTextWrapPos();
    }

    // The parameters, as the plug-in publishes them.
    ImGui::Separator();
    ImGui::TextColored(kAccent, "Parameters");
    ImGui::SameLine(ImGui::GetContentRegionAvail().x - 118.0f);
    if (ImGui::SmallButton("Save look"))
        controls.saveLook = true;
    ImGui::SameLine();
    if (ImGui::SmallButton("Reset"))
        controls.reset = true;
    if (ImGui::BeginTable("params", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed, 104.0f);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
        for (const qrender::ParamInfo& p : params) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(p.displayName.c_str());
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s (%s)", p.name.c_str(), qrender::kindName(p.type).c_str());
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-1.0f);
            ImGui::PushID(p.index);
            const float value = host.value(p.index);
            bool edited = false;
            float next = value;
            if (p.type == FF_TYPE_OPTION && !p.entries.empty()) {
                int entry = nearestEntry(p, value);
                if (ImGui::BeginCombo("##v", p.entries[static_cast<size_t>(entry)].c_str())) {
                    for (size_t k = 0; k < p.entries.size(); ++k) {
                        if (ImGui::Selectable(p.entries[k].c_str(), static_cast<int>(k) == entry)) {
                            next = p.entryValues[k];
                            edited = true;
                        }
                    }
                    ImGui::EndCombo();
                }
            } else if (p.type == FF_TYPE_BOOLEAN) {
                bool on = value >= 0.5f;
                if (ImGui::Checkbox("##v", &on)) {
                    next = on ? 1.0f : 0.0f;
                    edited = true;
                }
            } else if (p.type == FF_TYPE_EVENT) {
                if (ImGui::Button("Trigger")) {
                    next = 1.0f;
                    edited = true;
                    pendingEvent_ = p.index;
                }
            } else if (p.type == FF_TYPE_TEXT || p.type == FF_TYPE_FILE || p.type == FF_TYPE_BUFFER) {
                ImGui::TextDisabled("(%s)", qrender::kindName(p.type).c_str());
            } else {
                const std::string format = literalFormat(host.display(p.index));
                const float lo = std::min(p.min, p.max), hi = std::max(p.min, p.max);
                if (ImGui::SliderFloat("##v", &next, lo, hi, format.c_str())) {
                    if (p.type == FF_TYPE_INTEGER)
                        next = std::round(next);
                    edited = next != value;
                }
                // Escape in the Ctrl+click field puts back the value from before the edit. ImGui
                // would put back the text the field started from, the plug-in's rounded display.
                if (ImGui::IsItemActivated())
                    editStart_ = value;
                if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
                    next = editStart_;
                    edited = next != value;
                }
            }
            if (widgets && ImGui::IsItemVisible()) {
                const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
                char line[160];
                std::snprintf(line, sizeof line, "%s %d %d %d %d\n", p.name.c_str(), static_cast<int>(a.x),
                              static_cast<int>(a.y), static_cast<int>(b.x), static_cast<int>(b.y));
                *widgets += line;
            }
            ImGui::PopID();
            if (edited) {
                host.setParam(p.index, next);
                controls.changed = true;
            }
        }
        ImGui::EndTable();
    }

    // The keys.
    ImGui::Separator();
    if (ImGui::CollapsingHeader("Keys", ImGuiTreeNodeFlags_DefaultOpen)) {
        for (const KeyHelp& k : keyHelp()) {
            ImGui::TextColored(kAccent, "%s", k.key);
            ImGui::SameLine(64.0f);
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextColored(kDim, "%s", k.action);
            ImGui::PopTextWrapPos();
        }
    }
    ImGui::End();
}

}  // namespace qpreview
