// Writes the bundle's Turtle from the effect itself: its identity, parameter table and factory
// programs, so the description a host reads cannot disagree with the code it loads.
//   PROGRAM DIR BINARY UI_BINARY    writes DIR/manifest.ttl, DIR/STEM.ttl, DIR/presets.ttl,
//                                   DIR/ui.ttl, and for the mono variant DIR/STEM-mono.ttl and
//                                   DIR/mono-presets.ttl, STEM the identity's file stem
#include "host/identity.h"
#include "host/lv2/ports.h"
#include "host/lv2/version.h"
#include "host/plugin.h"
#include "host/variant.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using kvo::Parameter;
using kvo::ParameterKind;

using kvo::Variant;
using kvo::VariantIds;

// Builds each output as one string and writes it when complete. For each variant, main makes a
// plug-in, adds its entries to the shared manifest, and writes its description and presets, plus
// the editor's file for the stereo one. Port numbers come from portLayout, which the editor's
// binary also uses, and parameter values go through one formatter. An unknown unit, an unusable
// parameter id or a clash of preset URIs throws, and main turns that into a message and a failing
// exit code.
constexpr const char* kUiFile = "ui.ttl";

bool isMono(const VariantIds& ids) {
    return ids.variant == Variant::Mono;
}

// A stem of echo gives echo.ttl for the stereo variant and echo-mono.ttl for the mono one. The
// manifest points at this name and main writes under it, so both must take it from here.
std::string pluginFile(const kvo::Identity& identity, const VariantIds& ids) {
    return std::string(identity.lv2.fileStem) + (isMono(ids) ? "-mono.ttl" : ".ttl");
}

std::string presetsFile(const VariantIds& ids) {
    return isMono(ids) ? "mono-presets.ttl" : "presets.ttl";
}

// Each file starts with these, since a prefix holds only in the document that declares it. The
// text ends in a blank line, and pluginTurtle relies on that to slip in one more prefix.
constexpr const char* kPrefixes = R"(@prefix atom: <http://lv2plug.in/ns/ext/atom#> .
@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .
@prefix doap: <http://usefulinc.com/ns/doap#> .
@prefix foaf: <http://xmlns.com/foaf/0.1/> .
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix opts: <http://lv2plug.in/ns/ext/options#> .
@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .
@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix time: <http://lv2plug.in/ns/ext/time#> .
@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .
@prefix units: <http://lv2plug.in/ns/extensions/units#> .
@prefix urid: <http://lv2plug.in/ns/ext/urid#> .

)";

// Makes a Turtle string in double quotes. Only quotes and backslashes are escaped, so the text
// must hold no line break, which this form of string does not allow.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Nothing is escaped, so callers pass text already fit for a URI. A bare file name will do: it is
// a relative reference, resolved against the place of the file that holds it.
std::string uri(const std::string& text) {
    return "<" + text + ">";
}

bool isIntegral(const Parameter& p) {
    return p.kind != ParameterKind::Float;
}

