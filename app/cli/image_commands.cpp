/*
 * Runs the image subcommands. ImageCommand picks the action from the first word, and the command
 * line is checked before a session is made, so a wrong line gets the usage text and no image is
 * loaded. Convert and edit share one path: load the input, apply the steps to the engine's current
 * image, then save under the output name. Convert is that path with no steps and its own default
 * quality. The actions that take several files or pairs carry on after a failure and report it in
 * the exit code, while edit stops at the first step that fails, before the save.
 */
#include "app/cli/image_commands.h"

#include "app/cli/cli_session.h"
#include "app/cli/print_line.h"
#include "archive/add_commands.h"
#include "browser/durable_file.h"
#include "browser/file_helpers.h"
#include "image/form_resize_model.h"
#include "image/image_info.h"
#include "image/image_saving.h"
#include "image/print_commands.h"
#include "image/stored_preview.h"

#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>

namespace vimo::cli {

namespace {

using namespace imglib;

// The JPEG quality of convert (edit takes --quality, 80 by default).
constexpr int32_t kConvertJpegQuality = 75;

// Returns kUsage, so a caller can print the message and leave with the right exit code in one
// return statement.
int ImageUsageError(CliContext& ctx, const QString& text) {
    ctx.err << "vimo: image: " << text << '\n';
    PrintUsage(ctx.err);
    return kUsage;
}

// Prints one row per file: the name, then width, height, bits per pixel and size in bytes, parted
// by tabs, or the name and the failure message. A failed query is an ordinary row on standard
// output, so the exit code is kept here from the query codes and not taken from the session's
// Finish.
int Info(CliContext& ctx, const QStringList& files) {
    ImageSession session(ctx);
    int exit = kSuccess;
    for (const QString& file : files) {
        const QString typeCode = FileTypeCode(file);
        const int32_t code = session.images.QueryImageInfo(typeCode, file);
        ctx.out << file << '\t';
        if (code == kOk) {
            // The record is looked up by type code and not by file, so it is read right after this
            // file's query and before the next one.
            const InfoSize size = session.images.InfoRecordSize(typeCode).value();
            ctx.out << size.width << '\t' << size.height << '\t' << size.bitsPerPixel << '\t'
                    << QFileInfo(file).size() << '\n';
        } else {
            ctx.out << ImageEngine::LoadFailureMessage(code, typeCode, file) << '\n';
            exit = kFailure;
        }
        ctx.out.flush();
    }
    return exit;
}

// Each file's "Show Info" box, as caption TAB text, then each camera detail on a line
// starting with a TAB; a file that is not there is refused.
int ShowInfo(CliContext& ctx, const QStringList& files) {
    ImageSession session(ctx);
    ImageInfoBox box(session.state, session.helpers, session.images);
    bool all = true;
    for (const QString& file : files) {
        if (!QFileInfo(file).isFile()) {
            session.ui.refuse(QStringLiteral("vimo: ") + file + QStringLiteral(" is no file"));
            all = false;
            continue;
        }
        // An empty result prints no row and does not clear `all`; the file then counts as failed
        // only if an error box was shown, which Finish looks at.
        if (const auto lines = box.Describe(FileTypeCode(file), file, FileNamePart(file)))
            ctx.out << lines->ConsoleText() << '\n';
        ctx.out.flush();
    }
    return session.Finish(all);
}

// Tests each file by really loading it. LoadImageFile answers with an empty text on success and
// with its message otherwise, so that text decides both the row and the exit code. One bad file
// does not stop the check of the rest.
int Check(CliContext& ctx, const QStringList& files) {
    ImageSession session(ctx);
    int exit = kSuccess;
    for (const QString& file : files) {
        session.helpers.BusyOn();
        const QString message = session.images.LoadImageFile(file, file);
        session.helpers.BusyOff();
        // Flushed before the next file, so a box on standard error keeps its place.
        ctx.out << file << '\t' << (message.isEmpty() ? QStringLiteral("ok") : message) << '\n';
        ctx.out.flush();
        if (!message.isEmpty())
            exit = kFailure;
    }
    return exit;
}

// One step of image edit, in the order given.
struct EditStep {
    // Amount is also the default kind, so ParseEdit leaves it unset for the steps that take
    // numbers, gamma and contrast included.
    enum Kind { Amount, OneShot, Resize, Reduce8Bit, Grayscale };
    Kind kind = Amount;
    QString word;                  // as typed, for messages
    AmountEffect effect{};         // Amount
    double amount1 = 0;            // Amount
    double amount2 = 0;            // Amount: Contrast's white
    OneShotEffect oneShot{};       // OneShot
    int32_t width = 0;             // Resize
    std::optional<int32_t> height; // Resize: none for the proportional height
};

// How the edited image is written.
struct SaveOptions {
    // Unset means the default of the calling command: kConvertJpegQuality for convert,
    // kPreviewJpegQuality for edit.
    std::optional<int32_t> quality;     // JPEG
    std::optional<int32_t> transparent; // GIF
    bool interlaced = false;
};

// Keeps "no number" apart from 0. Text such as "12px", an empty word or a value too large for an
// int gives nullopt, and the caller words the message.
std::optional<int32_t> WholeNumber(const QString& text) {
    bool ok = false;
    const int32_t value = text.toInt(&ok);
    return ok ? std::optional<int32_t>(value) : std::nullopt;
}

// A whole amount within the first slider's range of the effect's dialog.
bool InSliderRange(AmountEffect effect, double amount) {
    // Both ends of the range are allowed.
    const SliderSetup& slider = AmountEntryOf(effect).first;
    return amount >= slider.min && amount <= slider.max;
}

// Reads the steps and save options; empty text, or what is wrong with the line.
QString ParseEdit(const QStringList& words, QList<EditStep>& steps, SaveOptions& options) {
    static const struct {
        const char* word;
        AmountEffect effect;
    } kAmounts[] = {{"--blur", AmountEffect::Blur},
                    {"--brightness", AmountEffect::Brightness},
                    {"--kodalith", AmountEffect::Kodalith},
                    {"--pixellize", AmountEffect::Pixellize}};
    static const struct {
        const char* word;
        OneShotEffect effect;
    } kOneShots[] = {{"--sharpen", OneShotEffect::Sharpen},
                     {"--sharpen-slightly", OneShotEffect::SharpenSlightly},
                     {"--remove-noise", OneShotEffect::RemoveNoise},
                     {"--negative", OneShotEffect::Negative},
                     {"--mirror", OneShotEffect::Mirror},
                     {"--flip", OneShotEffect::Flip}};
    // Quotes the range from the same table that InSliderRange checks, so message and check cannot
    // drift apart.
    const auto rangeText = [](AmountEffect effect) {
        const SliderSetup& slider = AmountEntryOf(effect).first;
        return QStringLiteral(" takes a whole number from %1 to %2")
            .arg(slider.min)
            .arg(slider.max);
    };

    // `i` stands on the step's own word. A branch that takes values moves it past them, and the
    // loop's increment then goes to the next step. With "--blur 3 --flip", the blur at 0 moves `i`
    // to 1, and the loop goes on with "--flip" at 2.
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        // The word k places further on, or nullopt past the end of the line, so a step typed last
        // without its value gets the message about its range. It must be asked before `i` is
        // moved, since it counts from the present `i`.
        const auto value = [&](qsizetype k) -> std::optional<QString> {
            return i + k < words.size() ? std::optional<QString>(words[i + k]) : std::nullopt;
        };
        EditStep step;
        step.word = word;
        bool known = false;
        for (const auto& a : kAmounts) {
            if (word != QLatin1String(a.word))
                continue;
            known = true;
            const std::optional<QString> text = value(1);
            const std::optional<int32_t> amount = text ? WholeNumber(*text) : std::nullopt;
            if (!amount || !InSliderRange(a.effect, *amount))
                return word + rangeText(a.effect);
            step.effect = a.effect;
            step.amount1 = *amount;
            // `word` stays bound to the step's name, so the comparisons below still look at the
            // step and not at its value.
            ++i;
        }
        for (const auto& o : kOneShots) {
            if (word == QLatin1String(o.word)) {
                known = true;
                step.kind = EditStep::OneShot;
                step.oneShot = o.effect;
            }
        }
        if (known) {
            steps << step;
            continue;
        }
        if (word == QLatin1String("--gamma")) {
            // The slider gives hundredths from .01 to .99.
            bool ok = false;
            const double gamma = value(1) ? value(1)->toDouble(&ok) : 0;
            // Rounding comes before the range check, so the check sees the value that will be
            // used. For example 0.456 becomes 46 and is stored as 0.46, while 0.004 becomes 0 and
            // is refused.
            const double hundredths = std::round(gamma * 100);
            // The check reads the slider table but the message spells the range out, so a changed
            // Gamma range has to be changed in both.
            if (!ok || !InSliderRange(AmountEffect::Gamma, hundredths))
                return word + QStringLiteral(" takes a number from 0.01 to 0.99");
            step.effect = AmountEffect::Gamma;
            step.amount1 = hundredths / 100;
            ++i;
        } else if (word == QLatin1String("--contrast")) {
            const int32_t black = WholeNumber(value(1).value_or(QString())).value_or(0);
            const int32_t white = WholeNumber(value(2).value_or(QString())).value_or(0);
            // 0 (no number) is outside the range too.
            if (!InSliderRange(AmountEffect::Contrast, black) ||
                !InSliderRange(AmountEffect::Contrast, white))
                return word + QStringLiteral(" takes two whole numbers from 1 to 255");
            step.effect = AmountEffect::Contrast;
            step.amount1 = black;
            step.amount2 = white;
            // Both numbers passed the range check, so both words are there to be skipped.
            i += 2;
        } else if (word == QLatin1String("--resize")) {
            // "800x600" splits into two parts and "800" into one, which leaves the height unset.
            // "800x" has an empty second part, which is no number, so it is refused. Zero and
            // negative sizes pass here and are refused in RunStep, with the resize dialog's
            // messages.
            const QStringList size = value(1).value_or(QString()).split(QLatin1Char('x'));
            const std::optional<int32_t> width = WholeNumber(size.value(0));
            const std::optional<int32_t> height =
                size.size() == 2 ? WholeNumber(size[1]) : std::nullopt;
            if (!value(1) || !width || size.size() > 2 || (size.size() == 2 && !height))
                return word + QStringLiteral(" takes WIDTHxHEIGHT or WIDTH");
            step.kind = EditStep::Resize;
            step.width = *width;
            step.height = height;
            ++i;
        } else if (word == QLatin1String("--reduce-8bit")) {
            step.kind = EditStep::Reduce8Bit;
        } else if (word == QLatin1String("--grayscale")) {
            step.kind = EditStep::Grayscale;
        } else if (word == QLatin1String("--quality")) {
            const std::optional<int32_t> q = value(1) ? WholeNumber(*value(1)) : std::nullopt;
            if (!q || *q < 1 || *q > 100)
                return word + QStringLiteral(" takes a whole number from 1 to 100");
            options.quality = q;
            ++i;
            // Save options are no steps: `continue` skips the append at the end of the loop. They
            // may therefore stand anywhere among the steps, and a repeated option replaces the
            // earlier value.
            continue;
        } else if (word == QLatin1String("--transparent")) {
            const std::optional<int32_t> index = value(1) ? WholeNumber(*value(1)) : std::nullopt;
            if (!index)
                return word + QStringLiteral(" takes a colour index");
            options.transparent = index;
            ++i;
            continue;
        } else if (word == QLatin1String("--interlaced")) {
            options.interlaced = true;
            continue;
        } else {
            return QStringLiteral("unknown edit step: ") + word;
        }
        // Steps are kept in typed order with repeats, so "--blur 3 --blur 3" blurs twice.
        steps << step;
    }
    return QString();
}

// Runs one step with the image window's own commands. False after its message.
bool RunStep(ImageSession& session, const EditStep& step) {
    ImageCommands& changes = session.imageCommands;
    // The calls for amount and one-shot effects give no result that is used here, so success is
    // read from the change count having moved. It has to be noted before the step runs.
    const int16_t before = changes.ChangeCount();
    switch (step.kind) {
    case EditStep::Amount:
        changes.ApplyAmountEffect(step.effect, step.amount1, step.amount2);
        break;
    case EditStep::OneShot:
        changes.ApplyOneShot(step.oneShot);
        break;
    case EditStep::Resize: {
        // The resize dialog's checks and messages, and its proportional height.
        if (step.width <= 0) {
            session.helpers.ShowError(QStringLiteral("Invalid width entered!"));
            return false;
        }
        // Read when the step runs, so a proportional height follows the image as the engine holds
        // it at that point, not the size of the input file.
        const ImageInfo& current = session.images.CurrentImage();
        const int32_t height = step.height.value_or(
            FormResizeModel::ProportionalHeight(step.width, current.Width, current.Height));
        // Covers a typed height of zero or less as well as a computed one.
        if (height <= 0) {
            session.helpers.ShowError(QStringLiteral("Invalid height entered!"));
            return false;
        }
        return changes.ResizeTo(step.width, height);
    }
    case EditStep::Reduce8Bit:
        return changes.ReduceTo8Bit();
    case EditStep::Grayscale:
        return changes.ReduceToGray();
    }
    // Only amount and one-shot steps get here; the other kinds have returned their own result
    // above.
    if (changes.ChangeCount() == before) {
        session.ui.refuse(QStringLiteral("vimo: image edit: ") + step.word +
                          QStringLiteral(" could not be applied"));
        return false;
    }
    return true;
}

// Loads IN, runs the steps in order, then writes OUT whole or not at all.
// The refusal of an output name of no type the program writes.
QString NotAWritableName(const QString& out) {
    return QStringLiteral("'") + out +
           QStringLiteral("' is not a BMP, GIF, JPG, PCX, TGA, TIF, PNG or WebP file name");
}

// The callers have already checked that OUT names a writable type. The save comes last, so a
// failed load or step returns before the output is written.
int Edit(CliContext& ctx, const QString& in, const QString& out, const QList<EditStep>& steps,
         const SaveOptions& options, int32_t defaultQuality) {
    ImageSession session(ctx);
    // The command line is the answer to the reductions' warning.
    session.ui.setAnswer(AnswerYes);
    // Without this each accepted warning would be printed on standard output with its "Yes".
    session.ui.setQuietQuestions(true);
    session.helpers.BusyOn();
    const QString loadMessage = session.images.LoadImageFile(in, in);
    session.helpers.BusyOff();
    // LoadImageFile hands its message back, so it has to be printed here; refuse also marks the
    // session as failed.
    if (!loadMessage.isEmpty()) {
        session.ui.refuse(loadMessage);
        return kFailure;
    }
    session.images.CurrentImage().FileName = in;
    for (const EditStep& step : steps) {
        // RunStep has already given its message. Later steps and the save are skipped, so a
        // half-edited image is never written.
        if (!RunStep(session, step))
            return kFailure;
    }
    // Must be queued before the save: the console's input box counts as cancelled when its queue
    // is empty. The text is the --quality value if one was given, else the calling command's
    // default, so a plain convert queues "75".
    session.ui.queueInput(QString::number(options.quality.value_or(defaultQuality)));
    // Without --transparent the call gets -1 and 0. "--transparent 5" gives 5 and 2, and adding
    // --interlaced gives 5 and 3.
    session.saving.SetGifTransparency(options.transparent.value_or(-1),
                                      options.transparent ? (options.interlaced ? 3 : 2) : 0);
    const SaveOutcome saved = session.saving.SaveWorkImage(out);
    // The bare code is printed only when saving showed no error box of its own, so one failure
    // does not give two messages.
    if (!saved.written() && !session.ui.errorShown())
        session.ui.refuse(QStringLiteral("vimo: image: '") + out +
                          QStringLiteral("' was not written (code ") + QString::number(saved.code) +
                          QStringLiteral(")"));
    return session.Finish(saved.written());
}

int EditCommand(CliContext& ctx, const QStringList& args) {
    // The two file names must come before the steps. A word with two dashes in either place means
    // a name was left out; without this test the step would be taken for a file.
    if (args.size() < 2 || args[0].startsWith(QLatin1String("--")) ||
        args[1].startsWith(QLatin1String("--")))
        return ImageUsageError(ctx, QStringLiteral("edit takes an input and an output file"));
    const QString out = args[1];
    QList<EditStep> steps;
    SaveOptions options;
    const QString wrong = ParseEdit(args.mid(2), steps, options);
    if (!wrong.isEmpty())
        return ImageUsageError(ctx, wrong);
    // The type is taken from the output name alone. Options bound to a format are held against it
    // here, before the input is loaded, so a mismatch is refused and not silently dropped at the
    // save.
    const ImageType outType = SaveTypeOfName(out);
    if (!IsWritableType(outType))
        return ImageUsageError(ctx, NotAWritableName(out));
    if (options.quality && outType != ImageType::Jpg && outType != ImageType::Webp)
        return ImageUsageError(ctx, QStringLiteral("--quality is for a JPG or WebP file"));
    if ((options.transparent || options.interlaced) && outType != ImageType::Gif)
        return ImageUsageError(ctx, QStringLiteral("--transparent is for a GIF file"));
    // Alone, --interlaced would have no effect, since Edit looks at it only when a transparent
    // index is set.
    if (options.interlaced && !options.transparent)
        return ImageUsageError(ctx, QStringLiteral("--interlaced goes with --transparent"));
    return Edit(ctx, args[0], out, steps, options, kPreviewJpegQuality);
}

int Convert(CliContext& ctx, const QString& in, const QString& out) {
    if (!IsWritableType(SaveTypeOfName(out)))
        return ImageUsageError(ctx, NotAWritableName(out));
    return Edit(ctx, in, out, {}, SaveOptions{}, kConvertJpegQuality);
}

// The preview "Add to Archive" stores for IN, written to OUT whole or not at all. False after
// the message of what went wrong.
bool WritePreview(ImageSession& session, const QString& in, const QString& out) {
    session.helpers.BusyOn();
    // The whole JPEG is made in memory before the output is touched, so an input that cannot be
    // used leaves an existing output file as it was.
    const StoredPreviewJpeg made = MakeStoredPreviewJpeg(in, in);
    session.helpers.BusyOff();
    switch (made.outcome) {
    case StoredPreviewJpeg::Outcome::Made:
        break;
    case StoredPreviewJpeg::Outcome::NotLoaded:
        // This outcome can print two lines: the allocation failure first, when there was one, and
        // then the general text about the input.
        if (!made.allocationMessage.isEmpty())
            session.ui.refuse(made.allocationMessage);
        session.ui.refuse(InvalidGraphicText(in));
        return false;
    case StoredPreviewJpeg::Outcome::NoMemory:
        session.ui.refuse(kAddNoMemory);
        return false;
    // The outcome tells these failures apart, but they share one message.
    case StoredPreviewJpeg::Outcome::NotFitted:
    case StoredPreviewJpeg::Outcome::NotResized:
    case StoredPreviewJpeg::Outcome::NotWritten:
        session.ui.refuse(kAddUnknownError);
        return false;
    }
    // The callback only fills the descriptor it is given and answers with a library code. errno is
    // read straight after the failed write, before another call can change it, so that a full disk
    // keeps its own code; other write errors become kCantCreate.
    const int32_t code = ReplaceFileWith(out, session.state.random, [&](int descriptor) {
        if (files::WriteAll(descriptor, made.jpeg.constData(), made.jpeg.size()))
            return kOk;
        return errno == ENOSPC ? kDiskFull : kCantCreate;
    });
    if (code != kOk) {
        // The library's text can be empty for a code; the fallback makes sure that a failure still
        // prints a line and sets the error flag.
        const QString message = SaveFailureMessage(code, 24, out);
        session.ui.refuse(message.isEmpty() ? QStringLiteral("vimo: image: '") + out +
                                                  QStringLiteral("' was not written")
                                            : message);
        return false;
    }
    return true;
}

// Each IN OUT pair in turn, in one session: a failed pair does not stop the others.
int PreviewCommand(CliContext& ctx, const QStringList& pairs) {
    ImageSession session(ctx);
    bool all = true;
    // ImageCommand has refused an odd count already; the bound also keeps the second index of the
    // pair inside the list.
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        // WritePreview stands to the left of && so that it runs even when `all` is already false.
        // The other way round, the first failure would skip every later pair.
        all = WritePreview(session, pairs[i], pairs[i + 1]) && all;
        ctx.err.flush();
    }
    return session.Finish(all);
}

