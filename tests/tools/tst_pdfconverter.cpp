/*
 * Converts small generated files to PDF and reads the result back: page count, page box, extracted
 * text and rendered pixels. Most tests go through PDFConverter::convert, which takes a list of
 * paths, prints a line per file and returns one status for the whole call. Others call
 * convertDocument or convertImage for the error code, or drive DocumentPaginator directly to
 * compare two ways of laying out text. Each test works in a folder of its own, since PDFs are
 * written beside their sources and the folder listing is part of what is checked.
 */
#include "support/testsupport.h"
#include "toolfixture.h"
#include "tools/documentpaginator.h"
#include "tools/documentreader.h"
#include "tools/pdfconverter.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

using namespace ToolFixture;

// No state is held between slots: folder, capture and language are locals of each test, so a slot
// can be run alone or moved.
class PDFConverterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void imagePage_data();
    void imagePage();
    void transparentImageKeepsItsMask();
    void documentText_data();
    void documentText();
    void officeDocument_data();
    void officeDocument();
    void longTextPaginates();
    void textLaidOutAheadPaintsTheSamePages();
    void richDocumentAcrossLayouts();
    void emptyDocumentLeavesNoFile();
    void secondConversionTakesNextName();
    void mixedGoodAndBadInputs();
    void nameStartingWithDashIsNoOption();
    void remoteResourcesAreNotFetched();
    void unwritableFolder();
    void spanishMessages();
};

void PDFConverterTest::imagePage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<double>("pageWidth");
    QTest::addColumn<double>("pageHeight");
    // A picture takes half a point per pixel plus a margin of 46 on each side: 1000 / 2 + 92 =
    // 592. That is just within the frame, which is 595 - 92 = 503 points wide.
    QTest::newRow("natural size") << "square.png" << QSize(1000, 1000) << 592.0 << 592.0;
    // 4000 pixels would need 2000 points, so the picture shrinks to the 503-point frame width. Its
    // height becomes 503 x 3 / 4 = 377.25, and with the margins the page is 595 by 469.25.
    QTest::newRow("shrunk to the frame") << "wide.png" << QSize(4000, 3000) << 595.0 << 469.25;
    // There is no minimum size: half a point plus 92 gives 92.5.
    QTest::newRow("one pixel") << "dot.png" << QSize(1, 1) << 92.5 << 92.5;
    QTest::newRow("upper-case extension") << "Photo.JPG" << QSize(200, 100) << 192.0 << 142.0;
}

void PDFConverterTest::imagePage()
{
    QFETCH(QString, name);
    QFETCH(QSize, pixels);
    QFETCH(double, pageWidth);
    QFETCH(double, pageHeight);
    auto dir = makeFolder();
    const QString source = dir->filePath(name);
    QVERIFY(
        makeImage(source, pixels, QColor(200, 0, 0), {}, 48, name.endsWith("JPG") ? "jpg" : "png"));

    ToolIO::Capture capture;
    QCOMPARE(PDFConverter::convert({source}), 0);
    // Only the last extension is replaced, whatever its case, so Photo.JPG becomes Photo.pdf.
    const QString pdfName = QFileInfo(name).completeBaseName() + ".pdf";
    QCOMPARE(capture.out, QByteArray("PDF: ") + pdfName.toUtf8() + "\n");
    QVERIFY(capture.err.isEmpty());
    const QString pdf = dir->filePath(pdfName);
    QCOMPARE(pageCount(pdf), 1);
    QCOMPARE(mediaBox(pdf), (QList<double>{0, 0, pageWidth, pageHeight}));

    // The picture fills the page but for a 46-point white margin.
    const QImage page = renderPage(pdf);
    QCOMPARE(page.pixelColor(20, 20), QColor(Qt::white));
    // The one-pixel picture covers half a point, too little to fill a rendered pixel, so only its
    // margin is checked.
    if (pixels.width() > 1) {
        const QColor middle = page.pixelColor(page.width() / 2, page.height() / 2);
        // Limits are used in place of an exact colour because one row is a JPEG, which may shift
        // it slightly.
        QVERIFY2(middle.red() > 180 && middle.green() < 30, qPrintable(middle.name()));
        // Rows 44 and 48 lie two pixels on either side of the 46-point margin, which leaves room
        // for a blended edge.
        QCOMPARE(page.pixelColor(page.width() / 2, 44), QColor(Qt::white));
        QVERIFY(page.pixelColor(page.width() / 2, 48).green() < 30);
    }
}

