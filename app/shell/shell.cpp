/*
 * Takes the program from its first check to its end, working on the shared state and telling the
 * window what to show. Start-up runs as a chain in which the lock, the database, its schema and
 * the options file must each succeed before the window is shown. Menu toggles change the state and
 * the check mark together, then leave saving to the exit or write at once, depending on the item.
 * Both ways of ending share one flag, so only the first to run takes effect.
 */
#include "app/shell/shell.h"

#include "app/shell/options_file.h"
#include "app/shell/single_instance.h"
#include "app/shell/user_settings.h"

#include "app/shell/archive_manager.h"
#include "browser/file_helpers.h"
#include "core/image_types.h"

namespace vimo {

namespace {

const QString kDatabaseFileName = QStringLiteral("vimo20.mdb");
const QString kFilePattern = GraphicFilePattern();

// The flag of vimo20.opt behind an item; null for the settings of the user's settings file.
uint8_t* FlagOf(OptionFlags& flags, OptionItem item) {
    switch (item) {
    case OptionItem::AboutAnimation:
        return &flags.aboutAnimation;
    case OptionItem::DeleteVerify:
        return &flags.deleteVerify;
    case OptionItem::AutoPreview:
        return &flags.autoPreview;
    case OptionItem::Thumbnails:
    case OptionItem::FitLargePictures:
        break;
    }
    return nullptr;
}

// Every item but Thumbnails yields fitLargePictures, so call this only for items where FlagOf
// returned null.
bool& SettingOf(UserSettings& settings, OptionItem item) {
    return item == OptionItem::Thumbnails ? settings.thumbnails : settings.fitLargePictures;
}

} // namespace

Shell::Shell(AppState& state, CommandHelpers& helpers, ArchiveDatabase& db, MainView& view,
             SingleInstance& lock)
    : state_(state), helpers_(helpers), db_(db), view_(view), lock_(lock) {}

bool Shell::StartUp() {
    // Comes before the database is opened, so a second copy stops here without touching it.
    if (!lock_.TryAcquire()) {
        helpers_.ShowError(QStringLiteral("You are already running ") + kProgramName);
        return false;
    }

    const QString name = databaseName_.isEmpty() ? kDatabaseFileName : databaseName_;
    const QString shown = pg::ShownName(name);
    if (db_.OpenArchiveDatabase(name) != 0) {
        QString text = QStringLiteral("Can't open the Vimo database: ") + shown + QLatin1Char('.');
        if (pg::IsServerName(name))
            text += QLatin1Char(' ') + db_.LastError();
        helpers_.ShowError(text);
        return false;
    }
    if (db_.CheckSchema() != 0) {
        helpers_.ShowError(QStringLiteral("The database '") + shown +
                           QStringLiteral("' in this directory is not a valid Vimo 2.0 "
                                          "database.  Please replace it with the valid database."));
        return false;
    }

    state_.inCommand = 0;

    state_.screenWidthPx = view_.screenWidthPx();
    state_.screenHeightPx = view_.screenHeightPx();
    // Depth is capped at 24: a 32-bit display is recorded as 24, a 16-bit one stays 16.
    state_.screenBitsPerPixel = std::min(view_.screenDepth(), 24);
    state_.borderWidthPx = view_.borderWidthPx();
    state_.frameHeightPx = view_.frameHeightPx();
    state_.captionHeightPx = view_.captionHeightPx();

    TakeStartValues(state_, view_.folderPanePath(), view_.currentDrive());

    state_.filePattern = kFilePattern;
    view_.setFilePattern(kFilePattern);
    // Needs the database open, since the caption is built from its name.
    UpdateCaption();

    // The name is relative, so the file is looked for in the current directory, as it is when
    // saved at exit. Only a missing file ends start-up; a short one passes, with its absent items
    // read as 0.
    if (ReadOptionsFile(kOptionsFileName, state_.options) != OptionsReadResult::Ok) {
        helpers_.ShowError(
            QStringLiteral("Can't find the options file 'vimo20.opt'.  Vimo needs this to run."));
        return false;
    }
    view_.setOptionChecked(OptionItem::DeleteVerify, state_.options.deleteVerify == 1);
    view_.setOptionChecked(OptionItem::AboutAnimation, state_.options.aboutAnimation == 1);

    // Every failing return lies above this line, so a failed start never leaves the busy state on.
    helpers_.BusyOn();
    view_.showMaximisedAtOrigin();

    view_.setOptionChecked(OptionItem::AutoPreview, state_.options.autoPreview != 0);
    state_.settings = ReadUserSettings();
    view_.setOptionChecked(OptionItem::Thumbnails, state_.settings.thumbnails);
    view_.setOptionChecked(OptionItem::FitLargePictures, state_.settings.fitLargePictures);

    state_.animationFrame = 0;
    state_.previewLoaded = false;
    state_.helpContext = -1;

    // The callback is optional, and calling an empty std::function would throw.
    if (fillArchiveList_)
        fillArchiveList_();
    helpers_.BusyOff();
    return true;
}

void Shell::QuitCommand() {
    if (state_.inCommand == 1)
        return;
    SaveOptionsAndQuit();
}

void Shell::CloseRequested() {
    SaveOptionsAndQuit();
}

void Shell::ToggleOption(OptionItem item) {
    if (state_.inCommand == 1)
        return;
    // Any nonzero byte counts as on and is brought back to 0 or 1: a stored 7 becomes 0, and the
    // next toggle makes it 1. The new value stays in memory until SaveOptionsAndQuit writes it.
    if (uint8_t* flag = FlagOf(state_.options, item)) {
        *flag = *flag != 0 ? 0 : 1;
        view_.setOptionChecked(item, *flag != 0);
        return;
    }
    // The settings file is written at once, so a crash loses no toggle; a failed write is
    // ignored, as a failed options file is at exit.
    bool& setting = SettingOf(state_.settings, item);
    // The reference points into state_.settings, so the write below already carries the new value.
    setting = !setting;
    view_.setOptionChecked(item, setting);
    WriteUserSettings(state_.settings);
}

void Shell::UpdateCaption() {
    // A server database is shown by its URI, without any password.
    view_.setCaption(kProgramName + QStringLiteral(" >>>") +
                     (db_.IsServer() ? db_.ShownName() : FileNamePart(db_.Name())));
}

void Shell::SaveOptionsAndQuit() {
    // Ending the program can deliver a close event that asks again; save only once.
    if (quitting_)
        return;
    // Set before any window is unloaded, so a close request arriving during the steps below
    // returns at once.
    quitting_ = true;
    helpers_.BusyOn();
    view_.unloadSecondaryWindows();
    WriteOptionsFile(kOptionsFileName, state_.options); // a failure still ends the program
    helpers_.BusyOff();
    // Released only after the options are written, so a copy started next cannot read the file
    // before this one has finished with it.
    lock_.Release();
    view_.endProgram();
}

void Shell::EndWithoutSaving() {
    if (quitting_)
        return;
    // Uses the same flag as SaveOptionsAndQuit, so a close event set off by ending the program
    // cannot write the options file after all.
    quitting_ = true;
    helpers_.BusyOff();
    lock_.Release();
    view_.endProgram();
}

} // namespace vimo
