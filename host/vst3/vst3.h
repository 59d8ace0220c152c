// Our declarations of the VST3 interfaces an audio effect offers and the few a host hands it,
// written from the published layouts: the COM-style base with its 16-byte ids, the factory in its
// three versions, the component, audio processor with its context requirements, edit controller,
// unit info, stream, parameter queues, the process records and a Linux host's run loop. Each
// interface is a class of pure virtual functions in the published order and nothing else, so its
// table is the one hosts call through; the records have natural alignment on both pointer widths,
// which the static_asserts pin.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vst3 {

// --- results, on every system but Windows
typedef int32_t tresult;
// Success is zero here, so a plain truth test on a tresult reads backwards: compare with kResultOk
// instead.
constexpr tresult kNoInterface = -1;
constexpr tresult kResultOk = 0;
// Same value as kResultOk, so a yes-or-no method such as canResize answers yes with 0 and no with
// kResultFalse, which need not mean that something failed.
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;

typedef uint8_t TBool;
typedef char16_t TChar;
// 128 UTF-16 units, terminator included, which is 256 bytes. As a function parameter it decays to
// TChar*, so sizeof inside such a method gives the pointer's size and the bound has to come from
// sizeof(String128).
typedef TChar String128[128];
// Usually a terminated string compared by content, but createInstance passes 16 raw id bytes
// through this type. Those may hold zero bytes, so string functions must not be used on them.
typedef const char* FIDString;
typedef uint32_t ParamID;
typedef double ParamValue;
typedef int32_t UnitID;
typedef int32_t ProgramListID;
typedef int32_t MediaType;
typedef int32_t BusDirection;
typedef uint64_t SpeakerArrangement;
typedef float Sample32;
typedef double Sample64;

// An interface or class id: 16 bytes. Away from Windows the four 32-bit words of an id are laid
// out one after another, each most significant byte first.
typedef uint8_t TUID[16];

// The array sits in a struct because a function cannot return a bare array; this is what lets
// makeUid build ids at compile time.
struct Uid {
    uint8_t bytes[16];
};

// Shifts each word down instead of copying its memory, so the byte order is the same on any
// processor. In kFUnknownIid the third word 0xC0000000 puts 0xC0 in bytes[8], and the last word
// 0x00000046 puts 0x46 in bytes[15].
constexpr Uid makeUid(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return {{uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), uint8_t(b >> 24),
             uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b), uint8_t(c >> 24), uint8_t(c >> 16),
             uint8_t(c >> 8), uint8_t(c), uint8_t(d >> 24), uint8_t(d >> 16), uint8_t(d >> 8),
             uint8_t(d)}};
}

// Takes a void pointer so that both a TUID and the raw bytes behind a FIDString can be compared. A
// null id matches nothing; any other pointer must have 16 readable bytes, with no alignment
// needed.
inline bool sameUid(const void* a, const Uid& b) noexcept {
    if (!a) return false;
    const auto* x = static_cast<const uint8_t*>(a);
    for (int i = 0; i < 16; ++i)
        if (x[i] != b.bytes[i]) return false;
    return true;
}

// --- the base of every interface
class FUnknown {
public:
    // A class with several interface bases, as View has, holds one table pointer per base. The
    // implementation must therefore convert to the requested interface before storing into obj,
    // since the caller gets a bare void* and cannot adjust it. A successful query hands the caller
    // a reference to release.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32_t addRef() = 0;
    // There is no virtual destructor in any interface: it would add entries to the table and shift
    // the slots of the methods declared after it in derived interfaces. Objects end through their
    // own release, not through delete on an interface pointer.
    virtual uint32_t release() = 0;
};
constexpr Uid kFUnknownIid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

// --- the module's factory
struct PFactoryInfo {
    enum : int32_t {
        kClassesDiscardable = 1,
        kLicenseCheck = 2,
        kComponentNonDiscardable = 8,
        kUnicode = 16
    };
    // Fixed arrays that hold their terminator too, so vendor has room for 63 characters. Longer
    // text must be cut when it is copied in.
    char vendor[64];
    char url[256];
    char email[128];
    int32_t flags;
};

