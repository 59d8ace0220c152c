/*
 * Loads a VST 2.4 plug-in from a shared library and drives one effect through its dispatcher.
 * PluginLibrary opens the file and finds the entry function; LoadedPlugin creates the effect,
 * configures it, and then expects start(), process() block by block, and stop(). Calls from the
 * plug-in come back through hostCallback(), which finds the right object and hands them to
 * answer(). process() advances the sample position from which timeInfo() derives tempo and bar
 * positions. A LoadedPlugin must be destroyed before its PluginLibrary, since the effect's code
 * lives in that library.
 */
#include "tools/render/loaded_plugin.h"

#include "host/vst2/vendor.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>

namespace render {
namespace {

constexpr intptr_t kHostVersion = 2400;
constexpr intptr_t kProcessLevelUser = 1;    // kVstProcessLevelUser: the dispatcher thread
constexpr intptr_t kProcessLevelOffline = 4; // kVstProcessLevelOffline: rendering a file
constexpr intptr_t kAutomationOff = 1;       // kVstAutomationOff
constexpr intptr_t kLanguageEnglish = 1;     // kVstLangEnglish
constexpr size_t kTextBuffer = 256; // far above the interface's limits: plug-ins overrun them

// Plug-ins may call back while VSTPluginMain runs, before the record's `user` points to us.
thread_local LoadedPlugin* constructing = nullptr;

// Texts handed to the plug-in (vendor, product) with the interface's 64-byte limit.
void copyHostText(void* ptr, const char* text) {
    // strncpy leaves no terminator when the text fills all 63 bytes, so the last byte is set by
    // hand. The plug-in's buffer must hold the full 64 bytes, because strncpy also pads short
    // texts with zeros.
    if (!ptr) return;
    std::strncpy(static_cast<char*>(ptr), text, 63);
    static_cast<char*>(ptr)[63] = '\0';
}

#if defined(__x86_64__)
constexpr uint16_t kOwnMachine = EM_X86_64;
constexpr const char* kOwnMachineName = "x86-64";
#elif defined(__aarch64__)
constexpr uint16_t kOwnMachine = EM_AARCH64;
constexpr const char* kOwnMachineName = "AArch64";
#elif defined(__arm__)
constexpr uint16_t kOwnMachine = EM_ARM;
constexpr const char* kOwnMachineName = "32-bit ARM";
#endif
// The class is checked besides the machine because the machine alone does not settle pointer size:
// x86-64 files exist in a 32-bit class too.
constexpr unsigned char kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

std::string machineName(uint16_t machine, unsigned char elfClass) {
    switch (machine) {
    case EM_X86_64:
        return "x86-64";
    case EM_386:
        return "32-bit x86";
    case EM_AARCH64:
        return "AArch64";
    case EM_ARM:
        return "32-bit ARM";
    default:
        return "another machine (ELF machine " + std::to_string(machine) +
               (elfClass == ELFCLASS64 ? ", 64-bit)" : ", 32-bit)");
    }
}

// Why a file cannot be a plug-in for this tool, where the loader's own answer says less; empty
// when the file looks loadable.
std::string notLoadable(const std::string& path) {
    // This runs only after dlopen has failed, to explain the failure; it does not decide what may
    // be loaded. The checks go from the file itself to its header, and the first that fails gives
    // the reason.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::strerror(errno);
    if (S_ISDIR(status.st_mode)) return "it is a folder";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::strerror(errno);
    // The 16 identification bytes plus the two 16-bit fields after them, type and machine: 20
    // bytes are enough for either class.
    unsigned char header[EI_NIDENT + 4] = {};
    const size_t got = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    if (got < sizeof header || std::memcmp(header, ELFMAG, SELFMAG) != 0)
        return "it is not a shared library";
    // The machine field sits at the same place in both classes, in the file's byte order.
    const bool little = header[EI_DATA] == ELFDATA2LSB;
    const uint16_t type = little ? header[EI_NIDENT] | header[EI_NIDENT + 1] << 8
                                 : header[EI_NIDENT] << 8 | header[EI_NIDENT + 1];
    // For example, the bytes 3E 00 in a little-endian file give 0x3E | 0x00 << 8 = 62, which is
    // EM_X86_64; a big-endian file would store the same number as 00 3E.
    const uint16_t machine = little ? header[EI_NIDENT + 2] | header[EI_NIDENT + 3] << 8
                                    : header[EI_NIDENT + 2] << 8 | header[EI_NIDENT + 3];
    if (machine != kOwnMachine || header[EI_CLASS] != kOwnClass)
        return "it is built for " + machineName(machine, header[EI_CLASS]) + ", this tool for " +
               kOwnMachineName;
    // Position-independent executables are ET_DYN as well, so they pass here and the loader's own
    // message is used for them.
    if (type != ET_DYN) return "it is a program or object file, not a shared library";
    return {};
}

} // namespace

PluginLibrary::PluginLibrary(std::string path) : path_(std::move(path)) {
    // A name without a slash would send the loader searching the library path; on the command
    // line it names a file.
    const std::string file = path_.find('/') == std::string::npos ? "./" + path_ : path_;
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a render.
    // RTLD_LOCAL keeps the plug-in's symbols from being used to resolve those of libraries loaded
    // later.
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // Taken at once, since dlerror reports only the latest failure and clears it when read.
        const char* loader = dlerror();
        std::string why = notLoadable(file);
        if (why.empty()) why = loader ? loader : "unknown error";
        throw Error("cannot load plug-in '" + path_ + "': " + why);
    }
    entry_ = reinterpret_cast<EntryProc>(dlsym(handle_, "VSTPluginMain"));
    // Older Linux plug-ins export the entry function under its first name only. A handle's
    // lookup covers the library and its dependencies, never the executable's own main.
    if (!entry_) entry_ = reinterpret_cast<EntryProc>(dlsym(handle_, "main"));
    if (!entry_) {
        // A destructor does not run for an object whose constructor throws, so the handle is
        // closed here.
        dlclose(handle_);
        throw Error("'" + path_ + "' is not a VST 2.4 plug-in: it has no VSTPluginMain");
    }
}

