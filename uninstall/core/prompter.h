#pragma once
// The uninstaller's message boxes, as the logic sees them. The program shows real boxes; tests
// answer them from a script.

#include <string>

namespace sweeper {

enum class BoxIcon { Stop, Exclamation, Question };
enum class BoxButtons { Ok, YesNo };
enum BoxAnswer { kAnswerOk = 1, kAnswerYes = 6, kAnswerNo = 7 };

class Prompter {
public:
    virtual ~Prompter() = default;
    // Shows a box and returns the button pressed (kAnswerOk for an OK box).
    virtual int Box(const std::string& text, const std::string& caption, BoxIcon icon,
                    BoxButtons buttons) = 0;
};

} // namespace sweeper
