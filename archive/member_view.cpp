#include "archive/member_view.h"

#include "archive/blob_transfer.h"
#include "archive/catalogue.h"
#include "archive/list_models.h"
#include "archive/member_commands.h"
#include "browser/file_helpers.h"
#include "core/command_helpers.h"
#include "core/image_types.h"
#include "image/image_engine.h"
#include "image/preview.h"

#include <QDir>
#include <QFile>

namespace vimo {

using imglib::kOk;

namespace {

const QString kNoMemory = QStringLiteral("Can't allocate enough memory.");
const QString kNoPreviewMemory = QStringLiteral("Can't allocate enough memory for this preview.");
const QString kJpegCode = QStringLiteral("JPG");
// A member looked at is the one its list line names, whole: a name from a database made
// elsewhere may hold "/" or "\\", and its last part may name another member.
constexpr MemberLookup kLookAt = MemberLookup::WholeName;

} // namespace

MemberViewer::MemberViewer(AppState& state, CommandHelpers& helpers, ArchiveDatabase& db,
                           Catalogue& catalogue, MemberCommands& members, ImageEngine& engine,
                           Preview& preview, ImageInfoBox& info)
    : state_(state), helpers_(helpers), db_(db), catalogue_(catalogue), members_(members),
      engine_(engine), preview_(preview), info_(info) {}

bool MemberViewer::ArchiveChosen() {
    if (!state_.currentArchiveName.isEmpty())
        return true;
    helpers_.ShowError(kNoArchiveChosenYet);
    return false;
}

QString MemberViewer::WorkingFolder() const {
    return WithTrailingSlash(state_.startFolder.isEmpty() ? QDir::currentPath()
                                                          : state_.startFolder);
}

void MemberViewer::PreviewCommand() {
    // The preview fetches through slot 0 and fills the image slots while it lets events
    // run: it holds the command flag, and does nothing while another command runs.
    CommandGuard guard(state_);
    if (!guard.active() || !ArchiveChosen())
        return;
    EntryList& list = catalogue_.memberList();
    if (list.current() < 0)
        return;
    helpers_.BusyOn();
    // One look for the first selected line, events let run once: the command takes as long
    // in an archive of thousands of members as in one of ten.
    helpers_.PendingEvents();
    const QList<int> selected = list.selectedIndexes();
    if (selected.isEmpty()) {
        helpers_.BusyOff();
        return;
    }
    const QString name = members_.ParseMemberLine(selected.first()).name;
    const FetchResult fetched =
        BlobTransfer(state_, helpers_, db_)
            .FetchMemberPreview(name, WorkingFolder(), kLookAt, SealedTo::Memory);
    if (!fetched.ok()) {
        helpers_.ShowError(fetched.error);
        return;
    }
    const bool drawn = DrawStoredPreview(fetched.path, name);
    QFile::remove(fetched.path);
    if (!drawn)
        return;
    state_.previewLoaded = true;
    helpers_.BusyOff();
}

bool MemberViewer::DrawStoredPreview(const QString& path, const QString& name) {
    const auto fail = [&](const QString& message) {
        helpers_.ShowError(message);
        return false;
    };
    const QString cantLoad = QStringLiteral("Can't load ") + name + QLatin1Char('.');
    // A preview that is no JPEG cannot load; its record would describe another file.
    if (engine_.QueryImageInfo(kJpegCode, path) != kOk)
        return fail(cantLoad);
    const InfoSize jpeg = engine_.InfoRecordSize(kJpegCode).value_or(InfoSize{});
    int32_t width = 0;
    int32_t height = 0;
    if (!preview_.FitPreview(jpeg.width, jpeg.height, width, height, 1))
        return fail(cantLoad);
    // A gray preview stays gray; the program stores colour ones.
    const int32_t depth = jpeg.bitsPerPixel == 8 ? 8 : 24;
    engine_.FreePreviewImage();
    if (engine_.AllocSlot(Slot::Preview, width, height, depth) != kOk)
        return fail(kNoMemory);
    const QByteArray file = QFile::encodeName(path);
    int32_t loaded = imglib::kBadImage;
    if (jpeg.width == width && jpeg.height == height) {
        loaded = imglib::loadjpg(file.constData(), &engine_.PreviewImage());
    } else {
        // A preview of another size (stored by another program) is scaled to fit.
        imglib::ImageDescriptor whole{};
        loaded = imglib::allocimage(&whole, jpeg.width, jpeg.height, depth);
        if (loaded == kOk)
            loaded = imglib::loadjpg(file.constData(), &whole);
        if (loaded == kOk)
            loaded = imglib::resize(&whole, &engine_.PreviewImage());
        imglib::freeimage(&whole);
    }
    if (loaded != kOk) {
        engine_.FreePreviewImage();
        return fail(cantLoad);
    }
    preview_.SetShowingMember(true);

    // A display of fewer colours than the preview shows it through the 8-bit reduction.
    if (state_.screenBitsPerPixel < jpeg.bitsPerPixel) {
        engine_.FreeWorkImage();
        if (engine_.AllocSlot(Slot::Work, width, height, 24) != kOk) {
            engine_.FreePreviewImage();
            return fail(kNoPreviewMemory);
        }
        imglib::copyimage(&engine_.PreviewImage(), &engine_.WorkImage());
        engine_.CurrentImage().Width = width;
        engine_.CurrentImage().Height = height;
        if (!engine_.MakeEightBitCopy()) {
            engine_.FreePreviewImage();
            engine_.FreeWorkImage();
            return fail(kNoPreviewMemory);
        }
        engine_.FreeWorkImage();
        engine_.FreePreviewImage();
        if (engine_.AllocSlot(Slot::Preview, width, height, 8) != kOk) {
            engine_.FreeEightBitImage();
            return fail(kNoMemory);
        }
        imglib::copyimage(&engine_.EightBitImage(), &engine_.PreviewImage());
    }
    preview_.ClearPreviewBox();
    preview_.DrawPreviewImage();
    engine_.FreePreviewImage();
    return true;
}

void MemberViewer::OpenMember(const QString& name) {
    const FetchResult fetched =
        BlobTransfer(state_, helpers_, db_)
            .FetchMemberFile(name, WorkingFolder(), kLookAt, SealedTo::Memory);
    if (!fetched.ok()) {
        helpers_.ShowError(fetched.error);
        return;
    }
    helpers_.BusyOff();
    preview_.SetShowingMember(true);
    if (openImageWindow)
        openImageWindow(fetched.path, name);
    // The window deletes it; this covers a member named like the temporary file itself.
    QFile::remove(fetched.path);
}

void MemberViewer::OpenCurrentMember() {
    // The fetch lets events run through slot 0: held under the command flag.
    CommandGuard guard(state_);
    if (!guard.active())
        return;
    const int current = catalogue_.memberList().current();
    // No current line names no member: nothing to fetch.
    if (current < 0)
        return;
    helpers_.BusyOn();
    OpenMember(members_.ParseMemberLine(current).name);
}

std::optional<ImageInfoLines> MemberViewer::DescribeMember(const QString& name, QString& error) {
    const FetchResult fetched =
        BlobTransfer(state_, helpers_, db_)
            .FetchMemberFile(name, WorkingFolder(), kLookAt, SealedTo::Memory);
    if (!fetched.ok()) {
        error = fetched.error;
        return std::nullopt;
    }
    std::optional<ImageInfoLines> lines = info_.Describe(FileTypeCode(name), fetched.path, name);
    QFile::remove(fetched.path);
    return lines;
}

void MemberViewer::ShowInfoCommand() {
    if (!ArchiveChosen())
        return;
    EntryList& list = catalogue_.memberList();
    if (list.current() < 0)
        return;
    CommandGuard guard(state_);
    if (!guard.active())
        return;
    for (int i = 0; i < list.count(); ++i) {
        helpers_.PendingEvents();
        if (!list.isSelected(i))
            continue;
        helpers_.BusyOn();
        QString error;
        const std::optional<ImageInfoLines> lines =
            DescribeMember(members_.ParseMemberLine(i).name, error);
        if (!lines) {
            helpers_.ShowError(error);
            continue;
        }
        helpers_.BusyOff();
        helpers_.ui().box(BoxStyle::Plain, lines->BoxText(), lines->caption);
    }
}

} // namespace vimo
