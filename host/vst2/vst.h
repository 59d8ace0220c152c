// Our declarations of the VST 2.4 plug-in interface: the records, opcodes and flags a host and a
// plug-in exchange, written from the published layouts. Natural alignment on both pointer widths;
// the static_asserts pin the offsets hosts read.
#pragma once

#include "host/fourcc.h"

#include <cstddef>
#include <cstdint>

extern "C" {

namespace vst {

struct AEffect;

// [any thread] every call from plug-in to host goes through this
typedef intptr_t (*HostCallback)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                 void* ptr, float opt);
// [dispatcher thread]
typedef intptr_t (*DispatcherProc)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                   void* ptr, float opt);
// [audio thread]
typedef void (*ProcessProc)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
typedef void (*ProcessDoubleProc)(AEffect* effect, double** inputs, double** outputs,
                                  int32_t frames);
// [any thread]
typedef void (*SetParameterProc)(AEffect* effect, int32_t index, float value);
typedef float (*GetParameterProc)(AEffect* effect, int32_t index);

constexpr int32_t kEffectMagic = kvo::fourCharCode('V', 's', 't', 'P');

struct AEffect {
    int32_t magic;                            // kEffectMagic
    DispatcherProc dispatcher;                // every opcode
    ProcessProc process;                      // accumulating process, not offered (null)
    SetParameterProc setParameter;            // normalised 0..1
    GetParameterProc getParameter;            // normalised 0..1
    int32_t numPrograms;                      // at least 1
    int32_t numParams;                        // parameter count, fixed after creation
    int32_t numInputs;                        // audio inputs
    int32_t numOutputs;                       // audio outputs
    int32_t flags;                            // effFlags*
    intptr_t reserved1;                       // 0
    intptr_t reserved2;                       // 0
    int32_t initialDelay;                     // latency in samples
    int32_t realQualities;                    // unused, 0
    int32_t offQualities;                     // unused, 0
    float ioRatio;                            // 1.0
    void* object;                             // the plug-in object
    void* user;                               // for the host
    int32_t uniqueID;                         // four-character code
    int32_t version;                          // plug-in version
    ProcessProc processReplacing;             // 32-bit float audio
    ProcessDoubleProc processDoubleReplacing; // not offered (null)
    char future[56];                          // zero
};

enum EffectFlags : int32_t {
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
};

// Opcodes the host sends to the plug-in's dispatcher, by what they concern.
enum EffectOpcode : int32_t {
    // the instance's life
    effOpen = 0,
    effClose = 1,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    // programs
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetProgramNameIndexed = 29,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    // parameters
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetParameterProperties = 56,
    // editor, which this framework does not offer
    effEditGetRect = 13,
    // state and events
    effIdentify = 22,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    // what the plug-in is
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    // queries and extensions
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetVstVersion = 58,
    // processing
    effStartProcess = 71,
    effStopProcess = 72,
    effSetProcessPrecision = 77,
    // MIDI
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Opcodes sent to the host callback, with what each carries or asks.
enum HostOpcode : int32_t {
    audioMasterAutomate = 0,                // index, normalised value in opt
    audioMasterVersion = 1,                 // answers 2400 or so; 0 refuses the plug-in
    audioMasterCurrentId = 2,               // the unique ID of the plug-in being loaded
    audioMasterIdle = 3,                    // a chance for the host to run its idle work
    audioMasterGetTime = 7,                 // value: the fields wanted; answers a VstTimeInfo*
    audioMasterProcessEvents = 8,           // ptr: a VstEvents list sent by the plug-in
    audioMasterIOChanged = 13,              // the channel counts or latency changed
    audioMasterSizeWindow = 15,             // editor size, which this framework never asks
    audioMasterGetSampleRate = 16,          // the host's current rate
    audioMasterGetBlockSize = 17,           // the host's longest block
    audioMasterGetInputLatency = 18,        // the device's input latency, in frames
    audioMasterGetOutputLatency = 19,       // the device's output latency, in frames
    audioMasterGetCurrentProcessLevel = 23, // which thread is calling
    audioMasterGetAutomationState = 24,     // reading, writing or off
    audioMasterGetVendorString = 32,        // ptr: 64 bytes for the host's maker
    audioMasterGetProductString = 33,       // ptr: 64 bytes for the host's name
    audioMasterGetVendorVersion = 34,       // the host's version
    audioMasterCanDo = 37,                  // ptr: a capability asked by name
    audioMasterGetLanguage = 38,            // the host's language
    audioMasterGetDirectory = 41,           // the folder the plug-in was loaded from
    audioMasterUpdateDisplay = 42,          // names or values shown may all have changed
    audioMasterBeginEdit = 43,              // index: a gesture on a parameter starts
    audioMasterEndEdit = 44,                // index: that gesture ends
};

enum PlugCategory : int32_t {
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
};

enum ProcessPrecision : int32_t {
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64 = 1,
};

enum EventType : int32_t {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

struct VstEvent {
    int32_t type;        // EventType
    int32_t byteSize;    // size of the whole event record
    int32_t deltaFrames; // offset in the block
    int32_t flags;
    char data[16];
};

struct VstMidiEvent {
    int32_t type;        // kVstMidiType
    int32_t byteSize;    // 32
    int32_t deltaFrames; // offset in the block
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4]; // status, data1, data2, 0
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2]; // the host allocates as many as numEvents
};

