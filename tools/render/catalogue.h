// What a plug-in offers: its parameters and programs, from its JSON descriptor where it has one and
// from the standard queries otherwise, and the lookups the command line needs.
#pragma once

#include "tools/render/loaded_plugin.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace render {

struct ParameterInfo {
    int32_t index = 0;
    std::string id; // empty without a descriptor
    std::string name;
    std::string unit;
    std::string kind; // "float", "int", "bool", "choice"
    bool hasRange = false;
    double min = 0.0;
    double max = 1.0;
    std::vector<std::string> choices;
};

struct Catalogue {
    std::string name;
    std::string vendor;
    bool fromDescriptor = false;
    std::vector<ParameterInfo> params;
    std::vector<std::string> programs;
};

Catalogue describe(LoadedPlugin& plugin);

// By id, then by name (exactly, then ignoring case); throws naming the unknown key.
int32_t findParameter(const Catalogue& catalogue, const std::string& key);
// By name (exactly, then ignoring case, then as its file-name form), then by index.
int32_t findProgram(const Catalogue& catalogue, const std::string& key);

// A program name as a file name: lower case, words joined by '-'.
std::string slug(const std::string& name);

void printCatalogue(LoadedPlugin& plugin, const Catalogue& catalogue, std::ostream& out);

} // namespace render
