// The About box's model: the short and the tall box, the slider and its label, and the
// animation's frames: in order, wrapping after 59, paused while the box is hidden, and stopped
// for the rest of the run (option off, check mark removed, no message) by a frame that cannot
// be loaded.

#include "app/shell/about_box.h"
#include "tests/support/scripted_ui.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace vimo;

namespace {

class FakeView : public MainView {
public:
    void setCaption(const QString&) override {}
    void setOptionChecked(OptionItem item, bool checked) override { checks[item] = checked; }
    void setFilePattern(const QString&) override {}
    void showMaximisedAtOrigin() override {}
    QString folderPanePath() const override { return {}; }
    QString currentDrive() const override { return {}; }
    int screenWidthPx() const override { return 0; }
    int screenHeightPx() const override { return 0; }
    int screenDepth() const override { return 0; }
    int borderWidthPx() const override { return 0; }
    int frameHeightPx() const override { return 0; }
    int captionHeightPx() const override { return 0; }
    void unloadSecondaryWindows() override {}
    void endProgram() override {}

    std::map<OptionItem, bool> checks;
};

// The frames the build drew, below the build folder.
QString BuiltFrame(int frame) {
    return AnimationFramePath(QStringLiteral(VIMO_ART_DIR), frame);
}

class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        state_.startFolder = dir_.path() + '/';
        state_.options.aboutAnimation = 1;
        state_.animationFrame = 0;
        view_.checks[OptionItem::AboutAnimation] = true;
    }

    // Puts the built frame `frame` into the start folder's animate folder.
    void CopyFrame(int frame) {
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("animate")));
        ASSERT_TRUE(QFile::copy(BuiltFrame(frame), AnimationFramePath(state_.startFolder, frame)));
    }

    // Opens the box; `whileShown` runs while it is up, then the box is hidden by "OK".
    void Open(std::function<void()> whileShown = {}) {
        ui_.dialogScripts.push_back([this, whileShown](DialogModel& model) {
            EXPECT_EQ(&model, &box_);
            if (whileShown)
                whileShown();
            box_.Ok();
        });
        box_.Open();
    }

    // The frames asked for, by path relative to the start folder.
    QStringList asked_;
    FrameLoader spy_ = [this](const QString& path) {
        asked_ << path.mid(state_.startFolder.size());
        return LoadAnimationFrame(path);
    };

    QTemporaryDir dir_;
    AppState state_;
    ScriptedUi ui_;
    FakeView view_;
    AboutBox box_{state_, ui_, view_, [this](const QString& path) { return spy_(path); }};
};

struct OpeningCase {
    const char* name;
    uint8_t option;
    int animationFrame;
    bool animation;
    int heightTwips;
};

class AboutBoxOpening : public AboutBoxTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(AboutBoxOpening, HeightAndAnimationFollowTheOptionAndTheFrame) {
    const OpeningCase& c = GetParam();
    state_.options.aboutAnimation = c.option;
    state_.animationFrame = c.animationFrame;
    box_.SetSliderValue(300); // left from an earlier opening
    Open([&] {
        EXPECT_TRUE(box_.shown());
        EXPECT_EQ(box_.animationVisible(), c.animation);
        EXPECT_EQ(box_.heightTwips(), c.heightTwips);
        // The tall box starts at the fastest delay; the short one leaves the slider alone.
        const int slider = c.animation ? 1 : 300;
        EXPECT_EQ(box_.sliderValue(), slider);
        EXPECT_EQ(box_.labelSpeed(), QString::number(slider));
        EXPECT_EQ(box_.timerInterval(), slider);
    });
    EXPECT_EQ(ui_.shownDialogs, QStringList{"formAbout"});
    EXPECT_FALSE(box_.shown());
}

const OpeningCase kOpeningCases[] = {
    {"option_on", 1, 0, true, AboutBox::kTallHeightTwips},
    {"option_on_later_frame", 1, 37, true, AboutBox::kTallHeightTwips},
    {"option_off", 0, 0, false, AboutBox::kShortHeightTwips},
    {"option_not_one", 2, 0, false, AboutBox::kShortHeightTwips},
    {"animation_dead", 1, -1, false, AboutBox::kShortHeightTwips},
};

