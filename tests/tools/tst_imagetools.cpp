/*
 * Drives the image tools in three ways: by direct calls whose status and captured output are
 * compared, by calls to helpers such as applyFilter that touch no file, and by running the built
 * executable where its real output streams matter. Results are judged by reopening the saved PNG
 * and measuring it, so each expected number is a pixel position, a size or a colour. Most tests
 * work in a folder from makeFolder, because results land beside their sources and a name already
 * taken there changes the next name.
 */
#include "support/testsupport.h"
#include "toolfixture.h"
#include "tools/imagetools.h"

#include <QGuiApplication>

using namespace ToolFixture;

namespace {

// The box around every pixel of image that differs from background.
QRect changedArea(const QImage &image, QColor background)
{
    // The area starts as a null rectangle, and uniting with a null rectangle gives the other
    // operand, so the first differing pixel sets the box. Pixels at (2, 3) and (5, 4) give
    // QRect(2, 3, 4, 2). With no difference the result stays QRect(), which tests compare against
    // directly. The match is exact, so the image must come from a lossless file.
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != background)
                area |= QRect(x, y, 1, 1);
    return area;
}

} // namespace

// Qt Test runs a slot that has a _data partner once for each row. QFETCH finds a value by column
// name, so the name and type in addColumn must match those in the test body.
class ImageToolsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filterFormulas_data();
    void filterFormulas();
    void filterKeepsAlpha();
    void filterNames_data();
    void filterNames();
    void watermarkPlacement_data();
    void watermarkPlacement();
    void watermarkNamesAndErrors();
    void contactSheetSize_data();
    void contactSheetSize();
    void contactSheetFitsPicturesInTheirSquares();
    void contactSheetWithUnreadableInput_data();
    void contactSheetWithUnreadableInput();
    void contactSheetUsageAndWriteErrors();
};

void ImageToolsTest::filterFormulas_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QColor>("input");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("sepia red") << "sepia" << QColor(255, 0, 0) << QColor(116, 80, 62);
    QTest::newRow("sepia white") << "sepia" << QColor(255, 255, 255) << QColor(255, 255, 241);
    QTest::newRow("sepia blue-gray") << "sepia" << QColor(100, 150, 200) << QColor(183, 169, 140);
    QTest::newRow("sepia black") << "sepia" << QColor(0, 0, 0) << QColor(0, 0, 0);
    // The gray rows follow the Rec. 709 luma weights 0.2126, 0.7152 and 0.0722. Pure red gives
    // 0.2126 x 255 = 54.2, hence 54, and (100, 150, 200) gives 21.26 + 107.28 + 14.44 = 142.98,
    // hence 143.
    QTest::newRow("mono red") << "mono" << QColor(255, 0, 0) << QColor(54, 54, 54);
    QTest::newRow("mono green") << "noir" << QColor(0, 255, 0) << QColor(182, 182, 182);
    // An unknown kind is no error: it gives gray. The next row shows that the match is
    // case-sensitive, since "Sepia" turns gray too.
    QTest::newRow("mono blue") << "x" << QColor(0, 0, 255) << QColor(18, 18, 18);
    QTest::newRow("mono blue-gray") << "Sepia" << QColor(100, 150, 200) << QColor(143, 143, 143);
}

void ImageToolsTest::filterFormulas()
{
    QFETCH(QString, kind);
    QFETCH(QColor, input);
    QFETCH(QColor, expected);
    auto dir = makeFolder();
    QVERIFY(makeImage(dir->filePath("c.png"), QSize(8, 6), input));
    ToolIO::Capture capture;
    QCOMPARE(ImageTools::filter(kind, {dir->filePath("c.png")}), 0);
    // The same rule as in the tool: only the exact word "sepia" selects sepia, and the other kinds
    // in the table lead to the gray name.
    const QString name = kind == "sepia" ? "c sepia.png" : "c gray.png";
    QCOMPARE(capture.out, "FILTRO: " + name.toUtf8() + "\n");
    const QImage out(dir->filePath(name));
    QCOMPARE(out.size(), QSize(8, 6));
    // The source is one flat colour, so any pixel would do. Exact equality is possible because the
    // result is a PNG.
    QCOMPARE(out.pixelColor(3, 3), expected);
}

