// Our declarations of the CLAP 1.x C interface: the entry, the factories, the plug-in and host
// records, process, events, streams and the extensions this plug-in offers or asks for, written
// from the published layouts. Natural alignment on both pointer widths; the static_asserts pin the
// offsets hosts read.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

namespace clap {

// --- versions and sizes
struct Version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};
// What this plug-in was written against; hosts load any 1.x.
constexpr Version kVersion = {1, 2, 0};
// These sizes are part of the records' layout: the arrays sit inside AudioPortInfo and ParamInfo,
// so another length would move the fields after them away from where hosts read them.
constexpr uint32_t kNameSize = 256;
constexpr uint32_t kPathSize = 1024;
// One integer type names parameters, audio ports and timers alike, so the compiler does not notice
// when one kind is passed for another. The adapter's parameter ids are its table indexes, except
// for the bypass.
typedef uint32_t Id;
constexpr Id kInvalidId = UINT32_MAX;

// --- the entry: the library's one exported symbol
struct PluginEntry {
    // 12 bytes, so on 64-bit builds 4 bytes of padding follow and the first pointer lands at 16;
    // on 32-bit builds it follows at once, at 12.
    Version clapVersion;
    bool (*init)(const char* pluginPath); // [main thread] counted: may come more than once
    void (*deinit)();                     // [main thread] one per successful init
    const void* (*getFactory)(const char* factoryId); // [thread-safe]
};

// Declared ahead because the factory's signatures need them before their records are defined. This
// Plugin is the C record; inside kvo::clap a plain Plugin means kvo::Plugin, which is why the
// adapter writes ::clap::Plugin.
struct Host;
struct Plugin;

// Plain pointers with no ownership. The adapter stores the descriptor's address in its record
// without copying it, so the descriptor and its strings must outlive the instances made from it.
struct PluginDescriptor {
    Version clapVersion;
    const char* id; // reverse DNS
    const char* name;
    const char* vendor;
    const char* url;
    const char* manualUrl;
    const char* supportUrl;
    const char* version;
    const char* description;
    const char* const* features; // ends with a null pointer
};

constexpr const char* kPluginFactoryId = "clap.plugin-factory";
// The functions take the table itself as their first argument, the C counterpart of `this`; the
// other function tables here follow the same pattern with their own record or with the Plugin or
// Host.
struct PluginFactory {
    uint32_t (*getPluginCount)(const PluginFactory* factory);                    // [thread-safe]
    const PluginDescriptor* (*getPluginDescriptor)(const PluginFactory* factory, // [thread-safe]
                                                   uint32_t index);
    // The record a host gets here is a member of the Adapter, whose address is also in pluginData.
    // The pointer therefore holds just as long as the Adapter does, and the Adapter must not be
    // copied or moved.
    const Plugin* (*createPlugin)(const PluginFactory* factory, const Host* host, // [main thread]
                                  const char* pluginId);
};

// --- events
constexpr uint16_t kCoreEventSpace = 0;
// Stands first in each event record, so a pointer to the header is also one to the whole event.
// The adapter's eventAs casts only when `size` covers the record it wants: a parameter value needs
// at least 56 bytes on 64-bit builds and 48 on 32-bit ones.
struct EventHeader {
    uint32_t size; // bytes of the whole event
    // Unsigned here but signed in the effect's changes: takeEvent caps it at INT32_MAX, since a
    // larger value would turn negative in the cast.
    uint32_t time; // frame in the block
    // Must be checked before `type`: the type numbers below have their meaning only in the core
    // space, and another space may use the same numbers for other records.
    uint16_t spaceId;
    uint16_t type;
    uint32_t flags;
};

// The underlying type matches EventHeader::type. The numbers are the interface's own and must not
// be reordered; of them takeEvent acts on parameter values, modulation and transport, and passes
// over the rest.
enum EventType : uint16_t {
    kEventNoteOn = 0,
    kEventNoteOff = 1,
    kEventNoteChoke = 2,
    kEventNoteEnd = 3,
    kEventNoteExpression = 4,
    kEventParamValue = 5,
    kEventParamMod = 6,
    kEventParamGestureBegin = 7,
    kEventParamGestureEnd = 8,
    kEventTransport = 9,
    kEventMidi = 10,
    kEventMidiSysex = 11,
    kEventMidi2 = 12,
};

