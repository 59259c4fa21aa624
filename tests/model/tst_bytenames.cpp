#include "model/directorylisting.h"
#include "model/directorymodel.h"
#include "model/fileitem.h"
#include "model/foldersizecache.h"
#include "model/listinglabels.h"
#include "model/settings.h"
#include "model/trashqueue.h"
#include "platform/filelabels.h"
#include "platform/pathcodec.h"
#include "platform/trash.h"
#include "support/bytenames.h"
#include "support/testsupport.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <sys/xattr.h>

// File names that are not valid UTF-8, next to their lossy spelling, through the model:
// each operation must reach the named item and no other.
class ByteNamesModelTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QByteArray m_folder;

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.path().toUtf8() + "/f\xFF"; // the folder's own name is not UTF-8
        QCOMPARE(::mkdir(m_folder.constData(), 0755), 0);
        QVERIFY(ByteNames::make(m_folder));
    }
    void cleanup() { QVERIFY(ByteNames::clear(m_dir.path())); }

    void listing_data() { ByteNames::addRows(); }
    void listing()
    {
        QFETCH(QByteArray, name);
        const QString folder = PathCodec::decode(m_folder);
        for (const QList<FileItem> &items : {DirectoryListing::listFolder(folder, false),
                                             DirectoryListing::listTree(folder, false, 100)}) {
            QCOMPARE(items.size(), 4);
            const auto it = std::find_if(items.begin(), items.end(), [&](const FileItem &i) {
                return PathCodec::encode(i.name) == name;
            });
            QVERIFY(it != items.end());
            QCOMPARE(PathCodec::encode(it->path()), m_folder + '/' + name);
            QCOMPARE(it->size, std::optional<qint64>(name.size()));
            // Shown readably; the lossy spelling and the bad bytes look alike on screen.
            QVERIFY(!PathCodec::hasEscapes(it->displayName()));
            QCOMPARE(it->displayName(), QStringLiteral("a\uFFFD"));
            // The URL leads back to the same item.
            const std::optional<FileItem> again = FileItem::fromURL(it->url());
            QVERIFY(again);
            QCOMPARE(again->name, it->name);
            QCOMPARE(ByteNames::readBytes(PathCodec::encode(again->path())), name);
        }
    }

    void folderModelOpensTheFolder()
    {
        DirectoryModel model;
        model.load(PathCodec::toUrl(PathCodec::decode(m_folder)));
        QCOMPARE(model.items().size(), 4);
        QCOMPARE(PathCodec::encode(PathCodec::fromUrl(model.directoryURL())), m_folder);
    }

    void labels_data() { ByteNames::addRows(); }
    void labels()
    {
        QFETCH(QByteArray, name);
        const QString path = ByteNames::path(m_folder, name);
        const Status set = FileLabels::setLabelNumber(path, 6);
        if (!set && set.error().contains(QLatin1String("support")))
            QSKIP("no user extended attributes on this file system");
        QVERIFY2(set.ok(), qPrintable(set.error()));
        for (const QByteArray &other : ByteNames::all()) {
            char value[64];
            const ssize_t n = ::lgetxattr((m_folder + '/' + other).constData(), "user.xdg.tags",
                                          value, sizeof value);
            if (other == name)
                QCOMPARE(QByteArray(value, int(n)), QByteArray("Red"));
            else
                QCOMPARE(n, ssize_t(-1));
        }
        QCOMPARE(FileLabels::labelNumber(path), 6);
        const std::optional<FileItem> item = FileItem::fromPath(path);
        QVERIFY(item);
        QCOMPARE(item->labelNumber, 6);

        // A listing reads labels relative to the folder; where the kernel has no
        // getxattrat (or a sandbox refuses it) it reads them by path, which must reach
        // the same items: the folder's name and the entries' names are raw bytes.
        const QString folder = PathCodec::decode(m_folder);
        const auto listedLabels = [&] {
            // As read inline with each entry, and as read for the rows afterwards.
            QList<FileItem> afterRows = DirectoryListing::listFolder(folder, false, false);
            ListingLabels::readInto(afterRows, folder);
            QByteArray out;
            for (const QList<FileItem> &items :
                 {DirectoryListing::listFolder(folder, false, true), afterRows})
                for (const FileItem &listed : items)
                    out += PathCodec::encode(listed.name) + ' '
                           + QByteArray::number(listed.labelNumber) + '\n';
            return out;
        };
        const QByteArray expected = listedLabels();
        QCOMPARE(expected.count(" 6\n"), 2);
        QVERIFY(expected.contains(name + " 6\n"));
        for (const int refusal : {ENOSYS, EPERM}) {
            const std::optional<QByteArray> byPath = ByteNames::withoutGetxattrat(refusal,
                                                                                  listedLabels);
            QVERIFY2(byPath, "the child could not be run");
            QCOMPARE(*byPath, expected);
        }
    }

    void folderSize_data() { ByteNames::addRows(); }
    void folderSize()
    {
        // Folders under each name, of different sizes: the size asked for is its own.
        QFETCH(QByteArray, name);
        const QByteArray tree = m_folder + "/tree";
        QCOMPARE(::mkdir(tree.constData(), 0755), 0);
        qint64 expected = 0;
        for (int i = 0; i < ByteNames::all().size(); ++i) {
            const QByteArray sub = tree + '/' + ByteNames::all()[i];
            QCOMPARE(::mkdir(sub.constData(), 0755), 0);
            QVERIFY(ByteNames::writeBytes(sub + "/x", QByteArray(100 * (i + 1), 'x')));
            if (ByteNames::all()[i] == name)
                expected = 100 * (i + 1);
        }
        const QUrl url = PathCodec::toUrl(ByteNames::path(tree, name));
        std::optional<qint64> size;
        QTRY_VERIFY((size = FolderSizeCache::shared().size(url)).has_value());
        QCOMPARE(*size, expected);
    }

    void trash_data() { ByteNames::addRows(); }
    void trash()
    {
        QFETCH(QByteArray, name);
        bool done = false;
        TrashQueue::moveToTrash({PathCodec::toUrl(ByteNames::path(m_folder, name))},
                                [&done] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(!ByteNames::exists(m_folder + '/' + name));
        QVERIFY(ByteNames::othersUntouched(m_folder, name));
        // In the Trash under its own bytes, content intact.
        const QByteArray files = qgetenv("XDG_DATA_HOME") + "/Trash/files/";
        QCOMPARE(ByteNames::readBytes(files + name), name);
        QVERIFY(::unlink((files + name).constData()) == 0);
    }

    void startFolderSetting()
    {
        // A start folder whose name is not UTF-8 survives the text settings file.
        const QUrl url = PathCodec::toUrl(PathCodec::decode(m_folder));
        AppSettings::setLeftStartURL(url);
        QCOMPARE(PathCodec::encode(PathCodec::fromUrl(AppSettings::leftStartURL())), m_folder);
    }
};

TX_TEST_MAIN_GUI(ByteNamesModelTest)
#include "tst_bytenames.moc"
