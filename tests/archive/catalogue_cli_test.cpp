// The catalogue subcommands of the vimo program, run as a user runs them on a database file
// and on a server database: output, exit codes and the database afterwards.

#include "archive/database.h"
#include "archive/password_hash.h"
#include "db_test_util.h"

#include "cli_runner.h"
#include "tests/archive/stores.h"

namespace vimo::testing {
namespace {

// Each test runs once for a database file and once for a server database. SetUp makes an empty
// database, the helpers put rows into it or read them back, and Vimo runs the program on it in
// between. Each of these helpers opens its own ArchiveDatabase and lets it go on return, so the
// checks read what the program left in the database and not the state of a shared connection.
class CatalogueCliTest : public TempFolder, public ::testing::WithParamInterface<Store> {
protected:
    void SetUp() override {
        // The name matters for the file store: the program falls back to vimo20.mdb in its working
        // folder when --db is left out, and one test relies on db_ being that very file.
        VIMO_NEW_DATABASE(db_, NewStore(GetParam(), Path("vimo20.mdb"), &skip_, &error_));
    }

    // Runs vimo in the temporary folder with --db pointing at the test's database.
    CliRun Vimo(const QStringList& args, const QByteArray& input = {},
                const QString& locale = "en_US.UTF-8") {
        // --db goes before the subcommand and its arguments. With the default empty input, a
        // command that wants a password finds no line to read and says so.
        return VimoRaw(QStringList{"--db", db_} + args, input, locale);
    }
    CliRun VimoRaw(const QStringList& args, const QByteArray& input = {},
                   const QString& locale = "en_US.UTF-8") {
        // The temporary folder is the working folder, so a list written by export lands there and
        // the default database name is looked up there.
        return RunVimo(args, dir_.path(), input, locale);
    }

    // An ASSERT that fails here ends only this helper, not the test that called it: the failure is
    // recorded and the test runs on with the row missing.
    void Sql(const QString& sql, const QVariantList& params = {}) {
        ArchiveDatabase db;
        ASSERT_EQ(db.OpenArchiveDatabase(db_), 0);
        QString error;
        ASSERT_TRUE(db.Execute(sql, params, nullptr, &error)) << error.toStdString();
    }
    // Left out, password is an invalid QVariant, which makes an archive without a password. A
    // given one is stored just as it is, so a test decides whether the column holds a hash or
    // readable text.
    void AddArchive(int number, const QString& name, const QVariant& password = {}) {
        Sql("INSERT INTO Archives (Number, Name, Password) VALUES (?, ?, ?)",
            {number, name, password});
    }
    void AddMember(int archive, const QString& name, qint64 size,
                   const QVariant& description = {}) {
        // Only the numbers and texts are stored. A FileSize of 12345 needs no content behind it,
        // because the commands tested here print the column.
        Sql("INSERT INTO Graphics (ArchiveNumber, Name, FileSize, PreviewSize, Description) "
            "VALUES (?, ?, ?, 0, ?)",
            {archive, name, size, description});
    }
    // "number:name" of every archive, by number.
    QStringList Archives() {
        ArchiveDatabase db;
        // EXPECT and not ASSERT, since the ASSERT macros return without a value and so work only
        // in functions returning void.
        EXPECT_EQ(db.OpenArchiveDatabase(db_), 0);
        QStringList rows;
        // The end is tested before the first row is read, so an empty table gives an empty list.
        for (db.OpenSlot("SELECT Number, Name FROM Archives ORDER BY Number", 0); !db.SlotAtEnd(0);
             db.Slot(0)->MoveNext())
            rows << QString::number(db.FieldLongAt(0, 0)) + ":" + db.FieldTextAt(1, 0).value_or("");
        return rows;
    }
    // An absent field becomes the text "<no row>", so a test that finds isNull() has seen a row
    // that exists and holds a null password.
    QVariant Password(const QString& name) {
        ArchiveDatabase db;
        EXPECT_EQ(db.OpenArchiveDatabase(db_), 0);
        db.OpenSlot("SELECT Password FROM Archives WHERE Name=?", 0, {name});
        return db.Field("Password", 0).value_or(QVariant("<no row>"));
    }
    // Counts the members of all archives together, so rows left behind by a deleted archive would
    // show in the number.
    int Members() {
        ArchiveDatabase db;
        EXPECT_EQ(db.OpenArchiveDatabase(db_), 0);
        db.OpenSlot("SELECT count(*) FROM Graphics", 0);
        return db.FieldLongAt(0, 0);
    }

