/*
 * Turns the host's parameter descriptions into rectangles in base units, which hold at 1× whatever
 * the window's size. buildLayout copies the descriptions first, places the program controls in the
 * top bar, then walks kPlans from left to right, giving each plan a panel and stacking its
 * controls downwards. A parameter's kind and choice count decide whether it becomes a knob, a
 * toggle or a row of segments. Widgets refer to parameters and panels by index, so the order of
 * those vectors must stay as built. zoomFor separately gives the factor that fits the base size
 * into a window.
 */
#include "editor/layout.h"

#include "dsp/controls.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavimor::editor {
namespace {

constexpr double kMargin = 12;
constexpr double kGap = 10;
constexpr double kPad = 10;
constexpr double kColumn = 78;
constexpr double kKnobCell = 84;
constexpr double kRow = 30;
constexpr double kHeader = 36;
constexpr double kTopBar = 56;

// The chain from left to right, each module's controls in the order they are laid out.
struct PanelPlan {
    int32_t on; // the panel's switch; its name, less " On", is the panel's
    int32_t module;
    const char* prefix; // what every control's name in it starts with, left off its label
    int32_t columns;
    int32_t controls[10];
};
// Below every parameter index, so as a plan's switch it fails the known() test and the panel gets
// no toggle or light.
constexpr int32_t kEnd = -1;
constexpr PanelPlan kPlans[] = {
    {kPhaserOn,
     0,
     "Phase ",
     2,
     {kPhaserRate, kPhaserDepth, kPhaserMix, kPhaserStages, kPhaserColor, kEnd}},
    {kFlangerOn,
     1,
     "Flange ",
     2,
     {kFlangerRate, kFlangerDepth, kFlangerManual, kFlangerFeedback, kFlangerMix, kFlangerShape,
      kEnd}},
    {kChorusOn,
     2,
     "Chorus ",
     2,
     {kChorusType, kChorusRate, kChorusDepth, kChorusMix, kChorusGrit, kEnsemble, kEnsembleSpeed,
      kEnsembleDepth, kEnd}},
    {kVibratoOn,
     3,
     "Vib ",
     2,
     {kVibratoRate, kVibratoDepth, kVibratoRise, kVibratoLevel, kVibratoMode, kEnd}},
    {kTremoloOn,
     4,
     "Trem ",
     2,
     {kTremoloRate, kTremoloDepth, kTremoloStereo, kTremoloDivision, kTremoloShape, kTremoloSync,
      kEnd}},
    {kEnd, -1, "", 1, {kOutput, kEnd}},
};

// A name that is nothing but the prefix is kept whole, so the label never ends up empty through
// stripping. With "Vib ", a name "Vib Rate" gives "Rate".
std::string labelOf(const char* name, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (n && std::strncmp(name, prefix, n) == 0 && name[n]) return name + n;
    return name;
}

// With kMaxSegments at 4, a choice of four labels stays a row of segments and one of five becomes
// a knob.
bool isKnob(const TavimorEditorParameter& p) {
    return p.kind == TAVIMOR_EDITOR_CONTINUOUS ||
           (p.kind == TAVIMOR_EDITOR_CHOICE && p.choiceCount > kMaxSegments);
}

} // namespace

// The tighter side decides: 2104 × 639 gives min(2.0, 1.5) = 1.5. The clamp comes last, so a
// window under 0.75 of the base size gets a zoom larger than fits it.
double zoomFor(uint32_t width, uint32_t height) {
    const double zoom = std::min(width / kBaseWidth, height / kBaseHeight);
    return std::clamp(zoom, kMinZoom, kMaxZoom);
}

