// The one interface between the editor library and the plug-in it shows, in both directions. Plain
// C types and function pointers: the library is loaded with dlopen by whichever format's glue
// opens it, and neither side may depend on the other's C++ runtime.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bumped whenever either struct changes; the glue refuses a library that answers another.
#define TAVIMOR_EDITOR_VERSION 1

enum TavimorEditorKind {
    TAVIMOR_EDITOR_CONTINUOUS = 0,
    TAVIMOR_EDITOR_SWITCH = 1,
    TAVIMOR_EDITOR_CHOICE = 2,
};

// What the editor draws a parameter with; the strings live as long as the host struct.
typedef struct TavimorEditorParameter {
    const char* name;
    const char* description; // one sentence, the tooltip
    const char* unit;        // shown after the value text; empty for none
    int32_t kind;            // TavimorEditorKind
    int32_t choiceCount;     // labels of a choice, else 0
    float defaultNormalized;
} TavimorEditorParameter;

// The plug-in side, filled by a format's glue. Every call comes from the thread that drives the
// editor (the host's main thread), and none of them may call back into the editor.
typedef struct TavimorEditorHost {
    void* context;
    int32_t parameterCount;
    void (*parameter)(void* context, int32_t index, TavimorEditorParameter* out);
    const char* (*choiceLabel)(void* context, int32_t index, int32_t choice);
    float (*value)(void* context, int32_t index); // normalised, as the host last set or we edited
    // A gesture: begin, any number of edits, end. An edit without a gesture is not made.
    void (*beginEdit)(void* context, int32_t index);
    void (*edit)(void* context, int32_t index, float normalized);
    void (*endEdit)(void* context, int32_t index);
    // The framework's text of a normalised value into `text` (size bytes, terminated).
    void (*valueText)(void* context, int32_t index, float normalized, char* text, int32_t size);
    // The framework's parse of typed text; nothing is stored. 0 for text that names no value.
    int32_t (*parseValue)(void* context, int32_t index, const char* text, float* normalized);
    int32_t programCount;
    const char* (*programName)(void* context, int32_t program);
    int32_t (*currentProgram)(void* context);
    void (*selectProgram)(void* context, int32_t program);
    // The modules' LFO phases in [0, 1), chain order, into phases[0..count); a module whose LFO
    // is not known reads below 0.
    void (*lfoPhases)(void* context, float* phases, int32_t count);
} TavimorEditorHost;

typedef struct TavimorEditor TavimorEditor;

// The library's side: what tavimor_editor_entry returns.
typedef struct TavimorEditorApi {
    int32_t version; // TAVIMOR_EDITOR_VERSION
    // A window inside `parent` (an X11 window id; 0 for a top-level one) at `scale` (1 for 1×).
    // Null, having touched nothing, when no X display can be opened. `host` must outlive it.
    TavimorEditor* (*open)(const TavimorEditorHost* host, unsigned long parent, double scale);
    void (*close)(TavimorEditor* editor);
    // Takes the X events that wait and redraws what changed; never blocks.
    void (*idle)(TavimorEditor* editor);
    // The X connection's descriptor, for hosts that wait on it; the process's editors share one
    // connection, and each takes only its own window's events.
    int32_t (*fd)(TavimorEditor* editor);
    unsigned long (*window)(TavimorEditor* editor);
    void (*setScale)(TavimorEditor* editor, double scale);
    void (*size)(TavimorEditor* editor, uint32_t* width, uint32_t* height);
    // The nearest size of the fixed aspect ratio to width × height, in the sizes the editor takes.
    void (*adjustSize)(uint32_t* width, uint32_t* height);
    // Resizes to an adjusted size; 0 for one it does not take.
    int32_t (*setSize)(TavimorEditor* editor, uint32_t width, uint32_t height);
    // The editor as it would show, drawn without a display into a PNG file; 0 on failure.
    int32_t (*renderPng)(const TavimorEditorHost* host, double scale, const char* path);
} TavimorEditorApi;

// The library's one exported symbol.
const TavimorEditorApi* tavimor_editor_entry(void);

#define TAVIMOR_EDITOR_ENTRY "tavimor_editor_entry"

#ifdef __cplusplus
}
#endif