    QString db_; // the file's path or the server database's URI
};

// The order is that of the names with case folded, then upper case first among equals: "Alpha"
// comes before "alpha", and both before "beta". An empty catalogue is no error and prints nothing,
// not even a message.
TEST_P(CatalogueCliTest, ArchivesPrintsEveryNameInTheListsOrder) {
    const CliRun empty = Vimo({"archives"});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, "");

    int number = 0;
    // The names get the numbers 1 to 4 in an order that differs from the expected output, so
    // printing by number would fail. The escapes are UTF-8 bytes, which must come out unchanged.
    for (const char* name : {"beta", "Alpha", "M\xC3\xBCller \xE5\x86\x99\xE7\x9C\x9F", "alpha"})
        AddArchive(++number, QString::fromUtf8(name));
    const CliRun run = Vimo({"archives"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out,
              QString::fromUtf8("Alpha\nalpha\nbeta\nM\xC3\xBCller \xE5\x86\x99\xE7\x9C\x9F\n"));
    EXPECT_EQ(run.err, "");
}

// A database that is not there or is no database cannot be opened (a file's message is the
// whole line; a server's tells why after it); one without the tables is not valid.
TEST_P(CatalogueCliTest, DatabaseThatCannotBeOpenedOrIsNotValidIsRefused) {
    const bool file = GetParam() == Store::File;
    // The shared server is asked for only in the server run, so the file run does not depend on
    // one.
    PgServer* server = file ? nullptr : PgServer::Shared(nullptr);
    ASSERT_TRUE(file || server);
    const QString missing = file ? Path("missing.mdb") : server->Uri("missing");
    // Two kinds of names cannot be opened for the file store, a missing file and a text file. The
    // server run has just the missing database.
    QStringList unopened{missing};
    QString partial;
    if (file) {
        WriteFile("notes.txt", "not a database at all");
        unopened << Path("notes.txt");
        partial = Path("partial.mdb");
        // Archives without Graphics: enough to be opened as a database, not enough to be valid.
        RunSql(partial, "CREATE TABLE Archives (Number INTEGER, Name TEXT, Password TEXT);");
    } else {
        QString error;
        partial = server->NewDatabase(&error);
        ASSERT_FALSE(partial.isEmpty()) << error.toStdString();
        // This connection lives only in the else block, so it is gone before the program is run on
        // the same database.
        ArchiveDatabase db;
        ASSERT_EQ(db.OpenArchiveDatabase(partial), 0);
        ASSERT_TRUE(db.Execute("CREATE TABLE Archives (Number integer, Name text, Password text)",
                               {}, nullptr, &error))
            << error.toStdString();
    }

    // None of these databases has an archive "Cats". A command that looked for the archive, or
    // asked its question, before checking the database would print something else and fail the
    // comparison.
    const QList<QStringList> commands = {
        {"archives"}, {"create", "Cats"}, {"drop", "Cats", "--yes"}, {"list", "Cats"}};
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.join(' ').toStdString());
        for (const QString& name : unopened) {
            const CliRun run = VimoRaw(QStringList{"--db", name} + command);
            EXPECT_EQ(run.exitCode, 1);
            const QString message = "Can't open the Vimo database: " + name + ".";
            if (file)
                EXPECT_EQ(run.err, message + "\n");
            else
                EXPECT_TRUE(run.err.startsWith(message + " ")) << run.err.toStdString();
            EXPECT_EQ(run.out, "");
        }
        const CliRun invalid = VimoRaw(QStringList{"--db", partial} + command);
        EXPECT_EQ(invalid.exitCode, 1);
        // The text is compared whole, including the two spaces between its sentences.
        EXPECT_EQ(invalid.err, "The database '" + partial +
                                   "' in this directory is not a valid Vimo 2.0 database.  "
                                   "Please replace it with the valid database.\n");
    }
    if (!file) {
        EXPECT_EQ(
            server->Query("postgres", "SELECT count(*) FROM pg_database WHERE datname = 'missing'"),
            "0")
            << "opening never makes a database";
        // The single table is the Archives made above. A second one would mean that a refused
        // command had started to complete the database.
        EXPECT_EQ(server->Query(PgServer::DatabaseOf(partial),
                                "SELECT count(*) FROM information_schema.tables WHERE "
                                "table_schema = current_schema()"),
                  "1")
            << "nor adds the tables it lacks";
        // What follows concerns files on disk and the default file name, which have no meaning for
        // a server database.
        return;
    }
    EXPECT_FALSE(QFile::exists(missing)) << "opening never makes a file";

