/*
 * Answers the program logic's requests for user interaction with Qt widgets: it runs boxes and
 * dialogs modally and turns their results into plain values. Model dialogs are looked up by form
 * name, so a dialog must be registered before showModal is asked for it. Each window opened here
 * gets its parent from dialogParent, which keeps it above a modal window already up. The busy flag
 * and the printer last between calls: the first keeps the pointer balanced, the second carries a
 * choice made in the printer dialog to later printouts.
 */
#include "app/forms/qt_ui.h"

#include "app/forms/form_main.h"
#include "app/printing/printer_resolution.h"

#include "core/dialog_model.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace vimo {

namespace {

// What one BoxStyle means in Qt's terms; LayoutOf fills it and box reads it.
struct BoxLayout {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::Icon icon;
};

BoxLayout LayoutOf(BoxStyle style) {
    using MB = QMessageBox;
    switch (style) {
    case BoxStyle::Error:
        return {MB::Ok, MB::Ok, MB::Critical};
    case BoxStyle::Question:
        return {MB::Yes | MB::No, MB::Yes, MB::Question};
    case BoxStyle::Information:
        return {MB::Ok, MB::Ok, MB::Information};
    case BoxStyle::Plain:
        return {MB::Ok, MB::Ok, MB::NoIcon};
    case BoxStyle::Overwrite:
        return {MB::Yes | MB::No, MB::Yes, MB::Critical};
    case BoxStyle::Warning:
        return {MB::Yes | MB::No, MB::Yes, MB::Warning};
    case BoxStyle::ThreeWay:
        return {MB::Yes | MB::No | MB::Cancel, MB::Yes, MB::NoIcon};
    }
    // Reached only by a value outside the enumeration, which is shown like Plain.
    return {MB::Ok, MB::Ok, MB::NoIcon};
}

// Takes what QMessageBox::exec returns. Esc counts as the Cancel button where there is one, and as
// the only button of a one-button box, so leaving an OK box that way still gives AnswerOk.
int AnswerOf(int button) {
    switch (button) {
    case QMessageBox::Yes:
        return AnswerYes;
    case QMessageBox::No:
        return AnswerNo;
    case QMessageBox::Ok:
        return AnswerOk;
    default:
        return AnswerCancel;
    }
}

// Gives every control of a Qt dialog an accessible name: Qt names only some of them. A
// control is named from kNames by its object name, else by its label, its text or its tip.
void NameDialogControls(QDialog& dialog) {
    // The keys are object names Qt gives the parts of its own file dialog. A key that matches
    // nothing does no harm: that control goes on to the later sources of a name.
    static const std::map<QString, QString> kNames = {
        {QStringLiteral("lookInCombo"), QStringLiteral("Look in")},
        {QStringLiteral("backButton"), QStringLiteral("Back")},
        {QStringLiteral("forwardButton"), QStringLiteral("Forward")},
        {QStringLiteral("toParentButton"), QStringLiteral("Parent folder")},
        {QStringLiteral("newFolderButton"), QStringLiteral("Create new folder")},
        {QStringLiteral("listModeButton"), QStringLiteral("List view")},
        {QStringLiteral("detailModeButton"), QStringLiteral("Detail view")},
        {QStringLiteral("sidebar"), QStringLiteral("Places")},
        {QStringLiteral("listView"), QStringLiteral("Files")},
        {QStringLiteral("treeView"), QStringLiteral("Files")},
        {QStringLiteral("fileNameEdit"), QStringLiteral("File name")},
        {QStringLiteral("fileTypeCombo"), QStringLiteral("Files of type")},
        {QStringLiteral("buttonBox"), QStringLiteral("Buttons")},
    };
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
        // A name that is already set wins over whatever would be found here.
        if (!widget->accessibleName().isEmpty())
            continue;
        QString name;
        if (const auto it = kNames.find(widget->objectName()); it != kNames.end())
            name = it->second;
        else if (const auto* button = qobject_cast<QAbstractButton*>(widget))
            name = button->text().remove(QLatin1Char('&'));
        // Also reached by a button without text, such as one with only an icon. The label is the
        // one whose buddy is this control; "&File name:" becomes "File name".
        if (name.isEmpty()) {
            for (const QLabel* label : dialog.findChildren<QLabel*>()) {
                if (label->buddy() == widget) {
                    name = label->text().remove(QLatin1Char('&')).remove(QLatin1Char(':'));
                    break;
                }
            }
        }
        if (name.isEmpty())
            name = widget->toolTip();
        // The last resort, so that a reader has something to say; a control without even an object
        // name stays unnamed.
        if (name.isEmpty())
            name = widget->objectName();
        if (!name.isEmpty())
            widget->setAccessibleName(name);
    }
}

} // namespace