void PDFConverterTest::transparentImageKeepsItsMask()
{
    auto dir = makeFolder();
    QImage image(400, 400, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The painter is a temporary that ends with this statement, so the drawing is finished before
    // the image is saved.
    QPainter(&image).fillRect(150, 150, 100, 100, QColor(0, 160, 0));
    QVERIFY(image.save(dir->filePath("logo.png")));
    ToolIO::Capture capture;
    QCOMPARE(PDFConverter::convert({dir->filePath("logo.png")}), 0);
    const QImage page = renderPage(dir->filePath("logo.pdf"));
    // 400 / 2 + 92 = 292, so the page is rendered at one pixel per point.
    QCOMPARE(page.size(), QSize(292, 292));
    // (60, 60) is inside the picture, which starts at 46, but in its transparent part. White there
    // means that the paper shows through; without the mask the hidden colour of those pixels would
    // appear.
    QCOMPARE(page.pixelColor(60, 60), QColor(Qt::white));
    // The green square covers pixels 150 to 249, which is 121 to 171 points on the page, so 146 is
    // its centre.
    QCOMPARE(page.pixelColor(146, 146), QColor(0, 160, 0));
}

void PDFConverterTest::documentText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("utf-8") << "notes.txt" << QString("Árbol ñandú 20 €").toUtf8()
                           << "Árbol ñandú 20 €";
    // The seven letters take 14 bytes. The literal is stored in the byte order of the machine, so
    // the little-endian mark FF FE in front of it fits only a little-endian one.
    QTest::newRow("utf-16 with mark")
        << "wide.txt" << QByteArray("\xFF\xFE", 2) + QByteArray((const char *)u"Canción", 14)
        << "Canción";
    // The byte F3 followed by "n" is not valid UTF-8, so the reader has to fall back to a
    // single-byte encoding, in which F3 is "ó".
    QTest::newRow("latin-1") << "old.txt" << QByteArray("Canci\xF3n vieja") << "Canción vieja";
    QTest::newRow("no extension") << "README" << QByteArray("Read me now") << "Read me now";
    QTest::newRow("html")
        << "page.html"
        << QByteArray("<html><body><h1>Heading</h1><p>Para <b>bold</b></p></body></html>")
        << "Heading";
    // The expected words cross the end of the bold part, so the match fails if the asterisks are
    // still in the text.
    QTest::newRow("markdown") << "doc.md" << QByteArray("# Title\n\nSome **strong** words\n")
                              << "strong words";
    QTest::newRow("rtf") << "letter.rtf" << QByteArray("{\\rtf1\\ansi Hello from RTF\\par}")
                         << "Hello from RTF";
}

void PDFConverterTest::documentText()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    auto dir = makeFolder();
    QVERIFY(TestSupport::writeFile(dir->filePath(name), content));

    ToolIO::Capture capture;
    QCOMPARE(PDFConverter::convert({dir->filePath(name)}), 0);
    QVERIFY2(capture.err.isEmpty(), capture.err.constData());
    const QString pdf = dir->filePath(QFileInfo(name).completeBaseName() + ".pdf");
    // Documents get a full A4 page, 595 by 842 points, however short they are, while a picture's
    // page is cut to its size.
    QCOMPARE(mediaBox(pdf), (QList<double>{0, 0, 595, 842}));
    // Extracted text may break lines anywhere, so runs of white space are reduced to single spaces
    // before the search.
    QVERIFY2(pageText(pdf).simplified().contains(expected), qPrintable(pageText(pdf)));
}

void PDFConverterTest::officeDocument_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("docx") << "report.docx";
    QTest::newRow("odt") << "report.odt";
}

