#pragma once
// What the subcommands share: reading their words, and one program run of the archive
// manager over the console Ui, with the database opened as start-up opens it and protected
// archives answered from standard input.

#include "app/cli/cli_context.h"
#include "app/cli/console_ui.h"
#include "app/shell/manager_logic.h"
#include "core/app_state.h"
#include "core/command_helpers.h"
#include "image/image_commands.h"
#include "image/image_engine.h"
#include "image/image_saving.h"
#include "image/preview.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace vimo::cli {

// The parsed words after a subcommand: its flags (anywhere) and its other arguments. "--"
// ends the flags, so a name may begin with a dash.
struct Words {
    QStringList arguments;
    bool yes = false;
    bool no = false;
    bool passwordStdin = false;
    std::optional<QString> to; // --to DIR, only where the subcommand takes it
    // The flags of adding (add and move only): --recursive, --keep-both, --jobs N.
    bool recursive = false;
    bool keepBoth = false;
    std::optional<int> jobs;
    QString unknownOption; // the first flag not understood (or one without its value)
    QString badValue;      // why the first flag value not understood was refused
};

// acceptTo: "--to" takes the next word as its value; acceptAddFlags: the flags of adding are
// understood. Otherwise each is an unknown option.
Words ParseWords(const QStringList& args, bool acceptTo = false, bool acceptAddFlags = false);

// Prints "vimo: TEXT" and the usage to standard error; returns kUsage.
int UsageError(CliContext& ctx, const QString& text);

// The program has no preview box to show.
class NoPreviewBox : public PreviewView {
public:
    int32_t showPreview(const imglib::ImageDescriptor&) override { return imglib::kOk; }
    void clearPreview() override {}
    void setFrameSize(int32_t, int32_t) override {}
};

class Session {
public:
    // The disk panes show the current directory; the start-up values are taken from them.
    explicit Session(CliContext& ctx);

    // Opens the database as start-up does, with the same messages, and fills the list.
    bool Open();

    // The archive list's entry of each name; refuses (and answers false) unknown names.
    bool FindArchives(const QStringList& names, QList<int>& indexes);

    // Makes the named archive current as a double click does, its password (if any) read
    // from standard input. False, after saying why, when it did not become current.
    bool OpenArchiveNamed(const QString& name);

    // One line of standard input as a password; nullopt (after saying why) at the end of
    // the input or for a line longer than the dialogs take.
    std::optional<QString> ReadPassword();

    // formGet takes its password from standard input; without one it is cancelled.
    void AnswerFormGetFromInput();

    // The exit code: success only when succeeded and no error box was shown.
    int Finish(bool succeeded);

    CliContext& ctx;
    ConsoleUi ui{ctx.out, ctx.err};
    NoPreviewBox previewBox;
    ManagerLogic manager;
};

// The parts the image subcommands use, over the console Ui: the image engine, its commands,
// saving and the stored preview, built as the archive manager builds them. Nothing of the
// archive side is made (no database, no disk panes, no volume list or folder scan), so an
// image command starts with no work beyond its own.
class ImageSession {
public:
    explicit ImageSession(CliContext& ctx);

    // The exit code: success only when succeeded and no error box was shown.
    int Finish(bool succeeded);

    CliContext& ctx;
    ConsoleUi ui{ctx.out, ctx.err};
    NoPreviewBox previewBox;
    AppState state;
    CommandHelpers helpers{state, ui};
    ImageEngine images{helpers};
    ImageCommands imageCommands{state, helpers, images};
    SaveCommands saving{state, helpers, images, imageCommands};
    Preview preview{helpers, images, previewBox, {}};
};

} // namespace vimo::cli
