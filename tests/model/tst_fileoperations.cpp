/*
 * Checks how a free name is found in a folder: the wanted name if nothing has it, otherwise the
 * same name with a number from 2 upwards put before the extension. Each row fills a temporary
 * folder with the taken names and asks both the path form and the URL form, which must agree.
 */
#include "model/fileoperations.h"
#include "support/testsupport.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <unistd.h>

class FileOperationsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void uniqueDestination_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList{} << "a.txt"
                              << "a.txt";
        // The name itself, 2 and 3 are taken in turn, so the first free number is 4.
        QTest::newRow("skips taken") << QStringList{"a.txt", "a 2.txt", "a 3.txt"} << "a.txt"
                                     << "a 4.txt";
        // The plain name is tried first, so a numbered copy already there doesn't matter.
        QTest::newRow("gap at the name") << QStringList{"a 2.txt"} << "a.txt"
                                         << "a.txt";
        QTest::newRow("no extension") << QStringList{"Makefile"} << "Makefile"
                                      << "Makefile 2";
        QTest::newRow("folder") << QStringList{"Photos/"} << "Photos"
                                << "Photos 2";
        // Only ".gz" counts as the extension, so the number goes after "archive.tar".
        QTest::newRow("last extension only") << QStringList{"archive.tar.gz"} << "archive.tar.gz"
                                             << "archive.tar 2.gz";
        // The leading dot starts no extension; otherwise the result would be " 2.bashrc", which is
        // no longer hidden.
        QTest::newRow("hidden name") << QStringList{".bashrc"} << ".bashrc"
                                     << ".bashrc 2";
        // A name is never a format: placeholders in it stay as they are.
        QTest::newRow("%1 in name") << QStringList{"x%1.png", "x%1 2.png"} << "x%1.png"
                                    << "x%1 3.png";
        QTest::newRow("%2 without extension") << QStringList{"a%2b"} << "a%2b"
                                              << "a%2b 2";
        QTest::newRow("%3 as extension") << QStringList{"n.%3"} << "n.%3"
                                         << "n 2.%3";
        QTest::newRow("percent sign") << QStringList{"100%.txt"} << "100%.txt"
                                      << "100% 2.txt";
    }
    void uniqueDestination()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), taken));
        QCOMPARE(FileOperations::uniqueDestination(name, dir.path()), dir.filePath(expected));
        // Only the last part of the source URL is used, and its folder need not exist. Names with
        // a percent sign must also come through the URL unchanged.
        const QUrl url = FileOperations::uniqueDestination(
            QUrl::fromLocalFile(QStringLiteral("/elsewhere/") + name),
            QUrl::fromLocalFile(dir.path()));
        QCOMPARE(url.toLocalFile(), dir.filePath(expected));
    }

    void danglingSymlinkCountsAsTaken()
    {
        // An existence test that follows links would report this name as free, although the folder
        // already has an entry called "a.txt".
        QTemporaryDir dir;
        QVERIFY(::symlink("/nonexistent/target",
                          QFile::encodeName(dir.filePath(QStringLiteral("a.txt"))).constData())
                == 0);
        QCOMPARE(FileOperations::uniqueDestination(QStringLiteral("a.txt"), dir.path()),
                 dir.filePath(QStringLiteral("a 2.txt")));
    }
};

TX_TEST_MAIN_GUI(FileOperationsTest)
#include "tst_fileoperations.moc"