    // Without --db: vimo20.mdb of the current folder.
    QFile::remove(db_);
    // The database was removed just before, so the fallback has to fail, and its message shows the
    // bare default name without a folder.
    const CliRun fallback = VimoRaw({"archives"});
    EXPECT_EQ(fallback.exitCode, 1);
    EXPECT_EQ(fallback.err, "Can't open the Vimo database: vimo20.mdb.\n");
    ASSERT_TRUE(CreateEmptyDatabase(db_, nullptr));
    // Run without --db on the file just made again. Reading the archive back through db_ proves
    // that the program wrote to that file.
    EXPECT_EQ(VimoRaw({"create", "Here"}).exitCode, 0);
    EXPECT_EQ(Archives(), QStringList{"1:Here"});
}

TEST_P(CatalogueCliTest, CreateMakesTheArchiveWithOrWithoutPassword) {
    const CliRun plain = Vimo({"create", "Cats"});
    EXPECT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    // The program prints the question with the answer its options give: No here, and Yes below,
    // where --password-stdin is present.
    EXPECT_EQ(plain.out, "Do you want to have a password on this archive? No\n"
                         "Archive 'Cats' has been created!\n");
    EXPECT_EQ(plain.err, "");
    EXPECT_TRUE(Password("Cats").isNull());

    const CliRun safe = Vimo({"create", "--password-stdin", "Safe"}, "s3cret\n");
    EXPECT_EQ(safe.exitCode, 0) << safe.err.toStdString();
    EXPECT_TRUE(safe.out.startsWith("Do you want to have a password on this archive? Yes\n"));
    // The column must not hold the typed line. It holds a key record, which opens with the
    // password without the newline that ended the input.
    const QString stored = Password("Safe").toString();
    EXPECT_TRUE(keys::IsKeyRecord(stored)) << stored.toStdString();
    EXPECT_TRUE(keys::OpenKeyRecord(stored, "s3cret"));

    // After "--" a leading dash belongs to the name and is not read as an option. The quote and
    // bracket would end a statement put together from text, so finding the exact name under number
    // 3 shows that it was passed as a value.
    const CliRun odd = Vimo({"create", "--", "-Robert'); DROP TABLE Archives;--"});
    EXPECT_EQ(odd.exitCode, 0) << odd.err.toStdString();
    EXPECT_EQ(Archives(), (QStringList{"1:Cats", "2:Safe", "3:-Robert'); DROP TABLE Archives;--"}));
}