INSTANTIATE_TEST_SUITE_P(Cases, AboutBoxOpening, ::testing::ValuesIn(kOpeningCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AboutBoxTest, NothingOpensWhileACommandRuns) {
    state_.inCommand = 1;
    box_.Open();
    EXPECT_TRUE(ui_.shownDialogs.isEmpty());
}

TEST_F(AboutBoxTest, SliderSetsTheDelayAndItsLabelWithinItsRange) {
    const struct {
        int moved;
        int value;
    } cases[] = {{250, 250},
                 {AboutBox::kSliderMax, AboutBox::kSliderMax},
                 {0, 1},
                 {-5, 1},
                 {100000, AboutBox::kSliderMax}};
    for (const auto& c : cases) {
        box_.SetSliderValue(c.moved);
        EXPECT_EQ(box_.sliderValue(), c.value) << c.moved;
        EXPECT_EQ(box_.timerInterval(), c.value) << c.moved;
        EXPECT_EQ(box_.labelSpeed(), QString::number(c.value)) << c.moved;
    }
}

TEST_F(AboutBoxTest, TicksShowTheFramesInOrderAndWrapAfter59) {
    for (int frame : {58, 59, 0})
        CopyFrame(frame);
    state_.animationFrame = 58;
    Open([&] {
        for (int i = 0; i < 3; ++i)
            box_.Tick();
        EXPECT_EQ(state_.animationFrame, 1);
        EXPECT_TRUE(box_.animationVisible());
        EXPECT_EQ(box_.frame().size(), QSize(177, 134));
    });
    EXPECT_EQ(asked_,
              QStringList({"animate/vimo058.bmp", "animate/vimo059.bmp", "animate/vimo000.bmp"}));
    EXPECT_EQ(state_.options.aboutAnimation, 1);
    EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(AboutBoxTest, TicksWhileHiddenDoNothingAndAReopenedBoxGoesOn) {
    for (int frame : {0, 1})
        CopyFrame(frame);
    Open([&] { box_.Tick(); });
    box_.Tick(); // hidden
    EXPECT_EQ(asked_, QStringList{"animate/vimo000.bmp"});
    EXPECT_EQ(state_.animationFrame, 1);
    Open([&] { box_.Tick(); });
    EXPECT_EQ(asked_, QStringList({"animate/vimo000.bmp", "animate/vimo001.bmp"}));
}

// A frame that cannot be loaded: the files below the start folder before the first tick.
struct BrokenFrameCase {
    const char* name;
    std::function<void(const QString& startFolder)> make;
};

class AboutBoxBrokenFrame : public AboutBoxTest,
                            public ::testing::WithParamInterface<BrokenFrameCase> {};

TEST_P(AboutBoxBrokenFrame, StopsTheAnimationForTheRestOfTheRun) {
    GetParam().make(state_.startFolder);
    Open([&] {
        box_.Tick();
        EXPECT_FALSE(box_.animationVisible());
        EXPECT_EQ(box_.heightTwips(), AboutBox::kTallHeightTwips) << "only the controls hide";
        box_.Tick(); // a dead animation asks for no frame
    });
    EXPECT_EQ(asked_, QStringList{"animate/vimo000.bmp"});
    EXPECT_EQ(state_.animationFrame, -1);
    EXPECT_EQ(state_.options.aboutAnimation, 0) << "so the option is saved as off at exit";
    EXPECT_FALSE(view_.checks[OptionItem::AboutAnimation]);
    EXPECT_TRUE(ui_.boxes.empty()) << "no message";
    EXPECT_EQ(ui_.beeps, 0);

    // Switched on again, the option still gives the short box for the rest of the run.
    state_.options.aboutAnimation = 1;
    Open([&] {
        EXPECT_FALSE(box_.animationVisible());
        EXPECT_EQ(box_.heightTwips(), AboutBox::kShortHeightTwips);
        box_.Tick();
    });
    EXPECT_EQ(asked_.size(), 1);
}

void WriteFrame(const QString& startFolder, const QByteArray& bytes) {
    ASSERT_TRUE(QDir(startFolder).mkpath(QStringLiteral("animate")));
    QFile file(AnimationFramePath(startFolder, 0));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray BuiltFrameBytes() {
    QFile file(BuiltFrame(0));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const BrokenFrameCase kBrokenFrameCases[] = {
    {"no_animate_folder", [](const QString&) {}},
    {"empty_animate_folder",
     [](const QString& folder) { ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("animate"))); }},
    {"truncated_frame",
     [](const QString& folder) {
         const QByteArray whole = BuiltFrameBytes();
         ASSERT_GT(whole.size(), 1000);
         WriteFrame(folder, whole.left(whole.size() - 600));
     }},
    {"not_a_bitmap",
     [](const QString& folder) { WriteFrame(folder, QByteArray("not a picture\n").repeated(99)); }},
    {"folder_in_its_place",
     [](const QString& folder) {
         ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("animate/vimo000.bmp")));
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, AboutBoxBrokenFrame, ::testing::ValuesIn(kBrokenFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AboutBoxTest, OkHidesAndLetsPendingEventsRun) {
    Open();
    EXPECT_FALSE(box_.shown());
    EXPECT_EQ(ui_.pendingEventCalls, 1);
}

// The frames the build draws: 60 bitmaps of the picture box's size that the program's own
// reader loads, each a step on from the one before.
TEST(AnimationFrames, TheBuildDrawsSixtyLoadableFrames) {
    QImage previous;
    for (int frame = 0; frame < 60; ++frame) {
        const std::optional<QImage> picture = LoadAnimationFrame(BuiltFrame(frame));
        ASSERT_TRUE(picture.has_value()) << frame;
        EXPECT_EQ(picture->size(), QSize(177, 134)) << frame;
        if (!previous.isNull()) {
            EXPECT_NE(*picture, previous) << "frame " << frame << " repeats the one before";
        }
        previous = *picture;
    }
    EXPECT_FALSE(QFile::exists(BuiltFrame(60)));
    EXPECT_NE(*LoadAnimationFrame(BuiltFrame(0)), previous) << "frame 0 repeats frame 59";
}

} // namespace
