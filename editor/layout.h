// Where everything sits, in base units (1×): the panels of the chain and their controls, built
// from the plug-in's parameters as the host struct gives them. The module each control belongs to
// is the one fact the editor adds.
#pragma once

#include "editor/interface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavimor::editor {

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    bool contains(double px, double py) const {
        return px >= x && py >= y && px < x + w && py < y + h;
    }
};

constexpr int32_t kModules = 5; // the LFOs, chain order
constexpr double kBaseWidth = 1052;
constexpr double kBaseHeight = 426;
constexpr double kMinZoom = 0.75;
constexpr double kMaxZoom = 3.0;
constexpr double kTravel = 200;      // base units of drag for the whole range
constexpr double kFineTravel = 2000; // with Shift
constexpr double kMenuRow = 21;
// A choice of more labels than this is a stepped knob, not a row of segments.
constexpr int32_t kMaxSegments = 4;

enum class WidgetType { Knob, Toggle, Segments, ProgramPrevious, ProgramMenu, ProgramNext };

struct Widget {
    WidgetType type;
    int32_t parameter = -1; // -1 for the program controls
    int32_t panel = -1;     // -1 for the top bar
    int32_t steps = 0;      // a choice's labels, else 0
    std::string label;
    Rect box;      // what the pointer hits and what is redrawn
    Rect labelBox; // a knob's name
    Rect knob;     // a knob's dial
    Rect valueBox; // a knob's value text, the click that opens the entry
};

struct Panel {
    std::string name;
    int32_t onParameter = -1;
    int32_t module = -1; // its LFO, -1 for none
    int32_t syncSwitch = -1;
    int32_t division = -1;
    Rect box;
    Rect title;
    Rect light;
    Rect syncText;
};

struct Layout {
    double width = kBaseWidth;
    double height = kBaseHeight;
    std::vector<TavimorEditorParameter> parameters;
    std::vector<Panel> panels;
    std::vector<Widget> widgets;
    Rect title;
    Rect programBox;
};

Layout buildLayout(const TavimorEditorHost& host);

// The zoom that fits width × height, the aspect ratio kept.
double zoomFor(uint32_t width, uint32_t height);

} // namespace tavimor::editor