// On 64-bit builds there are two gaps: 4 bytes before the cookie (20 to 24) and 6 before the value
// (42 to 48). On 32-bit builds the cookie follows at 20, and 6 bytes of padding bring the value
// from 34 to 40.
struct EventParamValue {
    EventHeader header;
    Id paramId;
    // A pointer the plug-in may hand out in ParamInfo to spare itself a lookup. The adapter leaves
    // it null there and finds the parameter by paramId instead, so it does not read this field.
    void* cookie;
    int32_t noteId; // -1: any
    int16_t portIndex;
    int16_t channel;
    int16_t key;
    // The adapter drops a value that is not finite before converting it to the normalized range.
    // For the bypass 0.5 and above count as on, so 0.49 is off.
    double value; // plain, in the parameter's units
};

// A gesture's begin or end on a parameter, sent by the plug-in.
struct EventParamGesture {
    EventHeader header;
    Id paramId;
};

// Field for field the layout of EventParamValue, which two asserts below hold to the same size and
// the same offset of the last double.
struct EventParamMod {
    EventHeader header;
    Id paramId;
    void* cookie;
    int32_t noteId;
    int16_t portIndex;
    int16_t channel;
    int16_t key;
    // A double that the adapter narrows to float, so it tests for finiteness twice: 1e300 is
    // finite here but no longer as a float. The amount is kept in plain units, although it travels
    // in a field called `normalized`.
    double amount; // plain, added to the value
};

// Fixed point: a beat or a second is 2^31 of these.
typedef int64_t BeatTime;
// The same underlying type as BeatTime, so mixing up beats and seconds compiles without a word;
// only the field names keep them apart.
typedef int64_t SecTime;
constexpr double kBeatTimeFactor = 2147483648.0;
// Used for the sample position: 3221225472 / 2147483648 is 1.5 seconds, which at 48000 Hz makes
// sample 72000.
constexpr double kSecTimeFactor = 2147483648.0;

// The Has bits say which fields of the record may be read, the Is bits what the transport is
// doing. The adapter puts the whole word into its steady key, so a change of any bit makes the key
// differ and the steady part is built anew.
enum TransportFlags : uint32_t {
    kTransportHasTempo = 1u << 0,
    kTransportHasBeatsTimeline = 1u << 1,
    kTransportHasSecondsTimeline = 1u << 2,
    kTransportHasTimeSignature = 1u << 3,
    kTransportIsPlaying = 1u << 4,
    kTransportIsRecording = 1u << 5,
    kTransportIsLoopActive = 1u << 6,
    kTransportIsWithinPreRoll = 1u << 7,
};

// Arrives by two ways: through Process::transport, and as an event in the block's list. The
// adapter reads the pointer first and walks the events after it, so an event at frame 0 replaces
// what the pointer gave.
struct EventTransport {
    EventHeader header;
    // Followed by 4 bytes of padding, which put the first 64-bit field at 24 on both pointer
    // widths. An ABI that aligns 64-bit members to 4 bytes would place it at 20, and the asserts
    // below would stop the build.
    uint32_t flags;        // TransportFlags
    BeatTime songPosBeats; // quarter notes
    SecTime songPosSeconds;
    double tempo;          // beats per minute
    double tempoIncrement; // per frame
    // The loop's ends belong to the adapter's steady key together with flags, tempo and time
    // signature. The song positions and barStart do not: they are converted anew for each block.
    BeatTime loopStartBeats;
    BeatTime loopEndBeats;
    SecTime loopStartSeconds;
    SecTime loopEndSeconds;
    BeatTime barStart; // quarter notes
    int32_t barNumber;
    // Must stay directly before the denominator: steadyKeyOf copies 4 bytes from this field's
    // address to take both at once. The asserts on offsets 100 and 102 hold that.
    uint16_t timeSigNumerator;
    uint16_t timeSigDenominator;
};

// The list belongs to the host and is reached only through its two functions, both called with the
// list itself. The adapter tests them for null, and skips an index for which `get` returns null.
struct InputEvents {
    void* ctx;
    uint32_t (*size)(const InputEvents* list);
    const EventHeader* (*get)(const InputEvents* list, uint32_t index);
};