// The largest int32_t, used as a class's cardinality to say that the number of instances is not
// limited.
constexpr int32_t kManyInstances = 0x7FFFFFFF;

struct PClassInfo {
    TUID cid;
    int32_t cardinality;
    char category[32];
    char name[64];
};

// Begins with the same four fields as PClassInfo, so the first 116 bytes of both records agree and
// the additions follow.
struct PClassInfo2 {
    TUID cid;
    int32_t cardinality;
    char category[32];
    char name[64];
    uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

// Only name, vendor, version and sdkVersion widen to 16-bit units; category and subCategories stay
// char. Offsets therefore part from PClassInfo2 after name: classFlags is at 180 here and at 116
// there.
struct PClassInfoW {
    TUID cid;
    int32_t cardinality;
    char category[32];
    char16_t name[64];
    uint32_t classFlags;
    char subCategories[128];
    char16_t vendor[64];
    char16_t version[64];
    char16_t sdkVersion[64];
};

// Class flags of PClassInfo2 and PClassInfoW.
constexpr uint32_t kDistributable = 1;
constexpr uint32_t kSimpleModeSupported = 2;

// The three factory versions form a single chain of inheritance, so one object and one pointer can
// serve all three ids. Slots 0 to 2 are FUnknown's and 3 to 6 are declared here.
class IPluginFactory : public FUnknown {
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32_t countClasses() = 0;
    virtual tresult getClassInfo(int32_t index, PClassInfo* info) = 0;
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};
constexpr Uid kIPluginFactoryIid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);

// Adds slot 7 after the older table; IPluginFactory3 adds 8 and 9. A method put into the base
// would move these and break hosts that call by position.
class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult getClassInfo2(int32_t index, PClassInfo2* info) = 0;
};
constexpr Uid kIPluginFactory2Iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult getClassInfoUnicode(int32_t index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
};
constexpr Uid kIPluginFactory3Iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

// Base of both IComponent and IEditController. A class that implements both has two IPluginBase
// parts, yet one override of initialize and one of terminate fill both tables.
class IPluginBase : public FUnknown {
public:
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};
constexpr Uid kIPluginBaseIid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

// --- the stream a state passes through
class IBStream : public FUnknown {
public:
    enum : int32_t { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };
    // May deliver fewer bytes than asked, so the count read decides how far a caller got. This
    // matters for state: readStateChunk refuses a chunk that ends inside its records.
    virtual tresult read(void* buffer, int32_t numBytes, int32_t* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) = 0;
    virtual tresult seek(int64_t pos, int32_t mode, int64_t* result) = 0;
    virtual tresult tell(int64_t* pos) = 0;
};
constexpr Uid kIBStreamIid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

// --- buses
enum MediaTypes : int32_t { kAudio = 0, kEvent = 1 };
enum BusDirections : int32_t { kInput = 0, kOutput = 1 };
enum BusTypes : int32_t { kMain = 0, kAux = 1 };
enum IoModes : int32_t { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
// A bit for BusInfo::flags, not a bus type.
constexpr uint32_t kDefaultActive = 1;

struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32_t channelCount;
    String128 name;
    int32_t busType;
    uint32_t flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32_t busIndex;
    int32_t channel;
};

// Each speaker is one bit, so the number of set bits is the channel count. The shifts are done in
// 32 bits and widened afterwards; a speaker at bit 32 or above would need a 64-bit literal.
constexpr SpeakerArrangement kSpeakerL = 1u << 0;
constexpr SpeakerArrangement kSpeakerR = 1u << 1;
constexpr SpeakerArrangement kSpeakerM = 1u << 19;
// Mono is its own speaker, not the left one: bit 19, or 0x80000, while stereo is bits 0 and 1, or
// 3. Testing a mono bus against kSpeakerL finds nothing.
constexpr SpeakerArrangement kArrMono = kSpeakerM;
constexpr SpeakerArrangement kArrStereo = kSpeakerL | kSpeakerR;

class IComponent : public IPluginBase {
public:
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(int32_t mode) = 0;
    virtual int32_t getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32_t index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32_t index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
};
constexpr Uid kIComponentIid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

