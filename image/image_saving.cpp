#include "image/image_saving.h"

#include "browser/file_helpers.h"
#include "image/image_commands.h"
#include "image/lib/exif.h"
#include "image/text_number.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace vimo {

using imglib::ImageDescriptor;
using imglib::kOk;

namespace {

constexpr int kTempNameAttempts = 100;
// Links followed at most from a saved name to its file, as the system does.
constexpr int kMaxLinks = 40;

const QString kTgaRefusal = QStringLiteral(
    "Vimo does not promote pictures to TGA format which have less than 24 bits in them.");

// A new, empty file beside a target: its name and the descriptor it was made with.
struct Sibling {
    QString path;
    int descriptor = -1;
};

// Creates a new, empty file beside target under a random hidden name, exclusively (never
// through a link) and with the mode a new file gets; no descriptor when none can be made.
Sibling CreateSibling(const QString& target, QRandomGenerator& random) {
    const QString folder = target.left(target.size() - FileNamePart(target).size());
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        QString letters;
        for (int i = 0; i < 8; ++i)
            letters += QChar(static_cast<char16_t>(u'A' + random.bounded(26)));
        const QString path = folder + QStringLiteral(".vimo-save-") + letters;
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return {path, fd};
        if (errno != EEXIST)
            break;
    }
    return {};
}