QtUi::QtUi(FormMain* window) : main_(window) {}

// The override pointer belongs to the application, not to this object, so it would stay on after
// the object is gone.
QtUi::~QtUi() {
    busy(false);
}

void QtUi::setMainWindow(FormMain* window) {
    main_ = window;
}

QWidget* QtUi::dialogParent() const {
    // Over a modal window (the image window, a dialog) when one is up, else the main window.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    // Null when the window is gone or was never set; the dialog then opens without a parent.
    return main_.data();
}

int QtUi::box(BoxStyle style, const QString& text, const QString& caption) {
    const BoxLayout layout = LayoutOf(style);
    QMessageBox box(layout.icon, caption, text, layout.buttons, dialogParent());
    // Texts carry file and archive names: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(layout.defaultButton);
    return AnswerOf(box.exec());
}

// Cancel gives nullopt, which keeps it apart from OK on an empty field.
std::optional<QString> QtUi::inputBox(const QString& prompt, const QString& caption,
                                      const QString& preset) {
    QInputDialog dialog(dialogParent());
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(preset);
    // QInputDialog has no text format setting of its own, so its labels are set directly; by
    // default a QLabel guesses, and could take a prompt with tags in it for rich text.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

void QtUi::registerDialog(const QString& formName, DialogFactory factory) {
    dialogs_[formName] = std::move(factory);
}

// Held as a guarded pointer: if the dialog is destroyed, showModal falls back to a factory of the
// same name.
void QtUi::registerLoadedDialog(const QString& formName, QDialog* dialog) {
    loadedDialogs_[formName] = dialog;
}

// Show comes before exec, so that shown() afterwards tells whether the model hid itself, as on a
// button it handled, or still has to be told of the closing. The last Hide leaves the model hidden
// whatever CloseBox did.
void QtUi::showModal(DialogModel& model) {
    model.Show();
    const auto loaded = loadedDialogs_.find(model.formName());
    const auto it = dialogs_.find(model.formName());
    if (loaded != loadedDialogs_.end() && loaded->second) {
        loaded->second->exec();
    } else if (it != dialogs_.end()) {
        // The factory hands over ownership. The dialog is deleted here after its one use, as its
        // parent would otherwise keep it until the parent itself goes.
        QDialog* dialog = it->second(model, dialogParent());
        if (dialog) {
            dialog->exec();
            delete dialog;
        }
    }
    // Closed by the window's close box (or no dialog could be made).
    if (model.shown())
        model.CloseBox();
    model.Hide();
}

// Cancel returns the preset unchanged, so the caller cannot tell it from choosing the preset
// again.
QString QtUi::fileDialog(FileDialogMode mode, const QString& preset, const QString& filter) {
    QFileDialog dialog(dialogParent());
    dialog.setObjectName(QStringLiteral("CommonDialog1"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const bool open = mode == FileDialogMode::Open;
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setWindowTitle(open ? QStringLiteral("Open") : QStringLiteral("Save As"));
    dialog.setAccessibleName(dialog.windowTitle());
    // Only a single pattern gives a default suffix when saving: with "*.bmp" it is "bmp", and
    // "photo" becomes "photo.bmp"; "*.bmp;*.jpg" sets none.
    dialog.setNameFilter(filter);
    // A name typed without an extension gets the filter's, as a Linux desktop user expects.
    if (!open && filter.startsWith(QStringLiteral("*.")) && !filter.contains(QLatin1Char(';')))
        dialog.setDefaultSuffix(filter.mid(2));
    dialog.selectFile(preset);
    NameDialogControls(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return preset;
    return dialog.selectedFiles().constFirst();
}

std::optional<SaveDialogChoice> QtUi::saveFileDialog(const SaveDialogRequest& request) {
    // The file-name field as it was before the type filter last changed.
    std::optional<QString> before;
    // Declared after `before`, so it is destroyed first and its connections never outlive the text
    // they refer to.
    QFileDialog dialog(dialogParent());
    dialog.setObjectName(QStringLiteral("CommonDialog1"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowTitle(QStringLiteral("Save As"));
    dialog.setAccessibleName(dialog.windowTitle());
    dialog.setNameFilters(request.filters);
    // An index out of range leaves the dialog on its own initial filter.
    if (request.filter >= 0 && request.filter < request.filters.size())
        dialog.selectNameFilter(request.filters.at(request.filter));
    dialog.setDirectory(request.folder);
    dialog.selectFile(request.name);
    NameDialogControls(dialog);

    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (request.nameForFilter && types && name) {
        // Qt puts the new filter's first suffix in place of any suffix before it tells of the
        // choice: the field's text is taken as the index changes, ahead of that.
        QObject::connect(types, &QComboBox::currentIndexChanged, &dialog,
                         [&before, name] { before = name->text(); });
        // Runs after the index change has stored the text. With "scan.bmp" in the field and a
        // "*.jpg" filter chosen, nameForFilter gets "scan.bmp" and the new index, not the name Qt
        // has already altered.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&request, &before, name](const QString& filter) {
                             // Without a stored text, the field's present one is used.
                             const QString text = before.value_or(name->text());
                             // Emptied so that a later choice cannot pick up this old text.
                             before.reset();
                             const auto index = static_cast<int>(request.filters.indexOf(filter));
                             name->setText(request.nameForFilter(text, index));
                         });
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // The index is -1 when the selected filter is not among the request's filters.
    const int chosen = static_cast<int>(request.filters.indexOf(dialog.selectedNameFilter()));
    return SaveDialogChoice{dialog.selectedFiles().constFirst(), chosen};
}

void QtUi::busy(bool on) {
    // Qt stacks override pointers, one restore for each set. Passing on only changes keeps at most
    // one of ours on the stack: on, on, off makes one set and one restore.
    if (on == busy_)
        return;
    busy_ = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void QtUi::status(const QString& text) {
    if (main_)
        main_->setStatusText(text);
}

void QtUi::progress(std::optional<double> percent) {
    if (main_)
        main_->setProgress(percent);
}

void QtUi::beep() {
    QApplication::beep();
}

// Handlers run nested inside the caller, so its state may have changed when this returns.
void QtUi::pendingEvents() {
    QCoreApplication::processEvents();
}

// Made at first use and then kept, so printerSetup and printDevice work on the same object.
QPrinter& QtUi::printer() {
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void QtUi::printerSetup() {
    QPrintDialog dialog(&printer(), dialogParent());
    dialog.setObjectName(QStringLiteral("CommonDialog1"));
    dialog.setWindowTitle(QStringLiteral("Printer Setup"));
    dialog.setAccessibleName(dialog.windowTitle());
    NameDialogControls(dialog);
    // The result is not needed: on acceptance the dialog writes the choice into the printer
    // itself.
    dialog.exec();
}

// The printout's size is not used. The device returned stays owned by this object; the caller must
// not delete it.
QPagedPaintDevice* QtUi::printDevice(const QSizeF&, const QString& title) {
    QPrinter& chosen = printer();
    // With no printer in the system Qt falls back to a PDF file, which needs a name.
    if (!chosen.isValid() ||
        (chosen.outputFormat() == QPrinter::PdfFormat && chosen.outputFileName().isEmpty()))
        return nullptr;
    chosen.setDocName(title);
    // Asked anew for each printout, since another printer may have been chosen in between, and
    // before the caller starts painting on the device.
    UsePrinterResolution(chosen);
    return &chosen;
}

} // namespace vimo