void ImageToolsTest::filterKeepsAlpha()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0, 128));
    // False selects gray. QImage::pixel returns colour that is not multiplied by alpha, so red
    // must be 54 as for an opaque pixel. Weights applied to premultiplied values and left that way
    // would give about half of it at alpha 128.
    const QImage out = ImageTools::applyFilter(image, false);
    QCOMPARE(qAlpha(out.pixel(1, 1)), 128);
    QCOMPARE(qRed(out.pixel(1, 1)), 54);
}

void ImageToolsTest::filterNames_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("written");
    // The same source is passed twice in one call, so the second result finds the first name taken
    // and gets " 2".
    QTest::newRow("sepia twice") << QByteArray("en") << "sepia"
                                 << QStringList{"p sepia.png", "p sepia 2.png"};
    QTest::newRow("gray") << QByteArray("en") << "mono"
                          << QStringList{"p gray.png", "p gray 2.png"};
    QTest::newRow("gris") << QByteArray("es") << "mono"
                          << QStringList{"p gris.png", "p gris 2.png"};
}

void ImageToolsTest::filterNames()
{
    QFETCH(QByteArray, language);
    QFETCH(QString, kind);
    QFETCH(QStringList, written);
    Language interface(language.constData());
    auto dir = makeFolder();
    QVERIFY(makeImage(dir->filePath("p.jpg"), QSize(10, 10), Qt::green));
    ToolIO::Capture capture;
    QCOMPARE(ImageTools::filter(kind, {dir->filePath("p.jpg"), dir->filePath("p.jpg")}), 0);
    // The language changes the suffix in the file name, gray or gris, but not the FILTRO prefix.
    // The source is a JPEG, yet both results are named .png.
    QCOMPARE(QString::fromUtf8(capture.out),
             QString("FILTRO: %1\nFILTRO: %2\n").arg(written[0], written[1]));
}

void ImageToolsTest::watermarkPlacement_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("letterSize");
    // 2800 / 28 is 100, above the minimum. In the next row 280 / 28 is only 10, so the minimum of
    // 18 takes over.
    QTest::newRow("wide: width / 28") << 2800 << 100;
    QTest::newRow("narrow: at least 18") << 280 << 18;
}

void ImageToolsTest::watermarkPlacement()
{
    QFETCH(int, width);
    QFETCH(int, letterSize);
    auto dir = makeFolder();
    const int height = 300;
    QVERIFY(makeImage(dir->filePath("photo.png"), QSize(width, height), Qt::blue));
    ToolIO::Capture capture;
    QCOMPARE(ImageTools::watermark("HH", {dir->filePath("photo.png")}), 0);
    const QImage out(dir->filePath("photo watermark.png"));
    QCOMPARE(out.size(), QSize(width, height));
    // The photo is plain blue and the result lossless, so the box around what is not blue is the
    // box around the letters, soft edges included.
    const QRect text = changedArea(out, Qt::blue);
    QVERIFY(!text.isEmpty());
    // The text ends one letter size from the right edge; its line box starts 0.7 of it
    // above the bottom edge, so "HH" (no descenders) sits a descent higher.
    QVERIFY2(text.right() <= width - letterSize + 1
                 && text.right() >= width - letterSize - letterSize / 6,
             qPrintable(QString::number(text.right())));
    // For letters of 100 the line box ends at 300 - 70 = 230, and for letters of 18 at 300 - 13 =
    // 287. The lowest changed pixel must lie above that, by less than half a letter size.
    const int boxBottom = height - qRound(0.7 * letterSize);
    QVERIFY2(text.bottom() < boxBottom && text.bottom() > boxBottom - letterSize / 2,
             qPrintable(QString::number(text.bottom())));
    // Capitals are shorter than the letter size but taller than half of it: between 50 and 100
    // pixels in the wide row, between 9 and 18 in the narrow one.
    QVERIFY(text.height() > letterSize / 2 && text.height() < letterSize);
    // White at 55 % over blue inside the letters.
    const QColor inside = out.pixelColor(text.left() + letterSize / 12, text.center().y());
    // The sample lies a twelfth of the letter size in from the left edge, within the first upright
    // of the H. Red there is about 0.55 x 255 = 140, while blue stays at 255 because both white
    // and the background have it in full.
    QVERIFY2(inside.red() > 110 && inside.red() < 160 && inside.blue() > 240,
             qPrintable(inside.name()));
}