TEST_P(CatalogueCliTest, CreateRefusalsExitNonZeroAndCreateNothing) {
    AddArchive(1, "Cats");
    // An input of "\n" is an empty password, while {} is no line at all, and the two have
    // different messages. Nine characters are one more than the limit and are refused, not cut to
    // eight.
    const struct {
        QStringList args;
        QByteArray input;
        const char* error;
    } cases[] = {
        {{"create", "Cats"}, {}, "This archive already exists!\n"},
        {{"create", "New", "--password-stdin"}, "\n", "You need to enter a password.\n"},
        {{"create", "New", "--password-stdin"},
         "123456789\n",
         "vimo: a password has at most 8 characters\n"},
        {{"create", "New", "--password-stdin"}, {}, "vimo: no password on standard input\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun run = Vimo(c.args, c.input);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, c.error);
    }
    // The refused creations of "New" leave no row behind, and the duplicate adds no second "Cats".
    EXPECT_EQ(Archives(), QStringList{"1:Cats"});
}

TEST_P(CatalogueCliTest, DropDeletesOnlyWhenConfirmedWithEachPasswordInListOrder) {
    // The hashes are Argon2id strings, not the key records that create stores, so drop has to
    // accept this form of password too.
    AddArchive(1, "A", *HashPassword("a1"));
    AddArchive(2, "B");
    AddArchive(3, "C", *HashPassword("c1"));
    AddArchive(4, "D");
    AddMember(2, "b.gif", 1);
    AddMember(4, "d.gif", 1);

    // Leaving out the answer counts as --no. The question still goes to the output with "No" after
    // it, and the exit code is 1 because nothing was deleted.
    for (const QStringList& args : {QStringList{"drop", "B"}, QStringList{"drop", "--no", "B"}}) {
        const CliRun refused = Vimo(args);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.out,
                  "Are you sure that you want to delete the following archives: B ? No\n");
        EXPECT_EQ(refused.err, "vimo: not deleted: B\n");
    }
    // One unknown name refuses the whole command before anything is deleted: B exists and --yes
    // was given, yet there are still four archives.
    const CliRun unknown = Vimo({"drop", "B", "Nope", "--yes"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err, "vimo: there is no archive named 'Nope'\n");
    EXPECT_EQ(Archives().size(), 4);

    // Named in any order; asked in list order: A's password first, then C's.
    const CliRun run = Vimo({"drop", "C", "--yes", "B", "A"}, "a1\nc1\n");
    // B has no password and uses up no input line, so the two lines go to A and C.
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out,
              "Are you sure that you want to delete the following archives: A, B, C ? Yes\n"
              "The following archives were deleted: A, B, C\n");
    EXPECT_EQ(Archives(), QStringList{"4:D"});
    // The member of B went with its archive. The one left belongs to D.
    EXPECT_EQ(Members(), 1);
}

// The only input line goes to A and is wrong, B needs none, and C finds the input used up. B is
// deleted all the same, but the exit code is 1 because A and C were kept.
TEST_P(CatalogueCliTest, DropWithAWrongOrMissingPasswordSkipsThatArchive) {
    AddArchive(1, "A", *HashPassword("a1"));
    AddArchive(2, "B");
    AddArchive(3, "C", "plain");
    const CliRun run = Vimo({"drop", "A", "B", "C", "--yes"}, "wrong\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "Incorrect password!\nvimo: no password on standard input\n"
                       "vimo: not deleted: A, C\n");
    EXPECT_TRUE(run.out.endsWith("The following archives were deleted: B\n"));
    EXPECT_EQ(Archives(), (QStringList{"1:A", "3:C"}));
}

TEST_P(CatalogueCliTest, ListPrintsTheMemberLinesAsTheMemberListShowsThem) {
    AddArchive(1, "Cats");
    // The password is stored as readable text, which the program accepts as well as a hash.
    AddArchive(2, "Safe", "pw");
    AddMember(1, "tom.gif", 12345, "our cat");
    AddMember(1, "empty.bmp", 0);
    AddMember(2, "hidden.gif", 1);

    const CliRun english = Vimo({"list", "Cats"});
    EXPECT_EQ(english.exitCode, 0) << english.err.toStdString();
    // Members come by name, so "empty.bmp" is first although it was added second. The colon stays
    // when there is no description.
    EXPECT_EQ(english.out, "empty.bmp (0 bytes):\ntom.gif (12,345 bytes):our cat\n");
    // The locale handed to the program chooses the separator: 12345 becomes 12,345 in English and
    // 12.345 in German.
    const CliRun german = Vimo({"list", "Cats"}, {}, "de_DE.UTF-8");
    EXPECT_EQ(german.out, "empty.bmp (0 bytes):\ntom.gif (12.345 bytes):our cat\n");

    const CliRun opened = Vimo({"list", "Safe"}, "pw\n");
    EXPECT_EQ(opened.exitCode, 0);
    EXPECT_EQ(opened.out, "hidden.gif (1 bytes):\n");

    // Passwords and archive names are both compared with case: "PW" does not open "pw", and "cats"
    // does not find "Cats".
    const struct {
        QStringList args;
        QByteArray input;
        const char* error;
    } refusals[] = {
        {{"list", "Safe"}, "PW\n", "Incorrect password!\n"},
        {{"list", "Safe"}, {}, "vimo: no password on standard input\n"},
        {{"list", "cats"}, {}, "vimo: there is no archive named 'cats'\n"},
    };
    for (const auto& r : refusals) {
        // The trace uses the error text because the first two cases have the same arguments and
        // differ only in their input.
        SCOPED_TRACE(r.error);
        const CliRun run = Vimo(r.args, r.input);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, r.error);
        // The name of the hidden member must not reach the output when the password is wrong or
        // missing.
        EXPECT_EQ(run.out, "");
    }
}

