// What the CLAP and VST3 glue promise when there can be no editor: without a display, and without
// the editor library, the host hears that there is none and everything else works.
#include "clap/clap_host.h"
#include "dsp/controls.h"
#include "vst3/vst3_host.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// DISPLAY unset for the test's span, as on a machine without an X server.
struct NoDisplay {
    NoDisplay() {
        const char* was = std::getenv("DISPLAY");
        if (was) saved = was;
        had = was != nullptr;
        unsetenv("DISPLAY");
    }
    ~NoDisplay() {
        if (had) setenv("DISPLAY", saved.c_str(), 1);
    }
    std::string saved;
    bool had = false;
};

// Audio, a parameter and the state, as a host without an editor uses them.
void expectClapWorks(claptest::Instance& instance) {
    ASSERT_TRUE(instance.activate(48000.0, 512));
    claptest::EventList events;
    events.value(0, tavimor::kOutput, -6.0);
    std::vector<float> block(2 * 512, 0.25f);
    EXPECT_NE(instance.process(block, &events), clap::kProcessError);
    for (float v : block) ASSERT_TRUE(std::isfinite(v));
    EXPECT_DOUBLE_EQ(instance.value(tavimor::kOutput), -6.0);
    const std::vector<uint8_t> saved = instance.save();
    EXPECT_FALSE(saved.empty());
    EXPECT_TRUE(instance.load(saved));
}

void expectVst3Works(vst3test::Instance& instance) {
    ASSERT_TRUE(instance.activate(48000.0, 512));
    instance.setPlain(tavimor::kOutput, -6.0);
    EXPECT_NEAR(instance.plain(tavimor::kOutput), -6.0, 1e-6);
    std::vector<float> block(2 * 512, 0.25f);
    EXPECT_EQ(instance.process(block), vst3::kResultOk);
    for (float v : block) ASSERT_TRUE(std::isfinite(v));
    const std::vector<uint8_t> saved = instance.save();
    EXPECT_FALSE(saved.empty());
    EXPECT_EQ(instance.load(saved), vst3::kResultOk);
}

TEST(EditorWithoutDisplay, ClapRefusesTheWindowAndStillPlays) {
    const NoDisplay none;
    claptest::Instance instance;
    const auto* gui = instance.extension<clap::PluginGui>(clap::kExtGui);
    ASSERT_NE(gui, nullptr);
    // The library is there, so the editor is offered; it is the window that cannot be made.
    ASSERT_TRUE(gui->create(instance.plugin, clap::kWindowApiX11, false));
    clap::Window window{};
    window.api = clap::kWindowApiX11;
    window.x11 = 1;
    EXPECT_FALSE(gui->setParent(instance.plugin, &window));
    gui->destroy(instance.plugin);
    expectClapWorks(instance);
}

TEST(EditorWithoutDisplay, Vst3RefusesTheAttachAndStillPlays) {
    const NoDisplay none;
    vst3test::Instance instance;
    // The library is there, so a view is made; it is its window that cannot be.
    vst3::IPlugView* view = instance.controller->createView(vst3::kEditorViewName);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(
        view->attached(reinterpret_cast<void*>(uintptr_t{1}), vst3::kPlatformTypeX11EmbedWindowID),
        vst3::kResultFalse);
    view->release();
    expectVst3Works(instance);
}

// The run of this program that the test below starts, with the plug-ins copied to a folder
// without the editor library and the loader's path cleared.
const char* withoutEditor() {
    return std::getenv("TAVIMOR_WITHOUT_EDITOR");
}

TEST(EditorLibraryMissing, ClapOffersNoGuiAndVst3NoViewInACopyWithoutIt) {
    if (withoutEditor()) GTEST_SKIP() << "the copy's own run";
    char folder[] = "/tmp/tavimor-no-editor-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{TAVIMOR_CLAP_BINARY, dir + "/tavimor.clap"},
          {TAVIMOR_VST3_BINARY, dir + "/tavimor.so"}}) {
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(to, std::ios::binary);
        out << in.rdbuf();
        ASSERT_TRUE(in && out) << from;
    }
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string command =
        "env -u LD_LIBRARY_PATH TAVIMOR_WITHOUT_EDITOR=" + dir + " " + TAVIMOR_EMULATOR + " " +
        self + " --gtest_filter='EditorLibraryMissingCopy.*' >" + dir + "/log.txt 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream log(dir + "/log.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 2 tests"), std::string::npos) << text;
    std::system(("rm -rf " + dir).c_str());
}

TEST(EditorLibraryMissingCopy, ClapAnswersNoGuiAndEverythingElseWorks) {
    if (!withoutEditor()) GTEST_SKIP() << "run by EditorLibraryMissing";
    const claptest::Library library((std::string(withoutEditor()) + "/tavimor.clap").c_str());
    claptest::Instance instance(library);
    // The extension is offered all the same: a host may ask for it from any thread, where the
    // library is not looked for. A host asks whether its window API is supported before anything
    // else; the answer is no, and no editor is made.
    const auto* gui = instance.extension<clap::PluginGui>(clap::kExtGui);
    ASSERT_NE(gui, nullptr);
    EXPECT_FALSE(gui->isApiSupported(instance.plugin, clap::kWindowApiX11, false));
    const char* api = nullptr;
    bool floating = false;
    EXPECT_FALSE(gui->getPreferredApi(instance.plugin, &api, &floating));
    EXPECT_FALSE(gui->create(instance.plugin, clap::kWindowApiX11, false));
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(gui->getSize(instance.plugin, &w, &h));
    gui->destroy(instance.plugin);
    expectClapWorks(instance);
}

TEST(EditorLibraryMissingCopy, Vst3CreatesNoViewAndEverythingElseWorks) {
    if (!withoutEditor()) GTEST_SKIP() << "run by EditorLibraryMissing";
    const vst3test::Library library((std::string(withoutEditor()) + "/tavimor.so").c_str());
    vst3test::Instance instance(library);
    EXPECT_EQ(instance.controller->createView(vst3::kEditorViewName), nullptr);
    expectVst3Works(instance);
}

} // namespace
