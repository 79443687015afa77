/*
 * Undoes an installation by replaying its log. RunUninstall feeds each line to MainPass::Run,
 * which acts at once on files, registry keys, text lines and profile entries, and collects
 * directories, whole groups, renames and the own file in Deferred. Those wait until the entire log
 * has been read without a syntax error. Menu requests go out through the shared groupText and
 * itemText, which must be set before sendProgmanRequest is called.
 */
#include "uninstall/core/engine.h"

#include "uninstall/core/actions.h"
#include "uninstall/core/log_parser.h"
#include "uninstall/core/text_restore.h"

#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace sweeper {

namespace {

constexpr const char* kOwnFileName = "sweeper.exe";

// Only the text is folded to lower case, so the tail must be passed in lower case already.
bool EndsWithNoCase(const std::string& text, std::string_view tail) {
    if (text.size() < tail.size())
        return false;
    const std::size_t start = text.size() - tail.size();
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = text[start + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i])
            return false;
    }
    return true;
}

bool Exists(const std::string& path) {
    struct stat info {};
    // lstat looks at the entry itself, so a link whose target is gone still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

// What the main pass collects for the deferred steps, in log order.
struct Deferred {
    std::vector<std::string> directories;
    std::vector<std::string> groups;
    // Entry i here belongs to entry i of renameTargets; the two lists must stay equally long.
    std::vector<std::string> renameSources;
    std::vector<std::string> renameTargets;
    // The path as logged, not yet mapped. A later matching line replaces an earlier one, and empty
    // means there was none.
    std::string ownFile;
};

// One run of the main pass over the log's lines.
class MainPass {
public:
    MainPass(const Host& host, EngineLinks& links, char bootDrive, std::string& endMessage)
        : host_(host), links_(links), bootDrive_(bootDrive), endMessage_(endMessage) {}

    // Carries out one line; false on a syntax error (a required field missing).
    bool Run(const std::string& line);

    Deferred deferred;

private:
    const Host& host_;
    EngineLinks& links_;
    char bootDrive_;
    // Refers to the caller's string, so a text found in the log is what RunUninstall shows at the
    // end.
    std::string& endMessage_;
};

// Reads the fields in log order and tests for the required ones before acting, so a line that
// fails has changed nothing itself.
bool MainPass::Run(const std::string& line) {
    LogLineParser parser(line);
    const Keyword keyword = KeywordOf(parser.ReadKeyword());
    // Every required field is preceded by this end-of-line test.
    const auto more = [&parser] { return !parser.AtEnd(); };

    switch (keyword) {
    case Keyword::Directory:
        if (!more())
            return false;
        // Put off because later lines may still delete files in this directory, and only an empty
        // one can be removed.
        deferred.directories.push_back(parser.ReadPath());
        return true;
    case Keyword::UninstallEndPrompt:
        // A missing or empty text is no syntax error; the message set before then stays.
        if (std::string text = parser.ReadQuoted(); !text.empty())
            endMessage_ = CutTo(std::move(text), kMaxPromptText);
        return true;
    case Keyword::File: {
        if (!more())
            return false;
        std::string path = parser.ReadPath();
        // The delete is tried right away even for the own file, which is also remembered for the
        // retries after the end message.
        DeleteLoggedFile(host_, path);
        if (EndsWithNoCase(path, kOwnFileName))
            deferred.ownFile = std::move(path);
        return true;
    }
    case Keyword::RegKey: {
        if (!more())
            return false;
        // Kept in a local because C++ leaves the evaluation order of arguments open: with both
        // reads inside the call, root and subkey could change places.
        const std::string root = parser.ReadQuoted();
        if (!more())
            return false;
        DeleteLoggedRegistryKey(host_, root, parser.ReadQuoted());
        return true;
    }
    case Keyword::Autoexec:
    case Keyword::Config: {
        if (!more())
            return false;
        const std::string old = parser.ReadQuoted();
        if (!more())
            return false;
        RestoreStartupLine(host_, bootDrive_,
                           keyword == Keyword::Autoexec ? StartupFile::Autoexec
                                                        : StartupFile::Config,
                           old, parser.ReadQuoted());
        return true;
    }
    case Keyword::AddText: {
        if (!more())
            return false;
        const std::string old = parser.ReadQuoted();
        if (!more())
            return false;
        const std::string file = parser.ReadBare();
        if (!more())
            return false;
        const std::string prefix = parser.ReadQuoted();
        if (file.size() <= kMaxProfileField) // a cut name could be another file
            RestoreTextLine(host_, file, old, prefix);
        return true;
    }
    case Keyword::WinItem:
        if (!more())
            return false;
        links_.groupText = CutTo(parser.ReadQuoted(), kMaxMenuName);
        // A group without an item means the whole group and waits until the pass is over; a single
        // item is removed at once. Items therefore go before the groups put off here.
        if (parser.AtEnd()) {
            deferred.groups.push_back(links_.groupText);
        } else {
            links_.itemText = CutTo(parser.ReadQuoted(), kMaxMenuName);
            links_.sendProgmanRequest();
        }
        return true;
    case Keyword::IniFile: {
        if (!more())
            return false;
        const std::string section = CutTo(parser.ReadQuoted(), kMaxProfileField);
        if (!more())
            return false;
        std::string second = parser.ReadQuoted();
        // The file name is never cut: a cut name could be another file, so the line does
        // nothing.
        if (parser.AtEnd()) { // the section form: the second field is the file
            if (second.size() <= kMaxProfileField)
                UndoProfileEntry(host_, section, {}, second, {});
            return true;
        }
        // The field must still be consumed to reach the file name behind it.
        parser.ReadQuoted(); // read and not used
        if (!more())
            return false;
        const std::string file = parser.ReadQuoted();
        // The value is optional. Without one, UndoProfileEntry gets an empty value and deletes the
        // key.
        const std::string value = parser.AtEnd() ? std::string() : parser.ReadQuoted();
        if (file.size() <= kMaxProfileField)
            UndoProfileEntry(host_, section, CutTo(std::move(second), kMaxProfileField), file,
                             value);
        return true;
    }
    case Keyword::Rename: {
        if (!more())
            return false;
        std::string from = parser.ReadBare();
        if (!more())
            return false;
        // Neither name is stored until both fields are known to be there, which keeps the two
        // lists in step.
        deferred.renameSources.push_back(std::move(from));
        deferred.renameTargets.push_back(parser.ReadBare());
        return true;
    }
    default: // REM, the texts of the other passes, REGSERVER and unknown keywords
        return true;
    }
}

} // namespace