void PDFConverterTest::officeDocument()
{
    QFETCH(QString, name);
    auto dir = makeFolder();
    QVERIFY(TestSupport::writeFile(dir->filePath("source.md"),
                                   "# Quarterly report\n\nSales went *up*.\n"));
    // The sample is produced by pandoc at run time. If the program cannot be started, execute
    // returns a negative value and the test fails here, before any conversion.
    QCOMPARE(QProcess::execute("pandoc", {"-o", dir->filePath(name), dir->filePath("source.md")}),
             0);
    ToolIO::Capture capture;
    QCOMPARE(PDFConverter::convert({dir->filePath(name)}), 0);
    QVERIFY2(capture.err.isEmpty(), capture.err.constData());
    const QString text = pageText(dir->filePath("report.pdf")).simplified();
    // "up" is in italics in the source, so finding the whole sentence shows that neighbouring runs
    // of text join without a gap or a loss.
    QVERIFY2(text.contains("Quarterly report") && text.contains("Sales went up."),
             qPrintable(text));
}

void PDFConverterTest::longTextPaginates()
{
    auto dir = makeFolder();
    QByteArray text;
    for (int i = 1; i <= 200; ++i)
        text += "Line number " + QByteArray::number(i) + "\n";
    QVERIFY(TestSupport::writeFile(dir->filePath("long.txt"), text));
    ToolIO::Capture capture;
    QCOMPARE(PDFConverter::convert({dir->filePath("long.txt")}), 0);
    const QString pdf = dir->filePath("long.pdf");
    const int pages = pageCount(pdf);
    // Only a lower limit is given, because the exact number of pages depends on the font in use.
    QVERIFY(pages >= 3);
    QCOMPARE(mediaBox(pdf, pages - 1), (QList<double>{0, 0, 595, 842}));
    QVERIFY(pageText(pdf, 0).contains("Line number 1\n")
            || pageText(pdf, 0).contains("Line number 1"));
    // Pages are counted from 0. The last line must be on the last page and must not be on the
    // first, so text is neither cut off nor squeezed onto one page.
    QVERIFY(pageText(pdf, pages - 1).contains("Line number 200"));
    QVERIFY(!pageText(pdf, 0).contains("Line number 200"));

    // The text starts at the 46-point margin: nothing is drawn above it.
    const QImage first = renderPage(pdf, 0, 72);
    for (int y = 0; y < 44; ++y)
        QCOMPARE(first.pixelColor(100, y), QColor(Qt::white));
}

// Plain text is laid out on a thread of its own while the pages before are painted: the
// PDF is the same, byte for byte but its creation date, as when both happen on one
// thread, across many layouts and with lines that need fonts of their own (a fallback
// for the Japanese, another for the emoji), tabs and words longer than a line.
void PDFConverterTest::textLaidOutAheadPaintsTheSamePages()
{
    auto dir = makeFolder();
    QString text;
    for (int i = 1; i <= 1500; ++i) {
        text += QStringLiteral("L\u00ednea %1: \u00f1and\u00fa\t").arg(i);
        if (i % 7 == 0)
            text += QStringLiteral("\u65e5\u672c\u8a9e \U0001F600 ");
        if (i % 11 == 0)
            text += QString(300, QLatin1Char('x'));
        text += QStringLiteral(
            " the quick brown fox jumps over the lazy dog, and the page breaks.\n");
    }
    QVERIFY(TestSupport::writeFile(dir->filePath("ahead.txt"), text.toUtf8()));
    auto paint = [&](bool ahead) {
        // A failure to read or paint ends in an empty array, which the check for non-empty output
        // turns into a test failure.
        const auto source = DocumentReader::readSource(dir->filePath("ahead.txt"));
        if (!source)
            return QByteArray();
        // Painting into memory leaves file names and saving out of the comparison.
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        int pages = 0;
        {
            // The inner block matters: painter and writer must be destroyed, in that order, before
            // the buffer is read, since the end of the PDF is written only when painting finishes.
            QPdfWriter writer(&out);
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                             QMarginsF(46, 46, 46, 46), QPageLayout::Point));
            QPainter painter(&writer);
            QFont font;
            font.setPointSize(12);
            // The writer paints in its own device units, so points are multiplied by resolution /
            // 72. The page body is A4 less the margins: 595 - 92 = 503 by 842 - 92 = 750.
            const double scale = writer.resolution() / 72.0;
            DocumentPaginator paginator(writer, painter, QSizeF(503 * scale, 750 * scale), font);
            paginator.setLayOutAhead(ahead);
            const ToolResult<int> painted = paginator.paint(source.value());
            pages = painted ? painted.value() : 0;
        }
        QByteArray bytes = out.data();
        // The two runs may fall in different seconds, so the entry is cut from its key up to and
        // including the closing bracket. Everything else has to match.
        const qsizetype date = bytes.indexOf("/CreationDate (");
        if (date >= 0)
            bytes.remove(date, bytes.indexOf(')', date) + 1 - date);
        return pages > 40 ? bytes : QByteArray(); // many layouts of 16 pages
    };
    const QByteArray ahead = paint(true);
    QVERIFY(!ahead.isEmpty());
    QVERIFY(ahead == paint(false));
}

