/*
 * Builds the ordered folder list from two environment values, then returns the first candidate
 * that is a regular file. The loop order is the search precedence: build-tree paths first, then
 * each folder with both names tried.
 */
#include "tools/render/locate.h"

#include <algorithm>
#include <string>

namespace render {

namespace fs = std::filesystem;

std::vector<fs::path> vstFolders(const char* vstPath, const char* home) {
    std::vector<fs::path> folders;
    if (vstPath) {
        const std::string list = vstPath;
        for (size_t start = 0; start <= list.size();) {
            // Without a further colon, min turns npos into the list's size, so start ends past it
            // and the loop stops. In "/a::/b" the empty middle entry has colon == start and is
            // skipped.
            const size_t colon = std::min(list.find(':', start), list.size());
            if (colon > start) folders.emplace_back(list.substr(start, colon - start));
            start = colon + 1;
        }
    }
    if (home && *home) folders.push_back(fs::path(home) / ".vst");
    folders.emplace_back("/usr/local/lib/vst");
    folders.emplace_back("/usr/lib/vst");
    return folders;
}

std::optional<fs::path> findLibrary(const std::vector<fs::path>& buildTree,
                                    const std::vector<fs::path>& folders) {
    // Passing an error_code makes a failed lookup count as not found instead of throwing.
    std::error_code error;
    const auto found = [&](const fs::path& file) {
        return fs::is_regular_file(file, error)
                   ? std::optional<fs::path>(fs::absolute(file, error).lexically_normal())
                   : std::nullopt;
    };
    for (const fs::path& file : buildTree)
        if (auto library = found(file)) return library;
    for (const fs::path& folder : folders)
        for (const char* name : kLibraryNames)
            if (auto library = found(folder / name)) return library;
    return std::nullopt;
}

} // namespace render