void ImageToolsTest::watermarkNamesAndErrors()
{
    auto dir = makeFolder();
    QVERIFY(makeImage(dir->filePath("photo.jpg"), QSize(60, 40), Qt::white));
    QVERIFY(TestSupport::writeFile(dir->filePath("notes.txt"), "words"));
    ToolIO::Capture capture;
    // Good and bad inputs alternate to show that a failure does not stop the ones after it. The
    // status is 1 as soon as one input fails, though two files are written.
    QCOMPARE(ImageTools::watermark("©", {dir->filePath("photo.jpg"), dir->filePath("notes.txt"),
                                         dir->filePath("photo.jpg"), dir->filePath("gone.png")}),
             1);
    QCOMPARE(capture.out, QByteArray("MARCA: photo watermark.png\nMARCA: photo watermark 2.png\n"));
    QCOMPARE(capture.err,
             QByteArray(
                 "notes.txt: could not read the image\ngone.png: could not read the image\n"));

    ::chmod(QFile::encodeName(dir->filePath("photo.jpg")).constData(), 0644);
    // A new capture for each stage keeps the messages checked above out of the next comparison.
    ToolIO::Capture second;
    {
        // The block limits how long the folder is read-only, as the Spanish stage below must write
        // into it again.
        ReadOnlyFolder readOnly(dir->path());
        QCOMPARE(ImageTools::watermark("x", {dir->filePath("photo.jpg")}), 1);
        QCOMPARE(ImageTools::filter("sepia", {dir->filePath("photo.jpg")}), 1);
    }
    QCOMPARE(second.err,
             QByteArray("photo.jpg: Permission denied\nphoto.jpg: Permission denied\n"));

    Language spanish("es");
    ToolIO::Capture third;
    QCOMPARE(ImageTools::watermark("x", {dir->filePath("photo.jpg"), dir->filePath("notes.txt")}),
             1);
    // No number is added although two watermarked files exist already, because the Spanish suffix
    // makes a different name that is still free.
    QCOMPARE(QString::fromUtf8(third.out), QString("MARCA: photo marca.png\n"));
    QCOMPARE(QString::fromUtf8(third.err), QString("notes.txt: no se pudo leer la imagen\n"));
}

void ImageToolsTest::contactSheetSize_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QSize>("size");
    // Both sides follow from a 12-pixel margin and a step of 332 across and 358 down. Two pictures
    // need 12 + 2 x 332 = 676 by 12 + 358 = 370. The width stops growing at four columns, so a
    // fifth picture adds a row: 12 + 2 x 358 = 728.
    QTest::newRow("two") << 2 << QSize(676, 370);
    QTest::newRow("four") << 4 << QSize(1340, 370);
    QTest::newRow("five") << 5 << QSize(1340, 728);
}

