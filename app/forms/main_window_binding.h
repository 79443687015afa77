#pragma once
// Binds the main window, its pop-up menus and its dialogs to the archive manager's parts and
// to the shell: the disk panes, the archive and member lists, the preview box, the add
// commands, and the exit and option commands.

#include <QObject>

#include <memory>

namespace vimo {

class ArchiveManager;
class FormMain;
class PreviewBox;
class QtUi;
class Shell;

// Everything bound lives as long as the returned object: keep it for the program's life and
// destroy it before the manager, the shell and the window.
std::unique_ptr<QObject> BindMainWindow(FormMain& form, QtUi& ui, PreviewBox& previewBox,
                                        ArchiveManager& manager, Shell& shell);

} // namespace vimo
