/*
 * Runs the text recognition and background removal tools on pictures drawn on the spot and
 * compares the return value, both output streams and the files written. The tests that call a tool
 * work in a folder of their own, and a ToolIO::Capture declared before the call collects what it
 * prints. initTestCase takes the display variables away first, so a run that saves recognised text
 * also reports that it could not be copied. One test works below the tools and checks, pixel by
 * pixel, the picture handed to the recogniser.
 */
#include "support/testsupport.h"
#include "toolfixture.h"
#include "tools/textrecognition.h"
#include "tools/visiontools.h"

#include <QGuiApplication>
#include <QLinearGradient>

#include <leptonica/allheaders.h>

using namespace ToolFixture;

namespace {

// Expected after the per-picture errors when text was recognised and saved. The run whose text
// file cannot be written expects no such line.
const QByteArray noClipboard =
    "clipboard: the text was not copied: no graphical session with xclip or wl-copy\n";

// The disc sits in the centre: at 640x480 with radius 120 it spans x from 200 to 440 on the middle
// row, and the alpha checks take their points from that. False when the picture cannot be saved.
bool makeDisc(const QString &path, QSize size, QColor background, QColor disc, int radius)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    // Smooth edges mix disc and background colours, so tests should probe points well away from
    // the rim.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(QPoint(size.width() / 2, size.height() / 2), radius, radius);
    painter.end();
    return image.save(path);
}

// Threads of this process that carry its own name: not Qt's pooled ones, but those a
// library's runtime (OpenMP) starts and keeps for its teams.
int unnamedThreads()
{
    // Both names come from comm files through the same reader, so the newline the kernel ends them
    // with needs no trimming. A new thread inherits its creator's name until it is given one,
    // which is why an equal name marks it here.
    const QString own = QString::fromUtf8(TestSupport::readFile("/proc/self/comm"));
    int count = 0;
    for (const QString &task :
         QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The main thread matches too, so the difference between two counts matters, not the count
        // itself.
        if (QString::fromUtf8(TestSupport::readFile("/proc/self/task/" + task + "/comm")) == own)
            ++count;
    }
    return count;
}

} // namespace

class VisionToolsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void recognizesDrawnText();
    void recognizerReadsThePictureOnWhite_data();
    void recognizerReadsThePictureOnWhite();
    void ocrWritesTextFilesAndReportsFailures();
    void ocrInSpanish();
    void removeBackgroundCutsOutTheSubject();
    void removeBackgroundFailures();
};

void VisionToolsTest::initTestCase()
{
    // No graphical session here; the clipboard is tested under Xvfb.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
}

void VisionToolsTest::recognizesDrawnText()
{
    auto dir = makeFolder();
    QVERIFY(makeImage(dir->filePath("sign.png"), QSize(1400, 400), Qt::white,
                      "HELLO WORLD 2026\nSecond line", 72));
    // Counted before the first recognition in a full run, as Qt Test runs the slots in the order
    // declared. A recognising test placed ahead of this one could leave its threads in both counts
    // and hide them.
    const int threads = unnamedThreads();
    auto text = TextRecognition::recognizeText(dir->filePath("sign.png"));
    QVERIFY2(text, qPrintable(text.error().message));
    // Compared exactly: one line break between the lines and no white space at the end.
    QCOMPARE(text.value(), QString("HELLO WORLD 2026\nSecond line"));
    // The recogniser runs on the caller's thread alone: a team of OpenMP threads costs
    // more than it saves, and many times the work on a busy machine.
    QCOMPARE(unnamedThreads(), threads);
}

void VisionToolsTest::recognizerReadsThePictureOnWhite_data()
{
    QTest::addColumn<int>("format");
    // From one bit per pixel (Mono) to 64, with and without alpha, so both ways of building the
    // expected picture are taken.
    const QList<QImage::Format> formats{
        QImage::Format_RGB32,    QImage::Format_ARGB32,     QImage::Format_ARGB32_Premultiplied,
        QImage::Format_RGB888,   QImage::Format_Grayscale8, QImage::Format_Grayscale16,
        QImage::Format_Indexed8, QImage::Format_Mono,       QImage::Format_RGB16,
        QImage::Format_RGBX64,   QImage::Format_RGBA64,
    };
    for (QImage::Format format : formats)
        QTest::addRow("%d", int(format)) << int(format);
}

