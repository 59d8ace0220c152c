/*
 * Gathers a plug-in's parameters and programs into a Catalogue, turns the keys a user types into
 * indices, and prints the lists. describe() asks the standard queries for names and programs
 * first, then lets the JSON descriptor override them; when the descriptor is missing or refused,
 * fromQueries() builds the parameter list instead. The find functions work on the finished
 * Catalogue alone, while printCatalogue() goes back to the plug-in for current values and channel
 * counts, so it needs the same plug-in still loaded.
 */
#include "tools/render/catalogue.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <ostream>

namespace render {
namespace {

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// the negative values a plain char may hold.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// %g keeps six significant digits and drops trailing zeros: 0.5 prints as "0.5", 20000 as "20000",
// 1234567 as "1.23457e+06".
std::string number(double value) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// At most nine digits, so the largest value is 999999999, which fits even a 32-bit long: std::stol
// in findProgram() cannot overflow or throw. Signs and spaces are refused.
bool isIndex(const std::string& text) {
    return !text.empty() && text.size() < 10 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// Trusted only when it describes every parameter the record announces; anything else falls back
// to the standard queries.
bool fromDescriptor(LoadedPlugin& plugin, Catalogue& catalogue) {
    const std::optional<std::string> text = plugin.descriptor();
    if (!text) return false;
    // With exceptions switched off, malformed JSON comes back as a discarded value, tested on the
    // next line. The try block below is for well-formed JSON with missing keys or wrong types.
    const nlohmann::json root = nlohmann::json::parse(*text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return false;
    try {
        const nlohmann::json& params = root.at("params");
        if (!params.is_array() || params.size() != static_cast<size_t>(plugin.numParams()))
            return false;
        // The names already queried serve as defaults, so a descriptor without these keys keeps
        // them.
        catalogue.name = root.value("name", catalogue.name);
        catalogue.vendor = root.value("vendor", catalogue.vendor);
        catalogue.params.clear();
        for (const nlohmann::json& entry : params) {
            ParameterInfo info;
            // The index is the entry's position in the array, taken before the push: the
            // descriptor must list parameters in the plug-in's own order. The id is the one
            // required key, and at() throws without it.
            info.index = static_cast<int32_t>(catalogue.params.size());
            info.id = entry.at("id").get<std::string>();
            info.name = entry.value("name", "");
            info.unit = entry.value("unit", "");
            info.kind = entry.value("kind", "float");
            // A range counts only when both ends are given; with one end missing, the default
            // fills in but the table shows "-".
            info.hasRange = entry.contains("min") && entry.contains("max");
            info.min = entry.value("min", 0.0);
            info.max = entry.value("max", 1.0);
            info.choices = entry.value("choices", std::vector<std::string>{});
            catalogue.params.push_back(std::move(info));
        }
        const auto programs = root.find("programs");
        // Programs are optional. With a missing list or a different count, the names describe()
        // queried stay, and the parameters are still taken from the descriptor.
        if (programs != root.end() && programs->is_array() &&
            programs->size() == static_cast<size_t>(plugin.numPrograms())) {
            catalogue.programs.clear();
            for (const nlohmann::json& program : *programs)
                catalogue.programs.push_back(program.at("name").get<std::string>());
        }
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    return true;
}

void fromQueries(LoadedPlugin& plugin, Catalogue& catalogue) {
    // A descriptor refused halfway may have left entries behind, so the list starts empty again.
    catalogue.params.clear();
    for (int32_t i = 0; i < plugin.numParams(); ++i) {
        ParameterInfo info;
        info.index = i;
        info.name = plugin.paramName(i);
        info.unit = plugin.paramLabel(i);
        info.kind = "float";
        // Properties are optional for a plug-in. Without them the parameter stays a "float" with
        // no range; a switch is tested first, so it is a "bool" even if it also carries integer
        // limits.
        if (const auto properties = plugin.paramProperties(i)) {
            if (properties->flags & vst::kVstParameterIsSwitch) {
                info.kind = "bool";
            } else if (properties->flags & vst::kVstParameterUsesIntegerMinMax) {
                info.kind = "int";
                info.hasRange = true;
                info.min = properties->minInteger;
                info.max = properties->maxInteger;
            }
        }
        catalogue.params.push_back(std::move(info));
    }
}

// Two passes: the first finds each column's widest cell, the second pads to it. Rows may differ in
// length, and widths count bytes, not characters on screen.
void printTable(const std::vector<std::vector<std::string>>& rows, std::ostream& out) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    for (const auto& row : rows) {
        std::string line = " ";
        for (size_t c = 0; c < row.size(); ++c) {
            line += " " + row[c];
            // Pads to the column width plus one, and the next cell adds its own leading space, so
            // columns stand at least two apart. Under "index" (5), the cell "3" gets 5 - 1 + 1 = 5
            // spaces. The last cell gets none.
            if (c + 1 < row.size()) line.append(widths[c] - row[c].size() + 1, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    }
}

} // namespace

Catalogue describe(LoadedPlugin& plugin) {
    Catalogue catalogue;
    catalogue.name = plugin.effectName();
    catalogue.vendor = plugin.vendorName();
    // These queries must run before fromDescriptor(), which uses their results as defaults.
    for (int32_t i = 0; i < plugin.numPrograms(); ++i)
        catalogue.programs.push_back(plugin.programName(i));
    catalogue.fromDescriptor = fromDescriptor(plugin, catalogue);
    if (!catalogue.fromDescriptor) fromQueries(plugin, catalogue);
    return catalogue;
}

// Each rule runs over the whole list before the next is tried, so an exact match further down
// beats a case-insensitive one higher up. Among equals the first wins.
int32_t findParameter(const Catalogue& catalogue, const std::string& key) {
    for (const ParameterInfo& p : catalogue.params)
        if (!p.id.empty() && p.id == key) return p.index;
    for (const ParameterInfo& p : catalogue.params)
        if (p.name == key) return p.index;
    for (const ParameterInfo& p : catalogue.params)
        if (lower(p.name) == lower(key)) return p.index;
    throw Error("unknown parameter '" + key + "' (--list shows the parameters)");
}

int32_t findProgram(const Catalogue& catalogue, const std::string& key) {
    const auto& names = catalogue.programs;
    // Answers the first position that satisfies the rule, or -1, so that the rules below can be
    // tried in turn from strict to loose.
    const auto match = [&](auto&& same) -> int32_t {
        for (size_t i = 0; i < names.size(); ++i)
            if (same(names[i])) return static_cast<int32_t>(i);
        return -1;
    };
    int32_t found = match([&](const std::string& name) { return name == key; });
    if (found < 0)
        found = match([&](const std::string& name) { return lower(name) == lower(key); });
    // A key without letters or digits, such as "!!", has an empty slug and would match every name
    // whose slug is empty too, hence the guard.
    if (found < 0 && !slug(key).empty())
        found = match([&](const std::string& name) { return slug(name) == slug(key); });
    // The index comes last, so a program actually named "3" is found before the one at position 3.
    // Indices count from 0.
    if (found < 0 && isIndex(key)) {
        const long index = std::stol(key);
        if (index < static_cast<long>(names.size())) found = static_cast<int32_t>(index);
    }
    if (found < 0)
        throw Error("unknown program '" + key + "' (the plug-in has " +
                    std::to_string(names.size()) + "; --list shows them)");
    return found;
}

// A run of other characters becomes one dash, and none is left at either end: " Big  Room (2)!"
// gives "big-room-2". The result is empty when nothing alphanumeric is present, and different
// names can share a slug, as "Pad 1" and "Pad-1" do.
std::string slug(const std::string& name) {
    std::string out;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) {
            out += static_cast<char>(std::tolower(u));
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

void printCatalogue(LoadedPlugin& plugin, const Catalogue& catalogue, std::ostream& out) {
    out << (catalogue.name.empty() ? "(unnamed plug-in)" : catalogue.name);
    if (!catalogue.vendor.empty()) out << " by " << catalogue.vendor;
    out << ": " << plugin.numInputs() << " in, " << plugin.numOutputs() << " out, "
        << catalogue.params.size() << " parameters, " << catalogue.programs.size() << " programs\n";

    out << "Parameters:\n";
    std::vector<std::vector<std::string>> rows = {
        {"index", "id", "name", "value", "range", "kind", "choices"}};
    for (const ParameterInfo& p : catalogue.params) {
        // The value is asked of the plug-in now, so it shows the current setting, including any
        // program or parameter change made since describe().
        std::string value = plugin.paramDisplay(p.index);
        if (!p.unit.empty()) value += " " + p.unit;
        std::string choices;
        for (const std::string& choice : p.choices)
            choices += (choices.empty() ? "" : ", ") + choice;
        rows.push_back({std::to_string(p.index), p.id.empty() ? "-" : p.id, p.name, value,
                        p.hasRange ? number(p.min) + " .. " + number(p.max) : "-", p.kind,
                        choices});
    }
    printTable(rows, out);

    out << "Programs:\n";
    rows = {{"index", "name"}};
    for (size_t i = 0; i < catalogue.programs.size(); ++i)
        rows.push_back({std::to_string(i), catalogue.programs[i]});
    printTable(rows, out);
}

} // namespace render
