// The Program Manager layer: its command texts, and groups and items of a sandbox menu folder.

#include "temp_tree.h"
#include "uninstall/core/program_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace sweeper::test {
namespace {

// Checks the command texts of the Program Manager layer and what they do to a menu folder on disk,
// where a group is a subfolder and an item is a .desktop file in it. The command functions build a
// text and ProgramManager::Execute carries one out. HandleProgmanRequest takes a group and an item
// name and, when the item is empty, removes the whole group. The fixture sets up ordinary and
// protected groups, and a file outside the menu that has to survive.
TEST(ProgramManagerCommands, CarryTheNameUnchangedBetweenQuotes) {
    EXPECT_EQ(ShowGroupCommand("My App"), "[ShowGroup(\"My App\", 1)]");
    EXPECT_EQ(DeleteItemCommand("Read Me"), "[DeleteItem(\"Read Me\")]");
    // The quote inside the name is neither doubled nor escaped, so whatever reads the command must
    // cope with it; the request table below removes a group with such a name.
    EXPECT_EQ(DeleteGroupCommand("a\"b"), "[DeleteGroup(\"a\"b\")]");
}

TEST(ProgramManagerCommands, ProtectedGroupsInAnyCase) {
    for (const char* name : {"MAIN", "main", "StartUp", "games", "Accessories"})
        EXPECT_TRUE(IsProtectedGroup(name)) << name;
    // The whole name is compared, so a trailing blank or a missing last letter makes it an
    // ordinary group.
    for (const char* name : {"", "Main2", "MAIN ", "Game"})
        EXPECT_FALSE(IsProtectedGroup(name)) << name;
}

class ProgramManagerRequests : public ::testing::Test {
protected:
    void SetUp() override {
        tree.Write("menu/MyApp/Readme.desktop", "x");
        tree.Write("menu/MyApp/App.desktop", "x");
        tree.Write("menu/Main/Tool.desktop", "x");
        tree.Write("menu/Games/Cards.desktop", "x");
        tree.Write("menu/Odd \"Quoted\" Group/x.desktop", "x");
        tree.Write("outside/keep.desktop", "x");
    }

    TempTree tree;
    // Must stay below tree, because members are initialized in the order they are declared and the
    // path comes from the tree.
    ProgramManager manager{tree.Path("menu")};
    const std::vector<std::string> places = {"menu/MyApp/Readme.desktop",
                                             "menu/MyApp/App.desktop",
                                             "menu/MyApp",
                                             "menu/Main/Tool.desktop",
                                             "menu/Main",
                                             "menu/Games",
                                             "menu/Odd \"Quoted\" Group",
                                             "outside/keep.desktop"};
};

TEST_F(ProgramManagerRequests, DeleteItemsAndUnprotectedGroups) {
    const struct {
        const char* group;
        const char* item;
        std::vector<std::string> gone; // every other place stays
    } cases[] = {
        {"myapp", "README", {"menu/MyApp/Readme.desktop"}},
        {"MAIN", "Tool", {"menu/Main/Tool.desktop"}},
        {"MyApp", "", {"menu/MyApp", "menu/MyApp/Readme.desktop", "menu/MyApp/App.desktop"}},
        {"Odd \"Quoted\" Group", "", {"menu/Odd \"Quoted\" Group"}},
        {"main", "", {}},
        {"gAmEs", "", {}},
        {"Missing", "", {}},
        {"MyApp", "Missing", {}},
        {"../outside", "", {}},
        {"..", "", {}},
        {".", "", {}},
        {"MyApp", "../../outside/keep", {}},
        {"..\\outside", "", {}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        // Puts back what the last case removed. googletest has already called it once before the
        // first case, so it has to work on a tree that is still complete.
        SetUp();
        // Names match in any case. Protection covers only the group as a whole: "MAIN" with "Tool"
        // loses that item, while "main" without an item stays. Names that lead out of the menu
        // folder, with either kind of slash, change nothing.
        HandleProgmanRequest(manager, c.group, c.item);
        for (const std::string& place : places) {
            const bool gone = std::find(c.gone.begin(), c.gone.end(), place) != c.gone.end();
            // Looking at every place after each request catches one that deletes too much as well
            // as one that deletes too little.
            EXPECT_EQ(tree.Exists(place), !gone) << c.group << " / " << c.item << ": " << place;
        }
        // The groups "" and "." could otherwise be taken for the menu folder itself.
        EXPECT_TRUE(tree.Exists("menu"));
    }
}

TEST_F(ProgramManagerRequests, ItemIsDeletedOnlyInTheGroupJustShown) {
    EXPECT_TRUE(manager.Execute(ShowGroupCommand("MyApp")));
    EXPECT_FALSE(manager.Execute(ShowGroupCommand("Missing")));
    // The failed request to show "Missing" also drops MyApp as the current group; if it did not,
    // this command would find App there and delete it.
    EXPECT_FALSE(manager.Execute(DeleteItemCommand("App")));
    EXPECT_TRUE(tree.Exists("menu/MyApp/App.desktop"));
    // A name without quotes is refused, and so is a command that is not among the known ones.
    EXPECT_FALSE(manager.Execute("[DeleteItem(App)]"));
    EXPECT_FALSE(manager.Execute("[Reload()]"));
}

TEST_F(ProgramManagerRequests, GroupRemovalTakesLinksAwayWithoutFollowingThem) {
    // One link leads to a folder and the other to a file, as a removal that follows links could
    // destroy the contents of the first or the target of the second.
    ASSERT_EQ(::symlink(tree.Path("outside").c_str(), tree.Path("menu/MyApp/linked").c_str()), 0);
    ASSERT_EQ(::symlink(tree.Path("outside/keep.desktop").c_str(),
                        tree.Path("menu/MyApp/Keep.desktop").c_str()),
              0);
    HandleProgmanRequest(manager, "MyApp", "");
    EXPECT_FALSE(tree.Exists("menu/MyApp"));
    EXPECT_TRUE(tree.Exists("outside/keep.desktop"));
}

TEST(ProgramManagerAbsent, NoMenuFolderMeansNoAnswer) {
    TempTree tree;
    // Nothing has created this folder, and the requests below must not create it either.
    ProgramManager manager(tree.Path("menu"));
    EXPECT_FALSE(manager.Available());
    HandleProgmanRequest(manager, "MyApp", "");
    HandleProgmanRequest(manager, "MyApp", "Item");
    EXPECT_FALSE(tree.Exists("menu"));
}

} // namespace
} // namespace sweeper::test
