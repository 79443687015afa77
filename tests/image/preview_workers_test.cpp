// Previews made on worker threads come back in the order the files went in, each exactly as
// the stateless maker makes it on one thread; the work in hand never passes the capacity.

#include "image/preview_workers.h"
#include "image/stored_preview.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace vimo {
namespace {

using Outcome = StoredPreviewJpeg::Outcome;

class PreviewWorkersTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir_.filePath(name); }
    // A picture of the size written by our own saver, with a pattern that depends on seed.
    QString Make(const QString& name, int32_t width, int32_t height, int seed) {
        imglib::ImageDescriptor image{};
        EXPECT_EQ(imglib::allocimage(&image, width, height, 24), imglib::kOk);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width * 3; ++x)
                image.pixels[y * image.stride + x] = static_cast<uint8_t>(x * seed + y);
        const QByteArray path = QFile::encodeName(Path(name));
        EXPECT_EQ(name.endsWith(".bmp") ? imglib::savebmp(path.constData(), &image, 0)
                                        : imglib::savejpg(path.constData(), &image, 90),
                  imglib::kOk);
        imglib::freeimage(&image);
        return Path(name);
    }

    QTemporaryDir dir_;
};

TEST_F(PreviewWorkersTest, PreviewsComeBackInTheirFilesOrder) {
    struct File {
        QString path;
        QString name;
        Outcome outcome;
    };
    std::vector<File> files;
    // A large whole load first, so later, smaller files are done before it.
    files.push_back({Make("big.bmp", 3000, 2000, 1), "big.bmp", Outcome::Made});
    for (int i = 0; i < 9; ++i) {
        const QString name = QString("p%1.jpg").arg(i);
        files.push_back({Make(name, 300 + 50 * i, 200, i + 2), name, Outcome::Made});
    }
    QFile cut(Path("cut.jpg"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write("\xFF\xD8\xFF"); // a JPEG that ends after its first marker
    cut.close();
    files.push_back({Path("cut.jpg"), "cut.jpg", Outcome::NotLoaded});
    files.push_back({Path("gone.jpg"), "gone.jpg", Outcome::NotLoaded});

    for (const int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        PreviewWorkers workers(jobs);
        EXPECT_EQ(workers.capacity(), jobs == 1 ? 1 : 6);
        std::vector<StoredPreviewJpeg> taken;
        size_t submitted = 0;
        while (taken.size() < files.size()) {
            while (submitted < files.size() && !workers.Full()) {
                workers.Submit(files[submitted].path, files[submitted].name);
                ++submitted;
            }
            EXPECT_LE(submitted - taken.size(), static_cast<size_t>(workers.capacity()));
            if (std::optional<StoredPreviewJpeg> next = workers.TakeNext(50))
                taken.push_back(std::move(*next));
        }
        EXPECT_FALSE(workers.TakeNext(0)) << "nothing left to take";
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].name.toStdString());
            EXPECT_EQ(taken[i].outcome, files[i].outcome);
            const StoredPreviewJpeg alone = MakeStoredPreviewJpeg(files[i].path, files[i].name);
            EXPECT_EQ(taken[i].jpeg, alone.jpeg);
            EXPECT_EQ(taken[i].code, alone.code);
        }
        EXPECT_EQ(taken.back().code, imglib::kCantOpen);
        EXPECT_EQ(taken.front().picture.width, 3000);
        EXPECT_TRUE(taken.front().jpeg.startsWith("\xFF\xD8"));
    }
}

// Going away with files queued and being made neither waits for the queue nor leaks.
TEST_F(PreviewWorkersTest, StoppingDropsWhatIsQueued) {
    const QString path = Make("a.jpg", 2000, 1500, 3);
    PreviewWorkers workers(2);
    while (!workers.Full())
        workers.Submit(path, "a.jpg");
}

// Every reader decodes on several threads at once exactly as it does alone: the samples of
// every type, many times over, through eight workers.
TEST_F(PreviewWorkersTest, EveryTypeDecodesTheSameOnManyThreads) {
    QProcess maker;
    maker.start(VIMO_MAKE_SAMPLES, {dir_.path()});
    ASSERT_TRUE(maker.waitForFinished(60000));
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();
    const QStringList names = QDir(dir_.path()).entryList(QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 20);
    std::vector<QByteArray> alone;
    for (const QString& name : names) {
        const StoredPreviewJpeg made = MakeStoredPreviewJpeg(Path(name), name);
        EXPECT_EQ(made.outcome, Outcome::Made) << name.toStdString();
        alone.push_back(made.jpeg);
    }
    PreviewWorkers workers(8);
    constexpr int kRounds = 6;
    const size_t total = kRounds * static_cast<size_t>(names.size());
    size_t submitted = 0;
    size_t taken = 0;
    while (taken < total) {
        while (submitted < total && !workers.Full()) {
            const QString& name = names[static_cast<qsizetype>(submitted % names.size())];
            workers.Submit(Path(name), name);
            ++submitted;
        }
        if (std::optional<StoredPreviewJpeg> next = workers.TakeNext(50)) {
            EXPECT_EQ(next->jpeg, alone[taken % names.size()])
                << names[static_cast<qsizetype>(taken % names.size())].toStdString();
            ++taken;
        }
    }
}

} // namespace
} // namespace vimo
