// The appended file store: lookups in a store built by the distribution's writer, reads in
// blocks, and chains damaged so that a careless walk would loop or read past the store.

#include "uninstall/core/file_store.h"
#include "uninstall/core/store_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sweeper {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Reads a file to its end in blocks; "<none>" when it does not open, "<error>" on -1.
std::string ReadAll(FileStore& store, const std::string& path, uint32_t block = 7) {
    // The small default block makes even short files take several reads: the 13 bytes of "stored
    // readme" come as 7, 6 and then 0.
    std::unique_ptr<StoredFile> file = store.OpenStoredFile(path);
    if (!file) {
        return "<none>";
    }
    std::string out;
    std::vector<char> buffer(block);
    for (;;) {
        const int32_t n = store.ReadStoredFile(*file, buffer.data(), block);
        // An error throws away what was read before it, so a partly read file cannot look like a
        // good one.
        if (n < 0) {
            out = "<error>";
            break;
        }
        if (n == 0) {
            break;
        }
        out.append(buffer.data(), std::size_t(n));
    }
    // Reached after an error as well as at the end of the file. The store takes over the object,
    // which must not be used afterwards.
    store.CloseStoredFile(std::move(file));
    return out;
}

// Stands for the program in front of the store. It is 16 + 100 = 116 bytes long, so the first
// header of a store built on it lies at offset 116.
const std::string kProgram = "#!program bytes\x7f" + std::string(100, 'P');

class FileStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run side by side apart. Anything left
        // under the same name is removed first.
        dir_ = fs::temp_directory_path() /
               ("file_store_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // A store of three entries; "c.txt" lives only on the disk.
    std::string BuildThree() const {
        // The fields are name, content, attributes, date and time. The contents are 5, 5 and 4
        // bytes long, and the damage test computes its header offsets from the first two.
        std::vector<store::Entry> entries = {{"a.txt", "alpha", 0, 0, 0},
                                             {"b.txt", "bravo", 0, 0, 0},
                                             {"Last.Bin", "zulu", 0, 0, 0}};
        return *store::BuildStore(kProgram, entries);
    }

    fs::path dir_;
};

TEST_F(FileStoreTest, LooksUpByNameAndFallsBackToTheDisk) {
    // The name is split in two because a hex escape runs on over every hex digit that follows, and
    // the "b" of "bung" is one.
    std::vector<store::Entry> entries = {
        {"sweeper.pif", "stored pif", 0, 0, 0},
        {"Readme.TXT", "stored readme", 0, 0, 0},
        {"\xDC"
         "bung.txt",
         "stored uebung", 0, 0, 0},
    };
    WriteFile(Path("sweeper"), *store::BuildStore(kProgram, entries));
    WriteFile(Path("other.txt"), "disk other");
    WriteFile(Path("\xFC"
                   "bung.txt"),
              "disk uebung");

    struct Case {
        std::string request;
        std::string expected;
    };
    // Only the last part of a request counts for the store, after either kind of slash, so a
    // folder that does not exist is no obstacle. Names not in the store are opened on the disk as
    // given. Patterns and folders do not open, even where a pattern would match an existing file.
    const std::vector<Case> cases = {
        {"sweeper.pif", "stored pif"},
        {"SWEEPER.PIF", "stored pif"},
        {"C:\\APP\\sub/Sweeper.Pif", "stored pif"},
        {"/no/such/folder/README.txt", "stored readme"},
        {Path("other.txt"), "disk other"},
        {Path("missing.txt"), "<none>"},
        // Only A to Z fold: a Latin-1 capital does not match its small letter.
        {Path("\xFC"
              "bung.txt"),
         "disk uebung"},
        {Path("*.txt"), "<none>"},
        {Path("other.tx?"), "<none>"},
        {dir_.string(), "<none>"},
    };
    FileStore store;
    store.SetStorePath(Path("sweeper"));
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAll(store, c.request), c.expected) << c.request;
    }
    // The store starts right behind the program.
    EXPECT_EQ(store.first(), kProgram.size());
}

TEST_F(FileStoreTest, FileWithoutTrailerHasNoStore) {
    // A program without a store, an empty file and one of 7 bytes. The last is shorter than a
    // trailer, which has a four-byte field at offset 8, so reading one there would start before
    // the file.
    for (const std::string& bytes : {kProgram, std::string(), std::string("[Tolva]")}) {
        WriteFile(Path("plain"), bytes);
        WriteFile(Path("sweeper.pif"), "disk pif");
        FileStore store;
        store.SetStorePath(Path("plain"));
        store.OpenStore();
        // Zero stands for "no store"; lookups then go straight to the disk.
        EXPECT_EQ(store.first(), 0u);
        EXPECT_EQ(ReadAll(store, Path("sweeper.pif")), "disk pif");
    }
}