void PDFConverterTest::richDocumentAcrossLayouts()
{
    // A numbered list longer than one layout holds (about 16 pages), then a table whose
    // cells run across pages.
    constexpr int items = 1200, rows = 6, wordsA = 500, wordsB = 250;
    // The list and the table follow each other in one document, so layouts also have to meet
    // around the change from one to the other.
    QByteArray html = "<html><body><p>Intro</p><ol>";
    for (int i = 1; i <= items; ++i)
        html += "<li>item " + QByteArray::number(i) + "</li>";
    html += "</ol><table border=\"1\">";
    for (int r = 0; r < rows; ++r) {
        html += "<tr><td>";
        for (int w = 0; w < wordsA; ++w)
            html += 'a' + QByteArray::number(r * wordsA + w).rightJustified(5, '0') + ' ';
        html += "</td><td>";
        for (int w = 0; w < wordsB; ++w)
            html += 'b' + QByteArray::number(r * wordsB + w).rightJustified(5, '0') + ' ';
        html += "</td></tr>";
    }
    html += "</table><p>End</p></body></html>";
    auto dir = makeFolder();
    QVERIFY(TestSupport::writeFile(dir->filePath("rich.html"), html));
    ToolIO::Capture capture;
    QCOMPARE(PDFConverter::convert({dir->filePath("rich.html")}), 0);
    const QString pdf = dir->filePath("rich.pdf");
    QString text;
    // The newline keeps the last word of a page from joining the first of the next.
    for (int page = 0; page < pageCount(pdf); ++page)
        text += pageText(pdf, page) + QLatin1Char('\n');

    // Each item keeps its own number, and no empty item is left where layouts meet.
    QList<int> numbers;
    // The item text is optional in the pattern so that a bare number is caught as well. For "7.
    // item 7" both captures are 7, while a lone "7." leaves the third empty and fails. Table words
    // have no full stop after their digits and do not match.
    for (auto it = QRegularExpression("(\\d+)\\.\\s*(item (\\d+))?").globalMatch(text);
         it.hasNext();) {
        const auto match = it.next();
        QVERIFY2(match.captured(1) == match.captured(3),
                 qPrintable(
                     QStringLiteral("\"%1\" in the list").arg(match.captured(0).simplified())));
        numbers << match.captured(1).toInt();
    }
    // With the pairs known to agree, the count shows whether an item was dropped or drawn twice.
    QCOMPARE(numbers.size(), items);
    // Every word of the table once: none drawn again on the page after its own.
    QHash<QString, int> words;
    for (auto it = QRegularExpression("[ab]\\d{5}").globalMatch(text); it.hasNext();)
        ++words[it.next().captured(0)];
    // 6 x (500 + 250) = 4500 different words. This finds missing words, and the loop after it
    // finds repeated ones.
    QCOMPARE(words.size(), rows * (wordsA + wordsB));
    for (auto it = words.cbegin(); it != words.cend(); ++it)
        QVERIFY2(it.value() == 1,
                 qPrintable(it.key() + QStringLiteral(" appears %1 times").arg(it.value())));
    QCOMPARE(text.count("Intro"), 1);
    QCOMPARE(text.count("End"), 1);
}

