// The install-log reader: the input is written to a memory file and read as a log, line by
// line; each line is split into its keyword and a mix of quoted, bare and path fields until
// it ends. The two lenient passes then run over the same file.

#include "uninstall/core/log_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// The memory file that holds the current input, made once.
int InputFile(std::string& path) {
    static int fd = -1;
    static char name[64] = {};
    if (fd < 0) {
        fd = memfd_create("fuzz-log", 0);
        if (fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    }
    path = name;
    return fd;
}

void SplitLine(const std::string& line) {
    sweeper::LogLineParser parser(line);
    const std::string keyword = parser.ReadKeyword();
    if (keyword.size() > line.size())
        std::abort();
    sweeper::KeywordOf(keyword);
    // A field stuck on "=" never moves the cursor, so the reads are bounded.
    for (std::size_t i = 0; i < 32 && !parser.AtEnd(); ++i) {
        std::string field;
        switch ((i + line.size()) % 3) {
        case 0:
            field = parser.ReadQuoted();
            break;
        case 1:
            field = parser.ReadBare();
            break;
        default:
            field = parser.ReadPath();
            break;
        }
        if (field.size() > line.size())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string path;
    const int fd = InputFile(path);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();

    sweeper::LogReader reader;
    if (!reader.Open(path))
        std::abort();
    std::string line;
    std::size_t total = 0;
    while (reader.ReadLine(line)) {
        if (line.size() > sweeper::kMaxLineText)
            std::abort();
        total += line.size();
        SplitLine(line);
    }
    if (total > size)
        std::abort();

    sweeper::LogTexts texts;
    std::vector<std::string> servers;
    sweeper::RunPromptPass(path, texts);
    sweeper::RunSetupPass(path, texts, servers);
    if (texts.title.size() > sweeper::kMaxTitleText ||
        texts.endMessage.size() > sweeper::kMaxPromptText)
        std::abort();
    return 0;
}
