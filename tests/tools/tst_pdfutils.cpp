/*
 * Exercises merging PDFs and turning their pages into PNG files, on real files in a fresh folder
 * for each test. Most tests call PDFUtils in this process while a ToolIO::Capture collects both
 * output streams; two start the built program through runTool, because they need raw argument
 * bytes or a memory limit. Checks cover the exit status, the text on each stream and often the
 * folder listing, which shows stray or missing files.
 */
#include "support/testsupport.h"
#include "toolfixture.h"
#include "tools/pdfutils.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ToolFixture;

// Qt Test runs the private slots in declaration order and feeds a slot the rows of its _data twin.
// A failing QCOMPARE or QVERIFY returns from the slot at once, so anything process-wide has to be
// put back before the next check that could fail.
class PDFUtilsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mergeKeepsEveryPageInOrder();
    void mergeUsageError();
    void mergeStopsAtUnreadablePdf();
    void mergeRefusesWhatIsNoFile_data();
    void mergeRefusesWhatIsNoFile();
    void mergeIntoUnwritableFolder();
    void mergeInSpanish();
    void toPNGOnePage();
    void toPNGNamesEveryPage();
    void toPNGWithoutPages();
    void toPNGReportsUnreadableAndUnrenderable();
    void toPNGWithinAnAddressLimit();
};

void PDFUtilsTest::mergeKeepsEveryPageInOrder()
{
    auto dir = makeFolder();
    QVERIFY(makePdf(dir->filePath("two.pdf"), {QSizeF(300, 400), QSizeF(300, 400)}));
    makeQpdf(dir->filePath("none.pdf"), {});
    QVERIFY(makePdf(dir->filePath("three.pdf"),
                    {QSizeF(500, 200), QSizeF(500, 200), QSizeF(500, 200)}));
    const QStringList inputs{dir->filePath("two.pdf"), dir->filePath("none.pdf"),
                             dir->filePath("three.pdf")};

    ToolIO::Capture capture;
    // The second run finds combined.pdf taken and must pick combined 2.pdf instead of overwriting
    // it. Both count 2 + 0 + 3 = 5 pages: a PDF without pages adds nothing and is no error.
    QCOMPARE(PDFUtils::merge(inputs), 0);
    QCOMPARE(PDFUtils::merge(inputs), 0);
    QCOMPARE(QString::fromUtf8(capture.out),
             QString("PDF: combined.pdf (5 páginas)\nPDF: combined 2.pdf (5 páginas)\n"));
    QVERIFY(capture.err.isEmpty());
    const QString merged = dir->filePath("combined.pdf");
    QCOMPARE(pageCount(merged), 5);
    // Page indexes count from 0, so 1 is the last page of two.pdf and 2 the first of three.pdf.
    // The label on the pages restarts at 1 in each file, hence index 4 reads "Page 3".
    QCOMPARE(mediaBox(merged, 1), (QList<double>{0, 0, 300, 400}));
    QCOMPARE(mediaBox(merged, 2), (QList<double>{0, 0, 500, 200}));
    QVERIFY(pageText(merged, 2).contains("Page 1"));
    QVERIFY(pageText(merged, 4).contains("Page 3"));
}

void PDFUtilsTest::mergeUsageError()
{
    auto dir = makeFolder();
    QVERIFY(makePdf(dir->filePath("one.pdf"), {QSizeF(100, 100)}));
    ToolIO::Capture capture;
    QCOMPARE(PDFUtils::merge({dir->filePath("one.pdf")}), 1);
    QCOMPARE(capture.err, QByteArray("select at least two PDFs"));
    QVERIFY(capture.out.isEmpty());
    QCOMPARE(entries(dir->path()), QStringList{"one.pdf"});
}

void PDFUtilsTest::mergeStopsAtUnreadablePdf()
{
    auto dir = makeFolder();
    QVERIFY(makePdf(dir->filePath("one.pdf"), {QSizeF(100, 100)}));
    QVERIFY(TestSupport::writeFile(dir->filePath("notes.pdf"), "just words, no PDF"));
    const QString previous = QDir::currentPath();
    // The relative inputs need this working folder, which belongs to the whole process; it is
    // restored before a check below can return early.
    QDir::setCurrent(dir->path());
    ToolIO::Capture capture;
    const int status = PDFUtils::merge({"one.pdf", "./notes.pdf", "missing.pdf"});
    QDir::setCurrent(previous);
    QCOMPARE(status, 1);
    // Merging ends at the first bad input: missing.pdf gets no message. The path is printed as
    // typed, with its ./ in front.
    QCOMPARE(capture.err, QByteArray("./notes.pdf: no es un PDF legible\n"));
    QVERIFY(capture.out.isEmpty());
    QCOMPARE(entries(dir->path()), (QStringList{"notes.pdf", "one.pdf"}));
}

