// Where tavimor-render looks for Tavimor when the command line names no plug-in.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace render {

// The installed library's name first, then the one the build gives it.
inline constexpr const char* kLibraryNames[] = {"tavimor.so", "libtavimor.so"};

// The folders searched after the build tree, in order: each entry of `vstPath` (a colon-separated
// list, as $VST_PATH holds it), `home`/.vst, /usr/local/lib/vst, /usr/lib/vst. Null or empty
// entries are left out.
std::vector<std::filesystem::path> vstFolders(const char* vstPath, const char* home);

// The first of `buildTree` that exists, else the first folder of `folders` holding one of
// kLibraryNames; absolute and normalised.
std::optional<std::filesystem::path>
findLibrary(const std::vector<std::filesystem::path>& buildTree,
            const std::vector<std::filesystem::path>& folders);

} // namespace render
