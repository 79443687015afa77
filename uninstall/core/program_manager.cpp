/*
 * Turns bracketed command texts into changes on the menu folder: choosing a group, unlinking an
 * item's .desktop file, or removing a group's folder. HandleProgmanRequest builds each text with
 * the command builders and hands it to Execute, which takes the name back out, checks it and looks
 * it up on disk without regard to ASCII case. Execute remembers the group last shown, so an item
 * can be deleted only after a successful ShowGroup on the same object.
 */
#include "uninstall/core/program_manager.h"

#include "uninstall/core/posix_file.h"

#include <array>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace sweeper {

namespace {

constexpr std::string_view kShowOpen = "[ShowGroup(\"";
constexpr std::string_view kShowClose = "\", 1)]";
constexpr std::string_view kItemOpen = "[DeleteItem(\"";
constexpr std::string_view kGroupOpen = "[DeleteGroup(\"";
constexpr std::string_view kNameClose = "\")]";

constexpr std::array<std::string_view, 4> kProtectedGroups = {"MAIN", "STARTUP", "GAMES",
                                                              "ACCESSORIES"};

// The name between the opening text's quote and the last quote before the closing text.
std::optional<std::string> NameIn(std::string_view command, std::string_view open,
                                  std::string_view close) {
    // The length test comes first so that the opening and closing texts cannot overlap.
    // [DeleteItem("a")] has 17 characters, 13 of them opening and 3 closing, which leaves "a";
    // quotes inside a name are kept.
    if (command.size() < open.size() + close.size() || command.substr(0, open.size()) != open ||
        command.substr(command.size() - close.size()) != close)
        return std::nullopt;
    return std::string(command.substr(open.size(), command.size() - open.size() - close.size()));
}

// A name that stays one entry of its folder; anything else is refused.
bool SafeName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos;
}

} // namespace

// Execute does not consult this list; HandleProgmanRequest asks before it sends a DeleteGroup.
bool IsProtectedGroup(const std::string& group) {
    for (std::string_view name : kProtectedGroups)
        if (AsciiIEquals(group, name))
            return true;
    return false;
}

std::string ShowGroupCommand(const std::string& group) {
    return std::string(kShowOpen) + group + std::string(kShowClose);
}

std::string DeleteItemCommand(const std::string& item) {
    return std::string(kItemOpen) + item + std::string(kNameClose);
}

std::string DeleteGroupCommand(const std::string& group) {
    return std::string(kGroupOpen) + group + std::string(kNameClose);
}

bool ProgramManager::Available() const {
    struct stat st {};
    return ::stat(menuFolder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ProgramManager::Execute(const std::string& command) {
    if (const auto group = NameIn(command, kShowOpen, kShowClose)) {
        // Cleared before any check, so after a failed ShowGroup a following DeleteItem is refused
        // instead of acting in the group shown earlier.
        shownGroup_.clear();
        if (!SafeName(*group))
            return false;
        const auto found = FindEntryNoCase(menuFolder_, *group, EntryKind::Directory);
        if (!found)
            return false;
        // The spelling found on disk is kept, because DeleteItem builds its path from it.
        shownGroup_ = *found;
        return true;
    }
    if (const auto item = NameIn(command, kItemOpen, kNameClose)) {
        if (shownGroup_.empty() || !SafeName(*item))
            return false;
        const std::string folder = menuFolder_ + "/" + shownGroup_;
        const auto found = FindEntryNoCase(folder, *item + ".desktop", EntryKind::NotDirectory);
        return found && ::unlink((folder + "/" + *found).c_str()) == 0;
    }
    if (const auto group = NameIn(command, kGroupOpen, kNameClose)) {
        if (!SafeName(*group))
            return false;
        const auto found = FindEntryNoCase(menuFolder_, *group, EntryKind::Directory);
        if (!found)
            return false;
        // Forgotten even if the removal below fails; items can then be deleted only after another
        // ShowGroup.
        if (AsciiIEquals(*found, shownGroup_))
            shownGroup_.clear();
        // remove_all takes links themselves away and never walks into their targets.
        std::error_code error;
        // With the error argument a file system failure is reported as false rather than thrown.
        std::filesystem::remove_all(menuFolder_ + "/" + *found, error);
        return !error;
    }
    return false;
}

void HandleProgmanRequest(ProgramManager& manager, const std::string& group,
                          const std::string& item) {
    if (!manager.Available())
        return;
    if (!item.empty()) {
        // The result can be ignored: if the group is not found, no group is shown and the
        // DeleteItem below does nothing.
        manager.Execute(ShowGroupCommand(group));
        manager.Execute(DeleteItemCommand(item));
    } else if (!IsProtectedGroup(group)) {
        manager.Execute(DeleteGroupCommand(group));
    }
}

} // namespace sweeper
