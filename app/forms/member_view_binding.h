#pragma once
// Binds the looks at archive members and at disk files: "Preview" and "Show Info" of the
// member list's pop-up, the double click on a member line, and "Show Info" of the file
// pane's pop-up.

#include <QObject>

#include <memory>

namespace vimo {

class ArchiveManager;
class FormMain;

// The manager outlives the returned object.
std::unique_ptr<QObject> BindMemberViewing(FormMain& form, ArchiveManager& manager);

} // namespace vimo
