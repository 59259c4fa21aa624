/*
 * Writes bookmark files in XBEL form and checks which files are read back from them and in what
 * order, then how a pane shows the result. The helpers build the XML from hrefs and from times
 * counted in minutes, so expected orders can be worked out from small numbers. The pane tests put
 * their list at the default path, since showRecents() takes none, and wait until the active model
 * is virtual, because the list arrives later.
 */
#include "model/directorymodel.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/recentfiles.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {
struct Bookmark {
    QString href;
    QString modified;
    QString visited;
};

// Values go into the XML unescaped, so callers must pass hrefs that are valid inside a quoted
// attribute. An empty time leaves its attribute out altogether, which differs from writing an
// empty one.
QByteArray xbel(const QList<Bookmark> &bookmarks)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<xbel version=\"1.0\" "
                     "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\""
                     " xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const Bookmark &b : bookmarks) {
        out += "  <bookmark href=\"" + b.href.toUtf8() + "\" added=\"2020-01-01T00:00:00Z\"";
        if (!b.modified.isEmpty())
            out += " modified=\"" + b.modified.toUtf8() + "\"";
        if (!b.visited.isEmpty())
            out += " visited=\"" + b.visited.toUtf8() + "\"";
        out += ">\n    <info><metadata owner=\"http://freedesktop.org\">"
               "<mime:mime-type type=\"text/plain\"/></metadata></info>\n  </bookmark>\n";
    }
    return out + "</xbel>\n";
}

// Turns minutes after noon UTC on a fixed day into ISO text with milliseconds: stamp(50) is 12:50
// that day, and stamp(1000) is 04:40 on the next. Larger numbers are later times.
QString stamp(int minutes)
{
    return QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC)
        .addSecs(qint64(minutes) * 60)
        .toString(Qt::ISODateWithMs);
}

QStringList fileNames(const QList<QUrl> &urls)
{
    QStringList out;
    for (const QUrl &url : urls)
        out << url.fileName();
    return out;
}
} // namespace

class RecentFilesTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Creates the file if needed, because entries for missing files are dropped on reading, and
    // returns its URL. Full encoding turns a space into %20, so names with spaces also test the
    // decoding.
    QString file(const QString &name)
    {
        const QString path = m_dir.path() + "/" + name;
        if (!QFile::exists(path))
            TestSupport::writeFile(path, name.toUtf8());
        return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    }