void ImageToolsTest::contactSheetSize()
{
    QFETCH(int, count);
    QFETCH(QSize, size);
    auto dir = makeFolder();
    const QList<QColor> colors{Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta};
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        paths << dir->filePath(QString("img%1.jpg").arg(i));
        // The names end in .jpg but the data is PNG, so loading cannot rely on the extension, and
        // the flat colour arrives unchanged for the exact comparison below.
        QVERIFY(makeImage(paths.last(), QSize(1600, 1200), colors[i], {}, 48, "png"));
    }
    ToolIO::Capture capture;
    QCOMPARE(ImageTools::contactSheet(paths), 0);
    QCOMPARE(capture.out, QByteArray("HOJA: contact sheet.png\n"));
    const QImage sheet(dir->filePath("contact sheet.png"));
    QCOMPARE(sheet.size(), size);
    // The size computed without drawing must agree with that of the saved sheet.
    QCOMPARE(ImageTools::contactSheetSize(count), size);
    // The last picture sits in column (n-1) mod 4 of row (n-1) div 4.
    const int last = count - 1;
    const QPoint centre(12 + 332 * (last % 4) + 160, 12 + 358 * (last / 4) + 160);
    // For five pictures the last one is in column 0 of row 1, so its centre is (172, 530). A 4:3
    // picture fills only the middle 240 rows of its square, and the centre is well inside them.
    QCOMPARE(sheet.pixelColor(centre), colors[last]);
    QCOMPARE(sheet.pixelColor(5, 5), QColor(Qt::white));
    // Its label is dark gray text in the strip under the square.
    const QRect strip(12 + 332 * (last % 4), 12 + 358 * (last / 4) + 326, 320, 20);
    QVERIFY(!changedArea(sheet.copy(strip), Qt::white).isEmpty());
}

void ImageToolsTest::contactSheetFitsPicturesInTheirSquares()
{
    auto dir = makeFolder();
    QVERIFY(makeImage(dir->filePath("wide.png"), QSize(100, 50), Qt::red));
    QVERIFY(makeImage(dir->filePath("tall.png"), QSize(30, 3000), Qt::blue));
    ToolIO::Capture capture;
    QCOMPARE(ImageTools::contactSheet({dir->filePath("wide.png"), dir->filePath("tall.png")}), 0);
    const QImage sheet(dir->filePath("contact sheet.png"));
    // 100 x 50 is enlarged to 320 x 160, centred: rows 92 to 251 of the first square.
    QCOMPARE(changedArea(sheet.copy(12, 12, 320, 320), Qt::white), QRect(0, 80, 320, 160));
    // 30 x 3000 shrinks to 3.2 x 320 in the middle of the second square.
    const QRect tall = changedArea(sheet.copy(344, 12, 320, 320), Qt::white);
    // Coordinates are relative to the copied square, whose left edge on the sheet is 12 + 332 =
    // 344. QRect::bottom() is the last row inside, so 0 to 319 is the full height.
    QCOMPARE(tall.top(), 0);
    QCOMPARE(tall.bottom(), 319);
    // A width of 3.2 pixels touches partly covered columns on either side, hence a limit and not
    // an exact value.
    QVERIFY(tall.width() <= 5 && qAbs(tall.center().x() - 160) <= 2);
}

void ImageToolsTest::contactSheetWithUnreadableInput_data()
{
    QTest::addColumn<QByteArray>("unreadable");
    QTest::newRow("text file") << QByteArray("words");
    QTest::newRow("zero bytes") << QByteArray();
    // The empty value only fills the column. The test recognises this row by its tag and builds
    // the bytes itself.
    QTest::newRow("truncated JPEG") << QByteArray();
}