enum TimeInfoFlags : int32_t {
    // the transport
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    // which fields are valid, and which a plug-in asks for
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
};

struct VstTimeInfo {
    double samplePos;     // samples since the song start
    double sampleRate;    // Hz
    double nanoSeconds;   // system time
    double ppqPos;        // quarter notes
    double tempo;         // beats per minute
    double barStartPos;   // quarter notes
    double cycleStartPos; // quarter notes
    double cycleEndPos;   // quarter notes
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags; // TimeInfoFlags
};

enum PinFlags : int32_t {
    kVstPinIsActive = 1,
    kVstPinIsStereo = 1 << 1,
};

struct VstPinProperties {
    char label[64];
    int32_t flags; // PinFlags
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

enum ParameterFlags : int32_t {
    kVstParameterIsSwitch = 1,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesIntStep = 1 << 3,
};

struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    int32_t flags; // ParameterFlags
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[8];
    int16_t displayIndex;
    int16_t category;
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[24];
    char future[16];
};

// The layouts hosts read, for both pointer widths.
constexpr bool kWide = sizeof(void*) == 8;
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "32- or 64-bit pointers only");
static_assert(sizeof(AEffect) == (kWide ? 192 : 144));
static_assert(offsetof(AEffect, dispatcher) == (kWide ? 8 : 4));
static_assert(offsetof(AEffect, setParameter) == (kWide ? 24 : 12));
static_assert(offsetof(AEffect, numPrograms) == (kWide ? 40 : 20));
static_assert(offsetof(AEffect, flags) == (kWide ? 56 : 36));
static_assert(offsetof(AEffect, initialDelay) == (kWide ? 80 : 48));
static_assert(offsetof(AEffect, ioRatio) == (kWide ? 92 : 60));
static_assert(offsetof(AEffect, object) == (kWide ? 96 : 64));
static_assert(offsetof(AEffect, uniqueID) == (kWide ? 112 : 72));
static_assert(offsetof(AEffect, processReplacing) == (kWide ? 120 : 80));
static_assert(offsetof(AEffect, processDoubleReplacing) == (kWide ? 128 : 84));
static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(sizeof(VstEvents) == (kWide ? 32 : 16));
static_assert(offsetof(VstEvents, events) == (kWide ? 16 : 8));
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(sizeof(VstParameterProperties) == 152);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, shortLabel) == 96);
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);

} // namespace vst
}
