// kvo::Identity: who the plug-in is to each format's hosts, in one record. The core and every
// adapter read it through pluginIdentity(); the effect defines it, as it defines createPlugin, so
// nothing in host/ names the effect.
//
// Every id here is kept by hosts in their sessions and saved settings: once released, none may
// change.
#pragma once

#include <cstdint>

namespace kvo {

struct Identity {
    const char* name;        // shown by hosts; VST 2.4 keeps 32 bytes of it
    const char* label;       // the name where hosts show 16 characters at most (a pedalboard's)
    const char* maker;       // the vendor
    int32_t version;         // thousands major, hundreds minor, the rest micro
    const char* description; // one line
    const char* homepage;    // the maker's page for it
    const char* license;     // a URI naming the licence, the one place it is kept
    // The maker's own page, and the address users write to (no "mailto:").
    const char* makerHomepage;
    const char* makerEmail;

    struct Vst2 {
        int32_t uniqueId; // four characters; hosts file saved settings under it
    } vst2;

    struct Lv2 {
        const char* uri;             // the plug-in's URI
        const char* pluginClass;     // in the lv2: namespace, e.g. "ModulatorPlugin"
        const char* presetUriPrefix; // a preset's URI is this and its slug
        const char* fileStem;        // the bundle's name and its plug-in Turtle's, without suffix
    } lv2;

    struct Clap {
        const char* id;              // reverse DNS
        const char* const* features; // ends with a null pointer
    } clap;

    struct Vst3 {
        uint8_t processorClassId[16];  // the component (audio processor) class
        uint8_t controllerClassId[16]; // the edit controller class
        const char* subcategories;     // '|' between them
    } vst3;

    // The same plug-in with one input, for a source of one channel (a guitar on a pedalboard):
    // the same parameters, programs and state, heard as the stereo one fed that channel on both
    // sides, under ids of its own in the formats that can offer it. No mono variant without a
    // name. VST 2.4 has none: its library holds one plug-in.
    struct Mono {
        const char* name;
        const char* label;           // at most 16 characters
        const char* lv2Uri;          // the plug-in's URI
        const char* presetUriPrefix; // its presets' URIs, as lv2.presetUriPrefix
        const char* clapId;
        const char* const* clapFeatures; // ends with a null pointer
        uint8_t processorClassId[16];
        uint8_t controllerClassId[16];
    } mono;
};

// Defined by the effect; the record lives as long as the library. [any thread]
const Identity& pluginIdentity() noexcept;

} // namespace kvo