// The printout is made by the print helper (the only part that links the drawing and print
// libraries), given the same words; its output and exit code are the command's. The line is
// checked here first, so a wrong one gets the usage as every other subcommand's does.
int PrintCommand(CliContext& ctx, const QStringList& args) {
    // Filled only for the sake of the check; the helper is handed the words themselves.
    PrintLine line;
    const QString wrong = ParsePrint(args, line);
    if (!wrong.isEmpty())
        return ImageUsageError(ctx, wrong);
    // Text still buffered in either stream is sent out now, so that it comes before the helper's
    // own output.
    ctx.out.flush();
    ctx.err.flush();
    return RunPrintHelper(ctx, args);
}

} // namespace

// `args` begins with the action word. File counts for the other actions are checked here, so
// Convert's two names and the preview pairs can be indexed without further tests; edit and print
// check their own words.
int ImageCommand(CliContext& ctx, const QStringList& args) {
    if (args.isEmpty())
        return ImageUsageError(
            ctx, QStringLiteral("missing info, show-info, check, convert, edit, preview or print"));
    const QString action = args.front();
    const QStringList rest = args.mid(1);
    // These three share one rule, at least one file name, and each prints its results file by
    // file.
    if (action == QLatin1String("info") || action == QLatin1String("check") ||
        action == QLatin1String("show-info")) {
        if (rest.isEmpty())
            return ImageUsageError(ctx, action + QStringLiteral(" takes one or more file names"));
        if (action == QLatin1String("show-info"))
            return ShowInfo(ctx, rest);
        return action == QLatin1String("info") ? Info(ctx, rest) : Check(ctx, rest);
    }
    if (action == QLatin1String("edit"))
        return EditCommand(ctx, rest);
    if (action == QLatin1String("print"))
        return PrintCommand(ctx, rest);
    if (action == QLatin1String("preview")) {
        // An odd count means that some input has no output. The whole line is refused before any
        // preview is made.
        if (rest.isEmpty() || rest.size() % 2 != 0)
            return ImageUsageError(
                ctx, QStringLiteral("preview takes pairs of an input and an output file"));
        return PreviewCommand(ctx, rest);
    }
    if (action == QLatin1String("convert")) {
        if (rest.size() != 2)
            return ImageUsageError(ctx,
                                   QStringLiteral("convert takes an input and an output file"));
        return Convert(ctx, rest[0], rest[1]);
    }
    // Reached only when no action matched, since each branch above returns.
    return ImageUsageError(ctx, QStringLiteral("unknown image command: ") + action);
}

} // namespace vimo::cli