struct OutputEvents {
    void* ctx;
    // The plug-in hands over the address of the event's header; false means the list did not take
    // the event.
    bool (*tryPush)(const OutputEvents* list, const EventHeader* event);
};

// --- process
struct AudioBuffer {
    // An array of channel pointers, not one run of samples. The adapter reads this one and leaves
    // data64 alone.
    float** data32;
    double** data64;
    uint32_t channelCount;
    uint32_t latency;
    // One bit per channel, set when the channel holds a single value for the whole block. The
    // adapter clears it on its first output after running, since a bit left set would tell the
    // host that the fresh audio is constant.
    uint64_t constantMask;
};

// Failure is 0 here, unlike in many C interfaces. The adapter returns kProcessError when it is not
// active or when something was thrown, and kProcessContinue otherwise, also for a block of 0
// frames.
enum ProcessStatus : int32_t {
    kProcessError = 0,
    kProcessContinue = 1,
    kProcessContinueIfNotQuiet = 2,
    kProcessTail = 3,
    kProcessSleep = 4,
};

struct Process {
    int64_t steadyTime; // -1 when the host has none
    // May exceed the maximum given to activate: the adapter then runs the block in pieces of at
    // most that maximum.
    uint32_t framesCount;
    // When it is null the adapter gives the block a default Transport, so nothing of the previous
    // block's transport lingers.
    const EventTransport* transport; // may be null
    const AudioBuffer* audioInputs;
    // Not const, unlike the inputs: the plug-in writes the constant mask back into these records.
    AudioBuffer* audioOutputs;
    // Counts ports, not channels; the channels of a port are in its AudioBuffer. The adapter uses
    // the first port on either side and gives the effect null when there is none.
    uint32_t audioInputsCount;
    uint32_t audioOutputsCount;
    const InputEvents* inEvents;
    const OutputEvents* outEvents;
};

// --- the host and the plug-in
struct Host {
    Version clapVersion;
    void* hostData;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Returns an untyped pointer, or null when the host lacks the extension; the id alone decides
    // what it may be cast to. Adapter::init asks once and keeps the results.
    const void* (*getExtension)(const Host* host, const char* extensionId); // [thread-safe]
    void (*requestRestart)(const Host* host);                               // [thread-safe]
    void (*requestProcess)(const Host* host);                               // [thread-safe]
    // Leads to a later call of Plugin::onMainThread. The adapter raises its notice before it calls
    // this, so that the callback finds it even if it comes at once.
    void (*requestCallback)(const Host* host);                              // [thread-safe]
};

struct Plugin {
    const PluginDescriptor* desc;
    // Leads back to the Adapter. The functions below get a const record, so the changeable state
    // is reached through this pointer.
    void* pluginData;
    bool (*init)(const Plugin* plugin);    // [main thread]
    void (*destroy)(const Plugin* plugin); // [main thread]
    // The adapter refuses when it is already active, when the maximum is 0 or above INT32_MAX, or
    // when the effect rejects the sample rate. It does not use the minimum.
    bool (*activate)(const Plugin* plugin, double sampleRate, uint32_t minFramesCount,
                     uint32_t maxFramesCount);                         // [main thread]
    void (*deactivate)(const Plugin* plugin);                          // [main thread]
    bool (*startProcessing)(const Plugin* plugin);                     // [audio thread]
    void (*stopProcessing)(const Plugin* plugin);                      // [audio thread]
    void (*reset)(const Plugin* plugin);                               // [audio thread]
    // The result is a ProcessStatus. The host calls through a C interface, so no exception may
    // leave it: Adapter::process turns whatever is thrown into kProcessError.
    int32_t (*process)(const Plugin* plugin, const Process* process);  // [audio thread]
    const void* (*getExtension)(const Plugin* plugin, const char* id); // [thread-safe]
    void (*onMainThread)(const Plugin* plugin);                        // [main thread]
};

// --- streams
struct IStream {
    void* ctx;
    // Bytes read, 0 at the end, -1 on error.
    int64_t (*read)(const IStream* stream, void* buffer, uint64_t size);
};
// A write may take fewer bytes than it was offered, hence the count: if 1000 were offered and 400
// taken, the other 600 have to be offered again.
struct OStream {
    void* ctx;
    // Bytes written, -1 on error.
    int64_t (*write)(const OStream* stream, const void* buffer, uint64_t size);
};

