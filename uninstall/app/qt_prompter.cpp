/*
 * Answers the uninstaller's prompts, either from the environment or with a modal QMessageBox, and
 * turns both into the same answer codes. Box asks for a scripted answer first; if there is one, it
 * logs the box and returns before any widget is made. Otherwise caption and text are decoded for
 * display. The log gets the undecoded bytes, and only on the scripted path.
 */
#include "uninstall/app/qt_prompter.h"

#include <QMessageBox>
#include <QStringDecoder>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sweeper {

namespace {

// Windows-1252 at 0x80-0x9F; 0 marks the five unused bytes, which stay Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The test seam's answer: "yes" or "no" from SWEEPER_BOX_ANSWER, else nothing.
const char* ScriptedAnswer() {
    // Read again for each box and compared exactly: "YES" or an empty value leads to a real box.
    const char* answer = std::getenv("SWEEPER_BOX_ANSWER");
    if (answer && (std::strcmp(answer, "yes") == 0 || std::strcmp(answer, "no") == 0))
        return answer;
    return nullptr;
}

void AppendToBoxLog(const std::string& caption, const std::string& text) {
    const char* path = std::getenv("SWEEPER_BOX_LOG");
    if (!path || !*path)
        return;
    std::string line = caption + '\t';
    for (char c : text) {
        if (c == '\n')
            line += "\\n";
        else
            line += c;
    }
    line += '\n';
    // Opened and closed for each box, so lines from several processes can follow one another in
    // one file. If it cannot be opened, the line is dropped and the answer stays the same.
    if (std::FILE* log = std::fopen(path, "ab")) {
        std::fwrite(line.data(), 1, line.size(), log);
        std::fclose(log);
    }
}

} // namespace

QString DecodeLogText(const std::string& bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (!utf8.hasError())
        return text;
    text.clear();
    text.reserve(qsizetype(bytes.size()));
    // Unsigned, since a plain char may be negative from 0x80 up and would miss the range test.
    // Byte 0x80 becomes U+20AC, while 0x81 has a 0 in the table and stays U+0081.
    for (unsigned char c : bytes) {
        char16_t unit = c;
        if (c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80] != 0)
            unit = kCp1252High[c - 0x80];
        text.append(QChar(unit));
    }
    return text;
}

int QtPrompter::Box(const std::string& text, const std::string& caption, BoxIcon icon,
                    BoxButtons buttons) {
    if (const char* answer = ScriptedAnswer()) {
        AppendToBoxLog(caption, text);
        if (buttons == BoxButtons::Ok)
            return kAnswerOk;
        return std::strcmp(answer, "yes") == 0 ? kAnswerYes : kAnswerNo;
    }

    QMessageBox::Icon shown = QMessageBox::Critical;
    if (icon == BoxIcon::Exclamation)
        shown = QMessageBox::Warning;
    else if (icon == BoxIcon::Question)
        shown = QMessageBox::Question;
    QMessageBox box(shown, DecodeLogText(caption), DecodeLogText(text),
                    buttons == BoxButtons::YesNo ? QMessageBox::Yes | QMessageBox::No
                                                 : QMessageBox::Ok,
                    owner_.data());
    box.setTextFormat(Qt::PlainText); // log texts are shown as written, never as markup
    const int pressed = box.exec();
    if (buttons == BoxButtons::Ok)
        return kAnswerOk;
    // Closing the box without pressing Yes counts as No.
    return pressed == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
}

} // namespace sweeper