void PDFUtilsTest::mergeRefusesWhatIsNoFile_data()
{
    // The column holds bytes because the last row is not valid UTF-8 and would not survive a trip
    // through QString.
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("FIFO without a writer") << QByteArray("pipe.pdf");
    QTest::newRow("device that never ends") << QByteArray("/dev/zero");
    QTest::newRow("folder") << QByteArray("./");
    QTest::newRow("name that is not UTF-8") << QByteArray("caf\xE9 \xFF.pdf");
}

// Through the real executable: the input is refused without being read, with the one
// line for any input that is no readable PDF, its path in the bytes it was given as.
void PDFUtilsTest::mergeRefusesWhatIsNoFile()
{
    QFETCH(QByteArray, input);
    auto dir = makeFolder();
    QVERIFY(makePdf(dir->filePath("one.pdf"), {QSizeF(100, 100)}));
    const QByteArray folder = QFile::encodeName(dir->path()) + '/';
    // Opening a FIFO for reading normally blocks until a writer comes, so a program that just
    // opened its input would hang here.
    QCOMPARE(::mkfifo((folder + "pipe.pdf").constData(), 0644), 0);
    const int bad = ::open((folder + "caf\xE9 \xFF.pdf").constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(bad >= 0);
    QCOMPARE(::write(bad, "words", 5), ssize_t(5));
    ::close(bad);
    const ToolRun run = runTool(TX_BINARY, {"--merge-pdf", "one.pdf", input}, dir->path(), 20000);
    QCOMPARE(run.err, input + ": no es un PDF legible\n");
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.status, 1);
    // "combin" is the common start of combined.pdf and combinado.pdf, so the check holds in either
    // language.
    QCOMPARE(entries(dir->path()).filter("combin"), QStringList());
}

void PDFUtilsTest::mergeIntoUnwritableFolder()
{
    auto dir = makeFolder();
    QVERIFY(makePdf(dir->filePath("a.pdf"), {QSizeF(100, 100)}));
    QVERIFY(makePdf(dir->filePath("b.pdf"), {QSizeF(100, 100)}));
    ::chmod(QFile::encodeName(dir->filePath("a.pdf")).constData(), 0644);
    ::chmod(QFile::encodeName(dir->filePath("b.pdf")).constData(), 0644);
    ToolIO::Capture capture;
    int status;
    {
        // The folder counts as read-only just for this block; the listing below then proves that
        // the failed merge left no partial file behind.
        ReadOnlyFolder readOnly(dir->path());
        status = PDFUtils::merge({dir->filePath("a.pdf"), dir->filePath("b.pdf")});
    }
    QCOMPARE(status, 1);
    QCOMPARE(capture.err, QByteArray("no se pudo escribir el PDF combinado"));
    QCOMPARE(entries(dir->path()), (QStringList{"a.pdf", "b.pdf"}));
}

void PDFUtilsTest::mergeInSpanish()
{
    // Lives to the end of the test, so both calls and the output name follow it. The one-file call
    // writes just to err and the two-file call just to out, which lets one capture serve both.
    Language spanish("es");
    auto dir = makeFolder();
    QVERIFY(makePdf(dir->filePath("a.pdf"), {QSizeF(100, 100)}));
    QVERIFY(makePdf(dir->filePath("b.pdf"), {QSizeF(100, 100)}));
    ToolIO::Capture capture;
    QCOMPARE(PDFUtils::merge({dir->filePath("a.pdf")}), 1);
    QCOMPARE(PDFUtils::merge({dir->filePath("a.pdf"), dir->filePath("b.pdf")}), 0);
    QCOMPARE(QString::fromUtf8(capture.err), QString("selecciona al menos dos PDFs"));
    QCOMPARE(QString::fromUtf8(capture.out), QString("PDF: combinado.pdf (2 páginas)\n"));
}

void PDFUtilsTest::toPNGOnePage()
{
    auto dir = makeFolder();
    QVERIFY(makePdf(dir->filePath("scan.pdf"), {QSizeF(200, 100)}));
    ToolIO::Capture capture;
    QCOMPARE(PDFUtils::toPNG({dir->filePath("scan.pdf")}), 0);
    QCOMPARE(capture.out, QByteArray("PNG: scan.png\n"));
    const QImage image(dir->filePath("scan.png"));
    // Pages are drawn at two pixels per point: 200 × 100 points give 400 × 200 pixels.
    QCOMPARE(image.size(), QSize(400, 200));
    QCOMPARE(image.hasAlphaChannel(), false);
    // Black in the top left quarter, white paper elsewhere.
    QCOMPARE(image.pixelColor(50, 25), QColor(Qt::black));
    QCOMPARE(image.pixelColor(350, 50), QColor(Qt::white));
    QCOMPARE(image.pixelColor(300, 180), QColor(Qt::white));
}

