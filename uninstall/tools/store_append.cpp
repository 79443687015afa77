// sweeper_store_append PROGRAM OUT FILE...
//
// Writes OUT: the bytes of PROGRAM followed by a file store holding each FILE (under its name
// without the directory), the form in which the uninstaller is distributed. OUT is written
// under a temporary name and renamed into place, and it can be run (mode 0755).

#include "uninstall/core/posix_file.h"
#include "uninstall/core/store_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

struct FileBytes {
    std::string data;
    struct stat info {};
};

std::optional<FileBytes> ReadWhole(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    FileBytes file;
    char buffer[65536];
    bool ok = fstat(fd, &file.info) == 0;
    while (ok) {
        const ssize_t n = sweeper::ReadSome(fd, buffer, sizeof buffer);
        if (n < 0) {
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            file.data.append(buffer, std::size_t(n));
        }
    }
    close(fd);
    if (!ok) {
        return std::nullopt;
    }
    return file;
}

// Writes beside the target and renames over it, so OUT is never seen half written.
bool WriteExecutable(const std::string& out, const std::string& bytes) {
    const std::string temp = out + ".part";
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
    if (fd < 0) {
        return false;
    }
    const bool written = sweeper::WriteAll(fd, bytes) && fchmod(fd, 0755) == 0 && fsync(fd) == 0;
    if (close(fd) != 0 || !written || rename(temp.c_str(), out.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PROGRAM OUT FILE...\n", argv[0]);
        return 2;
    }
    const std::optional<FileBytes> program = ReadWhole(argv[1]);
    if (!program) {
        std::fprintf(stderr, "cannot read %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::vector<sweeper::store::Entry> entries;
    for (int i = 3; i < argc; ++i) {
        std::optional<FileBytes> file = ReadWhole(argv[i]);
        if (!file) {
            std::fprintf(stderr, "cannot read %s: %s\n", argv[i], std::strerror(errno));
            return 1;
        }
        const sweeper::store::DosStamp stamp =
            sweeper::store::DosStampFromTime(file->info.st_mtime);
        entries.push_back({BaseName(argv[i]), std::move(file->data),
                           sweeper::store::AttributesFromMode(file->info.st_mode), stamp.date,
                           stamp.time});
    }
    const std::optional<std::string> bytes = sweeper::store::BuildStore(program->data, entries);
    if (!bytes) {
        std::fprintf(stderr, "a name or the store is too long for the store's fields\n");
        return 1;
    }
    if (!WriteExecutable(argv[2], *bytes)) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    return 0;
}
