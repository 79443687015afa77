/*
 * Tests use the fixture here to drive a Catalogue over a fresh database file, with a scripted Ui
 * in the user's place. A test queues names, answers and dialog scripts in ui_, runs a command
 * through a helper, and then compares the recorded boxes, state_, the lists and the rows read back
 * through db_. A command runs to its end within the call, so whatever it will ask for has to be
 * queued beforehand. TearDown fails the test when something queued was not used.
 */
#pragma once
// A catalogue over its own new database file, driven through a scripted Ui.

#include "archive/catalogue.h"
#include "archive/password_hash.h"
#include "db_test_util.h"
#include "tests/support/scripted_ui.h"

#include <QLocale>
#include <functional>
#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace vimo::testing {

using DialogScript = std::function<void(DialogModel&)>;

// formPassword: types both fields and presses OK.
inline DialogScript TypeNewPassword(const QString& password, const QString& verify) {
    // The texts are captured by value because the script runs later, when the parameters are gone.
    // Casting to a reference throws if another dialog is shown, so a wrong dialog fails the test.
    return [=](DialogModel& dialog) {
        auto& form = dynamic_cast<FormPasswordModel&>(dialog);
        form.setTextPassword(password);
        form.setTextVerify(verify);
        form.Ok();
    };
}

// formGet: types the password and presses OK.
inline DialogScript TypePassword(const QString& password) {
    return [=](DialogModel& dialog) {
        auto& form = dynamic_cast<FormGetModel&>(dialog);
        EXPECT_TRUE(form.textPassword().isEmpty()) << "formGet is cleared before every use";
        form.setTextPassword(password);
        form.Ok();
    };
}

// Serves both password dialogs. The pointer cast gives null for a dialog that is not formGet, and
// the reference cast then throws unless it is formPassword.
inline DialogScript PressCancel() {
    return [](DialogModel& dialog) {
        if (auto* get = dynamic_cast<FormGetModel*>(&dialog))
            get->Cancel();
        else
            dynamic_cast<FormPasswordModel&>(dialog).Cancel();
    };
}

// One Argon2id string of "secret", made once for all tests (hashing is slow on purpose).
inline const QString& SecretHash() {
    static const QString hash = HashPassword(QStringLiteral("secret")).value_or(QString());
    return hash;
}

class CatalogueTest : public TempFolder {
protected:
    void SetUp() override {
        // Fixes the separators in sizes, so that 12345 is shown as "12,345" whatever the settings
        // of the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        path_ = Path(QStringLiteral("vimo20.mdb"));
        QString error;
        ASSERT_TRUE(CreateEmptyDatabase(path_, &error)) << error.toStdString();
        ASSERT_EQ(db_.OpenArchiveDatabase(path_), 0);
    }

    // Every scripted answer was asked for: nothing more, nothing less.
    void TearDown() override {
        // Something left over means that the catalogue asked fewer questions than the test
        // expected.
        EXPECT_TRUE(ui_.answers.empty()) << "unused answers: " << ui_.answers.size();
        EXPECT_TRUE(ui_.inputs.empty()) << "unused inputs: " << ui_.inputs.size();
        EXPECT_TRUE(ui_.dialogScripts.empty()) << "unused dialog scripts";
        EXPECT_TRUE(ui_.injectedEvents.empty()) << "events that never ran";
    }

    // Rows put in place directly, with bound values.
    void AddArchiveRow(int number, const QString& name, const QVariant& password = {}) {
        ASSERT_TRUE(db_.Execute("INSERT INTO Archives (Number, Name, Password) VALUES (?, ?, ?)",
                                {number, name, password}));
    }
    void AddMemberRow(int archive, const QString& name, qint64 size,
                      const QVariant& description = {}) {
        ASSERT_TRUE(db_.Execute("INSERT INTO Graphics (ArchiveNumber, Name, FileSize, "
                                "PreviewSize, Description) VALUES (?, ?, ?, 0, ?)",
                                {archive, name, size, description}));
    }
    // Count, ArchiveRows and StoredPassword all use slot 3, so none of them may be called inside a
    // loop that still reads from that slot.
    int Count(const char* sql) {
        db_.OpenSlot(QString::fromLatin1(sql), 3);
        return db_.FieldLongAt(0, 3);
    }
    // "number:name" of every archive row, by number.
    QStringList ArchiveRows() {
        // A null name is shown as "<null>", so it cannot be mistaken for an empty one.
        QStringList rows;
        for (db_.OpenSlot("SELECT Number, Name FROM Archives ORDER BY Number", 3);
             !db_.SlotAtEnd(3); db_.Slot(3)->MoveNext())
            rows << QString::number(db_.FieldLongAt(0, 3)) + ":" +
                        db_.FieldTextAt(1, 3).value_or("<null>");
        return rows;
    }
    // There are two levels of nothing: an empty optional when there is no field to read, and a
    // null QVariant for an archive without a password. Calling value() on the first throws.
    std::optional<QVariant> StoredPassword(const QString& name) {
        db_.OpenSlot("SELECT Password FROM Archives WHERE Name=?", 3, {name});
        return db_.Field("Password", 3);
    }

    // The user's actions.
    void Create(const QString& name, std::optional<DialogScript> password = std::nullopt) {
        ui_.inputs.push_back(name);
        // A given script means Yes to the password question, and it then runs when formPassword is
        // shown. Without one the answer is No and no dialog is expected.
        ui_.answers.push_back(password ? AnswerYes : AnswerNo);
        if (password)
            ui_.dialogScripts.push_back(*password);
        catalogue_.CreateNewArchiveCommand();
    }
    // A name refused before the password question.
    void CreateRefused(const QString& name) {
        ui_.inputs.push_back(name);
        catalogue_.CreateNewArchiveCommand();
    }
    void DoubleClick(const QString& name) {
        // Opening goes by the current entry and deleting by the selected ones, so this sets only
        // the former and Select only the latter.
        const int index = catalogue_.archiveList().indexOf(name);
        ASSERT_GE(index, 0) << name.toStdString();
        catalogue_.archiveList().setCurrent(index);
        catalogue_.OpenArchive();
    }
    void Select(const QStringList& names) {
        for (const QString& name : names) {
            const int index = catalogue_.archiveList().indexOf(name);
            ASSERT_GE(index, 0) << name.toStdString();
            catalogue_.archiveList().setSelected(index, true);
        }
    }
    QStringList BoxTexts() const {
        QStringList texts;
        for (const RecordedBox& box : ui_.boxes)
            texts << box.text;
        return texts;
    }
    // Questions and information boxes are left out, so a test can check refusals without listing
    // every box.
    QStringList ErrorTexts() const {
        QStringList texts;
        for (const RecordedBox& box : ui_.boxes)
            if (box.style == BoxStyle::Error)
                texts << box.text;
        return texts;
    }

    QString path_;
    ScriptedUi ui_;
    AppState state_;
    CommandHelpers helpers_{state_, ui_};
    ArchiveDatabase db_;
    // Declared last because it is built from state_, helpers_ and db_. Members are built in this
    // order and destroyed in reverse, so those three outlive it.
    Catalogue catalogue_{state_, helpers_, db_};
};

} // namespace vimo::testing