void PDFUtilsTest::toPNGNamesEveryPage()
{
    auto dir = makeFolder();
    QVERIFY(
        makePdf(dir->filePath("scan.pdf"), {QSizeF(100, 100), QSizeF(150, 100), QSizeF(100, 150)}));
    ToolIO::Capture capture;
    // With more than one page, each name gets its page number. The sizes differ so that a swapped
    // page would show.
    QCOMPARE(PDFUtils::toPNG({dir->filePath("scan.pdf")}), 0);
    QCOMPARE(capture.out, QByteArray("PNG: scan p1.png\nPNG: scan p2.png\nPNG: scan p3.png\n"));
    QCOMPARE(QImage(dir->filePath("scan p2.png")).size(), QSize(300, 200));
    QCOMPARE(QImage(dir->filePath("scan p3.png")).size(), QSize(200, 300));
    QCOMPARE(entries(dir->path()),
             (QStringList{"scan p1.png", "scan p2.png", "scan p3.png", "scan.pdf"}));
}

void PDFUtilsTest::toPNGWithoutPages()
{
    auto dir = makeFolder();
    makeQpdf(dir->filePath("empty.pdf"), {});
    ToolIO::Capture capture;
    QCOMPARE(PDFUtils::toPNG({dir->filePath("empty.pdf")}), 0);
    QVERIFY(capture.out.isEmpty());
    QCOMPARE(entries(dir->path()), QStringList{"empty.pdf"});
}

void PDFUtilsTest::toPNGReportsUnreadableAndUnrenderable()
{
    auto dir = makeFolder();
    QVERIFY(TestSupport::writeFile(dir->filePath("bad.pdf"), "plain words"));
    // Page 2 would be 200000 pixels on a side; at five bytes a pixel that is about 190735 MiB,
    // close to the figure in the message. Pages 1 and 3 are small and must still come out.
    makeQpdf(dir->filePath("broken.pdf"), {"[0 0 50 50]", "[0 0 100000 100000]", "[0 0 60 40]"});
    ToolIO::Capture capture;
    QCOMPARE(PDFUtils::toPNG({dir->filePath("bad.pdf"), dir->filePath("broken.pdf")}), 1);
    // The budget is at most 2 GiB, less on a machine with less than 8 GiB.
    QVERIFY2(capture.err.startsWith("bad.pdf: no es un PDF legible\nbroken.pdf: page 2 is too "
                                    "large to render: 200000 × 200000 pixels need 190737 MiB, "
                                    "and no more than ")
                 && capture.err.endsWith(" MiB are available for it\n"),
             capture.err.constData());
    // Numbers stay those of the PDF: page 3 is not renamed to fill the gap left by page 2.
    QCOMPARE(capture.out, QByteArray("PNG: broken p1.png\nPNG: broken p3.png\n"));
    QCOMPARE(QImage(dir->filePath("broken p3.png")).size(), QSize(120, 80));
}

// Rendering keeps to the memory it may use: under an address-space limit, pages that
// fit render in turn (four 6,000-pixel pages on eight threads at once failed, poppler
// saying "Out of memory"), and a page that does not fit even alone is refused with its
// size, while the small page after it still renders. Four 23,000-pixel pages took 5 GB.
void PDFUtilsTest::toPNGWithinAnAddressLimit()
{
    if (!TestSupport::addressSpaceLimitsApply)
        QSKIP("AddressSanitizer cannot run under an address-space limit");
    auto dir = makeFolder();
    // Each page becomes 6000 × 6000 pixels, about 180 MB at five bytes a pixel. Four at once would
    // take 720 MB of the 800 MB allowed, leaving little for the program itself.
    makeQpdf(dir->filePath("large.pdf"), QStringList(4, "[0 0 3000 3000]"));
    makeQpdf(dir->filePath("huge.pdf"), {"[0 0 11500 11500]", "[0 0 60 40]"});
    // prlimit sets the limit for the child alone, so the test process keeps its own.
    const ToolRun run = runTool("/usr/bin/prlimit",
                                {"--as=800000000", TX_BINARY, "--pdf-to-png", "large.pdf",
                                 "huge.pdf"},
                                dir->path(), 120000);
    QCOMPARE(run.out, QByteArray("PNG: large p1.png\nPNG: large p2.png\nPNG: large p3.png\n"
                                 "PNG: large p4.png\nPNG: huge p2.png\n"));
    // The pattern leaves the available amount open, from 100 to 799 MiB: the limit of 800,000,000
    // bytes is about 762 MiB, and the program takes some of that.
    static const QRegularExpression refused(
        "^huge\\.pdf: page 1 is too large to render: 23000 × 23000 pixels need 2523 MiB, and no "
        "more than [1-7][0-9]{2} MiB are available for it\n$");
    QVERIFY2(refused.match(QString::fromUtf8(run.err)).hasMatch(), run.err.constData());
    QCOMPARE(run.status, 1);
    for (int i = 1; i <= 4; ++i)
        QCOMPARE(QImageReader(dir->filePath(QString("large p%1.png").arg(i))).size(),
                 QSize(6000, 6000));
}

TX_TEST_MAIN_GUI(PDFUtilsTest)
#include "tst_pdfutils.moc"
