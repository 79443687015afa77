// sweeper: removes an installed application as its install.log records.
#include "uninstall/app/uninstall_app.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char* const kUsage =
    "Usage: sweeper [FOLDER]\n"
    "       sweeper --help | --version\n"
    "\n"
    "Removes the application installed in FOLDER, as the install.log there records,\n"
    "after asking. Without FOLDER it removes the one in the current folder: a copy of\n"
    "the program started from the temporary folder does the work behind a full-screen\n"
    "window, and the copy is deleted at the end.\n"
    "\n"
    "Options:\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the program's version and exit\n"
    "  --          end of options: the rest is the folder\n"
    "\n"
    "The log's Windows places are mapped by SWEEPER_DRIVE_A ... SWEEPER_DRIVE_Z (the\n"
    "folder a drive letter stands for; C is / by default), SWEEPER_REGISTRY, SWEEPER_WINDIR,\n"
    "XDG_DATA_HOME (its applications folder is the Program Manager) and TMPDIR.\n";

bool Is(const char* argument, const char* option) {
    return std::strcmp(argument, option) == 0;
}

} // namespace

int main(int argc, char** argv) {
    // The options are settled before anything else, the application object included, so that
    // --help and --version need no display and never start an uninstall. Every other argument
    // is the folder, joined with spaces as before.
    std::vector<char*> folderArguments{argv[0]};
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!options || argument[0] != '-') {
            folderArguments.push_back(argv[i]);
        } else if (Is(argument, "--")) {
            options = false;
        } else if (Is(argument, "--help") || Is(argument, "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (Is(argument, "--version")) {
            std::puts("sweeper " SWEEPER_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "sweeper: unknown option: %s\n%s", argument, kUsage);
            return 2;
        }
    }

    std::string commandLine =
        sweeper::JoinArguments(static_cast<int>(folderArguments.size()), folderArguments.data());
    sweeper::UninstallApp app(argc, argv, std::move(commandLine));
    if (app.InitInstance())
        app.exec();
    return 0;
}
