// Running the reference programs and comparing pixels with their decodes.

#include "tests/image/reference.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace vimo::testing {

namespace {

// Starts external programs as child processes and turns what they print into pixel buffers that
// tests can compare with their own decodes. The other helpers that need a program reach it through
// RunPeer, and report its failure as false or nullopt. The decoders have the child write a binary
// PPM to standard output, which ParsePpm checks and reduces to R, G, B bytes. ImageRgb brings an
// ImageDescriptor into that same layout, so SameRgb can compare the two byte by byte. The
// interpreter path cached by PillowPython is the only state kept between calls.
constexpr int kPeerTimeoutMs = 60000;

// The first Python 3 that can import PIL: the one on PATH, then the system's own (a Python
// manager's shim on PATH may lack the packages that the system Python has).
QString PillowPython() {
    // Searched once per test process. A failed search is cached too, as the empty string that
    // callers test with isEmpty().
    static const QString found = [] {
        QStringList candidates;
        const QString onPath = QStandardPaths::findExecutable("python3");
        if (!onPath.isEmpty())
            candidates << onPath;
        candidates << "/usr/bin/python3";
        for (const QString& candidate : candidates) {
            // Really running the import rejects an interpreter without PIL, and a path that does
            // not exist fails to start and is passed over in the same way.
            if (RunPeer(candidate, {"-c", "import PIL.Image"}))
                return candidate;
        }
        return QString();
    }();
    return found;
}

} // namespace

std::optional<PeerImage> ParsePpm(const QByteArray& data) {
    int position = 0;
    // Leaves position on the delimiter after the token. At the end of the data it returns an empty
    // token, which fails the P6 comparison or toInt.
    auto nextToken = [&]() -> QByteArray {
        // Loops because a comment can be followed by more white space or by another comment.
        for (;;) { // white space and comments ("# ..." to the line's end, e.g. a TGA's ID)
            while (position < data.size() &&
                   std::isspace(static_cast<unsigned char>(data[position])))
                ++position;
            if (position >= data.size() || data[position] != '#')
                break;
            while (position < data.size() && data[position] != '\n')
                ++position;
        }
        const int start = position;
        while (position < data.size() && !std::isspace(static_cast<unsigned char>(data[position])))
            ++position;
        return data.mid(start, position - start);
    };
    if (nextToken() != "P6")
        return std::nullopt;
    bool okWidth = false;
    bool okHeight = false;
    bool okMax = false;
    PeerImage image;
    image.width = nextToken().toInt(&okWidth);
    image.height = nextToken().toInt(&okHeight);
    const int maxValue = nextToken().toInt(&okMax);
    if (!okWidth || !okHeight || !okMax || maxValue != 255 || image.width <= 0 || image.height <= 0)
        return std::nullopt;
    // Only one byte may be skipped, since the first pixel bytes can themselves have white space
    // values such as 0x20. If the data ends right after the maximum, position passes the end and
    // the difference below is -1, which never matches.
    ++position; // the single white space after the maximum
    // Computed in 64 bits: a header claiming 40000 x 40000 means 4,800,000,000 bytes, too many for
    // an int.
    const qint64 bytes = qint64{image.width} * image.height * 3;
    if (data.size() - position != bytes)
        return std::nullopt;
    image.rgb = data.mid(position);
    return image;
}