PluginLibrary::~PluginLibrary() {
    // Effects made by create() must be closed by now: dlclose may unmap the code behind their
    // function pointers.
    dlclose(handle_);
}

// Runs the plug-in's entry function, which may already call `callback` before it returns. The
// caller takes over the record and ends it with effClose. When the magic is wrong, the record's
// other fields mean nothing, so nothing is dispatched through it.
vst::AEffect* PluginLibrary::create(vst::HostCallback callback) const {
    vst::AEffect* effect = entry_(callback);
    if (!effect)
        throw Error("the plug-in '" + path_ + "' refused to start (VSTPluginMain answered null)");
    if (effect->magic != vst::kEffectMagic)
        throw Error("'" + path_ +
                    "' is not a VST 2.4 plug-in: its effect record has a wrong magic");
    return effect;
}

LoadedPlugin::LoadedPlugin(const PluginLibrary& library, double sampleRate, int32_t blockSize,
                           Transport transport)
    : sampleRate_(sampleRate), blockSize_(blockSize), transport_(transport) {
    // Lets hostCallback() find this object while the entry function runs. It is cleared on both
    // ways out, as a later callback would otherwise reach an object that may no longer exist.
    constructing = this;
    try {
        effect_ = library.create(&LoadedPlugin::hostCallback);
    } catch (...) {
        constructing = nullptr;
        throw;
    }
    constructing = nullptr;
    // From here on the record itself leads back to this object, on whatever thread the plug-in
    // calls from.
    effect_->user = this;

    // Both the function and the flag are required, because process() calls processReplacing
    // without checking. The effect is closed by hand since the destructor will not run after a
    // throw.
    if (!effect_->processReplacing || !(effect_->flags & vst::effFlagsCanReplacing)) {
        dispatch(vst::effClose);
        throw Error("the plug-in '" + library.path() + "' offers no 32-bit float processing");
    }
    // Opening comes first, then the settings, all while processing is still off; start() switches
    // it on later. The sample rate travels in the float argument, the block size in the integer
    // one.
    dispatch(vst::effOpen);
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate_));
    dispatch(vst::effSetBlockSize, 0, blockSize_);
    dispatch(vst::effSetProcessPrecision, 0, vst::kVstProcessPrecision32);
}

