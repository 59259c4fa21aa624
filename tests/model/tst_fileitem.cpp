/*
 * Checks the record of a single file as read in two ways: from its URL, and from its name within
 * an open folder, as a listing does. For each kind of entry both ways must agree on existence,
 * type, size and date. The remaining tests cover the root folder, a URL with ".." in it, and label
 * numbers with their colours.
 */
#include "model/fileitem.h"
#include "platform/filelabels.h"
#include "support/testsupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

class FileItemTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void record_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("isDirectory");
        QTest::addColumn<bool>("isHidden");
        QTest::addColumn<qint64>("size"); // -1: absent
        QTest::newRow("folder has no size") << "folder" << true << true << false << qint64(-1);
        QTest::newRow("empty file has size 0") << "empty" << true << false << false << qint64(0);
        // makeTree writes a file's own relative path into it, so "file.txt" is 8 bytes long and
        // ".hidden" is 7.
        QTest::newRow("file") << "file.txt" << true << false << false << qint64(8);
        QTest::newRow("hidden file") << ".hidden" << true << false << true << qint64(7);
        QTest::newRow("link to a folder opens as a folder")
            << "folderlink" << true << true << false << qint64(-1);
        QTest::newRow("link to a file has the file's size")
            << "filelink" << true << false << false << qint64(8);
        // With no target to ask, the record falls back to the link itself, whose size is the
        // length of the target text: 7 for "nowhere". It still counts as existing, unlike the
        // missing name below.
        QTest::newRow("dangling link is a file")
            << "dangling" << true << false << false << qint64(QByteArray("nowhere").size());
        QTest::newRow("missing") << "missing" << false << false << false << qint64(-1);
    }
    void record()
    {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        QFETCH(bool, isDirectory);
        QFETCH(bool, isHidden);
        QFETCH(qint64, size);
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), {"folder/", "file.txt", ".hidden"}));
        // Written separately because makeTree would give the file its name as content, and this
        // row needs 0 bytes.
        QVERIFY(TestSupport::writeFile(dir.filePath("empty"), {}));
        QVERIFY(QFile::link(dir.filePath("folder"), dir.filePath("folderlink")));
        QVERIFY(QFile::link(dir.filePath("file.txt"), dir.filePath("filelink")));
        // The relative target is stored exactly as written, which the expected size of 7 depends
        // on.
        QVERIFY(::symlink("nowhere", QFile::encodeName(dir.filePath("dangling")).constData()) == 0);

        const QUrl url = QUrl::fromLocalFile(dir.filePath(name));
        const std::optional<FileItem> item = FileItem::fromURL(url);
        QCOMPARE(item.has_value(), exists);

        // The listing's constructor reads the same record through the folder's descriptor.
        const QString folder = dir.path() + QLatin1Char('/');
        // The descriptor must stay open during fromEntry. It is closed before the checks, so these
        // also show that the finished record gives its date without it.
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
        const std::optional<FileItem> entry = FileItem::fromEntry(
            fd, folder, QFile::encodeName(folder), QFile::encodeName(name).constData());
        ::close(fd);
        QCOMPARE(entry.has_value(), exists);
        // The missing row stops here: both optionals are empty and must not be dereferenced below.
        if (!exists)
            return;
        for (const FileItem &i : {*item, *entry}) {
            QCOMPARE(i.url(), url);
            QCOMPARE(i.name, name);
            QCOMPARE(i.displayName(), name);
            QCOMPARE(i.isDirectory, isDirectory);
            QCOMPARE(i.isHidden, isHidden);
            QVERIFY(!i.isPackage);
            // The -1 stands for an absent size, which keeps a folder apart from an empty file,
            // whose size is present and 0.
            QCOMPARE(i.size.value_or(-1), size);
            QVERIFY(i.dateModified().has_value());
        }
        // The time itself isn't known in advance, so the two readings are compared with each
        // other.
        QCOMPARE(item->dateModified(), entry->dateModified());
    }

    void root()
    {
        // The root path has no last component to take a name from, so the slash itself has to
        // serve as the name.
        const std::optional<FileItem> item = FileItem::fromURL(QUrl::fromLocalFile("/"));
        QVERIFY(item);
        QCOMPARE(item->name, QStringLiteral("/"));
        QCOMPARE(item->displayName(), QStringLiteral("/"));
        QVERIFY(item->isDirectory);
    }

    // The record hands back the URL it was given, not a standardised one.
    void urlAsGiven()
    {
        QTemporaryDir dir;
        QVERIFY(TestSupport::makeTree(dir.path(), {"sub/f"}));
        // The path goes into "sub", back out and in again. It must survive unchanged in url() and
        // path(), while the name is only the last part, "f".
        const QUrl url = QUrl::fromLocalFile(dir.path() + QStringLiteral("/sub/../sub/f"));
        const std::optional<FileItem> item = FileItem::fromURL(url);
        QVERIFY(item);
        QCOMPARE(item->url(), url);
        QCOMPARE(item->name, QStringLiteral("f"));
        QCOMPARE(item->path(), dir.path() + QStringLiteral("/sub/../sub/f"));
    }

    void labels_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("hasColor");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("gray") << 1 << true;
        QTest::newRow("orange") << 7 << true;
    }
    void labels()
    {
        QFETCH(int, number);
        QFETCH(bool, hasColor);
        QTemporaryDir dir;
        QVERIFY(TestSupport::writeFile(dir.filePath("f")));
        // Number 0 writes nothing, so that row reads a file that was never labelled and runs on
        // any file system. The others need extended attributes and are skipped where the label
        // can't be stored.
        if (number && !FileLabels::setLabelNumber(dir.filePath("f"), number))
            QSKIP("this file system keeps no user extended attributes");
        const std::optional<FileItem> item = FileItem::fromPath(dir.filePath("f"));
        QVERIFY(item);
        QCOMPARE(item->labelNumber, number);
        QCOMPARE(item->labelColor().isValid(), hasColor);
        // Numbers on either side of the range give an invalid colour, just as 0 does for a file
        // without a label.
        QVERIFY(!FileItem::colorForLabel(8).isValid());
        QVERIFY(!FileItem::colorForLabel(-1).isValid());
    }
};

TX_TEST_MAIN_GUI(FileItemTest)
#include "tst_fileitem.moc"