// An input that cannot be loaded leaves its block white and unlabelled, says nothing,
// and the sheet is still written; shown through the real executable's output streams,
// where several pictures decode at once.
void ImageToolsTest::contactSheetWithUnreadableInput()
{
    QFETCH(QByteArray, unreadable);
    auto dir = makeFolder();
    QVERIFY(makeImage(dir->filePath("a.png"), QSize(50, 50), Qt::red));
    QByteArray bad = unreadable;
    if (QByteArray(QTest::currentDataTag()) == "truncated JPEG") {
        QVERIFY(makeImage(dir->filePath("full.jpg"), QSize(400, 400), Qt::blue, "x", 48, "JPEG"));
        // The first 600 bytes keep the start of a real JPEG but not its whole picture. The full
        // file is then removed so that only the damaged copy is left.
        bad = TestSupport::readFile(dir->filePath("full.jpg")).left(600);
        QFile::remove(dir->filePath("full.jpg"));
    }
    QVERIFY(TestSupport::writeFile(dir->filePath("notes.txt"), bad));
    ToolRun run = runTool(TX_BINARY, {"--contact-sheet", "a.png", "notes.txt"}, dir->path());
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, QByteArray("HOJA: contact sheet.png\n"));
    QCOMPARE(run.status, 0);
    const QImage sheet(dir->filePath("contact sheet.png"));
    QCOMPARE(sheet.size(), QSize(676, 370));
    // The second block is 346 high, the 320 square plus 26 for the label, so an empty difference
    // rules out both a picture and a name.
    QCOMPARE(changedArea(sheet.copy(344, 12, 320, 346), Qt::white), QRect());
    QVERIFY(!changedArea(sheet.copy(12, 12, 320, 346), Qt::white).isEmpty());

    // Nothing readable at all: an all-white sheet, still written.
    QVERIFY(TestSupport::writeFile(dir->filePath("empty.jpg"), bad));
    // Three inputs fail in different ways, one of them because no such file exists. They still get
    // three columns, 12 + 3 x 332 = 1008, and the sheet takes the next free name.
    run = runTool(TX_BINARY, {"--contact-sheet", "notes.txt", "empty.jpg", "none.png"},
                  dir->path());
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, QByteArray("HOJA: contact sheet 2.png\n"));
    QCOMPARE(run.status, 0);
    const QImage blank(dir->filePath("contact sheet 2.png"));
    QCOMPARE(blank.size(), QSize(1008, 370));
    QCOMPARE(changedArea(blank, Qt::white), QRect());
}

void ImageToolsTest::contactSheetUsageAndWriteErrors()
{
    auto dir = makeFolder();
    QVERIFY(makeImage(dir->filePath("a.png"), QSize(50, 50), Qt::red));
    QVERIFY(makeImage(dir->filePath("b.png"), QSize(50, 50), Qt::blue));
    ToolIO::Capture capture;
    QCOMPARE(ImageTools::contactSheet({dir->filePath("a.png")}), 1);
    // This message names no file and ends without a newline, unlike the per-file errors of the
    // other tools.
    QCOMPARE(capture.err, QByteArray("select at least two images"));

    ::chmod(QFile::encodeName(dir->filePath("a.png")).constData(), 0644);
    ::chmod(QFile::encodeName(dir->filePath("b.png")).constData(), 0644);
    ToolIO::Capture second;
    {
        ReadOnlyFolder readOnly(dir->path());
        QCOMPARE(ImageTools::contactSheet({dir->filePath("a.png"), dir->filePath("b.png")}), 1);
    }
    QCOMPARE(second.err, QByteArray("Permission denied"));
    // The listing shows that a failed save leaves no partial or temporary file behind.
    QCOMPARE(entries(dir->path()), (QStringList{"a.png", "b.png"}));
    // The same through the real executable: the description alone reaches its stream.
    ::chmod(QFile::encodeName(dir->path()).constData(), 0555);
    // The child process works with the folder's own permission bits, set just before. They are
    // restored right after the run, ahead of the checks, since a failing check would leave the
    // method at once.
    const ToolRun run = runTool(TX_BINARY, {"--contact-sheet", "a.png", "b.png"}, dir->path(),
                                60000, true);
    ::chmod(QFile::encodeName(dir->path()).constData(), 0755);
    QCOMPARE(run.err, QByteArray("Permission denied"));
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.status, 1);
    QCOMPARE(entries(dir->path()), (QStringList{"a.png", "b.png"}));

    Language spanish("es");
    ToolIO::Capture third;
    QCOMPARE(ImageTools::contactSheet({dir->filePath("a.png")}), 1);
    // The call before this one writes only to the error stream and this one only to the output, so
    // a single capture serves both.
    QCOMPARE(ImageTools::contactSheet({dir->filePath("a.png"), dir->filePath("b.png")}), 0);
    QCOMPARE(QString::fromUtf8(third.err), QString("selecciona al menos dos imágenes"));
    QCOMPARE(QString::fromUtf8(third.out), QString("HOJA: hoja de contactos.png\n"));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so its moc output
// has to be included here, after the class.
TX_TEST_MAIN_GUI(ImageToolsTest)
#include "tst_imagetools.moc"
