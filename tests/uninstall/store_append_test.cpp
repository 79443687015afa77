// The distribution copy made by the build step: the program's bytes unchanged, then a store
// whose trailer gives the program's length and which holds sweeper.pif; still runnable.

#include "uninstall/core/file_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

namespace sweeper {
namespace {

std::string Slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StoreAppendTest, DistributionCopyCarriesThePifBehindTheProgram) {
    const std::string program = Slurp(SWEEPER_PATH);
    const std::string dist = Slurp(SWEEPER_DIST_PATH);
    const std::string pif = Slurp(SWEEPER_PIF_PATH);
    ASSERT_FALSE(program.empty());
    ASSERT_FALSE(pif.empty());
    EXPECT_EQ(dist.substr(0, program.size()), program);

    FileStore store;
    store.SetStorePath(SWEEPER_DIST_PATH);
    std::unique_ptr<StoredFile> file = store.OpenStoredFile("C:\\anywhere\\SWEEPER.PIF");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->handle, -1);
    EXPECT_EQ(store.first(), program.size());
    std::string stored(file->size + 1, '\0');
    const int32_t n = store.ReadStoredFile(*file, stored.data(), uint32_t(stored.size()));
    ASSERT_GE(n, 0);
    stored.resize(std::size_t(n));
    EXPECT_EQ(stored, pif);
    store.CloseStoredFile(std::move(file));

    struct stat info {};
    ASSERT_EQ(stat(SWEEPER_DIST_PATH, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

} // namespace
} // namespace sweeper