TEST_P(CatalogueCliTest, ExportWritesTheListHereAndSearchPrintsTheMatchesThenTheMessage) {
    AddArchive(1, "Cats");
    AddArchive(2, "Safe", "pw");
    AddMember(1, "tom.gif", 12345, "our Cat");
    AddMember(1, "rex.bmp", 7);
    AddMember(2, "hidden.gif", 1);

    const CliRun exported = Vimo({"export", "Cats"});
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_EQ(exported.out, "Cats.list was created!\n");
    QFile list(dir_.filePath("Cats.list"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // Only the end of the file is compared, so the heading above the blank line is left open.
    // Lines end in CR LF, and the size follows the description without a space.
    EXPECT_TRUE(
        list.readAll().endsWith("\r\n\r\nrex.bmp                         (7 bytes)\r\n"
                                "tom.gif                         our Cat(12,345 bytes)\r\n"));
    EXPECT_EQ(Vimo({"export", "Safe"}, "pw\n").exitCode, 0);
    const CliRun wrong = Vimo({"export", "Safe"}, "PW\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.err, "Incorrect password!\n");

    // The search ignores case, so "CAT" finds "our Cat". The match is printed as a line of its own
    // and again in the closing message, and the text that is not found comes back in lower case as
    // 'dog'.
    const CliRun found = Vimo({"search", "Cats", "CAT"});
    EXPECT_EQ(found.exitCode, 0) << found.err.toStdString();
    EXPECT_EQ(found.out, "tom.gif (12,345 bytes):our Cat\n"
                         " 1 occurences were found: tom.gif (12,345 bytes):our Cat\n");
    const CliRun missing = Vimo({"search", "Cats", "Dog"});
    EXPECT_EQ(missing.out, "'dog' was not found!\n");
    // A quote in the search text is refused with exit code 1. The wording is left open and only
    // has to be there.
    const CliRun refused = Vimo({"search", "Cats", "it's"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_FALSE(refused.err.isEmpty());
}

TEST_P(CatalogueCliTest, WrongArgumentsPrintUsageAndExitTwo) {
    // Too many or too few arguments, an empty name, an option of another command, two options that
    // contradict each other and an unknown option all count as wrong usage.
    const QList<QStringList> lines = {{"archives", "x"},
                                      {"create"},
                                      {"create", "a", "b"},
                                      {"create", ""},
                                      {"create", "a", "--yes"},
                                      {"drop"},
                                      {"drop", "a", "--yes", "--no"},
                                      {"drop", "a", "--bogus"},
                                      {"list"},
                                      {"list", "a", "b"},
                                      {"export"},
                                      {"export", "a", "b"},
                                      {"search", "a"},
                                      {"search", "a", "b", "c"}};
    for (const QStringList& line : lines) {
        SCOPED_TRACE(line.join(' ').toStdString());
        const CliRun run = Vimo(line);
        // Exit code 2 keeps wrong usage apart from a command that was understood but failed, which
        // gives 1. The database given here is valid, so it cannot be the reason.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains("Usage: vimo")) << run.err.toStdString();
        EXPECT_EQ(run.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, CatalogueCliTest, ::testing::Values(Store::File, Store::Server),
                         StoreName);

} // namespace
} // namespace vimo::testing