void PDFConverterTest::emptyDocumentLeavesNoFile()
{
    auto dir = makeFolder();
    QVERIFY(TestSupport::writeFile(dir->filePath("empty.txt"), {}));
    ToolIO::Capture capture;
    QCOMPARE(PDFConverter::convert({dir->filePath("empty.txt")}), 1);
    QCOMPARE(capture.err, QByteArray("empty.txt: document is empty or unreadable\n"));
    QVERIFY(capture.out.isEmpty());
    // Not even an empty PDF may remain when the document has nothing to print.
    QCOMPARE(entries(dir->path()), QStringList{"empty.txt"});

    // Calling the converter for one document gives the error itself, whose code does not depend on
    // the interface language as the printed text does.
    auto error = PDFConverter::convertDocument(dir->filePath("empty.txt"));
    QVERIFY(!error);
    QCOMPARE(error.error().domain, QString("Talvorandix"));
    QCOMPARE(error.error().code, 2);
}

void PDFConverterTest::secondConversionTakesNextName()
{
    auto dir = makeFolder();
    QVERIFY(TestSupport::writeFile(dir->filePath("a.txt"), "alpha"));
    ToolIO::Capture capture;
    QCOMPARE(PDFConverter::convert({dir->filePath("a.txt")}), 0);
    // The second call must not overwrite the first PDF. The number comes from what is already in
    // the folder, as the two calls are separate.
    QCOMPARE(PDFConverter::convert({dir->filePath("a.txt")}), 0);
    QCOMPARE(capture.out, QByteArray("PDF: a.pdf\nPDF: a 2.pdf\n"));
    QCOMPARE(entries(dir->path()), (QStringList{"a 2.pdf", "a.pdf", "a.txt"}));
}

void PDFConverterTest::mixedGoodAndBadInputs()
{
    auto dir = makeFolder();
    QVERIFY(TestSupport::writeFile(dir->filePath("good.txt"), "fine"));
    QVERIFY(TestSupport::writeFile(dir->filePath("fake.png"), "not a picture"));
    // The length is given because the data contains zero bytes; without it the array would end at
    // the first one.
    QVERIFY(TestSupport::writeFile(dir->filePath("binary.dat"),
                                   QByteArray("\x01\x00\x02\x00\x00\x00\x03", 7)));
    // Word 97 files go to catdoc; a damaged one is reported like any unreadable document.
    QVERIFY(TestSupport::writeFile(dir->filePath("old.doc"),
                                   QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)
                                       + QByteArray(600, 'x')));
    ToolIO::Capture capture;
    const int status = PDFConverter::convert(
        {dir->filePath("good.txt"), dir->filePath("missing.txt"), dir->filePath("fake.png"),
         dir->filePath("binary.dat"), dir->filePath("old.doc")});
    QCOMPARE(status, 1);
    // One good file is converted and the status is still 1. Errors come in the order of the
    // inputs, which shows that each failure lets the next file proceed.
    QCOMPARE(capture.out, QByteArray("PDF: good.pdf\n"));
    QCOMPARE(capture.err, QByteArray("missing.txt: No such file or directory\n"
                                     "fake.png: could not read the image\n"
                                     "binary.dat: document is empty or unreadable\n"
                                     "old.doc: document is empty or unreadable\n"));
    // The extension alone makes this file a picture: it gets the picture error, code 4, and is not
    // tried as text, which it would pass.
    QCOMPARE(PDFConverter::convertImage(dir->filePath("fake.png")).error().code, 4);
    QCOMPARE(entries(dir->path()),
             (QStringList{"binary.dat", "fake.png", "good.pdf", "good.txt", "old.doc"}));
}