private Q_SLOTS:
    void orderMissingAndForeign()
    {
        const QString path = m_dir.path() + "/order.xbel";
        QVERIFY(TestSupport::writeFile(
            path, xbel({{file("old.txt"), stamp(0), stamp(1)},
                        {file("visited late.txt"), stamp(2), stamp(50)},
                        {file("modified late.txt"), stamp(40), stamp(3)},
                        {QUrl::fromLocalFile(m_dir.path() + "/gone.txt").toString(), stamp(99), {}},
                        {"https://example.org/page.html", stamp(98), {}},
                        {file("undated.txt"), {}, {}},
                        {file("n\xc3\xa1me with space.txt"), stamp(10), {}}})));
        // The later of the two times decides, newest first: 50 (visited), 40 (modified), 10, then
        // 1 for old.txt. The entry with neither time comes last. gone.txt at 99 and the web page
        // at 98 would lead the list, but one does not exist and the other is not a local file.
        QCOMPARE(fileNames(RecentFiles::read(path)),
                 (QStringList{"visited late.txt", "modified late.txt",
                              QString::fromUtf8("n\xc3\xa1me with space.txt"), "old.txt",
                              "undated.txt"}));
    }

    void atMostTwoHundred()
    {
        QList<Bookmark> bookmarks;
        for (int i = 0; i < 230; ++i)
            bookmarks.append({file(QString("many-%1.txt").arg(i)), stamp(i), {}});
        // Missing files do not take places in the list.
        for (int i = 0; i < 30; ++i)
            bookmarks.append(
                {QUrl::fromLocalFile(m_dir.path() + QString("/missing-%1").arg(i)).toString(),
                 stamp(1000 + i),
                 {}});
        const QString path = m_dir.path() + "/many.xbel";
        QVERIFY(TestSupport::writeFile(path, xbel(bookmarks)));
        const QList<QUrl> urls = RecentFiles::read(path);
        // The 30 missing entries have the newest times. If they were dropped only after cutting
        // the list to 200, just 170 would remain. The existing files run from 229 down, so the
        // 200th is number 30.
        QCOMPARE(urls.size(), 200);
        QCOMPARE(urls.first().fileName(), QString("many-229.txt"));
        QCOMPARE(urls.last().fileName(), QString("many-30.txt"));
    }

    void unreadableFiles()
    {
        QVERIFY(RecentFiles::read(m_dir.path() + "/absent.xbel").isEmpty());
        const QString path = m_dir.path() + "/broken.xbel";
        QVERIFY(
            TestSupport::writeFile(path,
                                   "<xbel><bookmark href=\"" + file("kept.txt").toUtf8()
                                       + "\" modified=\"2024-01-01T00:00:00Z\"/><bookmark href="));
        // The XML breaks off inside the second bookmark. What was read before the error is kept.
        QCOMPARE(fileNames(RecentFiles::read(path)), QStringList{"kept.txt"});
    }

    // The result goes to the tab active when it arrives; a newer request wins.
    void paneShowsRecents()
    {
        QVERIFY(TestSupport::writeFile(RecentFiles::defaultPath(),
                                       xbel({{file("r1.txt"), stamp(1), {}},
                                             {file("r2.txt"), stamp(2), {}}})));
        QVERIFY(
            TestSupport::makeTree(m_dir.path(), {"folder/", "folder/x", "folder/y", "folder/z"}));
        const QUrl folder = QUrl::fromLocalFile(m_dir.path() + "/folder");
        FilePaneViewController pane;
        pane.setDirectoryURL(folder);
        pane.newTab();
        pane.selectTab(0);
        QSignalSpy refreshes(&pane, &FilePaneViewController::refreshStep);
        // Both requests start from tab 0, and the tab is changed before a result can be handled.
        // One list must arrive, and in tab 1.
        pane.showRecents();
        pane.showRecents();
        pane.selectTab(1);
        // Drops the refreshes caused by switching tabs, so that the count below covers only the
        // arrival of the list.
        refreshes.clear();
        QTRY_VERIFY(pane.activeModel()->isVirtual());
        QTest::qWait(100); // a superseded result would land now
        int viewReloads = 0;
        for (const auto &args : refreshes)
            viewReloads += args.first().value<FilePaneViewController::RefreshStep>()
                           == FilePaneViewController::RefreshStep::views;
        // A second reload would mean that the first request had been shown as well.
        QCOMPARE(viewReloads, 1);
        QCOMPARE(pane.activeModel()->items().size(), 2);
        QCOMPARE(pane.activeModel()->items().first().name, QString("r2.txt"));
        QCOMPARE(pane.directoryURL(), folder);
        QVERIFY(!pane.tabs().first()->model()->isVirtual());
        // Coming back to the tab shows its folder again.
        pane.selectTab(0);
        // Leaving the tab discards the list: on return the model holds x, y and z from the folder,
        // not the two recent files.
        pane.selectTab(1);
        QVERIFY(!pane.activeModel()->isVirtual());
        QCOMPARE(pane.activeModel()->items().size(), 3);
    }

    // A file action while the list is shown lists the pane's folder again, so what the
    // action made is there and selected.
    void fileActionShowsTheFolderAgain_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("new folder") << "newFolder:";
        QTest::newRow("flat view") << "toggleFlatView:";
    }
    void fileActionShowsTheFolderAgain()
    {
        QFETCH(QString, action);
        QVERIFY(TestSupport::writeFile(RecentFiles::defaultPath(),
                                       xbel({{file("r1.txt"), stamp(1), {}}})));
        // Each action gets a folder of its own, named without the trailing colon, so the entries
        // counted below cannot come from the other row.
        const QString folder = m_dir.path() + "/actions-" + action.chopped(1);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(TestSupport::writeFile(folder + "/kept.txt", "k"));
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(folder));
        pane.show();
        pane.showRecents();
        // The action must start from the recent list; run earlier, it would find the folder still
        // shown and prove nothing.
        QTRY_VERIFY(pane.activeModel()->isVirtual());
        QVERIFY(pane.performAction(action));
        QVERIFY(!pane.activeModel()->isVirtual());
        QStringList listed;
        for (const FileItem &item : pane.activeModel()->items())
            listed << item.name;
        QVERIFY2(listed.contains("kept.txt"), qPrintable(listed.join(',')));
        if (action == "newFolder:") {
            const QStringList made = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            QCOMPARE(made.size(), 1);
            // kept.txt and the new folder. Its name is read from disk, so the test does not depend
            // on how the pane names new folders.
            QCOMPARE(listed.size(), 2);
            QCOMPARE(pane.selectedItems().size(), 1);
            QCOMPARE(pane.selectedItems().first().name, made.first());
        } else {
            QVERIFY(pane.activeModel()->isFlat());
            QVERIFY(pane.performAction(action));
        }
    }
};

TX_TEST_MAIN(RecentFilesTest)
#include "tst_recentfiles.moc"
