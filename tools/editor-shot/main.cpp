// tavimor-editor-shot: the editor as it shows, drawn by the editor library itself into a PNG
// without a display; what the README's picture is made with.
//   tavimor-editor-shot OUT.png [SCALE [PROGRAM]]
#include "host/editor/link.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
struct Still final : kvo::EditorGestures {
    void beginEdit(int32_t) noexcept override {}
    void edit(int32_t, float) noexcept override {}
    void endEdit(int32_t) noexcept override {}
    void selectProgram(int32_t) noexcept override {}
};
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavimor-editor-shot OUT.png [SCALE [PROGRAM]]\n");
        return 2;
    }
    const double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
    const int program = argc > 3 ? std::atoi(argv[3]) : 0;
    const TavimorEditorApi* api = kvo::editorLibrary();
    if (!api) {
        std::fprintf(stderr, "tavimor-editor-shot: the editor library is not found\n");
        return 1;
    }
    std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());
    plugin->applyProgram(program);
    // Lights caught mid-sweep, as a playing instance shows them.
    const float phases[] = {0.05f, 0.3f, 0.55f, 0.8f, 0.0f};
    for (int32_t m = 0; m < plugin->lfoCount && m < 5; ++m) plugin->lfoPhases[m].store(phases[m]);
    Still still;
    kvo::EditorLink link(*plugin, still);
    if (!api->renderPng(link.host(), scale, argv[1])) {
        std::fprintf(stderr, "tavimor-editor-shot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