void PDFConverterTest::nameStartingWithDashIsNoOption()
{
    auto dir = makeFolder();
    QVERIFY(TestSupport::writeFile(dir->filePath("-o.rtf"), "{\\rtf1\\ansi Dash named\\par}"));
    const QString previous = QDir::currentPath();
    // The name has to be relative for the dash to come first; an absolute path would begin with a
    // slash and test nothing.
    QDir::setCurrent(dir->path());
    ToolIO::Capture capture;
    const int status = PDFConverter::convert({"-o.rtf"});
    // The working directory belongs to the whole process. It is restored before the checks,
    // because a failing QCOMPARE returns at once and would leave later tests in a folder that is
    // about to be deleted.
    QDir::setCurrent(previous);
    QCOMPARE(status, 0);
    QCOMPARE(capture.out, QByteArray("PDF: -o.pdf\n"));
    QVERIFY(pageText(dir->filePath("-o.pdf")).contains("Dash named"));
}

void PDFConverterTest::remoteResourcesAreNotFetched()
{
    QTcpServer server;
    // No port is given, so the system picks a free one, and the addresses in the page are built
    // from it afterwards.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
    auto dir = makeFolder();
    QVERIFY(makeImage(dir->filePath("local.png"), QSize(40, 40), Qt::blue));
    QVERIFY(TestSupport::writeFile(dir->filePath("page.html"),
                                   "<html><head><link rel=stylesheet href=\"" + base
                                       + "/s.css\"></head>"
                                         "<body><p>Text</p><img src=\""
                                       + base
                                       + "/x.png\">"
                                         "<img src=\"local.png\"></body></html>"));
    ToolIO::Capture capture;
    QCOMPARE(PDFConverter::convert({dir->filePath("page.html")}), 0);
    // A timeout of 0 only looks for a connection that is already waiting, so the test never
    // blocks. The next line covers connections accepted while the conversion was running.
    QVERIFY(!server.waitForNewConnection(0));
    QVERIFY(!server.hasPendingConnections());

    // The local picture is there: some blue on the page.
    const QImage page = renderPage(dir->filePath("page.pdf"));
    // This guards against passing for the wrong reason: a converter that loaded no pictures at all
    // would also leave the server untouched. The relative name has to be resolved against the
    // folder of the page.
    bool blue = false;
    for (int y = 0; y < page.height() && !blue; ++y)
        for (int x = 0; x < page.width() && !blue; ++x)
            blue = page.pixelColor(x, y).blue() > 200 && page.pixelColor(x, y).red() < 50;
    QVERIFY(blue);
}

void PDFConverterTest::unwritableFolder()
{
    auto dir = makeFolder();
    QVERIFY(TestSupport::writeFile(dir->filePath("a.txt"), "text"));
    QVERIFY(makeImage(dir->filePath("b.png"), QSize(20, 20), Qt::red));
    ::chmod(QFile::encodeName(dir->filePath("a.txt")).constData(), 0644);
    ::chmod(QFile::encodeName(dir->filePath("b.png")).constData(), 0644);
    ToolIO::Capture capture;
    // Declared outside the block so that the result can be checked once the read-only object is
    // gone.
    int status;
    {
        ReadOnlyFolder readOnly(dir->path());
        // One text and one picture, so both kinds of conversion have to report the failure to
        // write.
        status = PDFConverter::convert({dir->filePath("a.txt"), dir->filePath("b.png")});
    }
    QCOMPARE(status, 1);
    QCOMPARE(capture.err, QByteArray("a.txt: Permission denied\nb.png: Permission denied\n"));
    QCOMPARE(entries(dir->path()), (QStringList{"a.txt", "b.png"}));
}

void PDFConverterTest::spanishMessages()
{
    Language spanish("es");
    auto dir = makeFolder();
    QVERIFY(TestSupport::writeFile(dir->filePath("vacío.txt"), {}));
    QVERIFY(TestSupport::writeFile(dir->filePath("falsa.png"), "x"));
    ToolIO::Capture capture;
    QCOMPARE(PDFConverter::convert({dir->filePath("vacío.txt"), dir->filePath("falsa.png")}), 1);
    // Both sides are compared as decoded text, so the accents in the file name and in the message
    // are checked as letters.
    QCOMPARE(QString::fromUtf8(capture.err),
             QString("vacío.txt: el documento está vacío o no es legible\n"
                     "falsa.png: no se pudo leer la imagen\n"));
}

TX_TEST_MAIN_GUI(PDFConverterTest)
#include "tst_pdfconverter.moc"
