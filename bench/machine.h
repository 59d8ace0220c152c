// Where a figure was measured: the processor, and which of the effect's builds an instance runs.
// Every benchmark prints it, since a figure without it cannot be compared with another.
#pragma once

#include "host/plugin.h"

#include <string>

namespace bench {

// The processor's name from /proc/cpuinfo: "model name" with an x86 processor's family and model,
// or on ARM its "Model"/"Hardware" lines and the implementer and part numbers; "unknown" where it
// says none of these.
std::string cpuModel();
std::string cpuModel(const std::string& cpuinfo); // from the text of a /proc/cpuinfo

// "wide build (AVX2)", "wide build (NEON)" or "base build": the one `plugin` is an instance of.
std::string effectBuild(const kvo::Plugin& plugin);

// Both, for the start of a benchmark's output: "AMD EPYC (family 26, model 2), effect: wide build
// (AVX2)".
std::string machineLine(const kvo::Plugin& plugin);

} // namespace bench