// Integers for switches, choices and counts; for the rest the shortest text that reads back as
// the same float, always with a point or an exponent so Turtle takes it as a decimal.
std::string number(const Parameter& p, float value) {
    char text[48];
    if (isIntegral(p)) {
        std::snprintf(text, sizeof text, "%ld", std::lround(value));
        return text;
    }
    // The fallback for values the loop cannot match. Nine significant digits restore any finite
    // float; a tiny value such as 1e-12 would be all zeros at nine decimals and so keeps this
    // exponent form.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    // Tries ever more decimals until the text reads back as the same float. For 0.1f, zero
    // decimals give 0, which fails, and one gives 0.1, which matches, so the longer 0.100000001 is
    // not used.
    for (int decimals = 0; decimals <= 9; ++decimals) {
        char fixed[48];
        std::snprintf(fixed, sizeof fixed, "%.*f", decimals, static_cast<double>(value));
        if (std::strtof(fixed, nullptr) == value) {
            std::snprintf(text, sizeof text, "%s", fixed);
            break;
        }
    }
    std::string out = text;
    // A whole value matches at zero decimals and has no point yet: 20000 becomes 20000.0.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

// Null means no unit line at all. A unit missing from this list stops the generator instead of
// leaving the port without one, so a new unit in the parameter table needs a line here.
const char* unitOf(const Parameter& p) {
    if (p.unit.empty()) return nullptr;
    if (p.unit == "Hz") return "units:hz";
    if (p.unit == "ms") return "units:ms";
    if (p.unit == "dB") return "units:db";
    if (p.unit == "%") return "units:pc";
    throw std::runtime_error("no LV2 unit for '" + p.unit + "' of " + p.id);
}

// Letters, digits and underscores with no digit first, as LV2 asks of port symbols. The casts
// matter: the ctype functions are undefined for a negative char, which a byte of non-ASCII text
// can be.
bool isSymbol(const std::string& text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    for (const char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// A preset's URI from its program's name: stable while the name is.
std::string presetUri(const VariantIds& ids, const std::string& name) {
    // Each run of other characters becomes a single hyphen, with none left at either end. The name
    // Big, Hall! gives big, one hyphen for the comma and space, hall, and a last hyphen that is
    // trimmed: big-hall. Names that differ only in case or punctuation can therefore meet, which
    // manifestEntries checks.
    std::string slug;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!slug.empty() && slug.back() != '-') {
            slug += '-';
        }
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    // A name without a letter or digit leaves nothing, and the bare prefix would tell no such
    // preset from another.
    if (slug.empty()) throw std::runtime_error("program name '" + name + "' makes no URI");
    return ids.presetUriPrefix + slug;
}

// Stereo channels are left and right, one channel has the bare prefix; any other count is numbered.
std::string channelSymbol(const char* prefix, int32_t index, int32_t count) {
    // With the prefix in, one channel gives in, two give in_l and in_r, and three give in_1, in_2
    // and in_3.
    if (count == 2) return std::string(prefix) + (index == 0 ? "_l" : "_r");
    if (count == 1) return prefix;
    return std::string(prefix) + "_" + std::to_string(index + 1);
}

std::string channelName(const char* prefix, int32_t index, int32_t count) {
    if (count == 2) return std::string(prefix) + (index == 0 ? " L" : " R");
    if (count == 1) return prefix;
    return std::string(prefix) + " " + std::to_string(index + 1);
}

// A stereo pair is the plug-in's main input or output group; other counts stay ungrouped.
std::string groupUri(const VariantIds& ids, bool input) {
    return uri(std::string(ids.lv2Uri) + (input ? "#main_in" : "#main_out"));
}

// Appends one direction's ports, numbered upwards from first: with first at 2 and two channels, 2
// and 3. Each block ends in a semicolon that leaves the plug-in's statement open, so the caller
// must go on with it.
void audioPorts(std::string& out, const VariantIds& ids, bool input, uint32_t first,
                int32_t count) {
    for (int32_t c = 0; c < count; ++c) {
        const char* prefix = input ? "in" : "out";
        out += "    lv2:port [\n";
        out += std::string("        a lv2:AudioPort , lv2:") +
               (input ? "InputPort" : "OutputPort") + " ;\n";
        out += "        lv2:index " + std::to_string(first + static_cast<uint32_t>(c)) + " ;\n";
        out += "        lv2:symbol " + quoted(channelSymbol(prefix, c, count)) + " ;\n";
        out += "        lv2:name " + quoted(channelName(input ? "In" : "Out", c, count)) + " ;\n";
        if (count == 2) {
            out += "        pg:group " + groupUri(ids, input) + " ;\n";
            out +=
                std::string("        lv2:designation pg:") + (c == 0 ? "left" : "right") + " ;\n";
        }
        out += "    ] ;\n";
    }
}

// The output's source is the input group, where there is one.
void stereoGroup(std::string& out, const VariantIds& ids, bool input, bool stereoInput) {
    out += "\n" + groupUri(ids, input) + "\n";
    out +=
        std::string("    a pg:StereoGroup , pg:") + (input ? "InputGroup" : "OutputGroup") + " ;\n";
    out += std::string("    lv2:symbol ") + (input ? "\"main_in\"" : "\"main_out\"") + " ;\n";
    out += std::string("    rdfs:label ") + (input ? "\"Input\"" : "\"Output\"");
    // The label line was left without an ending so that this can add a property before the full
    // stop.
    if (!input && stereoInput) out += " ;\n    pg:source " + groupUri(ids, true);
    out += " .\n";
}

void controlPort(std::string& out, const Parameter& p, uint32_t index) {
    out += "    lv2:port [\n";
    out += "        a lv2:InputPort , lv2:ControlPort ;\n";
    out += "        lv2:index " + std::to_string(index) + " ;\n";
    out += "        lv2:symbol " + quoted(p.id) + " ;\n";
    out += "        lv2:name " + quoted(p.name) + " ;\n";
    out += "        lv2:default " + number(p, p.defaultValue) + " ;\n";
    out += "        lv2:minimum " + number(p, p.min) + " ;\n";
    out += "        lv2:maximum " + number(p, p.max) + " ;\n";
    switch (p.kind) {
    case ParameterKind::Bool:
        out += "        lv2:portProperty lv2:toggled ;\n";
        break;
    case ParameterKind::Choice:
        out += "        lv2:portProperty lv2:integer , lv2:enumeration ;\n";
        // A scale point's value is the choice's position: three choices are 0, 1 and 2, so
        // reordering them changes what a saved value selects.
        for (size_t i = 0; i < p.choices.size(); ++i) {
            out += "        lv2:scalePoint [ rdfs:label " + quoted(p.choices[i]) + " ; rdf:value " +
                   std::to_string(i) + " ] ;\n";
        }
        break;
    case ParameterKind::Int:
        out += "        lv2:portProperty lv2:integer ;\n";
        break;
    case ParameterKind::Float:
    default:
        if (p.log) out += "        lv2:portProperty pprops:logarithmic ;\n";
        break;
    }
    if (const char* unit = unitOf(p)) out += std::string("        units:unit ") + unit + " ;\n";
    // A missing description fails the whole run rather than leaving the port without its comment.
    if (p.description.empty())
        throw std::runtime_error("parameter " + p.id + " has no description");
    out += "        rdfs:comment " + quoted(p.description) + " ;\n";
    out += "    ] ;\n";
}

// Must give the same text as uiUri in the editor's binary: a host finds the UI's descriptor by
// comparing this URI with the one the binary reports.
std::string uiUri(const kvo::Identity& identity) {
    return std::string(identity.lv2.uri) + "#ui";
}

// Counted from 1, so the first LFO is lfo1. pluginTurtle gives the ports these symbols and
// uiTurtle asks for notifications by them, so both must take them from here.
std::string lfoSymbol(int32_t m) {
    return "lfo" + std::to_string(m + 1);
}

// The editor, for the stereo plug-in: its own binary, which loads the editor library only when a
// host shows it. A host that has no use for it still loads the plug-in, which needs none of it.
std::string uiTurtle(const kvo::Identity& identity, const kvo::Plugin& plugin) {
    std::string out = kPrefixes;
    out += uri(uiUri(identity)) + "\n";
    out += "    a ui:X11UI ;\n";
    out += "    lv2:requiredFeature ui:idleInterface ;\n";
    out += "    lv2:optionalFeature ui:parent , ui:resize , ui:touch , urid:map , opts:options ;\n";
    out += "    lv2:extensionData ui:idleInterface , ui:resize , opts:interface ;\n";
    out += "    opts:supportedOption ui:scaleFactor";
    for (int32_t m = 0; m < plugin.lfoCount; ++m) {
        // Hosts report control inputs to a UI unasked but an output port only on request, so
        // without this the editor could not count on any phases. The float protocol is the format
        // 0 that Ui::portEvent accepts.
        out += " ;\n    ui:portNotification [\n";
        out += "        ui:plugin " + uri(identity.lv2.uri) + " ;\n";
        out += "        lv2:symbol " + quoted(lfoSymbol(m)) + " ;\n";
        out += "        ui:notifyType ui:floatProtocol\n";
        out += "    ]";
    }
    out += " .\n";
    return out;
}

std::string pluginTurtle(const kvo::Identity& identity, const VariantIds& ids,
                         const kvo::Plugin& plugin) {
    // Stereo in and out, ten parameters and two LFOs give inputs 0 and 1, outputs 2 and 3,
    // controls 4 to 13, time 14, enabled 15, and LFOs 16 and 17.
    const kvo::lv2::PortLayout layout = kvo::lv2::portLayout(plugin);

    // The prefixes end in an empty line. Inserting before the very last newline puts the extra
    // prefix directly under the others and keeps a blank line after it.
    std::string out = kPrefixes;
    // What pedalboard hosts show in their small displays.
    out.insert(out.size() - 1, "@prefix mod: <http://moddevices.com/ns/mod#> .\n");
    out += uri(ids.lv2Uri) + "\n";
    out +=
        std::string("    a lv2:Plugin , lv2:") + identity.lv2.pluginClass + " , doap:Project ;\n";
    out += "    doap:name " + quoted(ids.name) + " ;\n";
    out += "    mod:brand " + quoted(identity.maker) + " ;\n";
    out += "    mod:label " + quoted(ids.label) + " ;\n";
    out += "    rdfs:comment " + quoted(identity.description) + " ;\n";
    out += "    doap:maintainer [\n";
    out += "        foaf:name " + quoted(identity.maker) + " ;\n";
    out += "        foaf:homepage " + uri(identity.makerHomepage) + " ;\n";
    out += "        foaf:mbox " + uri(std::string("mailto:") + identity.makerEmail) + "\n";
    out += "    ] ;\n";
    // A homepage names one project: the stereo plug-in's.
    if (!isMono(ids)) out += "    doap:homepage " + uri(identity.homepage) + " ;\n";
    out += "    doap:license " + uri(identity.license) + " ;\n";
    out +=
        "    lv2:minorVersion " + std::to_string(kvo::lv2::minorVersion(identity.version)) + " ;\n";
    out +=
        "    lv2:microVersion " + std::to_string(kvo::lv2::microVersion(identity.version)) + " ;\n";
    out += "    lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options ;\n";
    out += "    opts:supportedOption bufsz:maxBlockLength ;\n";
    if (!isMono(ids)) out += "    ui:ui " + uri(uiUri(identity)) + " ;\n";
    if (plugin.numInputs == 2) out += "    pg:mainInput " + groupUri(ids, true) + " ;\n";
    if (plugin.numOutputs == 2) out += "    pg:mainOutput " + groupUri(ids, false) + " ;\n";
    audioPorts(out, ids, true, layout.firstInput, plugin.numInputs);
    audioPorts(out, ids, false, layout.firstOutput, plugin.numOutputs);
    // The time and enabled ports' symbols are taken too.
    std::set<std::string> symbols = {"time", "enabled"};
    // Taken before the parameters are checked, or an id such as lfo1 could name two ports.
    for (int32_t m = 0; m < plugin.lfoCount; ++m) symbols.insert(lfoSymbol(m));
    for (int32_t i = 0; i < plugin.parameterCount(); ++i) {
        const Parameter& p = plugin.params[static_cast<size_t>(i)];
        // insert reports false for a symbol already in the set, so this catches a repeated id as
        // well as one that clashes with the names put in above.
        if (!isSymbol(p.id) || !symbols.insert(p.id).second)
            throw std::runtime_error("parameter id '" + p.id + "' is no unique LV2 symbol");
        controlPort(out, p, layout.firstControl + static_cast<uint32_t>(i));
    }
    out += "    lv2:port [\n";
    out += "        a lv2:InputPort , atom:AtomPort ;\n";
    out += "        atom:bufferType atom:Sequence ;\n";
    out += "        atom:supports time:Position ;\n";
    out += "        lv2:index " + std::to_string(layout.timePort) + " ;\n";
    out += "        lv2:symbol \"time\" ;\n";
    out += "        lv2:name \"Time\" ;\n";
    out += "        lv2:portProperty lv2:connectionOptional ;\n";
    out += "    ] ;\n";
    // The host's bypass: the core's soft bypass, not a parameter, so no preset holds it.
    out += "    lv2:port [\n";
    out += "        a lv2:InputPort , lv2:ControlPort ;\n";
    out += "        lv2:index " + std::to_string(layout.enabledPort) + " ;\n";
    out += "        lv2:symbol \"enabled\" ;\n";
    out += "        lv2:name \"Enabled\" ;\n";
    out += "        lv2:designation lv2:enabled ;\n";
    out += "        lv2:portProperty lv2:toggled ;\n";
    out += "        lv2:default 1 ;\n";
    out += "        lv2:minimum 0 ;\n";
    out += "        lv2:maximum 1 ;\n";
    out += "        rdfs:comment \"Off fades the effect out to the dry input in about 10 ms.\" ;\n";
    // No semicolon here: an LFO's port follows after a comma as one more object of the same
    // lv2:port, or, without LFOs, the full stop does.
    out += "    ]";
    // What the editor's lights follow; generic controls have no use for them.
    for (int32_t m = 0; m < plugin.lfoCount; ++m) {
        const uint32_t index = layout.firstLfo + static_cast<uint32_t>(m);
        out += " , [\n";
        out += "        a lv2:OutputPort , lv2:ControlPort ;\n";
        out += "        lv2:index " + std::to_string(index) + " ;\n";
        out += "        lv2:symbol " + quoted(lfoSymbol(m)) + " ;\n";
        out += "        lv2:name " + quoted("LFO " + std::to_string(m + 1) + " Phase") + " ;\n";
        out += "        lv2:portProperty pprops:notOnGUI ;\n";
        out += "        lv2:default 0 ;\n";
        out += "        lv2:minimum 0 ;\n";
        out += "        lv2:maximum 1 ;\n";
        out += "        rdfs:comment \"The phase of a module's LFO, in the chain's order, 0 to "
               "1.\" ;\n";
        out += "    ]";
    }
    out += " .\n";
    // The groups are subjects of their own, so they come after the plug-in's full stop, under the
    // same test for two channels as the links to them above.
    if (plugin.numInputs == 2) stereoGroup(out, ids, true, true);
    if (plugin.numOutputs == 2) stereoGroup(out, ids, false, plugin.numInputs == 2);
    return out;
}

// Each preset gives a value for every parameter, so loading it leaves no control as the sound
// before had it. A program's values are indexed as the parameters are and must be no fewer.
std::string presetsTurtle(const VariantIds& ids, const kvo::Plugin& plugin) {
    std::string out = kPrefixes;
    for (const kvo::Program& program : plugin.programs) {
        out += uri(presetUri(ids, program.name)) + "\n";
        out += "    a pset:Preset ;\n";
        out += "    lv2:appliesTo " + uri(ids.lv2Uri) + " ;\n";
        out += "    rdfs:label " + quoted(program.name) + " ;\n";
        out += "    lv2:port";
        for (int32_t i = 0; i < plugin.parameterCount(); ++i) {
            const Parameter& p = plugin.params[static_cast<size_t>(i)];
            out += i == 0 ? " " : " ,\n        ";
            out += "[ lv2:symbol " + quoted(p.id) + " ; pset:value " +
                   number(p, program.values[static_cast<size_t>(i)]) + " ]";
        }
        out += " .\n";
        out += "\n";
    }
    return out;
}

// One variant's part of the manifest: the plug-in, the stereo plug-in's editor, and the presets.
void manifestEntries(std::string& out, const kvo::Identity& identity, const VariantIds& ids,
                     const kvo::Plugin& plugin, const std::string& binary,
                     const std::string& uiBinary) {
    // A host reads the manifest first, so this holds just enough to identify each thing, and
    // seeAlso leads to the rest. Both variants name the same binary, where lv2_descriptor offers a
    // descriptor for each.
    out += uri(ids.lv2Uri) + "\n";
    out += "    a lv2:Plugin ;\n";
    out += "    lv2:binary " + uri(binary) + " ;\n";
    out += "    rdfs:seeAlso " + uri(pluginFile(identity, ids)) + " .\n\n";
    if (!isMono(ids)) {
        out += uri(uiUri(identity)) + "\n";
        out += "    a ui:X11UI ;\n";
        out += "    ui:binary " + uri(uiBinary) + " ;\n";
        out += "    rdfs:seeAlso " + uri(kUiFile) + " .\n\n";
    }
    // Kept for one variant at a time. Warm Pad and Warm-Pad both make warm-pad; without the check
    // their statements would merge into a single preset.
    std::set<std::string> presets;
    for (const kvo::Program& program : plugin.programs) {
        const std::string preset = presetUri(ids, program.name);
        if (!presets.insert(preset).second)
            throw std::runtime_error("two programs make the preset URI " + preset);
        out += uri(preset) + "\n";
        out += "    a pset:Preset ;\n";
        out += "    lv2:appliesTo " + uri(ids.lv2Uri) + " ;\n";
        out += "    rdfs:seeAlso " + uri(presetsFile(ids)) + " .\n\n";
    }
}

void write(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Covers a failed open as well as a failed write, for the stream keeps its error state. The
    // flush comes before the test because buffered text may fail only on its way out, and the
    // destructor would not report it.
    if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "lv2-turtle";
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DIR BINARY UI_BINARY\n", program);
        return 2;
    }
    try {
        const kvo::Identity& identity = kvo::pluginIdentity();
        const std::string dir = argv[1];
        std::string manifest = kPrefixes;
        for (int32_t v = 0; v < kvo::variantCount(); ++v) {
            const VariantIds ids = kvo::variantIds(static_cast<Variant>(v));
            const std::unique_ptr<kvo::Plugin> plugin(kvo::createVariant(ids.variant));
            // Comes before the variant's own files, so a clash of preset URIs stops the run before
            // those are written.
            manifestEntries(manifest, identity, ids, *plugin, argv[2], argv[3]);
            write(dir + "/" + pluginFile(identity, ids), pluginTurtle(identity, ids, *plugin));
            write(dir + "/" + presetsFile(ids), presetsTurtle(ids, *plugin));
            if (!isMono(ids)) write(dir + "/" + kUiFile, uiTurtle(identity, *plugin));
        }
        // Written last, so a run that fails earlier leaves no new manifest pointing at files it
        // did not finish.
        write(dir + "/manifest.ttl", manifest);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
}