LoadedPlugin::~LoadedPlugin() {
    // An effect still running must be switched off before it is closed. After effClose the record
    // belongs to nobody and must not be touched.
    stop();
    dispatch(vst::effClose);
}

intptr_t LoadedPlugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

intptr_t LoadedPlugin::hostCallback(vst::AEffect* effect, int32_t opcode, int32_t index,
                                    intptr_t value, void* ptr, float) {
    // Answered before looking for an object, because plug-ins commonly ask for the version first
    // thing in VSTPluginMain, and some pass a null effect.
    if (opcode == vst::audioMasterVersion) return kHostVersion;
    // Outside construction `constructing` is null, so a call that carries no usable record gets 0.
    LoadedPlugin* loaded =
        effect && effect->user ? static_cast<LoadedPlugin*>(effect->user) : constructing;
    return loaded ? loaded->answer(opcode, index, value, ptr) : 0;
}

intptr_t LoadedPlugin::answer(int32_t opcode, int32_t, intptr_t, void* ptr) {
    switch (opcode) {
    case vst::audioMasterCurrentId:
        // A plug-in may ask from within VSTPluginMain, before effect_ has been assigned, hence the
        // null check.
        return effect_ ? effect_->uniqueID : 0;
    case vst::audioMasterGetTime:
        // The plug-in receives a pointer into this object. It stays valid after the call, but the
        // next request overwrites what it points to. The plug-in's mask of wanted fields is
        // ignored: timeInfo() fills the same fields each time.
        return reinterpret_cast<intptr_t>(&timeInfo());
    case vst::audioMasterGetSampleRate:
        return static_cast<intptr_t>(sampleRate_);
    case vst::audioMasterGetBlockSize:
        return blockSize_;
    case vst::audioMasterGetCurrentProcessLevel:
        // The offline level is reported only while process() is inside the plug-in; calls made
        // during dispatches or between blocks see the user level.
        return processing_ ? kProcessLevelOffline : kProcessLevelUser;
    case vst::audioMasterGetAutomationState:
        return kAutomationOff;
    case vst::audioMasterGetLanguage:
        return kLanguageEnglish;
    case vst::audioMasterGetVendorString:
        copyHostText(ptr, "Korvash");
        return 1;
    case vst::audioMasterGetProductString:
        copyHostText(ptr, "tavimor-render");
        return 1;
    case vst::audioMasterGetVendorVersion:
        return 1000;
    // 1 means yes, -1 no and 0 "don't know", which is left for strings in neither list. The two
    // yes answers rest on timeInfo() and on the start and stop calls sent by start() and stop().
    case vst::audioMasterCanDo: {
        if (!ptr) return 0;
        const char* what = static_cast<const char*>(ptr);
        for (const char* yes : {"sendVstTimeInfo", "startStopProcess"})
            if (std::strcmp(what, yes) == 0) return 1;
        for (const char* no :
             {"sendVstEvents", "sendVstMidiEvent", "receiveVstEvents", "receiveVstMidiEvent",
              "sizeWindow", "offline", "openFileSelector", "supportShell", "shellCategory"})
            if (std::strcmp(what, no) == 0) return -1;
        return 0;
    }
    // Automation, display updates, edits and outgoing MIDI have no one to tell offline.
    case vst::audioMasterAutomate:
    case vst::audioMasterUpdateDisplay:
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
    case vst::audioMasterProcessEvents:
    case vst::audioMasterIdle:
    // Answering 0 declines the request, so a plug-in cannot change its channel layout or window
    // this way.
    case vst::audioMasterIOChanged:
    case vst::audioMasterSizeWindow:
    case vst::audioMasterGetInputLatency:
    case vst::audioMasterGetOutputLatency:
    case vst::audioMasterGetDirectory:
    default:
        return 0;
    }
}