// --- processing
enum ProcessModes : int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
// The value in ProcessSetup and ProcessData that says which member of the AudioBusBuffers union is
// to be read.
enum SymbolicSampleSizes : int32_t { kSample32 = 0, kSample64 = 1 };

struct ProcessSetup {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t maxSamplesPerBlock;
    double sampleRate;
};

struct AudioBusBuffers {
    int32_t numChannels;
    // One bit per channel, bit 0 for the first: with two channels, 3 marks both as silent.
    uint64_t silenceFlags;
    // Both members are one pointer to an array of numChannels channel pointers. Reading the member
    // that does not match symbolicSampleSize would take floats for doubles or the reverse.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

// The changes of one parameter within one block: each point pairs a sample offset from the block's
// start with a normalised value, not a plain one.
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual int32_t getPointCount() = 0;
    virtual tresult getPoint(int32_t index, int32_t& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32_t sampleOffset, ParamValue value, int32_t& index) = 0;
};
constexpr Uid kIParamValueQueueIid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

class IParameterChanges : public FUnknown {
public:
    virtual int32_t getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32_t index) = 0;
    // index is a result, the new queue's position, as it is in addPoint. The id is passed by
    // reference, which means an address in the call; taking it by value would change the calling
    // convention hosts rely on.
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32_t& index) = 0;
};
constexpr Uid kIParameterChangesIid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

class IEventList; // not read: the effect takes no events

struct Chord {
    uint8_t keyNote;
    uint8_t rootNote;
    int16_t chordMask;
};

struct FrameRate {
    uint32_t framesPerSecond;
    uint32_t flags;
};

// The host's transport at the block's first sample.
struct ProcessContext {
    // Transport states and validity bits share one word. A state of 0x402 is kPlaying (2) with
    // kTempoValid (0x400): tempo may be read, but the time signature may not. sampleRate and
    // projectTimeSamples have no validity bit here.
    enum : uint32_t {
        kPlaying = 1u << 1,
        kCycleActive = 1u << 2,
        kRecording = 1u << 3,
        kSystemTimeValid = 1u << 8,
        kProjectTimeMusicValid = 1u << 9,
        kTempoValid = 1u << 10,
        kBarPositionValid = 1u << 11,
        kCycleValid = 1u << 12,
        kTimeSigValid = 1u << 13,
        kSmpteValid = 1u << 14,
        kClockValid = 1u << 15,
        kContTimeValid = 1u << 17,
        kChordValid = 1u << 18,
    };
    uint32_t state;
    double sampleRate;
    int64_t projectTimeSamples;
    int64_t systemTime;
    int64_t continousTimeSamples;
    double projectTimeMusic; // quarter notes
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    Chord chord;
    int32_t smpteOffsetSubframes;
    FrameRate frameRate;
    int32_t samplesToNextClock;
};

// numInputs and numOutputs count buses, each with its own channel count in AudioBusBuffers. A host
// may leave the parameter changes and the process context null, and may send a block of 0 samples
// just to deliver parameter changes.
struct ProcessData {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t numSamples;
    int32_t numInputs;
    int32_t numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

class IAudioProcessor : public FUnknown {
public:
    // Each array has one arrangement per bus, so numIns is a number of buses and not of channels.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32_t numIns,
                                       SpeakerArrangement* outputs, int32_t numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32_t index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32_t symbolicSampleSize) = 0;
    virtual uint32_t getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32_t getTailSamples() = 0;
};
constexpr Uid kIAudioProcessorIid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

// What of the process context the processor reads; hosts may leave the rest unset.
class IProcessContextRequirements : public FUnknown {
public:
    // These bits are numbered apart from ProcessContext's state bits and must not be mixed with
    // them. kNeedTempo is bit 6, whereas kTempoValid is bit 10, which in this mask is
    // kNeedTransportState.
    enum : uint32_t {
        kNeedSystemTime = 1u << 0,
        kNeedContinousTimeSamples = 1u << 1,
        kNeedProjectTimeMusic = 1u << 2,
        kNeedBarPositionMusic = 1u << 3,
        kNeedCycleMusic = 1u << 4,
        kNeedSamplesToNextClock = 1u << 5,
        kNeedTempo = 1u << 6,
        kNeedTimeSignature = 1u << 7,
        kNeedChord = 1u << 8,
        kNeedFrameRate = 1u << 9,
        kNeedTransportState = 1u << 10,
    };
    virtual uint32_t getProcessContextRequirements() = 0;
};
constexpr Uid kIProcessContextRequirementsIid =
    makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

