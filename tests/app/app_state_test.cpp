/*
 * Checks the rounding, the twip conversions, the message helpers and the command guard, with a
 * scripted Ui answering in place of real windows and fresh state in each test.
 */
#include "core/app_state.h"
#include "core/command_helpers.h"
#include "core/twips.h"
#include "tests/support/scripted_ui.h"

#include <gtest/gtest.h>

using namespace vimo;

// The 1e12 case lies beyond 32 bits and must come back as the largest int32_t instead of
// overflowing.
TEST(RoundEven, HalvesGoToTheEvenNeighbour) {
    const struct {
        double in;
        int32_t out;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {7.49, 7}, {1e12, INT32_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundEven(c.in), c.out) << c.in;
}

TEST(Twips, FifteenTwipsAPixel) {
    EXPECT_EQ(TwipsToPixelsX(9585), 639);
    EXPECT_EQ(TwipsToPixelsY(6585), 439);
    EXPECT_EQ(TwipsToPixelsX(4935), 329);
    EXPECT_EQ(TwipsToPixelsX(22.5), 2); // 1.5 rounds to 2
    EXPECT_EQ(PixelsToTwipsX(639), 9585);
}

TEST(CommandHelpers, ShowErrorTurnsTheBusyPointerOffAndBeepsOnce) {
    AppState state;
    ScriptedUi ui;
    CommandHelpers helpers(state, ui);
    // Busy is on beforehand, so a false busyWhileShown proves that ShowError turned it off before
    // the box appeared, not after.
    helpers.BusyOn();
    helpers.ShowError(QStringLiteral("Broken"));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].style, BoxStyle::Error);
    EXPECT_EQ(ui.boxes[0].caption, QStringLiteral("Vimo 2.0"));
    EXPECT_FALSE(ui.boxes[0].busyWhileShown);
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(ui.pendingEventCalls, 1);
}

TEST(CommandHelpers, AskYesNoAnswersYesOrNoAndLetsEventsRun) {
    AppState state;
    ScriptedUi ui;
    CommandHelpers helpers(state, ui);
    // The scripted answers are used up in order, one to a question.
    ui.answers = {AnswerYes, AnswerNo};
    EXPECT_EQ(helpers.AskYesNo(QStringLiteral("Sure?")), AnswerYes);
    EXPECT_EQ(helpers.AskYesNo(QStringLiteral("Sure?")), AnswerNo);
    EXPECT_EQ(ui.boxes[0].style, BoxStyle::Question);
    EXPECT_EQ(ui.pendingEventCalls, 2);
}

TEST(CommandGuard, SecondCommandIsRefusedAndFlagClearsOnEveryWayOut) {
    AppState state;
    {
        CommandGuard outer(state);
        ASSERT_TRUE(outer.active());
        EXPECT_EQ(state.inCommand, 1);
        CommandGuard inner(state); // an event arriving during the command
        EXPECT_FALSE(inner.active());
        EXPECT_EQ(state.inCommand, 1) << "the refused command must not clear the flag";
    }
    EXPECT_EQ(state.inCommand, 0);
    // The guard's destructor runs on the return, so a command that leaves early needs no clean-up
    // of its own to bring inCommand back to 0.
    auto early = [&state]() -> int {
        CommandGuard g(state);
        return 1; // leaves early
    };
    early();
    EXPECT_EQ(state.inCommand, 0);
}
