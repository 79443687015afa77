// Only regular files are read: a FIFO or a device where the log, sweeper.pif or a file to
// rewrite is expected is refused at once, never waited on or read without end, and a file
// too large to hold is not read either.

#include "temp_tree.h"
#include "uninstall/core/actions.h"
#include "uninstall/core/file_store.h"
#include "uninstall/core/log_parser.h"
#include "uninstall/core/posix_file.h"
#include "uninstall/core/text_restore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sweeper::test {
namespace {

bool IsFifo(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Runs call while nothing writes to fifo; false when it was still waiting on the fifo after a
// generous while. The waiting call is then freed (a writer comes and goes, so it reads the
// end of the file) and the test can end.
bool ReturnsWithoutAWriter(const std::string& fifo, const std::function<void()>& call) {
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        return true;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    return false;
}

class NonRegularFiles : public ::testing::Test {
protected:
    void SetUp() override {
        tree.MakeFolder("c/APP");
        for (const char* name : {"c/APP/install.log", "c/APP/sweeper.pif", "c/APP/NOTES.TXT",
                                 "c/APP/APP.INI", "c/CONFIG.SYS"})
            ASSERT_EQ(::mkfifo(tree.Path(name).c_str(), 0600), 0) << name;
    }

    TempTree tree;
    Host host = tree.MakeHost();
};

TEST_F(NonRegularFiles, FifosAreRefusedWithoutWaiting) {
    const struct {
        const char* fifo;
        std::function<bool(const TempTree&, const Host&)> refused;
    } cases[] = {
        {"c/APP/install.log",
         [](const TempTree& tree, const Host&) {
             LogReader reader;
             LogTexts texts;
             return !reader.Open(tree.Path("c/APP/install.log")) &&
                    !RunPromptPass(tree.Path("c/APP/install.log"), texts);
         }},
        {"c/APP/sweeper.pif",
         [](const TempTree& tree, const Host&) {
             FileStore store;
             return store.OpenStoredFile(tree.Path("c/APP/sweeper.pif")) == nullptr;
         }},
        {"c/APP/NOTES.TXT",
         [](const TempTree&, const Host& host) {
             return !RestoreTextLine(host, "C:\\APP\\NOTES.TXT", "a=old", "a=");
         }},
        {"c/CONFIG.SYS",
         [](const TempTree&, const Host& host) {
             return !RestoreStartupLine(host, 'C', StartupFile::Config, "X=1", "X=");
         }},
        {"c/APP/APP.INI",
         [](const TempTree&, const Host& host) {
             UndoProfileEntry(host, "App", "Key", "C:\\APP\\APP.INI", "old");
             UndoProfileEntry(host, "App", "", "C:\\APP\\APP.INI", "");
             return true;
         }},
    };
    for (const auto& c : cases) {
        bool refused = false;
        EXPECT_TRUE(ReturnsWithoutAWriter(tree.Path(c.fifo), [&] {
            refused = c.refused(tree, host);
        })) << c.fifo;
        EXPECT_TRUE(refused) << c.fifo;
        EXPECT_TRUE(IsFifo(tree.Path(c.fifo))) << c.fifo;
    }
    EXPECT_FALSE(tree.Exists("c/APP/NOTES.$$$"));
    EXPECT_FALSE(tree.Exists("c/CONFIG.BAK"));
}

TEST_F(NonRegularFiles, DevicesAreRefused) {
    ASSERT_EQ(::symlink("/dev/zero", tree.Path("c/APP/ZERO.TXT").c_str()), 0);
    LogReader reader;
    EXPECT_FALSE(reader.Open("/dev/zero"));
    FileStore store;
    EXPECT_EQ(store.OpenStoredFile("/dev/zero"), nullptr);
    std::string content;
    EXPECT_FALSE(ReadWholeFile("/dev/zero", content));
    EXPECT_FALSE(RestoreTextLine(host, "C:\\APP\\ZERO.TXT", "a=old", "a="));
    UndoProfileEntry(host, "App", "Key", "C:\\APP\\ZERO.TXT", "old");
    EXPECT_FALSE(tree.Exists("c/APP/ZERO.$$$"));
}

// A file larger than any text or profile file is not taken in whole (it could not be held),
// so it is left as it is.
TEST_F(NonRegularFiles, OversizedFilesAreNotRead) {
    const std::string path = tree.Path("c/APP/HUGE.TXT");
    tree.Write("c/APP/HUGE.TXT", "a=new\n");
    ASSERT_EQ(::truncate(path.c_str(), off_t(kMaxWholeFile) + 1), 0); // sparse: costs no disk
    std::string content;
    EXPECT_FALSE(ReadWholeFile(path, content));
    EXPECT_FALSE(RestoreTextLine(host, "C:\\APP\\HUGE.TXT", "a=old", "a="));
    UndoProfileEntry(host, "App", "Key", "C:\\APP\\HUGE.TXT", "old");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, off_t(kMaxWholeFile) + 1);
    EXPECT_FALSE(tree.Exists("c/APP/HUGE.$$$"));

    tree.Write("c/APP/FITS.TXT", "a=new\n");
    ASSERT_TRUE(ReadWholeFile(tree.Path("c/APP/FITS.TXT"), content));
    EXPECT_EQ(content, "a=new\n");
}

} // namespace
} // namespace sweeper::test
