// The cleanup script: started by a process that then ends, it waits for that process and
// carries out the batch's "del" lines, its own file included.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Single quotes for sh; the test's folder names hold no single quote.
std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Waits for the script to finish with the files it should remove; the limit only keeps a
// broken script from hanging the test.
bool AllGone(const std::vector<fs::path>& paths) {
    for (int i = 0; i < 300; ++i) {
        bool gone = true;
        for (const fs::path& path : paths) {
            gone = gone && !fs::exists(fs::symlink_status(path));
        }
        if (gone) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(PifTest, WaitsForItsStarterThenDeletesTheListedFiles) {
    const fs::path dir = fs::temp_directory_path() / ("pif test " + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path pif = dir / "~0000.pif";
    const fs::path bat = dir / "~0000.bat";
    const fs::path spaced = dir / "a file with spaces.exe";
    const fs::path upper = dir / "UPPER.TXT";
    const fs::path late = dir / "made by the starter";
    const fs::path kept = dir / "kept.txt";
    const fs::path target = dir / "target.txt";
    const fs::path link = dir / "link.txt";
    fs::copy_file(SWEEPER_PIF_PATH, pif);
    WriteFile(spaced, "x");
    WriteFile(upper, "x");
    WriteFile(kept, "x");
    WriteFile(target, "x");
    fs::create_symlink(target, link);
    WriteFile(bat, "@ECHO OFF\r\n"
                   "del " +
                       spaced.string() +
                       "\r\n"
                       "DEL " +
                       upper.string() +
                       "\n"
                       "deltree " +
                       kept.string() +
                       "\n"
                       "echo del " +
                       kept.string() +
                       "\n"
                       "del " +
                       late.string() +
                       "\n"
                       "dEl " +
                       link.string() +
                       "\n"
                       "del " +
                       pif.string() +
                       "\n"
                       "del " +
                       bat.string());

    // The starter makes one listed file just before it ends: a script that did not wait for
    // it would find nothing to delete yet and leave that file behind.
    const std::string command = "sh -c 'sh \"$0\" /C \"$1\" & sleep 0.5; : > \"$2\"' " +
                                Quoted(pif) + " " + Quoted(bat) + " " + Quoted(late);
    ASSERT_EQ(std::system(command.c_str()), 0);

    EXPECT_TRUE(AllGone({spaced, upper, late, link, pif, bat}));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(target)); // a link is removed, never what it points at
    fs::remove_all(dir);
}

} // namespace