// --- the run loop a Linux host may offer, for timers and descriptors on its main thread
class IEventHandler : public FUnknown {
public:
    // One handler can serve several descriptors, told apart by fd. View ignores fd and does its
    // timer work on any wake-up.
    virtual void onFDIsSet(int fd) = 0;
};
constexpr Uid kIEventHandlerIid = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
class ITimerHandler : public FUnknown {
public:
    virtual void onTimer() = 0;
};
constexpr Uid kITimerHandlerIid = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

// Handlers are known to the loop by pointer, so unregistering needs the same interface pointer as
// registering, and must come before the handler is destroyed or the loop would call into freed
// memory.
class IRunLoop : public FUnknown {
public:
    virtual tresult registerEventHandler(IEventHandler* handler, int fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, uint64_t milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};
constexpr Uid kIRunLoopIid = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

// --- the edit controller
struct ParameterInfo {
    enum : int32_t {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // The number of steps between values, not of values: 0 is continuous, 1 a switch, and 3 gives
    // four values at 0, 1/3, 2/3 and 1.
    int32_t stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32_t flags;
};

constexpr UnitID kRootUnitId = 0;
constexpr UnitID kNoParentUnitId = -1;
constexpr ProgramListID kNoProgramListId = -1;

// Bits that can be joined in one restartComponent call: new parameter values together with a new
// latency are 4 | 8, or 12.
enum RestartFlags : int32_t {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
};

// An edit is a bracket for one parameter: beginEdit, any number of performEdit calls, then
// endEdit. Hosts use the bracket to group a gesture for undo and automation, so a begin without
// its end leaves the gesture open.
class IComponentHandler : public FUnknown {
public:
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32_t flags) = 0;
};
constexpr Uid kIComponentHandlerIid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

// --- the editor's view, embedded in a window of the host's
constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
constexpr const char* kEditorViewName = "editor";
// Edges, not a size: width is right - left and height is bottom - top. A rect from 10 to 650
// across is 640 wide.
struct ViewRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
// Declared ahead because the two interfaces name each other: resizeView takes a view and setFrame
// takes a frame.
class IPlugView;
class IPlugFrame : public FUnknown {
public:
    // A request the host may refuse. When it agrees it calls the view's onSize, possibly before
    // this call returns, so the view must be ready to be entered again.
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};
constexpr Uid kIPlugFrameIid = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
// [main thread] all of them
class IPlugView : public FUnknown {
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // For the X11 type, parent carries the window's id as the pointer's value; it is not an
    // address and must not be dereferenced.
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(TChar key, int16_t keyCode, int16_t modifiers) = 0;
    virtual tresult onKeyUp(TChar key, int16_t keyCode, int16_t modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    // rect is both argument and result: the view writes the nearest size it can take back into it.
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};
constexpr Uid kIPlugViewIid = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
// Separate from IPlugView, so a host finds it through queryInterface on the view; View inherits
// both side by side.
class IPlugViewContentScaleSupport : public FUnknown {
public:
    virtual tresult setContentScaleFactor(float factor) = 0;
};
constexpr Uid kIPlugViewContentScaleSupportIid =
    makeUid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

class IEditController : public IPluginBase {
public:
    // Receives the component's state, so the controller can match it; setState below is for the
    // controller's own. IComponent declares setState and getState with the same signatures, so a
    // class that implements both interfaces has a single override behind both tables.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32_t getParameterCount() = 0;
    virtual tresult getParameterInfo(int32_t paramIndex, ParameterInfo& info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                          String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string,
                                          ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // The caller receives a reference it must release. View's count starts at 1, so that first
    // reference can be handed over without an addRef.
    virtual IPlugView* createView(FIDString name) = 0;
};
constexpr Uid kIEditControllerIid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

// --- units and program lists
struct UnitInfo {
    UnitID id;
    // kNoParentUnitId for the root unit, whose own id is kRootUnitId; the ids 0 and -1 must not be
    // swapped, as 0 is a real unit.
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32_t programCount;
};

class IUnitInfo : public FUnknown {
public:
    virtual int32_t getUnitCount() = 0;
    virtual tresult getUnitInfo(int32_t unitIndex, UnitInfo& info) = 0;
    virtual int32_t getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32_t listIndex, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID listId, int32_t programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32_t programIndex,
                                   const char* attributeId, String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32_t programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32_t programIndex,
                                        int16_t midiPitch, String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32_t busIndex,
                                 int32_t channel, UnitID& unitId) = 0;
    virtual tresult setUnitProgramData(int32_t listOrUnitId, int32_t programIndex,
                                       IBStream* data) = 0;
};
constexpr Uid kIUnitInfoIid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);

// --- the pinned layouts
constexpr size_t kPtr = sizeof(void*);
// Picks the expected numbers where a record holds pointers, as ProcessData does.
constexpr bool kWide = kPtr == 8;
static_assert(kPtr == 4 || kPtr == 8, "32- or 64-bit pointers only");
// Catches a data member added to the base, but not a method added or reordered: the table's order
// is not checked by any assert here.
static_assert(sizeof(FUnknown) == kPtr, "an interface is its table pointer alone");
static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, url) == 64 &&
              offsetof(PFactoryInfo, email) == 320 && offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, cardinality) == 16 &&
              offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
              offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, name) == 52 &&
              offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdkVersion) == 568);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, channelCount) == 8 &&
              offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
              offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);
