// sweeper: removes an installed application as its install.log records.
#include "uninstall/app/uninstall_app.h"

int main(int argc, char** argv) {
    std::string commandLine = sweeper::JoinArguments(argc, argv);
    sweeper::UninstallApp app(argc, argv, std::move(commandLine));
    if (app.InitInstance())
        app.exec();
    return 0;
}
