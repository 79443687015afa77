/*
 * Lays out a fixed-size dialog with a drive box, a folder list and two buttons, and fills both
 * lists from the model's panes. A choice goes to the model first, and then both lists are rebuilt,
 * so the dialog shows what the model settled on and not merely what was clicked. OK closes the
 * dialog only if the model is no longer shown afterwards, while Cancel closes it in any case. The
 * model is held by reference and has to outlive the dialog.
 */
#include "app/forms/form_move.h"
#include "app/forms/model_dialog.h"

#include "app/forms/form_twips.h"
#include "app/forms/qt_ui.h"
#include "browser/form_move_model.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>

namespace vimo {

namespace {

// Folder tree levels are shown by indenting the names, as in the main window.
constexpr int kIndentPerLevel = 2;

} // namespace

FormMove::FormMove(FormMoveModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName(model.formName());
    setWindowTitle(model.caption());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(DesignFont(QStringLiteral("MS Sans Serif"), 8.25, true));
    setFixedSize(TwipsSize(3855, 1905));

    drivelist_ = new QComboBox(this);
    drivelist_->setObjectName(QStringLiteral("drivelist"));
    drivelist_->setAccessibleName(QStringLiteral("Drive"));
    drivelist_->setGeometry(TwipsRect(180, 150, 2205, 315));

    dirlist_ = new QListWidget(this);
    dirlist_->setObjectName(QStringLiteral("dirlist"));
    dirlist_->setAccessibleName(QStringLiteral("Folder"));
    dirlist_->setGeometry(TwipsRect(180, 480, 2205, 1155));

    const auto makeButton = [this](const QString& text, const char* name, int top) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setAccessibleName(text);
        button->setGeometry(TwipsRect(2940, top, 795, 345));
        // Push buttons in a QDialog are auto-default from the start, and one with the focus would
        // take over Enter. With this off, OK stays the default even while Cancel has the focus.
        button->setAutoDefault(false);
        return button;
    };
    buttonOk_ = makeButton(QStringLiteral("OK"), "buttonOK", 90);
    buttonOk_->setDefault(true);
    buttonCancel_ = makeButton(QStringLiteral("Cancel"), "buttonCancel", 510);

    fillDrives();
    fillFolders();

    // activated() comes from a user's choice and not from setCurrentIndex(), and it also comes
    // when the current drive is picked again. The model gets the root stored as item data, not the
    // visible text, which may include a label.
    connect(drivelist_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            model_.PickDrive(drivelist_->itemData(index).toString());
        // A refused drive is replaced by the one the model went back to.
        fillDrives();
        fillFolders();
    });
    // The row serves as the index of the folder entry, which holds because fillFolders() adds one
    // row per entry in the same order. Refilling deletes the clicked item, so it must not be used
    // after that.
    connect(dirlist_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        model_.OpenFolderEntry(dirlist_->row(item));
        fillDrives();
        fillFolders();
    });
    connect(buttonOk_, &QPushButton::clicked, this, &FormMove::ok);
    connect(buttonCancel_, &QPushButton::clicked, this, &FormMove::reject);
    dirlist_->setFocus();
}

// A root "D:" with the label "DATA" is shown as "D:  [DATA]", and without a label as "D:". The
// root alone is kept as item data for the choice handler.
void FormMove::fillDrives() {
    const QSignalBlocker block(drivelist_);
    drivelist_->clear();
    for (const Drive& drive : model_.drivePane().drives()) {
        const QString text = drive.label.isEmpty()
                                 ? drive.root
                                 : drive.root + QStringLiteral("  [") + drive.label + ']';
        drivelist_->addItem(text, drive.root);
    }
    drivelist_->setCurrentIndex(model_.drivePane().IndexOf(model_.currentDrive()));
}

// Ancestor entries get the open folder icon and the others the closed one. At two spaces a level,
// an entry of depth 3 is indented by six spaces and one of depth 0 not at all.
void FormMove::fillFolders() {
    const QSignalBlocker block(dirlist_);
    dirlist_->clear();
    const QIcon open = dirlist_->style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = dirlist_->style()->standardIcon(QStyle::SP_DirClosedIcon);
    for (const FolderEntry& entry : model_.folderPane().entries()) {
        auto* item = new QListWidgetItem(entry.ancestor ? open : closed,
                                         QString(entry.depth * kIndentPerLevel, ' ') + entry.name);
        item->setData(Qt::UserRole, entry.path);
        dirlist_->addItem(item);
    }
    dirlist_->setCurrentRow(model_.folderPane().pathIndex());
}

// The model may stay shown after Ok(), and then the dialog stays open for another try.
void FormMove::ok() {
    model_.Ok();
    if (!model_.shown())
        done(QDialog::Accepted);
}

// The base class is named in the second call because a plain reject() would call this override
// again without end.
void FormMove::reject() {
    model_.Cancel();
    QDialog::reject();
}

void FormMove::closeEvent(QCloseEvent* event) {
    CloseBoxThroughModel(*this, model_, event);
}

// A model of another type makes the cast give null, and the function then returns null instead of
// a dialog.
void RegisterFormMove(QtUi& ui) {
    ui.registerDialog(QStringLiteral("formMove"), [](DialogModel& model, QWidget* parent) {
        auto* form = dynamic_cast<FormMoveModel*>(&model);
        return form ? static_cast<QDialog*>(new FormMove(*form, parent)) : nullptr;
    });
}

} // namespace vimo
