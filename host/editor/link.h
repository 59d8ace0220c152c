// What a format's glue needs to show the editor: the editor library found beside the plug-in and
// loaded with dlopen only when a host asks for an editor, and the editor's host struct answered
// from a Plugin. The format glue says how a gesture reaches its host and drives the idle calls.
#pragma once

#include "editor/interface.h"
#include "host/plugin.h"

#include <string>
#include <vector>

namespace kvo {

// The edits the editor makes, as the format's host must hear them. [the editor's thread]
class EditorGestures {
public:
    virtual void beginEdit(int32_t index) noexcept = 0;
    virtual void edit(int32_t index, float normalized) noexcept = 0;
    virtual void endEdit(int32_t index) noexcept = 0;
    virtual void selectProgram(int32_t program) noexcept = 0;

protected:
    ~EditorGestures() = default;
};

// The editor library's entry, loaded once and kept; null when the library is missing, too old or
// too new. [main thread]
const TavimorEditorApi* editorLibrary();

// The editor's host struct over a plug-in. Values are the plug-in's own cells, the LFO phases
// what its last block published, the text and parse the framework's.
class EditorLink {
public:
    // While one lives, the plug-in publishes its LFO phases.
    EditorLink(Plugin& plugin, EditorGestures& gestures);
    ~EditorLink();
    EditorLink(const EditorLink&) = delete;
    EditorLink& operator=(const EditorLink&) = delete;

    const TavimorEditorHost* host() const noexcept { return &table; }

    Plugin& plugin;
    EditorGestures& gestures;

private:
    TavimorEditorHost table{};
};

} // namespace kvo
