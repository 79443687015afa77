// The pieces under the catalogue: the list models, the member line, the two password dialog
// models and password hashing.

#include "archive/catalogue.h"
#include "archive/list_models.h"
#include "archive/password_dialogs.h"
#include "archive/password_hash.h"
#include "tests/support/scripted_ui.h"

#include <gtest/gtest.h>

namespace vimo::testing {
namespace {

TEST(EntryList, SortedListOrdersCaseInsensitivelyThenCaseSensitively) {
    const struct {
        QStringList added;
        QStringList expected;
    } cases[] = {
        {{"b", "A", "a", "B"}, {"A", "a", "B", "b"}},
        {{"cats", "Cats", "CATS", "cat"}, {"cat", "CATS", "Cats", "cats"}},
        {{"Zoo", "\u00e4pfel", "apple", "10", "9"}, {"10", "9", "apple", "Zoo", "\u00e4pfel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added.join(',').toStdString());
        EntryList one{EntryList::Order::Sorted};
        for (const QString& text : c.added)
            one.add(text);
        EXPECT_EQ(one.texts(), c.expected);
        // Adding one at a time and assigning a whole list take different ways in and must end in
        // the same order.
        EntryList all{EntryList::Order::Sorted};
        all.assign(c.added);
        EXPECT_EQ(all.texts(), c.expected);
    }
    // Without an order given, the list keeps the entries as they were added.
    EntryList asAdded;
    for (const char* text : {"b", "a", "c"})
        asAdded.add(text);
    EXPECT_EQ(asAdded.texts(), (QStringList{"b", "a", "c"}));
}

TEST(EntryList, SelectionAndCurrentStayWithTheirEntries) {
    EntryList list{EntryList::Order::Sorted};
    list.add("b");
    list.add("d");
    // Index 1 is "d". Adding "a" in front moves it to 2, and both the selection and the current
    // index have to follow.
    list.setSelected(1, true);
    list.setCurrent(1);
    list.add("a"); // before both
    EXPECT_EQ(list.texts(), (QStringList{"a", "b", "d"}));
    EXPECT_EQ(list.selectedIndexes(), QList<int>{2});
    EXPECT_EQ(list.current(), 2);

    list.setText(2, "aa"); // a sorted list moves the entry with its flags
    EXPECT_EQ(list.texts(), (QStringList{"a", "aa", "b"}));
    EXPECT_EQ(list.selectedIndexes(), QList<int>{1});
    EXPECT_EQ(list.current(), 1);

    // Removing "a" moves the current "aa" from 1 to 0. Removing index 0 again takes "aa" itself,
    // so neither a current nor a selected entry is left, although "b" moves into its place.
    list.removeAt(0);
    EXPECT_EQ(list.current(), 0);
    list.removeAt(0); // the current entry goes: no current entry
    EXPECT_EQ(list.current(), -1);
    EXPECT_TRUE(list.selectedIndexes().isEmpty());
    // An index past the end is no failure: there is no current entry, and text() gives a null
    // string.
    list.setCurrent(5);
    EXPECT_EQ(list.current(), -1);
    EXPECT_EQ(list.text(5), QString());
}

TEST(EntryList, ListenerHearsEveryChange) {
    EntryList list;
    QStringList heard;
    list.setListener([&](const EntryList::Change& change) {
        // Each change is written down as its kind and index, so one comparison covers what was
        // heard, how often and in which order.
        heard << QString("%1@%2").arg(int(change.kind)).arg(change.index);
    });
    using C = EntryList::Change;
    list.add("x");
    list.add("y");
    list.setSelected(1, true);
    list.setSelected(1, true); // no change, nothing heard
    list.setCurrent(1);
    list.setText(0, "z");
    // "y" is current and moves from 1 to 0 here, but only the removal is reported. A listener has
    // to adjust the indexes it keeps by itself.
    list.removeAt(0);
    // Emptying the list is a single Reset with index -1, whatever was selected or current.
    list.clear();
    const auto at = [](C::Kind kind, int index) {
        return QString("%1@%2").arg(int(kind)).arg(index);
    };
    EXPECT_EQ(heard, (QStringList{at(C::Inserted, 0), at(C::Inserted, 1),
                                  at(C::SelectionChanged, 1), at(C::CurrentChanged, 1),
                                  at(C::TextChanged, 0), at(C::Removed, 0), at(C::Reset, -1)}));
}

// Groups are counted from the right, so 999 has no separator and 1000 is the first to get one. The
// minus sign does not count as a digit: -1234 gives "-1,234".
TEST(MemberLine, SizeIsGroupedInThreesWithTheLocalesSeparator) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const struct {
        qint64 size;
        // A reference to one of the two locales above, which outlive the table.
        const QLocale& locale;
        const char* expected;
    } cases[] = {
        {0, english, "0"},
        {7, english, "7"},
        {999, english, "999"},
        {1000, english, "1,000"},
        {12345, english, "12,345"},
        {1234567, english, "1,234,567"},
        {2147483647, english, "2,147,483,647"},
        {-1234, english, "-1,234"},
        {12345, german, "12.345"},
        {123, german, "123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(FormatFileSize(c.size, c.locale), QString(c.expected));
    }
    EXPECT_EQ(MemberLine("cat.gif", 12345, "our cat", english), "cat.gif (12,345 bytes):our cat");
    EXPECT_EQ(MemberLine("cat.gif", 512, "", english), "cat.gif (512 bytes):");
    // Only a count of 1 takes the singular. The count in the label is not grouped, unlike a size
    // in a member line: 1000 stays "1000".
    EXPECT_EQ(ContentsLabel("Cats", 1), "Contents of Cats: 1 file");
    EXPECT_EQ(ContentsLabel("Cats", 1000), "Contents of Cats: 1000 files");
}

// The dialog models need no database, only the state where the result goes and the helpers that
// show error boxes. helpers_ refers to the other two members and so comes after them.
class DialogModelTest : public ::testing::Test {
protected:
    ScriptedUi ui_;
    AppState state_;
    CommandHelpers helpers_{state_, ui_};
};

TEST_F(DialogModelTest, FormGetButtonsSetLastResultAndHide) {
    FormGetModel form(state_);
    EXPECT_EQ(form.formName(), "formGet");
    EXPECT_EQ(form.caption(), "Enter Password for Archive");
    // The result tells the caller how the dialog was left: 0 for OK, 1 for Cancel, and the close
    // box counts as Cancel.
    const struct {
        void (FormGetModel::*press)();
        int lastResult;
    } buttons[] = {
        {&FormGetModel::Ok, 0}, {&FormGetModel::Cancel, 1}, {&FormGetModel::CloseBox, 1}};
    for (const auto& button : buttons) {
        // 7 is a value that no button sets, so finding 0 or 1 afterwards proves that the button
        // wrote it.
        state_.lastResult = 7;
        form.Show();
        (form.*button.press)();
        EXPECT_EQ(state_.lastResult, button.lastResult);
        EXPECT_FALSE(form.shown());
    }
    // The field takes at most eight characters, so the ninth is dropped without a message.
    form.setTextPassword("123456789");
    EXPECT_EQ(form.textPassword(), "12345678");
    form.Clear();
    EXPECT_TRUE(form.textPassword().isEmpty());
}

// The two texts are compared before the emptiness check: an empty password with "x" to verify it
// is reported as a mismatch, and only two empty fields give the message about entering a password.
TEST_F(DialogModelTest, FormPasswordAcceptsOnlyAMatchingNonEmptyPassword) {
    const struct {
        const char* password;
        const char* verify;
        const char* error; // null: accepted
    } cases[] = {
        {"abc", "abc", nullptr},
        {"12345678", "12345678", nullptr},
        {"abc", "abd", "Your verification doesn't match your password!"},
        {"Abc", "abc", "Your verification doesn't match your password!"},
        {"", "x", "Your verification doesn't match your password!"},
        {"abc", "", "Your verification doesn't match your password!"},
        {"", "", "You need to enter a password."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.password) + "/" + c.verify);
        // ui_ is shared by the cases, so the box of the one before has to go for the count of one
        // to hold.
        ui_.boxes.clear();
        state_.lastResult = 5;
        FormPasswordModel form(state_, helpers_);
        form.Show();
        form.setTextPassword(c.password);
        form.setTextVerify(c.verify);
        form.Ok();
        if (c.error) {
            EXPECT_TRUE(form.shown());
            ASSERT_EQ(ui_.boxes.size(), 1u);
            EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Error);
            EXPECT_EQ(ui_.boxes[0].text, c.error);
            // A refusal leaves the result alone and the form open. Code waiting for the dialog
            // must not take the 5 set above for an answer.
            EXPECT_EQ(state_.lastResult, 5);
        } else {
            EXPECT_FALSE(form.shown());
            EXPECT_TRUE(ui_.boxes.empty());
            EXPECT_EQ(state_.lastResult, 0);
        }
        // Refusal gives the same verdict without a form, as an optional that is empty when the
        // password is accepted.
        EXPECT_EQ(FormPasswordModel::Refusal(c.password, c.verify).value_or(QString()),
                  QString(c.error ? c.error : ""));
    }

    FormPasswordModel form(state_, helpers_);
    EXPECT_EQ(form.formName(), "formPassword");
    for (void (FormPasswordModel::*press)() :
         {&FormPasswordModel::Cancel, &FormPasswordModel::CloseBox}) {
        form.Show();
        form.setTextPassword("a");
        (form.*press)();
        EXPECT_EQ(state_.lastResult, 1);
        EXPECT_FALSE(form.shown());
        EXPECT_EQ(form.textPassword(), "a") << "texts are kept for the next use";
    }
    // The second field has the same limit of eight characters as the first.
    form.setTextVerify("verify-long");
    EXPECT_EQ(form.textVerify(), "verify-l");
}

// Two hashes of one password differ by their salt, so they can only be checked with
// PasswordMatches and not by comparing two hashes. The last check makes sure that the stored
// string does not itself work as the password.
TEST(PasswordHash, HashIsSaltedArgon2idAndVerifies) {
    const QString password = QString::fromUtf8("p\xC3\xA4ss w\xC3\xB6rd");
    const std::optional<QString> first = HashPassword(password);
    const std::optional<QString> second = HashPassword(password);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->startsWith("$argon2id$"));
    EXPECT_NE(*first, *second) << "each hash has its own salt";
    EXPECT_TRUE(IsPasswordHash(*first));
    EXPECT_TRUE(PasswordMatches(*first, password));
    EXPECT_FALSE(PasswordMatches(*first, QString::fromUtf8("P\xC3\xA4ss w\xC3\xB6rd")));
    EXPECT_FALSE(PasswordMatches(*first, *first));
}

// A stored text that cannot be read as a hash counts as the password itself and must match in case
// and length. The prefix "$argon2id$" alone is not enough to make it a hash.
TEST(PasswordHash, OtherStoredTextsAreComparedExactly) {
    const struct {
        const char* stored;
        const char* typed;
        bool matches;
    } cases[] = {
        {"secret", "secret", true},         {"secret", "Secret", false},
        {"secret", "secre", false},         {"", "", true},
        {"$argon2id$", "$argon2id$", true}, // not a readable hash: a password like any other
        {"$argon2i", "$argon2i", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_FALSE(IsPasswordHash(c.stored));
        EXPECT_EQ(PasswordMatches(c.stored, c.typed), c.matches);
    }
}

} // namespace
} // namespace vimo::testing
