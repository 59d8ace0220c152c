#include "bench/machine.h"

#include <fstream>
#include <typeinfo>

namespace bench {

namespace {

// The value of the first line that starts with `key` and a colon, trimmed; empty if none.
std::string cpuinfoValue(const std::string& text, const std::string& key) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, key.size(), key) != 0) continue;
        const size_t colon = line.find(':', key.size());
        // The key must be the whole name before the colon ("Model" is not "model name").
        if (colon == std::string::npos || line.find_first_not_of(" \t", key.size()) != colon) {
            continue;
        }
        const size_t first = line.find_first_not_of(" \t", colon + 1);
        if (first == std::string::npos) return "";
        const size_t last = line.find_last_not_of(" \t\r");
        return line.substr(first, last - first + 1);
    }
    return "";
}

// Arm's own cores (implementer 0x41) by part number, the ones boards and servers carry most.
const char* armCore(const std::string& part) {
    static const struct {
        const char* part;
        const char* core;
    } cores[] = {
        {"0xc07", "Cortex-A7"},   {"0xc09", "Cortex-A9"},  {"0xc0f", "Cortex-A15"},
        {"0xc0e", "Cortex-A17"},  {"0xd03", "Cortex-A53"}, {"0xd04", "Cortex-A35"},
        {"0xd05", "Cortex-A55"},  {"0xd07", "Cortex-A57"}, {"0xd08", "Cortex-A72"},
        {"0xd09", "Cortex-A73"},  {"0xd0a", "Cortex-A75"}, {"0xd0b", "Cortex-A76"},
        {"0xd0c", "Neoverse-N1"}, {"0xd0d", "Cortex-A77"}, {"0xd40", "Neoverse-V1"},
        {"0xd41", "Cortex-A78"},  {"0xd44", "Cortex-X1"},  {"0xd49", "Neoverse-N2"},
        {"0xd4f", "Neoverse-V2"},
    };
    for (const auto& entry : cores) {
        if (part == entry.part) return entry.core;
    }
    return nullptr;
}

} // namespace

std::string cpuModel() {
    std::ifstream file("/proc/cpuinfo");
    return cpuModel(
        std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
}

std::string cpuModel(const std::string& text) {
    const std::string name = cpuinfoValue(text, "model name");
#if defined(__arm__) || defined(__aarch64__)
    // An ARM kernel always names the core's part; without it this is another processor's
    // cpuinfo, seen through an emulator such as qemu-user.
    if (cpuinfoValue(text, "CPU part").empty()) {
        return (name.empty() ? "unknown" : name) + " (emulated)";
    }
#endif
    // A virtual machine's name can be the maker's line alone ("AMD EPYC"), which covers several
    // microarchitectures whose figures differ: an x86 processor's family and model tell them apart.
    const std::string family = cpuinfoValue(text, "cpu family");
    if (!name.empty() && !family.empty()) {
        const std::string model = cpuinfoValue(text, "model");
        return name + " (family " + family + (model.empty() ? "" : ", model " + model) + ")";
    }
    // 32-bit ARM kernels put "ARMv7 Processor rev 4 (v7l)" there: the core says more.
    if (!name.empty() && name.find("ARMv") != 0) return name;
    std::string arm;
    for (const char* key : {"Model", "Hardware"}) {
        const std::string value = cpuinfoValue(text, key);
        if (!value.empty() && arm.find(value) == std::string::npos) {
            arm += (arm.empty() ? "" : ", ") + value;
        }
    }
    const std::string implementer = cpuinfoValue(text, "CPU implementer");
    const std::string part = cpuinfoValue(text, "CPU part");
    if (!part.empty()) {
        const char* core = implementer == "0x41" ? armCore(part) : nullptr;
        arm += (arm.empty() ? "" : ", ") +
               (core != nullptr ? std::string(core)
                                : "CPU implementer " + (implementer.empty() ? "?" : implementer) +
                                      " part " + part);
    }
    if (!arm.empty()) return arm;
    return name.empty() ? "unknown" : name;
}

std::string effectBuild(const kvo::Plugin& plugin) {
    // createPlugin's pick shows in the instance's class: the wide build's lives in tavimor_wide.
    const std::string type = typeid(plugin).name();
    if (type.find("tavimor_wide") == std::string::npos) return "base build";
#if defined(__arm__)
    return "wide build (NEON)";
#else
    return "wide build (AVX2)";
#endif
}

std::string machineLine(const kvo::Plugin& plugin) {
    return cpuModel() + ", effect: " + effectBuild(plugin);
}

} // namespace bench