// Whatever a picture was decoded as, the recogniser reads it as it always did: put on
// white as 8-bit RGB, then one word per pixel with red in the highest byte and 0 in the
// lowest.
void VisionToolsTest::recognizerReadsThePictureOnWhite()
{
    QFETCH(int, format);
    // An odd width makes row padding matter: 97 pixels of RGB888 are 291 bytes, which QImage pads
    // to 292, so code that took the rows as contiguous would drift by a byte per row.
    QImage source(97, 61, QImage::Format_ARGB32);
    source.fill(Qt::transparent);
    {
        QPainter painter(&source);
        // Runs from opaque to nearly transparent and stops at row 45, with transparent ground
        // below around the text, so full, partial and zero alpha all occur.
        QLinearGradient colours(0, 0, 97, 61);
        colours.setColorAt(0, QColor(250, 20, 5, 255));
        colours.setColorAt(0.5, QColor(10, 200, 90, 130));
        colours.setColorAt(1, QColor(30, 60, 255, 20));
        painter.fillRect(QRect(0, 0, 97, 45), colours);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 40, 97, 21), Qt::AlignCenter, QStringLiteral("Ag 2026"));
    }
    const QImage picture = source.convertToFormat(QImage::Format(format));
    QImage expected;
    if (picture.hasAlphaChannel()) {
        expected = QImage(picture.size(), QImage::Format_RGB888);
        expected.fill(Qt::white);
        // The unnamed painter is destroyed at the end of this statement, so the blending is
        // finished before the pixels are read.
        QPainter(&expected).drawImage(0, 0, picture);
    } else {
        expected = picture.convertToFormat(QImage::Format_RGB888);
    }
    Pix *pix = TextRecognition::pictureForRecognition(picture);
    QVERIFY(pix);
    QCOMPARE(pixGetDepth(pix), 32);
    QCOMPARE(pixGetWidth(pix), picture.width());
    QCOMPARE(pixGetHeight(pix), picture.height());
    const l_uint32 *data = pixGetData(pix);
    // Rows are found by the stride in 32-bit words that Leptonica reports, not by assuming it from
    // the width.
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < expected.height(); ++y) {
        const uchar *rgb = expected.constScanLine(y);
        for (int x = 0; x < expected.width(); ++x) {
            // Red 250, green 20, blue 5 gives 0xFA140500. The casts come before the shifts because
            // a red of 128 or more shifted by 24 would not fit a signed int.
            const quint32 want = quint32(rgb[3 * x]) << 24 | quint32(rgb[3 * x + 1]) << 16
                                 | quint32(rgb[3 * x + 2]) << 8;
            if (data[qsizetype(y) * wpl + x] != want) {
                // QFAIL returns from the function, so the picture is released first.
                pixDestroy(&pix);
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        }
    }
    pixDestroy(&pix);
}

void VisionToolsTest::ocrWritesTextFilesAndReportsFailures()
{
    auto dir = makeFolder();
    QVERIFY(makeImage(dir->filePath("blank.png"), QSize(300, 200), Qt::white));
    QVERIFY(
        makeImage(dir->filePath("note.jpg"), QSize(900, 200), Qt::white, "Buy milk", 64, "jpg"));
    QVERIFY(TestSupport::writeFile(dir->filePath("words.txt"), "not a picture"));
    ToolIO::Capture capture;
    // The same picture is given twice to show that the second text goes to "note 2.txt" and does
    // not overwrite the first. The failing inputs stand between good ones to show that they do not
    // stop the run.
    const QStringList inputs{dir->filePath("blank.png"), dir->filePath("note.jpg"),
                             dir->filePath("words.txt"), dir->filePath("note.jpg")};
    QCOMPARE(TextRecognition::ocr(inputs), 1);
    QCOMPARE(capture.out, QByteArray("OCR: note.txt\nOCR: note 2.txt\n"));
    QCOMPARE(capture.err,
             "blank.png: no text found in the image\nwords.txt: could not read the image\n"
                 + noClipboard);
    QCOMPARE(TestSupport::readFile(dir->filePath("note.txt")), QByteArray("Buy milk"));
    QCOMPARE(TextRecognition::recognizeText(dir->filePath("blank.png")).error().code, 10);

    ::chmod(QFile::encodeName(dir->filePath("note.jpg")).constData(), 0644);
    ToolIO::Capture second;
    {
        // The guard lives for this block alone, so just the tool call runs under it.
        ReadOnlyFolder readOnly(dir->path());
        QCOMPARE(TextRecognition::ocr({dir->filePath("note.jpg")}), 1);
    }
    QCOMPARE(second.err, QByteArray("note.jpg: Permission denied\n"));
    QVERIFY(second.out.isEmpty());
}

