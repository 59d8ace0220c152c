// Exceptions inside a library linked like the plug-in: the runtime's throw helpers and the
// unwinder's lookups are replaced there, and a broken replacement shows up only at a throw.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

namespace {

using Probe = const char* (*)(int);

TEST(Runtime, ExceptionsThrownInsideTheLibraryAreCaughtThere) {
    void* library = dlopen(TAVIMOR_THROW_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto probe = reinterpret_cast<Probe>(dlsym(library, "tavimor_throw_probe"));
    ASSERT_NE(probe, nullptr) << dlerror();

    struct Case {
        int kind;
        const char* expected; // a part of what() that the runtime's own message has
    };
    const Case cases[] = {
        {0, "vector::reserve"},
        {1, "array::at"},
        {2, "basic_string::_M_replace_aux"},
        {3, "int 42 after 6"}, // every frame's cleanup ran on the way to the handler
    };
    for (const Case& c : cases) {
        const std::string answer = probe(c.kind);
        EXPECT_NE(answer.find(c.expected), std::string::npos)
            << "kind " << c.kind << " answered '" << answer << "'";
    }
    dlclose(library);
}

} // namespace