void UninstallEngine::RunUninstall(const std::string& logPath, std::vector<std::string>& servers,
                                   std::string& endMessage) {
    const char bootDrive = host_.DriveAIsFixed() ? 'A' : 'C';

    // This comes before the main pass, since a library has to be loaded to unregister itself and
    // the pass may delete its file. A failure does not stop the run.
    for (const std::string& library : servers)
        UnregisterServer(host_, library);
    servers.clear();

    LogReader reader;
    if (!reader.Open(logPath)) {
        links_.prompter.Box("File not found: <install.log>", " ", BoxIcon::Exclamation,
                            BoxButtons::Ok);
        links_.postQuit();
        return;
    }

    MainPass pass(host_, links_, bootDrive, endMessage);
    std::string line;
    for (int number = 1; reader.ReadLine(line); ++number) {
        if (!pass.Run(line)) {
            // The lines before stay done; none of the deferred steps runs.
            reader.Close();
            char caption[64];
            std::snprintf(caption, sizeof caption, "%s %d", "Syntax error, line: ", number);
            links_.prompter.Box(line, caption, BoxIcon::Exclamation, BoxButtons::Ok);
            links_.postQuit();
            return;
        }
    }
    reader.Close();
    Deferred& deferred = pass.deferred;

    ::unlink(logPath.c_str());

    // Pairs are handled in log order. The old target is removed first, then the source takes its
    // name; a pair whose target maps nowhere is skipped.
    for (std::size_t i = 0; i < deferred.renameSources.size(); ++i) {
        const auto target = host_.MapPath(deferred.renameTargets[i]);
        if (!target)
            continue;
        ::unlink(target->c_str());
        if (const auto source = host_.MapPath(deferred.renameSources[i]))
            std::rename(source->c_str(), target->c_str());
    }

    // An empty item marks a request for a whole group. Without this, the item name left by the
    // last item line would go out with each group.
    links_.itemText.clear();
    for (const std::string& group : deferred.groups) {
        links_.groupText = group;
        links_.sendProgmanRequest();
    }

    links_.prompter.Box(endMessage, " ", BoxIcon::Exclamation, BoxButtons::Ok);

    // The own file may still be held by the program that runs it; retry a while.
    if (!deferred.ownFile.empty()) {
        if (const auto own = host_.MapPath(deferred.ownFile)) {
            // The first try comes without a pause, so 50 tries wait at most 49 * 100 ms, about 4.9
            // seconds. The loop ends as soon as the file is gone. It runs before the directories
            // are removed, because a file left behind would keep its folder from being empty.
            for (int tries = 0; tries < kOwnFileTries && Exists(*own); ++tries) {
                if (tries > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(kOwnFilePauseMs));
                DeleteLoggedFile(host_, deferred.ownFile);
            }
        }
    }

    // Reverse log order takes children before parents: with "C:\App" logged before "C:\App\Data",
    // Data goes first and App can then be empty.
    for (auto it = deferred.directories.rbegin(); it != deferred.directories.rend(); ++it)
        RemoveLoggedDirectory(host_, *it);

    links_.postQuit();
}

} // namespace sweeper
