/*
 * Writes sample files once, then loads them into a preview widget and checks which kind of display
 * results. Loading is asynchronous, so the tests attach a spy to the loaded signal before they set
 * an item, and read the widget's state only after the signal has come. A second test sets two
 * items in a row to check that the earlier one is dropped.
 */
#include "pane/previewwidget.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>

// What the preview shows for each kind of file; loading happens off the main thread.
class PreviewWidgetTest : public QObject
{
    Q_OBJECT

    QString path(const QString &name) const
    {
        return TestSupport::root() + QStringLiteral("/p/") + name;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QImage image(64, 32, QImage::Format_RGB32);
        image.fill(Qt::red);
        // QImage::save() does not create missing folders, so the file is first written through the
        // helper and then overwritten with the image.
        TestSupport::writeFile(path("picture.png"));
        QVERIFY(image.save(path("picture.png")));
        QVERIFY(
            TestSupport::writeFile(path("drawing.svg"),
                                   "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
                                   "<rect width='40' height='20' fill='blue'/></svg>"));
        QVERIFY(TestSupport::writeFile(path("notes.txt"), "first line\nsecond línea\n"));
        // The explicit length keeps the zero byte and what follows it; a plain C string would end
        // after two bytes.
        QVERIFY(TestSupport::writeFile(path("binary.bin"), QByteArray("\x01\x02\x00\x03", 4)));
        QVERIFY(TestSupport::writeFile(path("broken.png"), "not an image"));
        // The byte E9 followed by a newline is not valid UTF-8, yet the file must still be shown
        // as text.
        QVERIFY(TestSupport::writeFile(path("latin1.txt"), "caf\xe9\n"));
        {
            // The inner scope ends the painter before the writer, in reverse order of declaration,
            // and completes the PDF before a test reads it.
            QPdfWriter writer(path("doc.pdf"));
            QPainter painter(&writer);
            painter.drawText(100, 100, QStringLiteral("Hello"));
        }
    }

    void kinds_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("kind");
        QTest::newRow("png") << "picture.png" << int(PreviewWidget::Kind::image);
        QTest::newRow("svg") << "drawing.svg" << int(PreviewWidget::Kind::image);
        QTest::newRow("pdf first page") << "doc.pdf" << int(PreviewWidget::Kind::image);
        QTest::newRow("text head") << "notes.txt" << int(PreviewWidget::Kind::text);
        QTest::newRow("binary") << "binary.bin" << int(PreviewWidget::Kind::card);
        QTest::newRow("unreadable image") << "broken.png" << int(PreviewWidget::Kind::card);
        QTest::newRow("text that is not UTF-8") << "latin1.txt" << int(PreviewWidget::Kind::text);
        QTest::newRow("missing") << "gone.txt" << int(PreviewWidget::Kind::card);
        QTest::newRow("folder") << "" << int(PreviewWidget::Kind::card);
    }

    void kinds()
    {
        QFETCH(QString, file);
        QFETCH(int, kind);
        PreviewWidget preview;
        preview.resize(300, 400);
        preview.show();
        QSignalSpy loaded(&preview, &PreviewWidget::loaded);
        preview.setItem(QUrl::fromLocalFile(path(file)));
        QVERIFY(loaded.wait());
        QCOMPARE(int(preview.kind()), kind);
        // A row without a file name is checked by its kind alone.
        if (kind == int(PreviewWidget::Kind::card) && !file.isEmpty())
            QCOMPARE(preview.cardName(), file);
    }

    // Only the latest request is shown, however the loads finish.
    void latestRequestWins()
    {
        PreviewWidget preview;
        QSignalSpy loaded(&preview, &PreviewWidget::loaded);
        preview.setItem(QUrl::fromLocalFile(path("doc.pdf")));
        preview.setItem(QUrl::fromLocalFile(path("notes.txt")));
        QVERIFY(loaded.wait());
        QCOMPARE(preview.kind(), PreviewWidget::Kind::text);
        QCOMPARE(preview.item(), QUrl::fromLocalFile(path("notes.txt")));
        // Runs the event loop once more, so that a result already queued for doc.pdf would be
        // delivered and counted. Two requests must give one loaded signal.
        QTest::qWait(0);
        QCOMPARE(loaded.size(), 1);
        preview.clear();
        QCOMPARE(preview.kind(), PreviewWidget::Kind::none);
    }
};

TX_TEST_MAIN(PreviewWidgetTest)
#include "tst_previewwidget.moc"
