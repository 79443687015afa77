#pragma once
// Screen readers find a shown pop-up menu through the window it pops up over. Qt hangs a pop-up
// straight under the application, which lists only windows, never pop-ups; a reader walking
// the windows would not meet the pop-up menus at all. Here the window lists the pop-up among
// its children while it is up, and the pop-up names that window as its parent and lists its
// entries by name, as the menu bar's menus are listed under their menu bar.

class QMenu;
class QWidget;

namespace vimo {

// A window over which pop-ups open; call before the window is first shown.
void RegisterPopupOwnerWindow(QWidget* window);
// A pop-up menu that belongs, while it is up, to the window last given to SetPopupOwner.
void RegisterAccessiblePopup(QMenu* menu);
void SetPopupOwner(QMenu* menu, QWidget* window);

} // namespace vimo
