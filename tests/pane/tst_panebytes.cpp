/*
 * Runs file actions on items whose names hold bytes that do not decode, then checks the disk by
 * raw bytes. Before each test row, init() makes a folder whose own name is not valid UTF-8 and has
 * ByteNames fill it; cleanup() empties the temporary directory so the next row can make the same
 * folder again. Paths go to the pane's code through PathCodec, while the checks join m_folder and
 * the name as bytes, so a mix-up between an item and its lossy twin shows.
 */
#include "actionsupport.h"
#include "pane/inlinerename.h"
#include "pane/paneactions.h"
#include "pane/panedragdrop.h"
#include "pane/panefileactions.h"
#include "panetestsupport.h"
#include "platform/clipboard.h"
#include "platform/pathcodec.h"
#include "support/bytenames.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

// The pane's own file actions on names that are not valid UTF-8, each next to its lossy
// spelling: the item chosen is the one acted on, and no other changes.
class PaneBytesTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Kept as bytes, since a lone \xE9 has no faithful form in plain UTF-8 decoding.
    QByteArray m_folder;

    QString itemPath(const QByteArray &name) const { return ByteNames::path(m_folder, name); }

    // readlink() writes no closing zero, so the array is built from the returned length. A failure
    // gives an empty array, which cannot equal the expected absolute path.
    static QByteArray linkTarget(const QByteArray &path)
    {
        char buffer[4096];
        const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer);
        return n < 0 ? QByteArray() : QByteArray(buffer, int(n));
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_folder = m_dir.path().toUtf8() + "/f\xE9";
        // Fails if the folder still exists, so leftovers of an earlier row cannot slip into this
        // one.
        QCOMPARE(::mkdir(m_folder.constData(), 0755), 0);
        QVERIFY(ByteNames::make(m_folder));
    }
    void cleanup() { QVERIFY(ByteNames::clear(m_dir.path())); }

    void deleteAliasAndNewFolder_data() { ByteNames::addRows(); }
    void deleteAliasAndNewFolder()
    {
        QFETCH(QByteArray, name);
        const QString folder = PathCodec::decode(m_folder);

        const Result<QString> alias = PaneFileActions::makeAliasLink(itemPath(name), folder);
        QVERIFY2(alias.ok(), qPrintable(alias.error()));
        // Encoding the returned path must give the item's own bytes back: for a\xFF the link is
        // a\xFF followed by " alias".
        QCOMPARE(PathCodec::encode(alias.value()), m_folder + '/' + name + " alias");
        QCOMPARE(linkTarget(m_folder + '/' + name + " alias"), m_folder + '/' + name);

        // \xC3 opens a two-byte sequence that never ends, so this new name is invalid UTF-8 too.
        // The stat() below finds the folder only under exactly these bytes.
        const Result<QString> made = PaneFileActions::createFolderUnderFreeName(
            folder, PathCodec::decode(QByteArray("n\xC3")));
        QVERIFY(made.ok());
        struct stat st;
        QCOMPARE(::stat((m_folder + "/n\xC3").constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));

        // Had the lossy twin been removed instead, the chosen name would still exist and the next
        // check would fail.
        QVERIFY(PaneFileActions::removeItemTree(itemPath(name)).ok());
        QVERIFY(!ByteNames::exists(m_folder + '/' + name));
        QVERIFY(ByteNames::othersUntouched(m_folder, name));
    }

    void compress_data() { ByteNames::addRows(); }
    void compress()
    {
        QFETCH(QByteArray, name);
        if (::access(PaneFileActions::zipProgram, X_OK) != 0)
            QSKIP("zip is not installed");
        const QString folder = PathCodec::decode(m_folder);
        // A value here is the error text; an empty optional means success.
        const std::optional<QString> failure =
            PaneFileActions::compressInto(folder, {PathCodec::decode(name)}, "out.zip");
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        // The archive holds the one member under its exact bytes, with its own content.
        // (Reached through a plainly named link: QProcess could not name the folder.)
        const QString archive = m_dir.path() + "/link/out.zip";
        QCOMPARE(::symlink(m_folder.constData(), QFile::encodeName(m_dir.path() + "/link")), 0);
        QProcess unzip;
        // -Z1 prints one member name per line, so a second member would break the comparison.
        unzip.start("unzip", {"-Z1", archive});
        QVERIFY(unzip.waitForFinished(30000));
        QCOMPARE(unzip.readAllStandardOutput(), name + '\n');
        // -p prints only the content. Each item was filled with its own name, so the output tells
        // which item was packed.
        unzip.start("unzip", {"-p", archive});
        QVERIFY(unzip.waitForFinished(30000));
        QCOMPARE(unzip.readAllStandardOutput(), name);
        QVERIFY(ByteNames::othersUntouched(m_folder, QByteArray()));
    }

    void renameKeepsTheBytesNotEdited_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("typed"); // over the name as shown
        QTest::addColumn<QByteArray>("result");
        // The text equals what was shown, so \xFF must stay and not turn into the three bytes of
        // U+FFFD.
        QTest::newRow("unchanged") << QByteArray("a\xFF") << "a\uFFFD" << QByteArray("a\xFF");
        QTest::newRow("appended") << QByteArray("a\xE9") << "a\uFFFD.txt"
                                  << QByteArray("a\xE9.txt");
        // The undecodable byte moves from index 1 to index 3 and must still be matched to its
        // U+FFFD.
        QTest::newRow("prefixed") << QByteArray("a\xC3") << "b-a\uFFFD" << QByteArray("b-a\xC3");
        QTest::newRow("replaced char typed anew")
            << QByteArray("a\xFF") << "x\uFFFD" << QByteArray("x\xFF");
        // Here U+FFFD is really in the name, so its three bytes stay. The literal is split because
        // "\xBD2" would be read as one hex escape.
        QTest::newRow("lossy spelling renamed") << QByteArray("a\xEF\xBF\xBD") << "a\uFFFD2"
                                                << QByteArray("a\xEF\xBF\xBD"
                                                              "2");
    }
    void renameKeepsTheBytesNotEdited()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, typed);
        QFETCH(QByteArray, result);
        FilePaneViewController pane;
        pane.resize(600, 400);
        pane.setDirectoryURL(PathCodec::toUrl(PathCodec::decode(m_folder)));
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        selectNames(pane, {PathCodec::decode(name)});
        pane.performAction("rename:");
        InlineRename *rename = PaneActions::of(&pane)->inlineRename();
        QVERIFY(rename->editor());
        // Every row's name looks the same in the editor, so the shown text alone cannot tell which
        // bytes are behind it.
        QCOMPARE(rename->editor()->text(), QStringLiteral("a\uFFFD"));
        rename->editor()->setText(typed);
        QTest::keyClick(rename->editor(), Qt::Key_Return);
        // Content still equal to the old name proves that this item was moved and not its twin.
        QCOMPARE(ByteNames::readBytes(m_folder + '/' + result), name);
        if (result != name)
            QVERIFY(!ByteNames::exists(m_folder + '/' + name));
        QVERIFY(ByteNames::othersUntouched(m_folder, name));
        // The folder starts with four items; a rename that left a copy behind would make five.
        QCOMPARE(ByteNames::entries(m_folder).size(), 4);
    }

    void clipboardAndDragRoundTrip()
    {
        QList<QUrl> urls;
        for (const QByteArray &name : ByteNames::all())
            urls << PathCodec::toUrl(itemPath(name));

        // Other file managers read percent-encoded raw bytes in both lists.
        Clipboard::system().writeFiles(urls, true);
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        // Each undecodable byte becomes one escape, \xE9 giving %E9 and \xFF giving %FF, and each
        // line ends in CRLF.
        QVERIFY(data->data("text/uri-list").contains("/f%E9/a%FF\r\n"));
        QVERIFY(data->data("x-special/gnome-copied-files").startsWith("cut\nfile://"));
        // The name that really holds U+FFFD is written as its three bytes, which keeps it apart
        // from a%FF.
        QVERIFY(data->data("x-special/gnome-copied-files").contains("/a%EF%BF%BD"));
        // The plain text is for reading, so PathCodec's internal escapes must not leak into it.
        QVERIFY(!PathCodec::hasEscapes(data->text()));
        QCOMPARE(Clipboard::system().fileURLs(), urls);

        std::unique_ptr<QMimeData> dragged(PaneDragDrop::mimeDataForURLs(urls));
        QCOMPARE(PaneDragDrop::draggedURLs(dragged.get()), urls);
        // Rows of a listing go to the list from their paths: the same bytes.
        QStringList paths;
        for (const QByteArray &name : ByteNames::all())
            paths << itemPath(name);
        std::unique_ptr<QMimeData> fromPaths(PaneDragDrop::mimeDataForPaths(paths));
        QCOMPARE(fromPaths->data("text/uri-list"), dragged->data("text/uri-list"));
        // A list written by another program, with the same bytes, names the same items.
        QMimeData foreign;
        QByteArray list;
        // Slashes are left as they are, and other bytes outside the unreserved set are escaped one
        // by one, with no decoding in between.
        for (const QByteArray &name : ByteNames::all())
            list += "file://" + (m_folder + '/' + name).toPercentEncoding("/") + "\r\n";
        foreign.setData("text/uri-list", list);
        QCOMPARE(PaneDragDrop::draggedURLs(&foreign), urls);
    }
};

TX_TEST_MAIN(PaneBytesTest)
#include "tst_panebytes.moc"