// Three 4-byte fields end at 12, and 4 bytes of padding bring the double to 16.
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, maxSamplesPerBlock) == 8 &&
              offsetof(ProcessSetup, sampleRate) == 16);
// The size is 24 at both widths: 8-byte pointers fill the last 8 bytes, and 4-byte ones leave 4 of
// padding behind them.
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(Chord) == 4 && sizeof(FrameRate) == 8);
// The last field ends at 108, and the record is padded to 112 to keep its 8-byte alignment.
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8 &&
              offsetof(ProcessContext, projectTimeSamples) == 16 &&
              offsetof(ProcessContext, continousTimeSamples) == 32 &&
              offsetof(ProcessContext, projectTimeMusic) == 40 &&
              offsetof(ProcessContext, barPositionMusic) == 48 &&
              offsetof(ProcessContext, cycleStartMusic) == 56 &&
              offsetof(ProcessContext, cycleEndMusic) == 64 &&
              offsetof(ProcessContext, tempo) == 72 &&
              offsetof(ProcessContext, timeSigNumerator) == 80 &&
              offsetof(ProcessContext, timeSigDenominator) == 84 &&
              offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, smpteOffsetSubframes) == 92 &&
              offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);
// Five counts take 20 bytes. With 8-byte pointers 4 of padding follow, then seven pointers: 24 +
// 56 = 80. With 4-byte pointers there is none: 20 + 28 = 48.
static_assert(sizeof(ProcessData) == (kWide ? 80 : 48) && offsetof(ProcessData, numOutputs) == 16 &&
              offsetof(ProcessData, inputs) == (kWide ? 24 : 20) &&
              offsetof(ProcessData, outputs) == (kWide ? 32 : 24) &&
              offsetof(ProcessData, inputParameterChanges) == (kWide ? 40 : 28) &&
              offsetof(ProcessData, outputParameterChanges) == (kWide ? 48 : 32) &&
              offsetof(ProcessData, inputEvents) == (kWide ? 56 : 36) &&
              offsetof(ProcessData, processContext) == (kWide ? 72 : 44));
// The id and three strings of 256 bytes end at 772; stepCount then brings the double to 776, a
// multiple of 8, so no padding is needed.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4 &&
              offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516 &&
              offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, name) == 8 &&
              offsetof(UnitInfo, programListId) == 264);
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, programCount) == 260);

} // namespace vst3
