/*
 * Finds and loads the editor library at run time and gives an open editor its access to the
 * plug-in. The EditorLink constructor fills a table of plain functions with the link's own address
 * as context, and each function turns that context back into the link. Questions about parameters,
 * programs and LFO phases are answered from the Plugin directly, while edits and program changes
 * go through EditorGestures so that the host side can report them. The link must therefore stay at
 * its address, and alive, for as long as an editor holds the table.
 */
#include "host/editor/link.h"

#include "params/parameter.h"

#include "host/runtime/glibc_base.h"

#include <dlfcn.h>

#include <cstring>

// The loader's calls as glibc has always exported them; before glibc 2.34 they live in libdl,
// which the library does not name, so they are weak: where they do not resolve, there is no
// editor, and everything else loads as before.
extern "C" {
// An unresolved weak function has a null address, so each of these is tested before it is called.
[[gnu::weak]] void* kvo_dlopen(const char* file, int mode);
[[gnu::weak]] void* kvo_dlsym(void* handle, const char* name);
[[gnu::weak]] int kvo_dlclose(void* handle);
[[gnu::weak]] int kvo_dladdr(const void* address, Dl_info* info);
}
// Ties each local name to the symbol of the base version; a plain reference would take the newest
// version of the glibc linked against and ask for that at load time.
__asm__(".symver kvo_dlopen, dlopen@" KVO_GLIBC_BASE);
__asm__(".symver kvo_dlsym, dlsym@" KVO_GLIBC_BASE);
__asm__(".symver kvo_dlclose, dlclose@" KVO_GLIBC_BASE);
__asm__(".symver kvo_dladdr, dladdr@" KVO_GLIBC_BASE);

