#pragma once
// A sandbox folder for the uninstaller's file tests, removed with everything in it at the end,
// and a Host whose drive C, registry, Windows directory and menu folder all lie inside it.

#include "uninstall/core/host.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace sweeper::test {

class TempTree {
public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "sweeper-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempTree() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    void Write(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path path = Path(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& relative) const {
        std::ifstream in(Path(relative), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void MakeFolder(const std::string& relative) const {
        std::filesystem::create_directories(Path(relative));
    }
    // True for anything at the path, a dangling link included.
    bool Exists(const std::string& relative) const {
        struct stat st {};
        return ::lstat(Path(relative).c_str(), &st) == 0;
    }

    // C: is "c", the registry "registry", the Windows directory "windows", the menu "menu".
    Host MakeHost() const {
        Host host;
        host.drives['C'] = Path("c");
        host.registryRoot = Path("registry");
        host.windowsDir = Path("windows");
        host.menuFolder = Path("menu");
        host.tempDir = Path("tmp/");
        MakeFolder("c");
        MakeFolder("windows");
        return host;
    }

private:
    std::string root_;
};

// A whole file's bytes; empty when it does not open.
inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the file, making its folders first.
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace sweeper::test