void VisionToolsTest::ocrInSpanish()
{
    Language spanish("es");
    auto dir = makeFolder();
    QVERIFY(makeImage(dir->filePath("vacía.png"), QSize(300, 200), Qt::white));
    ToolIO::Capture capture;
    QCOMPARE(TextRecognition::ocr({dir->filePath("vacía.png")}), 1);
    // The accents in the file name and in the message also check that the output is UTF-8.
    QCOMPARE(QString::fromUtf8(capture.err),
             QString("vacía.png: no se encontró texto en la imagen\n"));
}

void VisionToolsTest::removeBackgroundCutsOutTheSubject()
{
    auto dir = makeFolder();
    QVERIFY(makeDisc(dir->filePath("ball.png"), QSize(640, 480), QColor(230, 230, 225),
                     QColor(200, 30, 30), 120));
    ToolIO::Capture capture;
    QCOMPARE(VisionTools::removeBackground({dir->filePath("ball.png")}), 0);
    QCOMPARE(capture.out, QByteArray("SIN FONDO: ball no background.png\n"));
    const QImage out =
        QImage(dir->filePath("ball no background.png")).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(out.size(), QSize(640, 480));
    QVERIFY(out.hasAlphaChannel());
    // The first two points lie on the background far from the disc, the next is its centre. With
    // the rim at x = 440, the points at 420 and 460 are 20 pixels inside and outside it.
    QCOMPARE(qAlpha(out.pixel(5, 5)), 0);
    QCOMPARE(qAlpha(out.pixel(600, 60)), 0);
    QCOMPARE(qAlpha(out.pixel(320, 240)), 255);
    QCOMPARE(QColor(out.pixel(320, 240)), QColor(200, 30, 30));
    QCOMPARE(qAlpha(out.pixel(320 + 100, 240)), 255);
    QCOMPARE(qAlpha(out.pixel(320 + 140, 240)), 0);

    Language spanish("es");
    ToolIO::Capture second;
    QCOMPARE(VisionTools::removeBackground({dir->filePath("ball.png")}), 0);
    // The label stays the same in both languages; the suffix of the new file's name follows the
    // language.
    QCOMPARE(second.out, QByteArray("SIN FONDO: ball sin fondo.png\n"));
}

void VisionToolsTest::removeBackgroundFailures()
{
    auto dir = makeFolder();
    QVERIFY(makeImage(dir->filePath("plain.png"), QSize(300, 200), QColor(40, 90, 160)));
    QVERIFY(makeDisc(dir->filePath("ball.png"), QSize(200, 200), Qt::white, Qt::blue, 50));
    QVERIFY(TestSupport::writeFile(dir->filePath("words.txt"), "not a picture"));
    ToolIO::Capture capture;
    // The two failing pictures come first, so the third shows that the run goes on after them
    // while the result still is 1.
    QCOMPARE(VisionTools::removeBackground({dir->filePath("plain.png"), dir->filePath("words.txt"),
                                            dir->filePath("ball.png")}),
             1);
    QCOMPARE(capture.err, QByteArray("plain.png: no subject detected in the image\n"
                                     "words.txt: could not read the image\n"));
    QCOMPARE(capture.out, QByteArray("SIN FONDO: ball no background.png\n"));

    ::chmod(QFile::encodeName(dir->filePath("ball.png")).constData(), 0644);
    ToolIO::Capture second;
    {
        ReadOnlyFolder readOnly(dir->path());
        QCOMPARE(VisionTools::removeBackground({dir->filePath("ball.png")}), 1);
    }
    QCOMPARE(second.err, QByteArray("ball.png: Permission denied\n"));
    // The cut-out listed here is from the first run. A partial or numbered file left by the
    // refused second run would show up as an extra entry.
    QCOMPARE(entries(dir->path()),
             (QStringList{"ball no background.png", "ball.png", "plain.png", "words.txt"}));
}

TX_TEST_MAIN_GUI(VisionToolsTest)
#include "tst_visiontools.moc"
