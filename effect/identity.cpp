// The effect's identity for every format. Defined by the first build only: the wide build is the
// same plug-in, not a second one.
#include "host/identity.h"
#include "host/fourcc.h"

#if !defined(TAVIMOR_WIDE_BUILD)

#if !defined(TAVIMOR_VERSION_MAJOR) || !defined(TAVIMOR_VERSION_MINOR) ||                          \
    !defined(TAVIMOR_VERSION_PATCH)
#error "the build passes the project's version"
#endif

namespace {

// Hosts read the number as digits: one each for minor and patch.
static_assert(TAVIMOR_VERSION_MINOR < 10 && TAVIMOR_VERSION_PATCH < 10,
              "the reported version has one digit each for minor and patch");
// The patch in tens, as 1.0.1 is reported 1010.
constexpr int32_t kVersion =
    TAVIMOR_VERSION_MAJOR * 1000 + TAVIMOR_VERSION_MINOR * 100 + TAVIMOR_VERSION_PATCH * 10;

constexpr const char* kName = "Tavimor";
constexpr const char* kMaker = "Korvash";
constexpr const char* kClapId = "com.korvash.tavimor";

constexpr char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` starts with `part` in lower case; `text` then continues at the returned length.
constexpr int lowerPrefix(const char* text, const char* part) {
    int n = 0;
    for (; part[n] != '\0'; ++n)
        if (text[n] != lower(part[n])) return -1;
    return n;
}

// "com.", the maker, ".", the name, all lower case.
constexpr bool isReverseDnsOf(const char* id, const char* maker, const char* name) {
    int at = lowerPrefix(id, "com.");
    if (at < 0) return false;
    const int makerLength = lowerPrefix(id + at, maker);
    if (makerLength < 0 || id[at + makerLength] != '.') return false;
    at += makerLength + 1;
    const int nameLength = lowerPrefix(id + at, name);
    return nameLength >= 0 && id[at + nameLength] == '\0';
}
static_assert(isReverseDnsOf(kClapId, kMaker, kName), "the CLAP id is the maker's and the name's");

// Whether `text` is `stem` followed by `suffix`.
constexpr bool isStemAnd(const char* text, const char* stem, const char* suffix) {
    while (*stem != '\0')
        if (*text++ != *stem++) return false;
    while (*suffix != '\0')
        if (*text++ != *suffix++) return false;
    return *text == '\0';
}

constexpr int length(const char* text) {
    int n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

constexpr const char* kClapFeatures[] = {"audio-effect", "stereo",  "phaser",  "flanger",
                                         "chorus",       "tremolo", "vibrato", nullptr};

constexpr const char* kMonoClapFeatures[] = {"audio-effect", "mono",    "phaser",  "flanger",
                                             "chorus",       "tremolo", "vibrato", nullptr};

constexpr kvo::Identity kIdentity = {
    kName,
    kName,
    kMaker,
    kVersion,
    "Stereo phaser, flanger, chorus and ensemble, vibrato and tremolo",
    "https://korvash.example/tavimor",
    // A placeholder until the maker names the terms (debian/copyright grants none yet).
    "https://korvash.example/tavimor/licence",
    "https://korvash.example",
    "support@korvash.example",
    {kvo::fourCharCode('T', 'v', 'm', 'r')},
    {"urn:kvo:tavimor", "ModulatorPlugin", "urn:kvo:tavimor:preset:", "tavimor"},
    {kClapId, kClapFeatures},
    // Made up once; never to change.
    {{0xf5, 0x70, 0xb8, 0x6b, 0x91, 0x9b, 0xc3, 0xd6, 0x48, 0x22, 0xfc, 0xdb, 0xa8, 0x21, 0xd6,
      0x81},
     {0xf3, 0xc9, 0x8d, 0xa2, 0x77, 0xc2, 0x74, 0x79, 0xdd, 0x4a, 0xa6, 0xa0, 0xff, 0x18, 0xcf,
      0x54},
     "Fx|Modulation"},
    // Each id the stereo one's with the variant's mark; the class ids one more in their last byte.
    {"Tavimor Mono",
     "Tavimor Mono",
     "urn:kvo:tavimor:mono",
     "urn:kvo:tavimor:mono:preset:",
     "com.korvash.tavimor.mono",
     kMonoClapFeatures,
     {0xf5, 0x70, 0xb8, 0x6b, 0x91, 0x9b, 0xc3, 0xd6, 0x48, 0x22, 0xfc, 0xdb, 0xa8, 0x21, 0xd6,
      0x82},
     {0xf3, 0xc9, 0x8d, 0xa2, 0x77, 0xc2, 0x74, 0x79, 0xdd, 0x4a, 0xa6, 0xa0, 0xff, 0x18, 0xcf,
      0x55}},
};

constexpr bool isNextOf(const uint8_t* id, const uint8_t* stereo) {
    for (int i = 0; i < 15; ++i)
        if (id[i] != stereo[i]) return false;
    return id[15] == static_cast<uint8_t>(stereo[15] + 1);
}

static_assert(isStemAnd(kIdentity.mono.name, kIdentity.name, " Mono") &&
                  isStemAnd(kIdentity.mono.lv2Uri, kIdentity.lv2.uri, ":mono") &&
                  isStemAnd(kIdentity.mono.presetUriPrefix, kIdentity.mono.lv2Uri, ":preset:") &&
                  isStemAnd(kIdentity.mono.clapId, kIdentity.clap.id, ".mono") &&
                  isNextOf(kIdentity.mono.processorClassId, kIdentity.vst3.processorClassId) &&
                  isNextOf(kIdentity.mono.controllerClassId, kIdentity.vst3.controllerClassId),
              "the mono variant's ids are the stereo one's with the variant's mark");
static_assert(length(kIdentity.label) <= 16 && length(kIdentity.mono.label) <= 16 &&
                  length(kIdentity.maker) <= 16,
              "pedalboard hosts show 16 characters of a label and of the maker's name");

} // namespace

namespace kvo {
const Identity& pluginIdentity() noexcept {
    return kIdentity;
}
} // namespace kvo

#endif