TEST_F(FileStoreTest, ReadsInBlocksAndKeepsHeaderFields) {
    std::string big(40000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        // 7 is odd, so all 256 byte values occur, zero and line ends among them. Content handled
        // as text would not come back equal.
        big[i] = char(i * 7 + 3);
    }
    std::vector<store::Entry> entries = {{"small.dat", "xy", 0, 0, 0},
                                         {"big.dat", big, 0x21, 0x5A6B, 0x3C4D}};
    WriteFile(Path("sweeper"), *store::BuildStore(kProgram, entries));

    FileStore store;
    store.SetStorePath(Path("sweeper"));
    std::unique_ptr<StoredFile> file = store.OpenStoredFile("big.dat");
    ASSERT_TRUE(file);
    // A stored file has no descriptor of its own; one opened from the disk has a handle of 0 or
    // more.
    EXPECT_EQ(file->handle, -1);
    EXPECT_EQ(file->size, 40000u);
    EXPECT_EQ(file->attributes, 0x21u);
    EXPECT_EQ(file->date, 0x5A6Bu);
    EXPECT_EQ(file->time, 0x3C4Du);

    std::vector<char> buffer(32768);
    std::string got;
    // 40000 bytes in blocks of 32768 leave 40000 - 32768 = 7232 for the second read, and the third
    // reports the end.
    for (int32_t expected : {32768, 7232, 0}) {
        const int32_t n = store.ReadStoredFile(*file, buffer.data(), 32768);
        ASSERT_EQ(n, expected);
        got.append(buffer.data(), std::size_t(n));
    }
    EXPECT_EQ(got, big);

    // A stored file cannot be read once its store is closed.
    file->position = 0;
    // The position was set back to the start first. Otherwise the read would be at the end of the
    // file, and its result would not show that the closed store is the reason for the -1.
    store.CloseStore();
    EXPECT_EQ(store.ReadStoredFile(*file, buffer.data(), 10), -1);
}

TEST_F(FileStoreTest, DiskFileCarriesItsStamp) {
    WriteFile(Path("stamped.txt"), "abc");
    // 2021-06-15 13:45:30 local time.
    std::tm local{};
    // Years count from 1900 and months from 0, so 121 is 2021 and 5 is June. With tm_isdst at -1,
    // mktime works out itself whether summer time applies.
    local.tm_year = 121;
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 30;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("stamped.txt").c_str(), times, 0), 0);
    fs::permissions(Path("stamped.txt"), fs::perms::owner_read);

    FileStore store;
    std::unique_ptr<StoredFile> file = store.OpenStoredFile(Path("stamped.txt"));
    ASSERT_TRUE(file);
    EXPECT_GE(file->handle, 0);
    EXPECT_EQ(file->size, 3u);
    // The DOS date counts years from 1980: 2021 - 1980 = 41, then month 6 and day 15.
    EXPECT_EQ(file->date, (41u << 9) | (6u << 5) | 15u);
    // The DOS time counts seconds in steps of two, so 30 seconds become 15.
    EXPECT_EQ(file->time, (13u << 11) | (45u << 5) | 15u);
    // Comes from the file mode set above, which has no write permission. Other attribute bits are
    // not tested.
    EXPECT_EQ(file->attributes & store::kReadOnlyAttribute, store::kReadOnlyAttribute);
    store.CloseStoredFile(std::move(file));
}

// Each case damages one field of a three-entry store; the lookup of a name that only the disk
// holds must end (no loop, no read outside the store) and find the disk file.
TEST_F(FileStoreTest, DamagedChainsEndTheWalk) {
    const std::string good = BuildThree();
    const std::size_t first = kProgram.size();
    // Each entry is a header followed at once by its content, and 5 is the length of "alpha" and
    // of "bravo".
    const std::size_t second = first + store::kHeaderSize + 5;
    const std::size_t third = second + store::kHeaderSize + 5;
    const std::size_t trailer = good.size() - store::kTrailerSize;

    struct Case {
        const char* what;
        std::size_t at;
        uint32_t value;
    };
    // The offset of the next header is the first field of a header, and the content size is at
    // byte 16. The trailer holds the offset of the first header at byte 8. A size near 4 GB
    // matters because 32-bit sums wrap: 116 + 0xFFFFFFF0 would come out as 100 and look as if it
    // lay inside the store.
    const std::vector<Case> cases = {
        {"first header points at itself", first, uint32_t(first)},
        {"second header steps back", second, uint32_t(first)},
        {"next inside the header just read", first, uint32_t(first + 8)},
        {"next past the end", second, 0xFFFFFF00u},
        {"next at the end", second, uint32_t(good.size())},
        {"next into the trailer", second, uint32_t(trailer)},
        {"size runs into the trailer", third + 16, 200},
        {"size near 4 GB", first + 16, 0xFFFFFFF0u},
        {"first past the end", trailer + 8, 0xFFFFFFF0u},
        {"first inside the trailer", trailer + 8, uint32_t(trailer + 4)},
    };
    WriteFile(Path("c.txt"), "disk c");
    for (const Case& c : cases) {
        // A fresh copy for each row, so only one field is damaged at a time.
        std::string bytes = good;
        store::PutLe32(bytes, c.at, c.value);
        WriteFile(Path("sweeper"), bytes);
        FileStore store;
        store.SetStorePath(Path("sweeper"));
        // The name is in none of the entries, so the walk cannot stop early at a match and has to
        // meet the damage.
        EXPECT_EQ(ReadAll(store, Path("c.txt")), "disk c") << c.what;
    }
    // Undamaged, the last entry is reachable.
    WriteFile(Path("sweeper"), good);
    FileStore store;
    store.SetStorePath(Path("sweeper"));
    // Checks that the cases above start from a good store: the lookup passes both earlier entries
    // and finds "Last.Bin" in another case.
    EXPECT_EQ(ReadAll(store, "x/last.bin"), "zulu");
}

} // namespace
} // namespace sweeper
