// Fuzz target for the uninstaller's file store reader: the input is taken as a program file
// that may carry a store, and a few names are looked up and read to their end.

#include "uninstall/core/file_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const std::string& InputPath() {
    static const std::string path = "/tmp/fuzz_store_" + std::to_string(getpid()) + ".bin";
    return path;
}

bool WriteInput(const uint8_t* data, size_t size) {
    const int fd = open(InputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            break;
        }
        done += size_t(n);
    }
    close(fd);
    return done == size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteInput(data, size)) {
        unlink(InputPath().c_str());
        return 0;
    }
    // The last name is not in any store and falls back to the input file on disk.
    const std::string names[] = {"sweeper.pif", "C:\\APP\\A", "dir/SWEEPER.PIF", "*.pif",
                                 InputPath()};
    sweeper::FileStore store;
    store.SetStorePath(InputPath());
    store.OpenStore();
    for (const std::string& name : names) {
        std::unique_ptr<sweeper::StoredFile> file = store.OpenStoredFile(name);
        if (!file) {
            continue;
        }
        char buffer[4096];
        for (int block = 0; block < 64; ++block) {
            if (store.ReadStoredFile(*file, buffer, sizeof buffer) <= 0) {
                break;
            }
        }
        store.CloseStoredFile(std::move(file));
    }
    store.CloseStore();
    unlink(InputPath().c_str());
    return 0;
}
