/*
 * Drives an uninstall from launch to exit. InitInstance asks the stages object which stage this
 * process is, then either hands over and ends or builds the window and runs the engine. Program
 * Manager requests pass through groupText_ and itemText_, which the frame's handler reads while
 * the synchronous event is being delivered.
 */
#include "uninstall/app/uninstall_app.h"

#include "uninstall/app/uninstall_frame.h"
#include "uninstall/core/program_manager.h"

#include <QColor>
#include <QEvent>
#include <QMetaObject>

#include <utility>

namespace sweeper {

UninstallApp::UninstallApp(int& argc, char** argv, std::string commandLine)
    : QApplication(argc, argv),
      stages_(std::move(commandLine), ExecutablePath(), Host::FromEnvironment()) {}

UninstallApp::~UninstallApp() {
    stages_.Finish();
    // The owner is cleared before the frame is destroyed, so the prompter does not keep a pointer
    // to a dead window.
    prompter_.SetOwner(nullptr);
    frame_.reset();
}

bool UninstallApp::InitInstance() {
    switch (stages_.Start(prompter_)) {
    case Stage::First:
        stages_.HandOver(prompter_);
        return false;
    case Stage::Second:
        return SecondStage();
    case Stage::None:
        break;
    }
    return false;
}

bool UninstallApp::SecondStage() {
    frame_ = std::make_unique<UninstallFrame>();
    frame_->setTitleColour(QColor(128, 128, 255));
    frame_->setTopColour(QColor(0, 0, 255));
    frame_->setBottomColour(QColor(0, 0, 0));
    frame_->setProgmanHandler([this] {
        ProgramManager manager(stages_.host().menuFolder);
        HandleProgmanRequest(manager, groupText_, itemText_);
    });

    if (!stages_.ReadSetup(prompter_))
        return false;
    frame_->setTitle(DecodeLogText(stages_.texts().title));

    prompter_.SetOwner(frame_.get());
    frame_->setWindowTitle(QStringLiteral("Riddance"));
    frame_->showFullScreen();
    // The engine runs before the event loop starts, so the backdrop has to be painted here.
    frame_->repaint();
    processEvents();

    stages_.Uninstall(
        EngineLinks{prompter_, groupText_, itemText_, [this] { SendProgmanRequest(); },
                    [this] {
                        // A direct quit has no effect before the event loop runs; a queued one
                        // waits for it.
                        QMetaObject::invokeMethod(
                            this, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
                    }});
    return true;
}

void UninstallApp::SendProgmanRequest() {
    QEvent request(kProgmanRequestEvent);
    QCoreApplication::sendEvent(frame_.get(), &request);
}

} // namespace sweeper
