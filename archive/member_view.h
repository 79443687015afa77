#pragma once
// Looking at the members of the current archive: "Preview" of the member list's pop-up draws
// a member's stored JPEG preview in the preview box, a double click on a member line (or on
// the preview box after a member preview) opens the whole member in the image window with
// every save entry off, and "Show Info" describes each selected member. Each look writes
// the stored bytes to a temporary file in the program's working folder and hands it on
// under the member's own name, so the type comes from the name; the file is gone when the
// look is over, also when it fails.

#include "core/app_state.h"
#include "image/image_info.h"

#include <QString>
#include <functional>
#include <optional>

namespace vimo {

class ArchiveDatabase;
class Catalogue;
class CommandHelpers;
class ImageEngine;
class MemberCommands;
class Preview;

class MemberViewer {
public:
    // Every part outlives the viewer.
    MemberViewer(AppState& state, CommandHelpers& helpers, ArchiveDatabase& db,
                 Catalogue& catalogue, MemberCommands& members, ImageEngine& engine,
                 Preview& preview, ImageInfoBox& info);
    MemberViewer(const MemberViewer&) = delete;
    MemberViewer& operator=(const MemberViewer&) = delete;

    // Shows a fetched member (its temporary file's path, the member's name) in the image
    // window; the window program sets it. Without it a member is fetched and not shown.
    std::function<void(const QString& path, const QString& name)> openImageWindow;

    // "Preview": the first selected member's stored preview in the preview box.
    void PreviewCommand();
    // The double click on a member line, and on the preview box after a member preview: the
    // current member in the image window.
    void OpenCurrentMember();
    // "Show Info": one box per selected member, in list order.
    void ShowInfoCommand();
    // The caption and text of a member's box, without the box (the member fetched to a
    // temporary file that is gone afterwards); nullopt with error set when it cannot be
    // fetched.
    std::optional<ImageInfoLines> DescribeMember(const QString& name, QString& error);

private:
    bool ArchiveChosen();
    // The working folder, where the temporary files go.
    QString WorkingFolder() const;
    // Fetches the member and shows it in the image window; the temporary file goes after.
    void OpenMember(const QString& name);
    // Draws the preview at path (a JPEG) in the preview box. False after its message.
    bool DrawStoredPreview(const QString& path, const QString& name);

    AppState& state_;
    CommandHelpers& helpers_;
    ArchiveDatabase& db_;
    Catalogue& catalogue_;
    MemberCommands& members_;
    ImageEngine& engine_;
    Preview& preview_;
    ImageInfoBox& info_;
};

} // namespace vimo