// The file a save to name writes: name itself, or where its chain of symbolic links ends
// (which need not exist yet), so that a link goes on naming the file. Empty for a chain
// that does not end.
QString FileBehindLinks(const QString& name) {
    QString path = name;
    for (int link = 0; link <= kMaxLinks; ++link) {
        const QByteArray encoded = QFile::encodeName(path);
        struct stat status {};
        if (::lstat(encoded.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        char text[PATH_MAX];
        const ssize_t size = ::readlink(encoded.constData(), text, sizeof text);
        if (size <= 0 || size >= static_cast<ssize_t>(sizeof text))
            return QString();
        const QString target = QFile::decodeName(QByteArray(text, size));
        // A relative link is read from the link's own folder.
        path = target.startsWith(QLatin1Char('/'))
                   ? target
                   : path.left(path.size() - FileNamePart(path).size()) + target;
    }
    return QString();
}

// The characters after the last "." of the name's file-name part; empty when it has none
// (a leading dot marks a hidden file and is no suffix).
QString LastSuffix(const QString& name) {
    const QString part = FileNamePart(name);
    const qsizetype dot = part.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? part.mid(dot + 1) : QString();
}

// Whether the text has letters and all of them are upper case.
bool InUpperCase(const QString& text) {
    bool letters = false;
    for (const QChar c : text) {
        if (c.isLower())
            return false;
        letters = letters || c.isUpper();
    }
    return letters;
}

} // namespace

const SaveRoutines& SaveRoutines::Library() {
    static const SaveRoutines routines;
    return routines;
}

QString NameWithoutExtension(const QString& name) {
    // A leading dot marks a hidden file and belongs to its name: ".x.bmp" gives ".x".
    const qsizetype dot =
        name.indexOf(QLatin1Char('.'), name.size() - FileNamePart(name).size() + 1);
    return dot < 0 ? name : name.left(dot);
}

ImageType SaveTypeOfName(const QString& name) {
    const QString suffix = TypeSuffix(name);
    if (!suffix.startsWith(QLatin1Char('.')))
        return ImageType::None;
    return TypeOfName(name);
}

bool IsWritableType(ImageType type) {
    return type != ImageType::None && type != ImageType::Heif && type != ImageType::Avif;
}

QString SaveSuffix(ImageType type) {
    const QString code = CodeOfType(type);
    return code.isEmpty() ? QString() : QLatin1Char('.') + code;
}

QString SaveSuffixFor(const QString& name, ImageType type) {
    const QString suffix = SaveSuffix(type);
    return InUpperCase(LastSuffix(name)) ? suffix : suffix.toLower();
}

QString SaveAsName(const QString& name, ImageType type) {
    return NameWithoutExtension(name) + SaveSuffixFor(name, type);
}

QString NameForSaveType(const QString& name, ImageType type) {
    if (FileNamePart(name).isEmpty())
        return QString();
    const ImageType named = SaveTypeOfName(name);
    if (named == type)
        return name;
    const QString suffix = LastSuffix(name);
    // Only a suffix that names a picture type gives way; any other stays part of the name.
    const QString kept = named != ImageType::None && !suffix.isEmpty()
                             ? name.left(name.size() - suffix.size() - 1)
                             : name;
    return kept + SaveSuffixFor(name, type);
}

const std::vector<ImageType>& SaveDialogTypes() {
    static const std::vector<ImageType> types{ImageType::Bmp, ImageType::Gif, ImageType::Jpg,
                                              ImageType::Pcx, ImageType::Tga, ImageType::Tif,
                                              ImageType::Png, ImageType::Webp};
    return types;
}

QString SaveDialogFilter(ImageType type) {
    QString patterns = QStringLiteral("*") + SaveSuffix(type).toLower();
    if (type == ImageType::Jpg)
        patterns += QStringLiteral(" *.jpeg");
    else if (type == ImageType::Tif)
        patterns += QStringLiteral(" *.tiff");
    return TypeDisplayName(type) + QStringLiteral(" (") + patterns + QLatin1Char(')');
}

QString SaveFailureMessage(int32_t code, int32_t bitsPerPixel, const QString& name) {
    switch (code) {
    case imglib::kBadImage:
    case imglib::kCorrupted:
        return QStringLiteral("Image is corrupted!");
    case imglib::kBadBitsPerPixel:
        return QStringLiteral("This image is a ") + QString::number(bitsPerPixel) +
               QStringLiteral("-bit image.  Vimo does not support this.");
    case imglib::kNoMemory:
        return QStringLiteral("Insufficient memory to save!");
    case imglib::kCompressedBitmap:
        return QStringLiteral(
            "This image is a compressed DIB.  Vimo does not know how to handle this.");
    case imglib::kCantCreate:
        return QStringLiteral("Cannot create the file '") + name + QStringLiteral("'.");
    case imglib::kDiskFull:
        return QStringLiteral(
            "Your hard drive is full.  Please clear off some space and try again.");
    case imglib::kBadTransparentIndex:
        return QStringLiteral("The transparent color is not in the picture's palette.");
    case imglib::kTooLarge:
        // Only GIF and TGA record their sizes in 16 bits.
        return CodeOfType(SaveTypeOfName(name)) +
               QStringLiteral(" pictures can be at most 65,535 pixels wide and high.");
    default:
        return QString();
    }
}

int32_t ReplaceFileWith(const QString& name, QRandomGenerator& random,
                        const std::function<int32_t(int descriptor)>& write) {
    const QString file = FileBehindLinks(name);
    if (file.isEmpty())
        return imglib::kCantCreate;
    const Sibling temp = CreateSibling(file, random);
    if (temp.descriptor < 0)
        return imglib::kCantCreate;
    const QByteArray tempFile = QFile::encodeName(temp.path);
    const QByteArray target = QFile::encodeName(file);
    int32_t code = write(temp.descriptor);
    if (code == kOk) {
        // A replaced file keeps its mode (and, where allowed, its owner).
        struct stat old {};
        if (::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
            ::fchmod(temp.descriptor, old.st_mode & 07777);
            if (::fchown(temp.descriptor, old.st_uid, old.st_gid) != 0) {
                // Only root may give a file away: the new file then is the saving user's.
            }
        }
        // The bytes reach the disk before the file takes the old one's name.
        ::fsync(temp.descriptor);
    }
    ::close(temp.descriptor);
    if (code == kOk && std::rename(tempFile.constData(), target.constData()) != 0)
        code = imglib::kCantCreate;
    if (code != kOk)
        ::unlink(tempFile.constData());
    return code;
}

SaveCommands::SaveCommands(AppState& state, CommandHelpers& helpers, ImageEngine& engine,
                           ImageCommands& changes, std::function<void()> refreshFilePane,
                           const SaveRoutines& routines)
    : state_(state), helpers_(helpers), engine_(engine), changes_(changes),
      refreshFilePane_(std::move(refreshFilePane)), routines_(routines) {}

void SaveCommands::Save() {
    const QString name = engine_.CurrentImage().FileName;
    if (AskToReplace(name, helpers_) == OverwriteAnswer::Keep)
        return;
    CommandGuard guard(state_);
    if (!guard.active())
        return;
    // Only a written file holds the changes; after a refusal they are still to be saved.
    if (SaveWorkImage(name).written())
        changes_.ResetChangeCount();
}

void SaveCommands::SaveAs(ImageType type) {
    const QString suffix = SaveSuffix(type);
    if (suffix.isEmpty())
        return;
    SaveAsType(SaveAsName(engine_.CurrentImage().FileName, type), type);
}

void SaveCommands::SaveAsTransparentGif() {
    const QString name = SaveAsName(engine_.CurrentImage().FileName, ImageType::Gif);
    if (AskToReplace(name, helpers_) == OverwriteAnswer::Keep)
        return;
    CommandGuard guard(state_);
    if (!guard.active())
        return;
    const int interlaced =
        helpers_.Box(BoxStyle::ThreeWay, QStringLiteral("Do you want this to be interlaced?"));
    if (interlaced != AnswerYes && interlaced != AnswerNo)
        return;
    // Not compared with 0 and 255: a negative index writes a plain GIF, a larger one goes to
    // the library as it is.
    gifTransparentIndex_ = AskNumber(
        QStringLiteral("Enter the transparency color (0 to 255, inclusive)"), QStringLiteral("0"));
    if (gifTransparentIndex_ == kNoNumber)
        return;
    gifSaveMode_ = interlaced == AnswerYes ? 3 : 2;
    SaveAsChecked(name);
}

void SaveCommands::SaveAsDialog(bool showingMember) {
    const QString opened = engine_.CurrentImage().FileName;
    const ImageType own = SaveTypeOfName(opened);
    const ImageType preset = IsWritableType(own) ? own : ImageType::Jpg;
    const std::vector<ImageType>& types = SaveDialogTypes();

    SaveDialogRequest request;
    // A member has no folder of its own: it goes where the file pane is.
    request.folder = showingMember && !state_.currentFolder.isEmpty()
                         ? state_.currentFolder
                         : WithTrailingSlash(QFileInfo(opened).absolutePath());
    request.name = NameForSaveType(FileNamePart(opened), preset);
    for (const ImageType type : types)
        request.filters << SaveDialogFilter(type);
    request.filter =
        static_cast<int>(std::find(types.begin(), types.end(), preset) - types.begin());
    request.nameForFilter = [&types](const QString& text, int filter) {
        if (text.isEmpty() || filter < 0 || filter >= static_cast<int>(types.size()))
            return text;
        return NameForSaveType(text, types.at(static_cast<size_t>(filter)));
    };

    const std::optional<SaveDialogChoice> choice = helpers_.ui().saveFileDialog(request);
    if (!choice || choice->filter < 0 || choice->filter >= static_cast<int>(types.size()))
        return;
    const ImageType type = types.at(static_cast<size_t>(choice->filter));
    const QString name = NameForSaveType(QDir(request.folder).filePath(choice->path), type);
    if (!name.isEmpty())
        SaveAsType(name, type);
}

void SaveCommands::SaveAsType(const QString& name, ImageType type) {
    if (AskToReplace(name, helpers_) == OverwriteAnswer::Keep)
        return;
    CommandGuard guard(state_);
    if (!guard.active())
        return;
    // A plain GIF: no transparent index of an earlier save is carried over.
    if (type == ImageType::Gif)
        gifTransparentIndex_ = -1;
    SaveAsChecked(name);
}

void SaveCommands::SaveAsChecked(const QString& name) {
    const bool written = SaveWorkImage(name).written();
    if (refreshFilePane_)
        refreshFilePane_();
    if (written)
        changes_.ResetChangeCount();
}

LeaveAnswer SaveCommands::AskToSaveChanges(bool showingMember) {
    if (changes_.ChangeCount() <= 0 || showingMember)
        return LeaveAnswer::Close;
    const QString name = engine_.CurrentImage().FileName;
    const QString question = QStringLiteral("You've made changes to ") + name +
                             QStringLiteral(".  Do you want to save them?");
    const int answer = helpers_.Box(BoxStyle::ThreeWay, question);
    if (answer == AnswerNo)
        return LeaveAnswer::Close;
    if (answer != AnswerYes)
        return LeaveAnswer::Stay;
    QString target = name;
    const ImageType own = SaveTypeOfName(name);
    if (own != ImageType::None && !IsWritableType(own)) {
        // A picture of a read-only type keeps its changes in a JPEG beside it.
        target = SaveAsName(name, ImageType::Jpg);
        if (AskToReplace(target, helpers_) == OverwriteAnswer::Keep)
            return LeaveAnswer::Stay;
    }
    // A refused or failed write, or an empty quality, keeps the window and its changes.
    const SaveOutcome saved = SaveWorkImage(target);
    if (saved.kind == SaveOutcome::Failed || saved.kind == SaveOutcome::Cancelled)
        return LeaveAnswer::Stay;
    if (target != name && refreshFilePane_)
        refreshFilePane_();
    changes_.ResetChangeCount();
    return LeaveAnswer::Close;
}

SaveOutcome SaveCommands::SaveWorkImage(const QString& name) {
    const ImageType type = SaveTypeOfName(name);
    // HEIC, HEIF and AVIF are read only.
    if (!IsWritableType(type))
        return {SaveOutcome::NoType, 0};
    helpers_.BusyOn();
    int32_t quality = 0;
    if (type == ImageType::Jpg || type == ImageType::Webp) {
        const std::optional<int32_t> asked = AskQuality();
        if (!asked) {
            helpers_.BusyOff();
            return {SaveOutcome::Cancelled, 0};
        }
        quality = *asked;
    }
    const int32_t bitsPerPixel = engine_.CurrentImage().BitsPerPixel;
    if (type == ImageType::Tga && bitsPerPixel < 24) {
        helpers_.ShowError(kTgaRefusal);
        return {SaveOutcome::Failed, imglib::kBadBitsPerPixel};
    }
    // Read before the write, which may replace the very file the picture came from.
    std::vector<uint8_t> exifBlock;
    if (type == ImageType::Jpg) {
        const QString source = engine_.CurrentImage().FileName;
        if (QFileInfo(source).isFile())
            exifBlock = imglib::exif::UprightJpegBlock(QFile::encodeName(source).constData());
    }
    const int32_t code = ReplaceFileWith(name, state_.random, [&](int descriptor) {
        return WriteFile(descriptor, type, quality, exifBlock);
    });
    helpers_.BusyOff();
    if (code == kOk)
        return {SaveOutcome::Written, kOk};
    const QString message = SaveFailureMessage(code, bitsPerPixel, name);
    if (!message.isEmpty())
        helpers_.ShowError(message);
    return {SaveOutcome::Failed, code};
}

int32_t SaveCommands::WriteFile(int descriptor, ImageType type, int32_t quality,
                                const std::vector<uint8_t>& exifBlock) {
    const ImageDescriptor* work = &engine_.WorkImage();
    switch (type) {
    case ImageType::Bmp:
        return routines_.savebmp(descriptor, work, 0);
    case ImageType::Gif: {
        // GIF holds at most 8 bits: a deeper image is written as its 8-bit copy, in the
        // spare slot, so WorkImage and UndoImage stay as they are.
        const ImageDescriptor* image = work;
        if (work->bitsPerPixel > 8) {
            if (!engine_.MakeEightBitCopy()) {
                engine_.FreeEightBitImage();
                return imglib::kNoMemory;
            }
            image = &engine_.EightBitImage();
        }
        const int32_t code =
            gifTransparentIndex_ < 0
                ? routines_.savegif(descriptor, image)
                : routines_.savegifex(descriptor, image, gifSaveMode_, gifTransparentIndex_);
        engine_.FreeEightBitImage();
        return code;
    }
    case ImageType::Jpg:
        return exifBlock.empty() ? routines_.savejpg(descriptor, work, quality)
                                 : routines_.savejpgapp1(descriptor, work, quality,
                                                         exifBlock.data(), exifBlock.size());
    case ImageType::Pcx:
        return routines_.savepcx(descriptor, work);
    case ImageType::Tga:
        return routines_.savetga(descriptor, work, 0);
    case ImageType::Tif:
        return routines_.savetif(descriptor, work, 0);
    case ImageType::Png:
        return routines_.savepng(descriptor, work);
    case ImageType::Webp:
        return routines_.savewebp(descriptor, work, quality);
    case ImageType::Heif:
    case ImageType::Avif:
    case ImageType::None:
        break;
    }
    return imglib::kBadImage;
}

int32_t SaveCommands::AskNumber(const QString& prompt, const QString& defaultText) {
    while (true) {
        const std::optional<QString> answer =
            helpers_.ui().inputBox(prompt, kProgramName, defaultText);
        if (!answer || answer->isEmpty())
            return kNoNumber;
        const double number = std::nearbyint(LeadingNumber(*answer)); // halves to even
        if (number >= std::numeric_limits<int32_t>::min() &&
            number <= std::numeric_limits<int32_t>::max())
            return static_cast<int32_t>(number);
        helpers_.ShowError(QStringLiteral("You have entered an incorrect value!"));
    }
}

std::optional<int32_t> SaveCommands::AskQuality() {
    while (true) {
        const std::optional<QString> answer = helpers_.ui().inputBox(
            QStringLiteral("Quality (1 - 100)"), kProgramName, QStringLiteral("80"));
        if (!answer || answer->isEmpty())
            return std::nullopt;
        const double number = std::nearbyint(LeadingNumber(*answer)); // halves to even
        if (number >= 1 && number <= 100)
            return static_cast<int32_t>(number);
    }
}

} // namespace vimo
