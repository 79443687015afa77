#pragma once

namespace vimo {

// When a pane reads its folder: at once whenever the folder is set (the window, which shows
// it), or on the first look at its entries (the command-line program, whose commands mostly
// never look, so that starting in a folder of thousands of files costs nothing).
enum class PaneListing { AtOnce, OnDemand };

} // namespace vimo