// The buffer starts zeroed, so a plug-in that ignores the opcode yields an empty string. Its
// answer is not consulted, only the text. The last byte is forced to zero so that a buffer filled
// to the end still ends, at 255 characters.
std::string LoadedPlugin::text(int32_t opcode, int32_t index) {
    char buffer[kTextBuffer] = {};
    dispatch(opcode, index, 0, buffer);
    buffer[kTextBuffer - 1] = '\0';
    return buffer;
}

std::string LoadedPlugin::effectName() {
    std::string name = text(vst::effGetEffectName, 0);
    // The product string stands in when the plug-in gives no effect name; both may be empty.
    return name.empty() ? text(vst::effGetProductString, 0) : name;
}

std::string LoadedPlugin::vendorName() {
    return text(vst::effGetVendorString, 0);
}
std::string LoadedPlugin::paramName(int32_t index) {
    return text(vst::effGetParamName, index);
}
std::string LoadedPlugin::paramLabel(int32_t index) {
    return text(vst::effGetParamLabel, index);
}
std::string LoadedPlugin::paramDisplay(int32_t index) {
    return text(vst::effGetParamDisplay, index);
}

std::optional<vst::VstParameterProperties> LoadedPlugin::paramProperties(int32_t index) {
    vst::VstParameterProperties properties{};
    // Only an answer of exactly 1 counts as filled in; otherwise the zeroed structure would pass
    // for real properties.
    if (dispatch(vst::effGetParameterProperties, index, 0, &properties) != 1) return std::nullopt;
    return properties;
}

bool LoadedPlugin::setParamText(int32_t index, const std::string& text) {
    // The dispatcher takes a writable pointer, so the plug-in gets its own terminated copy, which
    // lasts only for the call.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return dispatch(vst::effString2Parameter, index, 0, buffer.data()) != 0;
}

std::string LoadedPlugin::programName(int32_t index) {
    char buffer[kTextBuffer] = {};
    // Unlike text(), this heeds the answer: 0 means there is no such name, and whatever is in the
    // buffer is dropped.
    if (dispatch(vst::effGetProgramNameIndexed, index, 0, buffer) == 0) return {};
    buffer[kTextBuffer - 1] = '\0';
    return buffer;
}

void LoadedPlugin::setProgram(int32_t index) {
    // The begin and end calls bracket the change, so the plug-in knows that the parameter changes
    // between them belong to one program switch.
    dispatch(vst::effBeginSetProgram);
    dispatch(vst::effSetProgram, 0, index);
    dispatch(vst::effEndSetProgram);
}

std::optional<std::string> LoadedPlugin::descriptor() {
    char* text = nullptr;
    // The plug-in writes the address of its own text into `text` and answers the length. A plug-in
    // that does not know the selector is expected to answer 0 or leave the pointer null, and the
    // caller then does without a descriptor.
    intptr_t length = dispatch(vst::effVendorSpecific, kvo::vst2::kSelectorDescriptor,
                               kvo::vst2::kDescribe, &text);
    if (length <= 0 || !text) return std::nullopt;
    return std::string(text, static_cast<size_t>(length));
}

