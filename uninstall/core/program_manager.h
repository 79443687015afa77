#pragma once
// The Program Manager: groups and items of the desktop menu folder, driven by the bracketed
// command texts. A group is a subfolder of the menu folder, an item is <group>/<item>.desktop.

#include <string>

namespace sweeper {

// The protected groups are never deleted as groups.
bool IsProtectedGroup(const std::string& group);

// The command texts: opening text, the name between double quotes (unchanged), closing text.
std::string ShowGroupCommand(const std::string& group);   // [ShowGroup("g", 1)]
std::string DeleteItemCommand(const std::string& item);   // [DeleteItem("i")]
std::string DeleteGroupCommand(const std::string& group); // [DeleteGroup("g")]

class ProgramManager {
public:
    explicit ProgramManager(std::string menuFolder) : menuFolder_(std::move(menuFolder)) {}

    // Whether a Program Manager answers: the menu folder exists.
    bool Available() const;
    // Carries out one command text; false when it is not understood or fails. DeleteItem acts
    // in the group the last ShowGroup named.
    bool Execute(const std::string& command);

private:
    std::string menuFolder_;
    std::string shownGroup_;
};

// One request of the engine: with an item, show its group and delete the item; without one,
// delete the group unless it is protected. Nothing happens when no Program Manager answers.
void HandleProgmanRequest(ProgramManager& manager, const std::string& group,
                          const std::string& item);

} // namespace sweeper