Layout buildLayout(const TavimorEditorHost& host) {
    Layout layout;
    layout.parameters.resize(static_cast<size_t>(std::max(host.parameterCount, 0)));
    for (int32_t i = 0; i < host.parameterCount; ++i) {
        TavimorEditorParameter& p = layout.parameters[static_cast<size_t>(i)];
        // Filled before the call, so a field the host leaves alone still holds a valid string or
        // number. The strings stay the host's; only names and labels are copied into the layout.
        p = {"", "", "", TAVIMOR_EDITOR_CONTINUOUS, 0, 0.0f};
        host.parameter(host.context, i, &p);
    }
    auto known = [&](int32_t i) { return i >= 0 && i < host.parameterCount; };

    layout.title = {kMargin, 12, 300, 32};
    // Placed from the right edge inwards: next at x = 1012, the program box at 748, previous at
    // 716.
    const Rect next = {kBaseWidth - kMargin - 28, 14, 28, 28};
    layout.programBox = {next.x - 4 - 260, 14, 260, 28};
    const Rect previous = {layout.programBox.x - 4 - 28, 14, 28, 28};
    layout.widgets.push_back({WidgetType::ProgramPrevious, -1, -1, 0, "", previous, {}, {}, {}});
    layout.widgets.push_back(
        {WidgetType::ProgramMenu, -1, -1, 0, "", layout.programBox, {}, {}, {}});
    layout.widgets.push_back({WidgetType::ProgramNext, -1, -1, 0, "", next, {}, {}, {}});

    // The panels fill the width exactly: 12 + 5 × (176 + 10) + 98 + 12 = 1052. A change to the
    // column, padding, gap or a plan's columns has to be matched in kBaseWidth.
    double x = kMargin;
    const double top = kTopBar;
    const double height = kBaseHeight - kTopBar - kMargin;
    for (const PanelPlan& plan : kPlans) {
        Panel panel;
        const double inner = kColumn * plan.columns;
        panel.box = {x, top, inner + 2 * kPad, height};
        panel.module = plan.module;
        // Taken before the panel is pushed, as its widgets go in first; it holds because each plan
        // pushes exactly one panel.
        const auto panelIndex = static_cast<int32_t>(layout.panels.size());
        if (known(plan.on)) {
            panel.onParameter = plan.on;
            std::string name = layout.parameters[static_cast<size_t>(plan.on)].name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, " On") == 0)
                name.resize(name.size() - 3);
            panel.name = name;
            Rect onBox = {x + kPad + inner - 34, top + 10, 34, 16};
            layout.widgets.push_back(
                {WidgetType::Toggle, plan.on, panelIndex, 0, "", onBox, {}, {}, {}});
            panel.light = {onBox.x - 10 - 12, top + 12, 12, 12};
            panel.title = {x + kPad, top + 8, panel.light.x - 6 - x - kPad, 20};
        } else {
            panel.name = known(plan.controls[0])
                             ? layout.parameters[static_cast<size_t>(plan.controls[0])].name
                             : "";
            panel.title = {x + kPad, top + 8, inner, 20};
        }
        // Without a switch the light's x is still 0 and the width would come out negative, hence
        // the max. With one, it is 110 - 4 - 10 - 64 = 32.
        panel.syncText = {x + kPad + 64, top + 8, std::max(0.0, panel.light.x - 4 - x - kPad - 64),
                          20};

        double y = top + kHeader;
        int32_t column = 0;
        // Ends a row of knobs; a lone knob in it sits in the middle.
        auto closeRow = [&] {
            if (!column) return;
            // Moves only the last widget, which is enough while plans have at most two columns: an
            // open row then holds one knob, shifted by (156 - 78) / 2 = 39.
            Widget& w = layout.widgets.back();
            const double shift = (inner - kColumn * column) / 2;
            for (Rect* r : {&w.box, &w.labelBox, &w.knob, &w.valueBox}) r->x += shift;
            y += kKnobCell;
            column = 0;
        };
        for (int32_t c : plan.controls) {
            // The unused entries after kEnd are zero, which would otherwise read as parameter 0.
            if (c == kEnd) break;
            // A skipped control leaves no hole, since neither the column nor y has moved.
            if (!known(c)) continue;
            const TavimorEditorParameter& p = layout.parameters[static_cast<size_t>(c)];
            Widget w{};
            w.parameter = c;
            w.panel = panelIndex;
            w.label = labelOf(p.name, plan.prefix);
            w.steps = p.kind == TAVIMOR_EDITOR_CHOICE ? p.choiceCount : 0;
            if (c == kTremoloDivision) {
                panel.division = c;
                panel.syncSwitch = known(kTremoloSync) ? kTremoloSync : -1;
            }
            if (isKnob(p)) {
                const double cx = x + kPad + kColumn * column;
                w.type = WidgetType::Knob;
                w.box = {cx, y, kColumn, kKnobCell};
                w.labelBox = {cx + 2, y + 2, kColumn - 4, 14};
                w.knob = {cx + kColumn / 2 - 20, y + 22, 40, 40};
                w.valueBox = {cx + 4, y + 65, kColumn - 8, 17};
                if (++column == plan.columns) {
                    column = 0;
                    y += kKnobCell;
                }
            } else {
                // Must come before the box is placed, as it moves y, and before this widget is
                // pushed, as it shifts the last one in the list.
                closeRow();
                w.type =
                    p.kind == TAVIMOR_EDITOR_SWITCH ? WidgetType::Toggle : WidgetType::Segments;
                w.box = {x + kPad, y + 4, inner, 22};
                y += kRow;
            }
            layout.widgets.push_back(w);
        }
        // A plan can end on a lone knob, which still has to be centred.
        closeRow();
        layout.panels.push_back(panel);
        x += panel.box.w + kGap;
    }
    return layout;
}

} // namespace tavimor::editor