bool HavePeer(const QString& program) {
    if (program == "pillow")
        return !PillowPython().isEmpty();
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool RunPeer(const QString& program, const QStringList& arguments, QByteArray* output) {
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    if (output == nullptr)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // The time limit applies to starting and to finishing separately.
    if (!process.waitForStarted(kPeerTimeoutMs))
        return false;
    // A child that reads standard input sees its end at once instead of waiting until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(kPeerTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    // Filled even when the exit code is not 0, so callers must check the result before using the
    // output.
    if (output != nullptr)
        *output = process.readAllStandardOutput();
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool MakeWithConvert(const QStringList& arguments) {
    return RunPeer("convert", arguments);
}

std::optional<QByteArray> PillowGifTransparency(const QString& path) {
    const QString python = PillowPython();
    QByteArray output;
    if (python.isEmpty() ||
        !RunPeer(python,
                 {"-c",
                  "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                  "print(im.info.get('transparency'), im.tile[0][3][1])",
                  path},
                 &output))
        return std::nullopt;
    return output.trimmed();
}

bool MakeWithPillow(const QString& pythonSnippet) {
    const QString python = PillowPython();
    if (python.isEmpty())
        return false;
    // No further arguments are passed, so the snippet must contain any path it needs.
    return RunPeer(python, {"-c", "from PIL import Image\n" + pythonSnippet});
}

std::optional<PeerImage> PeerDecode(const QString& path, const QStringList& options) {
    QByteArray output;
    // "[0]" picks the first frame, and a depth of 8 gives the maximum of 255 that ParsePpm insists
    // on.
    if (!RunPeer("convert",
                 QStringList{path + "[0]"} + options +
                     QStringList{"-depth", "8", "-type", "TrueColor", "PPM:-"},
                 &output))
        return std::nullopt;
    return ParsePpm(output);
}

std::optional<QByteArray> PeerRgb(const QString& path, const QStringList& options) {
    auto image = PeerDecode(path, options);
    if (!image)
        return std::nullopt;
    return image->rgb;
}

namespace {

// Runs Pillow on the first frame of the file at path: `convert` turns the opened `im` into an
// RGB image, which comes back as a PPM and is parsed.
std::optional<PeerImage> PillowFirstFrame(const QString& path, const char* convert) {
    const QString python = PillowPython();
    if (python.isEmpty())
        return std::nullopt;
    // The convert text is spliced in as whole lines, so it must end with a newline and leave `im`
    // in RGB mode; another mode gives a different byte count, which ParsePpm refuses.
    const QString snippet = QStringLiteral("import sys\n"
                                           "from PIL import Image\n"
                                           "im = Image.open(sys.argv[1])\n"
                                           "im.seek(0)\n") +
                            QString::fromLatin1(convert) +
                            QStringLiteral("sys.stdout.buffer.write(b'P6 %d %d 255\\n' % im.size"
                                           " + im.tobytes())\n");
    QByteArray output;
    if (!RunPeer(python, {"-c", snippet, path}, &output))
        return std::nullopt;
    return ParsePpm(output);
}

} // namespace

std::optional<PeerImage> PillowDecode(const QString& path) {
    return PillowFirstFrame(path, "im = im.convert('RGB')\n");
}

std::optional<PeerImage> PillowOverWhite(const QString& path) {
    // The scaling must come before the RGBA conversion: 4660 (0x1234) times 1/256 becomes 18
    // (0x12), which fits in 8 bits.
    return PillowFirstFrame(
        path, "if im.mode.startswith('I'):\n"
              "    im = im.convert('I').point(lambda v: v * (1 / 256.0)).convert('L')\n"
              "im = im.convert('RGBA')\n"
              "white = Image.new('RGBA', im.size, (255, 255, 255, 255))\n"
              "im = Image.alpha_composite(white, im).convert('RGB')\n");
}

QByteArray ImageRgb(const imglib::ImageDescriptor& image) {
    QByteArray rgb;
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0)
        return rgb;
    rgb.resize(qsizetype{image.width} * image.height * 3);
    auto* out = reinterpret_cast<uint8_t*>(rgb.data());
    for (int y = 0; y < image.height; ++y) {
        // Rows are found by stride, so padding at their ends never reaches the result.
        const uint8_t* row = image.pixels + qsizetype{y} * image.stride;
        for (int x = 0; x < image.width; ++x) {
            if (image.bitsPerPixel == 24) {
                *out++ = row[x * 3];
                *out++ = row[x * 3 + 1];
                *out++ = row[x * 3 + 2];
                continue;
            }
            int index = 0;
            switch (image.bitsPerPixel) {
            case 8:
                index = row[x];
                break;
            case 4:
                // The left pixel of a pair is in the high half: byte 0x5A gives index 5, then 10.
                index = (row[x / 2] >> ((x % 2 == 0) ? 4 : 0)) & 0x0F;
                break;
            case 1:
                // The leftmost pixel is the highest bit: x = 9 reads bit 6 of byte 1.
                index = (row[x / 8] >> (7 - x % 8)) & 1;
                break;
            default:
                // Any other depth gives an empty array, not a partly filled one.
                return {};
            }
            const imglib::Rgb& entry = image.palette[index];
            *out++ = entry.red;
            *out++ = entry.green;
            *out++ = entry.blue;
        }
    }
    return rgb;
}

::testing::AssertionResult SameRgb(const QByteArray& expected, const QByteArray& actual, int width,
                                   int tolerance) {
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure()
               << "sizes differ: expected " << expected.size() << " bytes, got " << actual.size();
    // The width divides the pixel number in the failure message, so it must be positive.
    if (width <= 0)
        return ::testing::AssertionFailure() << "width " << width;
    qsizetype firstPixel = -1;
    qsizetype differing = 0;
    // Both buffers must hold whole 3-byte pixels. Two empty ones compare as equal.
    for (qsizetype pixel = 0; pixel * 3 < expected.size(); ++pixel) {
        bool differs = false;
        for (int channel = 0; channel < 3; ++channel) {
            // Without the cast, a signed char would turn 200 into -56 and distort the difference.
            const int a = static_cast<uint8_t>(expected[pixel * 3 + channel]);
            const int b = static_cast<uint8_t>(actual[pixel * 3 + channel]);
            if (std::abs(a - b) > tolerance)
                differs = true;
        }
        if (differs) {
            if (firstPixel < 0)
                firstPixel = pixel;
            // Counts a pixel once, however many of its channels differ.
            ++differing;
        }
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    auto channel = [](const QByteArray& data, qsizetype index) {
        return static_cast<int>(static_cast<uint8_t>(data[index]));
    };
    const qsizetype at = firstPixel * 3;
    // With width 37, pixel 80 is reported as x=6 y=2.
    return ::testing::AssertionFailure()
           << differing << " pixels differ; first at x=" << firstPixel % width
           << " y=" << firstPixel / width << ": expected (" << channel(expected, at) << ","
           << channel(expected, at + 1) << "," << channel(expected, at + 2) << ") got ("
           << channel(actual, at) << "," << channel(actual, at + 1) << ","
           << channel(actual, at + 2) << ")";
}

std::optional<QByteArray> ReadFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An empty file gives an empty array, distinct from the nullopt of a failed open.
    return file.readAll();
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The flush makes an error in writing buffered bytes show in the result.
    return file.write(bytes) == bytes.size() && file.flush();
}

QByteArray RandomBytes(int size, uint32_t seed, const QByteArray& prefix) {
    std::mt19937 generator(seed);
    QByteArray bytes = prefix;
    // A prefix longer than size is returned whole, not cut.
    while (bytes.size() < size)
        bytes.append(static_cast<char>(generator() & 0xFF));
    return bytes;
}

} // namespace vimo::testing
