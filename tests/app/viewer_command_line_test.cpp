// vimoview's command line, read before Qt: our options, Qt's own passed over, files, and the
// first deciding argument winning.

#include "app/shell/viewer_command_line.h"

#include <gtest/gtest.h>

using namespace vimo;

namespace {

using Action = ViewerCommandLine::Action;

// Arguments are read from left to right and the first deciding one ends the reading, so "-h
// --bogus" is help but "--bogus --help" is a usage error. Files met before that point are kept, as
// "cat.bmp --version" shows.
TEST(ViewerCommandLineTest, ReadsOptionsAndFilesInOrder) {
    struct Case {
        QStringList arguments;
        Action action;
        bool userFolder;
        QStringList files;
        QString errorPart; // for a usage error
    };
    // A Qt option that takes a value also uses up the next argument: "offscreen" and "Fusion" must
    // not turn up as files. With "=" the value is in the same argument, and "-style" at the very
    // end has none, which is an error.
    const Case cases[] = {
        {{}, Action::Run, false, {}, ""},
        {{"--user-folder", "/pictures/cat.bmp", "dog.gif"},
         Action::Run,
         true,
         {"/pictures/cat.bmp", "dog.gif"},
         ""},
        {{"cat.bmp", "--user-folder"}, Action::Run, true, {"cat.bmp"}, ""},
        {{"--help"}, Action::Help, false, {}, ""},
        {{"-h", "--bogus"}, Action::Help, false, {}, ""},
        {{"cat.bmp", "--version"}, Action::Version, false, {"cat.bmp"}, ""},
        {{"--bogus", "--help"}, Action::UsageError, false, {}, "unknown option: --bogus"},
        {{"-x"}, Action::UsageError, false, {}, "unknown option: -x"},
        {{"-"}, Action::UsageError, false, {}, "unknown option: -"},
        {{"-user-folder"}, Action::UsageError, false, {}, "unknown option: -user-folder"},
        // Qt's own options, with their values, are left to the application object.
        {{"-platform", "offscreen", "--style", "Fusion", "-style=Fusion", "-reverse",
          "-qmljsdebugger=port:1234", "cat.bmp"},
         Action::Run,
         false,
         {"cat.bmp"},
         ""},
        {{"cat.bmp", "-style"}, Action::UsageError, false, {"cat.bmp"}, "-style needs a value"},
        // After "--" everything is a file.
        {{"--", "--help", "-x.bmp"}, Action::Run, false, {"--help", "-x.bmp"}, ""},
    };
    // Every row is parsed afresh, and its joined arguments label a failure.
    for (const Case& c : cases) {
        const ViewerCommandLine line = ParseViewerCommandLine(c.arguments);
        const std::string name = c.arguments.join(' ').toStdString();
        EXPECT_EQ(line.action, c.action) << name;
        EXPECT_EQ(line.userFolder, c.userFolder) << name;
        EXPECT_EQ(line.files, c.files) << name;
        // Only usage errors have their text compared, and only in part, so the rest of the message
        // can change freely.
        if (c.action == Action::UsageError) {
            EXPECT_TRUE(line.error.contains(c.errorPart))
                << name << ": " << line.error.toStdString();
        }
    }
}

} // namespace