namespace kvo {
namespace {

EditorLink& linkOf(void* context) {
    return *static_cast<EditorLink*>(context);
}

void parameterOf(void* context, int32_t index, TavimorEditorParameter* out) {
    Plugin& plugin = linkOf(context).plugin;
    // For an unknown index the record is left as the caller set it.
    if (!out || !plugin.isParameter(index)) return;
    const Parameter& p = plugin.params[static_cast<size_t>(index)];
    // These pointers borrow the plug-in's own strings; they hold only while its parameters stay
    // unchanged.
    out->name = p.name.c_str();
    out->description = p.description.c_str();
    out->unit = p.unit.c_str();
    out->kind = p.kind == ParameterKind::Bool     ? TAVIMOR_EDITOR_SWITCH
                : p.kind == ParameterKind::Choice ? TAVIMOR_EDITOR_CHOICE
                                                  : TAVIMOR_EDITOR_CONTINUOUS;
    out->choiceCount = static_cast<int32_t>(p.choices.size());
    // The default is stored as a plain value, but the editor deals in normalized ones.
    out->defaultNormalized = toNormalized(p, p.defaultValue);
}

// An index or choice out of range gives an empty string, never null, so the caller can use the
// result as text.
const char* choiceLabelOf(void* context, int32_t index, int32_t choice) {
    Plugin& plugin = linkOf(context).plugin;
    if (!plugin.isParameter(index)) return "";
    const auto& choices = plugin.params[static_cast<size_t>(index)].choices;
    if (choice < 0 || choice >= static_cast<int32_t>(choices.size())) return "";
    return choices[static_cast<size_t>(choice)].c_str();
}

float valueOf(void* context, int32_t index) {
    return linkOf(context).plugin.getNormalized(index);
}
void beginOf(void* context, int32_t index) {
    linkOf(context).gestures.beginEdit(index);
}
void editOf(void* context, int32_t index, float normalized) {
    linkOf(context).gestures.edit(index, normalized);
}
void endOf(void* context, int32_t index) {
    linkOf(context).gestures.endEdit(index);
}

void textOf(void* context, int32_t index, float normalized, char* text, int32_t size) {
    if (!text || size < 1) return;
    Plugin& plugin = linkOf(context).plugin;
    std::string s;
    // The text is made from the plain value, so the normalized one is converted first. An unknown
    // index leaves the text empty.
    if (plugin.isParameter(index))
        s = plugin.valueText(index, toPlain(plugin.params[static_cast<size_t>(index)], normalized));
    // strncpy writes no terminator when the text fills the space, hence the zero set below. With
    // size 8, "12.50 ms" is cut to "12.50 m".
    std::strncpy(text, s.c_str(), static_cast<size_t>(size) - 1);
    text[size - 1] = '\0';
}

// Returns 1 and writes the result only when the text could be parsed; otherwise the caller's value
// is untouched.
int32_t parseOf(void* context, int32_t index, const char* text, float* normalized) {
    float value = 0.0f;
    if (!text || !normalized || !linkOf(context).plugin.parseValue(index, text, value)) return 0;
    *normalized = value;
    return 1;
}

const char* programNameOf(void* context, int32_t program) {
    Plugin& plugin = linkOf(context).plugin;
    return plugin.isProgram(program) ? plugin.programs[static_cast<size_t>(program)].name.c_str()
                                     : "";
}
int32_t currentProgramOf(void* context) {
    return linkOf(context).plugin.currentProgram;
}
void selectProgramOf(void* context, int32_t program) {
    linkOf(context).gestures.selectProgram(program);
}

// Fills every entry asked for: with two LFOs and a count of 4, two phases are followed by -1, -1.
// Relaxed loads do, as each phase stands alone and orders no other data.
void lfoPhasesOf(void* context, float* phases, int32_t count) {
    Plugin& plugin = linkOf(context).plugin;
    for (int32_t m = 0; m < count; ++m)
        phases[m] = m < plugin.lfoCount && m < Plugin::kMaxLfos
                        ? plugin.lfoPhases[m].load(std::memory_order_relaxed)
                        : -1.0f;
}

// The folder this library was loaded from, with its trailing slash.
std::string ownFolder() {
    Dl_info info{};
    // dladdr finds the loaded object that contains this function, which is this library and not
    // the host's program. From "/a/b/x.so" the folder is "/a/b/".
    if (!kvo_dladdr || !kvo_dladdr(reinterpret_cast<void*>(&ownFolder), &info) || !info.dli_fname)
        return "";
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

} // namespace

const TavimorEditorApi* editorLibrary() {
    // Looked for once; only the main thread asks.
    static bool looked = false;
    static const TavimorEditorApi* api = nullptr;
    // A failed search is remembered too: a library installed later is not found until this code is
    // loaded anew.
    if (looked) return api;
    looked = true;
    if (!kvo_dlopen || !kvo_dlsym || !kvo_dlclose) return nullptr;
    {
        // Beside the plug-in first (a build tree, a bundle), then where the package puts it, then
        // the loader's own search.
        const std::string here = ownFolder();
        const std::string candidates[] = {
            here + "libtavimor-editor.so",
            // The build tree's: beside the LV2 bundle's folder and the VST3 bundle's.
            here + "../../libtavimor-editor.so",
            here + "../../../libtavimor-editor.so",
            TAVIMOR_EDITOR_INSTALLED,
            "libtavimor-editor.so",
        };
        for (const std::string& path : candidates) {
            // RTLD_NOW resolves every function at once, so a library with something missing fails
            // here and not in the middle of a later call. RTLD_LOCAL keeps its symbols from other
            // libraries in the host's process.
            void* library = kvo_dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!library) continue;
            using Entry = const TavimorEditorApi* (*)();
            auto entry = reinterpret_cast<Entry>(kvo_dlsym(library, TAVIMOR_EDITOR_ENTRY));
            const TavimorEditorApi* found = entry ? entry() : nullptr;
            // The version must match exactly, because the table is read by the layout this code
            // was built with. A library with no entry point or another version is closed again and
            // the next candidate tried.
            if (found && found->version == TAVIMOR_EDITOR_VERSION) {
                api = found; // kept loaded for the process's life: its code may be on a stack
                return api;
            }
            kvo_dlclose(library);
        }
    }
    return api;
}

// The gestures object may still be under construction, as Gui is, so it is only stored here. Both
// counts are taken once and not updated while the link lives.
EditorLink::EditorLink(Plugin& p, EditorGestures& g) : plugin(p), gestures(g) {
    table.context = this;
    table.parameterCount = plugin.parameterCount();
    table.parameter = parameterOf;
    table.choiceLabel = choiceLabelOf;
    table.value = valueOf;
    table.beginEdit = beginOf;
    table.edit = editOf;
    table.endEdit = endOf;
    table.valueText = textOf;
    table.parseValue = parseOf;
    table.programCount = plugin.programCount();
    table.programName = programNameOf;
    table.currentProgram = currentProgramOf;
    table.selectProgram = selectProgramOf;
    table.lfoPhases = lfoPhasesOf;
    // Counts the links that may read the LFO phases; the destructor takes this one off again,
    // which is why the two must stay paired.
    plugin.lfoReaders.fetch_add(1, std::memory_order_relaxed);
}

EditorLink::~EditorLink() {
    plugin.lfoReaders.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace kvo