// --- extensions of the plug-in
constexpr const char* kExtAudioPorts = "clap.audio-ports";
constexpr const char* kPortMono = "mono";
constexpr const char* kPortStereo = "stereo";
enum AudioPortFlags : uint32_t {
    kAudioPortIsMain = 1u << 0,
};
// The 256-byte name starts at 4, so flags are at 260 on both widths. The port type, a pointer,
// follows the channel count at 268 on 32-bit builds and at 272 on 64-bit ones.
struct AudioPortInfo {
    Id id;
    char name[kNameSize];
    uint32_t flags; // AudioPortFlags
    uint32_t channelCount;
    const char* portType;
    // The id of the port on the other side that may share this one's buffer, or kInvalidId for
    // none.
    Id inPlacePair;
};
struct PluginAudioPorts {
    uint32_t (*count)(const Plugin* plugin, bool isInput); // [main thread]
    bool (*get)(const Plugin* plugin, uint32_t index, bool isInput,
                AudioPortInfo* info); // [main thread]
};

// One id serves both directions: a host asks the plug-in for PluginParams with it, and the plug-in
// asks the host for HostParams. The cast must match the side that was asked.
constexpr const char* kExtParams = "clap.params";
// The gaps between the bits are the interface's; closing them would change what hosts read. The
// adapter marks a parameter without steps as modulatable, one with steps as stepped, and adds the
// enum bit to a stepped one that is not an Int.
enum ParamInfoFlags : uint32_t {
    kParamIsStepped = 1u << 0,
    kParamIsPeriodic = 1u << 1,
    kParamIsHidden = 1u << 2,
    kParamIsReadonly = 1u << 3,
    kParamIsBypass = 1u << 4,
    kParamIsAutomatable = 1u << 5,
    kParamIsModulatable = 1u << 10,
    kParamRequiresProcess = 1u << 15,
    kParamIsEnum = 1u << 16,
};
// 1320 bytes on both widths: the cookie's size shifts the name to 16 or 12, but alignment brings
// minValue to 1296 either way, as 16 + 256 + 1024 is 1296 and 12 + 256 + 1024 is 1292, padded by
// 4.
struct ParamInfo {
    Id id;
    uint32_t flags; // ParamInfoFlags
    void* cookie;
    char name[kNameSize];
    char module[kPathSize];
    double minValue;
    double maxValue;
    double defaultValue;
};
struct PluginParams {
    uint32_t (*count)(const Plugin* plugin);                                     // [main thread]
    // Takes an index where the functions after it take an id, and the two differ for the bypass.
    // With 10 parameters in the table, indexes 0 to 9 are their own ids, while index 10 is the
    // bypass with kBypassId.
    bool (*getInfo)(const Plugin* plugin, uint32_t paramIndex, ParamInfo* info); // [main thread]
    bool (*getValue)(const Plugin* plugin, Id paramId, double* value);           // [main thread]
    bool (*valueToText)(const Plugin* plugin, Id paramId, double value, char* buffer,
                        uint32_t capacity); // [main thread]
    bool (*textToValue)(const Plugin* plugin, Id paramId, const char* text,
                        double* value); // [main thread]
    // [active ? audio thread : main thread] never while process runs
    void (*flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

constexpr const char* kExtState = "clap.state";
struct PluginState {
    bool (*save)(const Plugin* plugin, const OStream* stream); // [main thread]
    bool (*load)(const Plugin* plugin, const IStream* stream); // [main thread]
};

constexpr const char* kExtLatency = "clap.latency";
struct PluginLatency {
    uint32_t (*get)(const Plugin* plugin); // [main thread] frames
};

constexpr const char* kExtTail = "clap.tail";
struct PluginTail {
    uint32_t (*get)(const Plugin* plugin); // [main and audio thread] frames
};

constexpr const char* kExtRender = "clap.render";
// The underlying type is that of `mode` in PluginRender::set, which receives these values as a
// plain int32_t.
enum RenderMode : int32_t {
    kRenderRealtime = 0,
    kRenderOffline = 1,
};
struct PluginRender {
    bool (*hasHardRealtimeRequirement)(const Plugin* plugin); // [main thread]
    bool (*set)(const Plugin* plugin, int32_t mode);          // [main thread]
};

constexpr const char* kExtPresetLoad = "clap.preset-load/2";
// The same interface under its names before it was final; some hosts still ask for them.
constexpr const char* kExtPresetLoadDraft = "clap.preset-load";
// Adapter::init asks the host for the final id first, then this one, then the draft, and keeps the
// first extension it gets.
constexpr const char* kExtPresetLoadCompat = "clap.preset-load.draft/2";
struct PluginPresetLoad {
    // The adapter accepts only kPresetLocationPlugin with a null location and a key that names a
    // factory program. Otherwise it returns false and reports through HostPresetLoad::onError, if
    // the host has it.
    bool (*fromLocation)(const Plugin* plugin, uint32_t locationKind, const char* location,
                         const char* loadKey); // [main thread]
};

// --- extensions of the host
struct HostParams {
    void (*rescan)(const Host* host, uint32_t flags);            // [main thread]
    void (*clear)(const Host* host, Id paramId, uint32_t flags); // [main thread]
    // Asks the host for a flush while no block may be running; the editor's waiting edits leave
    // with that flush or with the next block, whichever drains them first.
    void (*requestFlush)(const Host* host);                      // [thread-safe]
};
// The adapter sends both bits, 3 together, because a changed value changes its displayed text too.
enum ParamRescanFlags : uint32_t {
    kParamRescanValues = 1u << 0,
    kParamRescanText = 1u << 1,
};

struct HostPresetLoad {
    // The adapter passes 0 as osError, since an unknown program key is no failure of a system
    // call.
    void (*onError)(const Host* host, uint32_t locationKind, const char* location,
                    const char* loadKey, int32_t osError, const char* message); // [main thread]
    void (*loaded)(const Host* host, uint32_t locationKind, const char* location,
                   const char* loadKey); // [main thread]
};

// --- preset discovery
constexpr const char* kPresetDiscoveryFactoryId = "clap.preset-discovery-factory/2";
constexpr const char* kPresetDiscoveryFactoryIdCompat = "clap.preset-discovery-factory/draft-2";

// Used both when locations are declared and in the preset-load calls, which carry the kind as a
// plain uint32_t.
enum PresetDiscoveryLocationKind : uint32_t {
    kPresetLocationFile = 0,
    kPresetLocationPlugin = 1,
};
enum PresetDiscoveryFlags : uint32_t {
    kPresetIsFactoryContent = 1u << 0,
    kPresetIsUserContent = 1u << 1,
    kPresetIsDemoContent = 1u << 2,
    kPresetIsFavorite = 1u << 3,
};

struct UniversalPluginId {
    const char* abi; // "clap"
    const char* id;
};

struct PresetDiscoveryLocation {
    uint32_t flags; // PresetDiscoveryFlags
    const char* name;
    uint32_t kind;        // PresetDiscoveryLocationKind
    const char* location; // null for kPresetLocationPlugin
};

struct PresetDiscoveryFiletype {
    const char* name;
    const char* description;
    const char* fileExtension;
};
// Left incomplete, which is enough for a pointer. The indexer's signature needs the name, and its
// slot in that table must stay so that getExtension keeps its offset.
struct PresetDiscoverySoundpack; // never declared by this plug-in

// Calls depend on their order: beginPreset opens a preset, and the calls after it describe that
// one until the next beginPreset.
struct PresetDiscoveryMetadataReceiver {
    void* receiverData;
    void (*onError)(const PresetDiscoveryMetadataReceiver* receiver, int32_t osError,
                    const char* message);
    // The key given here is what a host later hands back to PluginPresetLoad::fromLocation, so
    // both sides must agree on how a program is named.
    bool (*beginPreset)(const PresetDiscoveryMetadataReceiver* receiver, const char* name,
                        const char* loadKey);
    void (*addPluginId)(const PresetDiscoveryMetadataReceiver* receiver,
                        const UniversalPluginId* pluginId);
    void (*setSoundpackId)(const PresetDiscoveryMetadataReceiver* receiver, const char* id);
    void (*setFlags)(const PresetDiscoveryMetadataReceiver* receiver, uint32_t flags);
    void (*addCreator)(const PresetDiscoveryMetadataReceiver* receiver, const char* creator);
    void (*setDescription)(const PresetDiscoveryMetadataReceiver* receiver,
                           const char* description);
    void (*setTimestamps)(const PresetDiscoveryMetadataReceiver* receiver, uint64_t created,
                          uint64_t modified);
    void (*addFeature)(const PresetDiscoveryMetadataReceiver* receiver, const char* feature);
    void (*addExtraInfo)(const PresetDiscoveryMetadataReceiver* receiver, const char* key,
                         const char* value);
};

struct PresetDiscoveryIndexer {
    Version clapVersion;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexerData;
    bool (*declareFiletype)(const PresetDiscoveryIndexer* indexer,
                            const PresetDiscoveryFiletype* filetype);
    bool (*declareLocation)(const PresetDiscoveryIndexer* indexer,
                            const PresetDiscoveryLocation* location);
    bool (*declareSoundpack)(const PresetDiscoveryIndexer* indexer,
                             const PresetDiscoverySoundpack* soundpack);
    const void* (*getExtension)(const PresetDiscoveryIndexer* indexer, const char* id);
};

struct PresetDiscoveryProviderDescriptor {
    Version clapVersion;
    const char* id;
    const char* name;
    const char* vendor;
};

struct PresetDiscoveryProvider {
    const PresetDiscoveryProviderDescriptor* desc;
    void* providerData;
    bool (*init)(const PresetDiscoveryProvider* provider);    // [main thread]
    void (*destroy)(const PresetDiscoveryProvider* provider); // [main thread]
    bool (*getMetadata)(const PresetDiscoveryProvider* provider, uint32_t locationKind,
                        const char* location,
                        const PresetDiscoveryMetadataReceiver* receiver); // [main thread]
    const void* (*getExtension)(const PresetDiscoveryProvider* provider, const char* id);
};

struct PresetDiscoveryFactory {
    uint32_t (*count)(const PresetDiscoveryFactory* factory);
    const PresetDiscoveryProviderDescriptor* (*getDescriptor)(const PresetDiscoveryFactory* factory,
                                                              uint32_t index);
    const PresetDiscoveryProvider* (*create)(const PresetDiscoveryFactory* factory,
                                             const PresetDiscoveryIndexer* indexer,
                                             const char* providerId);
};

// --- the layouts hosts read, for both pointer widths
// --- the editor: clap.gui, and the host's timers and descriptors that drive it
constexpr const char* kExtGui = "clap.gui";
constexpr const char* kWindowApiX11 = "x11";
// `api` tells which member of the union is meant and has to be compared as text, not by address.
// The X11 window is a number, not a pointer; the pointers beside it keep the union at pointer
// size.
struct Window {
    const char* api;
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};
// The three bools take 3 bytes and 1 of padding, so the two ratio numbers start at 4 and the
// record is 12 bytes on both widths.
struct GuiResizeHints {
    bool canResizeHorizontally;
    bool canResizeVertically;
    bool preserveAspectRatio;
    uint32_t aspectRatioWidth;
    uint32_t aspectRatioHeight;
};
// [main thread] all of them
struct PluginGui {
    bool (*isApiSupported)(const Plugin* plugin, const char* api, bool isFloating);
    bool (*getPreferredApi)(const Plugin* plugin, const char** api, bool* isFloating);
    bool (*create)(const Plugin* plugin, const char* api, bool isFloating);
    // The editor works on the plug-in, so it has to end first; ~Adapter resets its editor before
    // anything else in case one is still open.
    void (*destroy)(const Plugin* plugin);
    bool (*setScale)(const Plugin* plugin, double scale);
    bool (*getSize)(const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*canResize)(const Plugin* plugin);
    bool (*getResizeHints)(const Plugin* plugin, GuiResizeHints* hints);
    // Width and height go both ways: the host writes the size it proposes, and the plug-in
    // replaces it with one it can take.
    bool (*adjustSize)(const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*setSize)(const Plugin* plugin, uint32_t width, uint32_t height);
    // For an editor embedded in the host's window; setTransient is the counterpart for a floating
    // one.
    bool (*setParent)(const Plugin* plugin, const Window* window);
    bool (*setTransient)(const Plugin* plugin, const Window* window);
    void (*suggestTitle)(const Plugin* plugin, const char* title);
    bool (*show)(const Plugin* plugin);
    bool (*hide)(const Plugin* plugin);
};
struct HostGui {
    void (*resizeHintsChanged)(const Host* host);
    bool (*requestResize)(const Host* host, uint32_t width, uint32_t height);
    bool (*requestShow)(const Host* host);
    bool (*requestHide)(const Host* host);
    void (*closed)(const Host* host, bool wasDestroyed);
};

constexpr const char* kExtTimerSupport = "clap.timer-support";
struct PluginTimerSupport {
    void (*onTimer)(const Plugin* plugin, Id timerId); // [main thread]
};
struct HostTimerSupport {
    // The host picks the id and writes it through the pointer. It is the one onTimer receives and
    // unregisterTimer needs.
    bool (*registerTimer)(const Host* host, uint32_t periodMs, Id* timerId); // [main thread]
    bool (*unregisterTimer)(const Host* host, Id timerId);                   // [main thread]
};

constexpr const char* kExtPosixFdSupport = "clap.posix-fd-support";
enum PosixFdFlags : uint32_t {
    kPosixFdRead = 1u << 0,
    kPosixFdWrite = 1u << 1,
    kPosixFdError = 1u << 2,
};
struct PluginPosixFdSupport {
    void (*onFd)(const Plugin* plugin, int fd, uint32_t flags); // [main thread]
};
struct HostPosixFdSupport {
    bool (*registerFd)(const Host* host, int fd, uint32_t flags);
    bool (*modifyFd)(const Host* host, int fd, uint32_t flags);
    // Belongs before the descriptor is closed: the system may give the same number to another
    // file, which the host would then be watching.
    bool (*unregisterFd)(const Host* host, int fd);
};

// In the asserts below the first value of a choice is the 64-bit one, the second the 32-bit one.
constexpr bool kWide = sizeof(void*) == 8;
constexpr size_t kPtr = sizeof(void*);
// Comes first because kWide knows just two cases: another pointer size would otherwise be measured
// against the 32-bit numbers.
static_assert(kPtr == 4 || kPtr == 8, "32- or 64-bit pointers only");
static_assert(sizeof(Version) == 12);
static_assert(sizeof(PluginEntry) == (kWide ? 40 : 24));
static_assert(offsetof(PluginEntry, init) == (kWide ? 16 : 12));
static_assert(offsetof(PluginEntry, getFactory) == (kWide ? 32 : 20));
// The padded version and nine pointers: 16 + 9 * 8 is 88, and 12 + 9 * 4 is 48.
static_assert(sizeof(PluginDescriptor) == (kWide ? 88 : 48));
static_assert(offsetof(PluginDescriptor, id) == (kWide ? 16 : 12));
static_assert(offsetof(PluginDescriptor, features) == (kWide ? 80 : 44));
static_assert(sizeof(PluginFactory) == 3 * kPtr);
static_assert(sizeof(EventHeader) == 16);
static_assert(offsetof(EventHeader, spaceId) == 8 && offsetof(EventHeader, type) == 10);
static_assert(sizeof(EventParamValue) == (kWide ? 56 : 48));
static_assert(offsetof(EventParamValue, paramId) == 16);
static_assert(offsetof(EventParamValue, cookie) == (kWide ? 24 : 20));
static_assert(offsetof(EventParamValue, noteId) == (kWide ? 32 : 24));
static_assert(offsetof(EventParamValue, key) == (kWide ? 40 : 32));
static_assert(offsetof(EventParamValue, value) == (kWide ? 48 : 40));
static_assert(sizeof(EventParamMod) == sizeof(EventParamValue));
static_assert(offsetof(EventParamMod, amount) == offsetof(EventParamValue, value));
static_assert(sizeof(EventTransport) == 104);
static_assert(offsetof(EventTransport, flags) == 16);
static_assert(offsetof(EventTransport, songPosBeats) == 24);
static_assert(offsetof(EventTransport, tempo) == 40);
static_assert(offsetof(EventTransport, loopStartBeats) == 56);
static_assert(offsetof(EventTransport, barStart) == 88);
static_assert(offsetof(EventTransport, barNumber) == 96);
static_assert(offsetof(EventTransport, timeSigNumerator) == 100);
static_assert(offsetof(EventTransport, timeSigDenominator) == 102);
static_assert(sizeof(InputEvents) == 3 * kPtr);
static_assert(sizeof(OutputEvents) == 2 * kPtr);
static_assert(sizeof(AudioBuffer) == (kWide ? 32 : 24));
static_assert(offsetof(AudioBuffer, channelCount) == 2 * kPtr);
static_assert(offsetof(AudioBuffer, constantMask) == (kWide ? 24 : 16));
static_assert(sizeof(Process) == (kWide ? 64 : 40));
static_assert(offsetof(Process, framesCount) == 8);
static_assert(offsetof(Process, transport) == (kWide ? 16 : 12));
static_assert(offsetof(Process, audioInputsCount) == (kWide ? 40 : 24));
static_assert(offsetof(Process, inEvents) == (kWide ? 48 : 32));
static_assert(offsetof(Process, outEvents) == (kWide ? 56 : 36));
static_assert(sizeof(Host) == (kWide ? 88 : 48));
static_assert(offsetof(Host, hostData) == (kWide ? 16 : 12));
static_assert(offsetof(Host, getExtension) == (kWide ? 56 : 32));
// A table's size shows an entry too many or too few, but not two that changed places; the offset
// of `process` below pins one position as well.
static_assert(sizeof(Plugin) == 12 * kPtr);
static_assert(offsetof(Plugin, process) == 9 * kPtr);
static_assert(sizeof(IStream) == 2 * kPtr && sizeof(OStream) == 2 * kPtr);
static_assert(sizeof(AudioPortInfo) == (kWide ? 288 : 276));
static_assert(offsetof(AudioPortInfo, flags) == 260);
static_assert(offsetof(AudioPortInfo, channelCount) == 264);
static_assert(offsetof(AudioPortInfo, portType) == (kWide ? 272 : 268));
static_assert(offsetof(AudioPortInfo, inPlacePair) == (kWide ? 280 : 272));
static_assert(sizeof(PluginAudioPorts) == 2 * kPtr);
static_assert(sizeof(ParamInfo) == 1320);
static_assert(offsetof(ParamInfo, cookie) == 8);
static_assert(offsetof(ParamInfo, name) == (kWide ? 16 : 12));
static_assert(offsetof(ParamInfo, module) == (kWide ? 272 : 268));
static_assert(offsetof(ParamInfo, minValue) == 1296);
static_assert(offsetof(ParamInfo, defaultValue) == 1312);
static_assert(sizeof(PluginParams) == 6 * kPtr);
static_assert(sizeof(PluginState) == 2 * kPtr);
static_assert(sizeof(PluginRender) == 2 * kPtr);
static_assert(sizeof(HostParams) == 3 * kPtr);
static_assert(sizeof(HostPresetLoad) == 2 * kPtr);
static_assert(sizeof(PresetDiscoveryLocation) == (kWide ? 32 : 16));
static_assert(offsetof(PresetDiscoveryLocation, kind) == 2 * kPtr);
static_assert(offsetof(PresetDiscoveryLocation, location) == 3 * kPtr);
static_assert(sizeof(PresetDiscoveryMetadataReceiver) == 11 * kPtr);
static_assert(sizeof(PresetDiscoveryIndexer) == (kWide ? 88 : 48));
static_assert(offsetof(PresetDiscoveryIndexer, indexerData) == (kWide ? 48 : 28));
static_assert(offsetof(PresetDiscoveryIndexer, declareLocation) == (kWide ? 64 : 36));
static_assert(sizeof(PresetDiscoveryProviderDescriptor) == (kWide ? 40 : 24));
static_assert(sizeof(PresetDiscoveryProvider) == 6 * kPtr);
static_assert(sizeof(PresetDiscoveryFactory) == 3 * kPtr);

static_assert(sizeof(EventParamGesture) == 20);
static_assert(sizeof(Window) == 2 * kPtr);
static_assert(sizeof(GuiResizeHints) == 12);
// Fifteen functions and no data. Their order is held only by the declaration above, since swapping
// two of them leaves the size unchanged.
static_assert(sizeof(PluginGui) == 15 * kPtr);
static_assert(sizeof(HostGui) == 5 * kPtr);
static_assert(sizeof(HostTimerSupport) == 2 * kPtr);
static_assert(sizeof(HostPosixFdSupport) == 3 * kPtr);

} // namespace clap
}