std::vector<uint8_t> LoadedPlugin::saveState() {
    if (!(effect_->flags & vst::effFlagsProgramChunks))
        throw Error("the plug-in keeps no state chunk to save");
    void* data = nullptr;
    // Index 0 asks for the whole bank rather than the current program, and loadState() passes the
    // same. The memory stays the plug-in's, so it is copied before another call can change or free
    // it.
    intptr_t size = dispatch(vst::effGetChunk, 0, 0, &data);
    if (size <= 0 || !data) throw Error("the plug-in handed out no state chunk");
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// Reports failure by answering false, where saveState() throws. An empty chunk is refused without
// calling the plug-in.
bool LoadedPlugin::loadState(const std::vector<uint8_t>& chunk) {
    if (!(effect_->flags & vst::effFlagsProgramChunks) || chunk.empty()) return false;
    // The plug-in may keep the pointer only for the call; it gets a copy it may not write.
    std::vector<uint8_t> copy = chunk;
    return dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data()) != 0;
}

int64_t LoadedPlugin::tailFrames() {
    intptr_t tail = dispatch(vst::effGetTailSize);
    // 1 means "no tail", 0 "not reported".
    return tail > 1 ? static_cast<int64_t>(tail) : 0;
}

void LoadedPlugin::start() {
    // A second start() does nothing, so it does not reset the position in mid-render. The plug-in
    // is switched on before it is told that processing starts, and stop() undoes the two in
    // reverse.
    if (running_) return;
    dispatch(vst::effMainsChanged, 0, 1);
    dispatch(vst::effStartProcess);
    samplePosition_ = 0.0;
    running_ = true;
}

// Needs start() first, and `frames` must not exceed the block size given to the constructor, which
// is what the plug-in prepared for. The position moves only after the call, so timeInfo() asked
// from within it describes the block's first frame.
void LoadedPlugin::process(float** in, float** out, int32_t frames) {
    processing_ = true;
    effect_->processReplacing(effect_, in, out, frames);
    processing_ = false;
    samplePosition_ += frames;
}

const vst::VstTimeInfo& LoadedPlugin::timeInfo() {
    // Positions count quarter notes: at 48000 Hz and 120 bpm, sample 120000 is 2.5 seconds, or 5
    // beats.
    const double beats = samplePosition_ / sampleRate_ * transport_.tempo / 60.0;
    // A bar's length in quarter notes: 4/4 gives 4, 6/8 gives 4 * 6 / 8 = 3. The denominator must
    // not be zero.
    const double barLength =
        4.0 * transport_.timeSigNumerator / static_cast<double>(transport_.timeSigDenominator);
    time_ = vst::VstTimeInfo{};
    time_.samplePos = samplePosition_;
    time_.sampleRate = sampleRate_;
    time_.ppqPos = beats;
    time_.tempo = transport_.tempo;
    // The last bar line at or before the position: at beat 5, 4/4 gives floor(1.25) * 4 = 4 and
    // 6/8 gives floor(1.67) * 3 = 3.
    time_.barStartPos = std::floor(beats / barLength) * barLength;
    time_.timeSigNumerator = transport_.timeSigNumerator;
    time_.timeSigDenominator = transport_.timeSigDenominator;
    // No wall clock, cycle, SMPTE or MIDI clock offline, so those stay marked invalid.
    time_.flags =
        vst::kVstPpqPosValid | vst::kVstTempoValid | vst::kVstBarsValid | vst::kVstTimeSigValid;
    if (running_) time_.flags |= vst::kVstTransportPlaying;
    // Marks the jump from stopped to playing, seen only during the first block. Comparing with
    // exactly 0.0 works because start() assigns that value and process() then only adds whole
    // frames.
    if (running_ && samplePosition_ == 0.0) time_.flags |= vst::kVstTransportChanged;
    return time_;
}

void LoadedPlugin::stop() {
    // Makes stop() harmless when nothing was started, which the destructor relies on.
    if (!running_) return;
    dispatch(vst::effStopProcess);
    dispatch(vst::effMainsChanged, 0, 0);
    running_ = false;
}

} // namespace render
