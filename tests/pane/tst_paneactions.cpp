/*
 * Drives a pane's commands by action name or key press against real folders, then compares the
 * disk, the listing and the selection with what the command should have produced. The usual path
 * is to build a subfolder of one temporary directory, point a pane at it, select by name, perform
 * the action and look at the outcome, polling where the work ends later. Questions and errors are
 * answered and recorded by scripted alerts, and transfers are mostly caught by a fake queue, so
 * those tests check the task handed over and not a copied file. Small rules such as name matching
 * and rename acceptance are called directly from data tables. The clipboard, view settings,
 * favourites hook and language are shared by the whole process, so a test that changes one has to
 * leave it fit for the next.
 */
#include "actionsupport.h"
#include "fakequeue.h"
#include "model/fileclipboard.h"
#include "model/l10n.h"
#include "model/settings.h"
#include "pane/inlinerename.h"
#include "pane/labelmenu.h"
#include "pane/paneactions.h"
#include "pane/paneclipboardactions.h"
#include "pane/panecontextmenu.h"
#include "pane/panefileactions.h"
#include "pane/paneitemmodel.h"
#include "pane/panetableview.h"
#include "pane/selectbypattern.h"
#include "panetestsupport.h"
#include "platform/filelabels.h"
#include "platform/userdefaults.h"
#include "support/fakeclipboard.h"
#include "support/testsupport.h"
#include "tools/windows/infowindowcontroller.h"
#include "tools/windows/internalviewerwindowcontroller.h"
#include "transfers/transferqueue.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The file actions of a pane against temporary folders: create, delete, alias, zip,
// clipboard, switches, selection by pattern, inline rename, labels and the context menu.
class PaneActionsTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // A fresh folder for one test, filled with the given tree.
    QString folder(const QString &name, const QStringList &tree = {})
    {
        // The name is the only thing that keeps tests apart: mkpath succeeds on a folder that
        // already exists, so two callers using one name would see each other's files. Data-driven
        // tests therefore build the name from the row, as in "delask-1" and "delask-3".
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        // Without a tree the folder stays empty, which the new-folder and paste-target tests start
        // from.
        if (!tree.isEmpty())
            TestSupport::makeTree(path, tree);
        return path;
    }

    // Lists an archive's member names, one per output line of unzip, and sorts them so that a
    // comparison does not depend on the order in which they were stored.
    static QStringList zipMembers(const QString &archive)
    {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
        // waitForFinished is false both when unzip cannot start and when it runs past 30 seconds.
        // The text returned then equals no expected list, so a polling comparison keeps trying and
        // a final failure shows why.
        if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0)
            return {QStringLiteral("<unreadable>")};
        // The output ends in a newline, so "a\nb\n" would split into "a", "b" and an empty piece;
        // skipping empty parts drops the last.
        QStringList members = QString::fromUtf8(unzip.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Sorting goes by character code, so expected lists must be written that way: "*" before
        // "a[1].txt", and "Photos/" before "Photos/p.jpg".
        members.sort();
        return members;
    }

    // Shows the folder at path in pane, selects name and presses F2: the rename's field,
    // or null when none opened.
    QLineEdit *renameIn(FilePaneViewController &pane, const QString &path, const QString &name)
    {
        // The pane gets a size and is shown before anything is selected, so that the table is laid
        // out when the key arrives and the field has a row to sit on.
        pane.resize(600, 400);
        pane.setDirectoryURL(QUrl::fromLocalFile(path));
        pane.show();
        // QVERIFY returns from a void function and cannot be used in a helper that returns a
        // pointer. Failure is passed on as null instead, and the callers verify the pointer before
        // they type into it.
        if (!QTest::qWaitForWindowExposed(&pane))
            return nullptr;
        selectNames(pane, {name});
        QTest::keyClick(pane.tableView(), Qt::Key_F2);
        return PaneActions::of(&pane)->inlineRename()->editor();
    }

private Q_SLOTS:
    // Qt Test runs no test function once initTestCase has failed, so no test can work on paths
    // under a directory that was not made.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Walks the free-name sequence in one folder: the plain name first, then 2 with the icon view
    // showing, then 4, because a link holds 3. The steps build on each other and cannot be
    // reordered.
    void newFolderTakesTheNextFreeNameAndIsSelected()
    {
        const QString path = folder("newfolder");
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(path));
        QVERIFY(pane.performAction("newFolder:"));
        QVERIFY(QFileInfo(path + "/untitled folder").isDir());
        QCOMPARE(itemNames(pane.selectedItems()), QStringList{"untitled folder"});

        // In the icon view the new folder is selected in the list view only.
        pane.setViewMode(FilePaneViewController::PaneViewMode::icons);
        // The first folder is still there, so this one becomes "untitled folder 2" whichever view
        // is showing.
        QVERIFY(pane.performAction("newFolder:"));
        QVERIFY(QFileInfo(path + "/untitled folder 2").isDir());
        QVERIFY(pane.selectedItems().isEmpty());
        pane.setViewMode(FilePaneViewController::PaneViewMode::list);
        QCOMPARE(itemNames(pane.selectedItems()), QStringList{"untitled folder 2"});

        // A dangling link holds its name too.
        QVERIFY(QFile::link(path + "/nowhere", path + "/untitled folder 3"));
        // An existence check that follows links reports "untitled folder 3" as free, because its
        // target is missing, yet creating a folder there would fail. The search has to look at the
        // entry itself and go on to 4.
        const Result<QString> made = PaneFileActions::createFolderUnderFreeName(path,
                                                                                "untitled folder");
        QVERIFY(made.ok());
        QCOMPARE(QFileInfo(made.value()).fileName(), QString("untitled folder 4"));
    }

    // A single item is named in the question, while several are only counted. The slash in "c/" is
    // the spelling that makes a folder in the tree; the test removes it before selecting.
    void deleteAsksFirstAndCancelChangesNothing_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("question");
        QTest::newRow("one") << QStringList{"a.txt"} << "Delete \u201ca.txt\u201d immediately?";
        QTest::newRow("three") << QStringList{"a.txt", "b.txt", "c/"}
                               << "Delete 3 items immediately?";
    }

    void deleteAsksFirstAndCancelChangesNothing()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, question);
        // The number of selected items tells the rows' folders apart, 1 and 3, so neither row
        // starts from the other's leftovers.
        const QString path = folder(QStringLiteral("delask-%1").arg(selected.size()),
                                    {"a.txt", "b.txt", "c/", "c/inner.txt"});
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(path));
        QStringList names;
        // Iterates by value because remove() changes the string in place; "c/" becomes "c", the
        // name the listing shows.
        for (QString name : selected)
            names << name.remove(QLatin1Char('/'));
        selectNames(pane, names);
        ScriptedAlerts alerts;
        // An answer is the index of a button, and the buttons checked below are Delete at 0 and
        // Cancel at 1.
        alerts.answers = {1}; // Cancel
        // Counting begins after the folder has been set, so the first listing does not count and a
        // cancelled delete must leave the number at 0.
        ReloadCounter reloads(&pane);
        pane.performAction("deleteImmediately:");
        QCOMPARE(alerts.requests.size(), 1);
        QCOMPARE(alerts.requests[0].message, question);
        QCOMPARE(alerts.requests[0].buttons, (QStringList{"Delete", "Cancel"}));
        QCOMPARE(alerts.requests[0].style, AlertRequest::Style::critical);
        QCOMPARE(reloads.count, 0);
        // The folder c comes before a.txt because folders are listed ahead of files.
        QCOMPARE(listedNames(pane), (QStringList{"c", "a.txt", "b.txt"}));
    }

    // One of four selected items fails, and the other three must still go. The two links lead to a
    // folder outside the deleted one, whose files show whether the delete went through a link
    // instead of removing it.
    void deleteGathersFailuresAndNeverFollowsLinks()
    {
        const QString outside = folder("deloutside", {"keep.txt", "deep/", "deep/keep2.txt"});
        const QString path = folder("delete", {"doomed/", "doomed/x.txt", "gone.txt", "file.txt"});
        QVERIFY(QFile::link(outside, path + "/link"));
        // A link inside a doomed folder covers the recursive part: the walk through "doomed" must
        // remove inner-link as an entry and not descend into "deep".
        QVERIFY(QFile::link(outside + "/deep", path + "/doomed/inner-link"));
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(path));
        selectNames(pane, {"doomed", "link", "gone.txt", "file.txt"});
        // Makes sure all four are selected before one of them is removed behind the pane's back;
        // otherwise the failure expected below might never arise.
        QCOMPARE(pane.selectedItems().size(), 4);
        QVERIFY(QFile::remove(path + "/gone.txt")); // vanishes before the delete runs

        ScriptedAlerts alerts;
        // The first answer presses Delete in the question, the second dismisses the report of what
        // failed.
        alerts.answers = {0, 0};
        pane.performAction("deleteImmediately:");
        // Request 0 is the question and request 1 the report. A report for each failed item would
        // not show here, as only one item fails, but a missing one would.
        QCOMPARE(alerts.requests.size(), 2);
        QCOMPARE(alerts.requests[1].message, QString("Some items could not be deleted"));
        QCOMPARE(alerts.requests[1].style, AlertRequest::Style::warning);
        QVERIFY2(alerts.requests[1].informativeText.startsWith("\u00abgone.txt\u00bb: "),
                 qPrintable(alerts.requests[1].informativeText));
        // One line means one failure: the links and the folder must not appear beside gone.txt.
        QVERIFY(!alerts.requests[1].informativeText.contains('\n'));
        // Everything else went; the links' targets are whole.
        QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList{});
        QVERIFY(QFile::exists(outside + "/keep.txt"));
        QVERIFY(QFile::exists(outside + "/deep/keep2.txt"));
        // The listing has to be empty as well as the disk, so the pane has read the folder again
        // even though part of the delete failed.
        QVERIFY(listedNames(pane).isEmpty());
    }

    void moveToTrashReloadsWhenDone()
    {
        const QString path = folder("trash", {"old.txt", "keep.txt"});
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(path));
        ScriptedAlerts alerts;
        selectNames(pane, {"old.txt"});
        pane.performAction("moveToTrash:");
        // The move ends after performAction has returned, so the listing is polled while events
        // are processed. Once old.txt has left the rows, the disk can be checked without waiting.
        QTRY_COMPARE(listedNames(pane), QStringList{"keep.txt"});
        QVERIFY(!QFile::exists(path + "/old.txt"));
        // Unlike an immediate delete, a move to the trash asks nothing, and here it has no error
        // to report either.
        QCOMPARE(alerts.requests.size(), 0);
    }

    // Duplicating is a copy whose destination is the folder the item is already in. The preset
    // answer keepBoth settles in advance the name clash that such a copy is bound to meet.
    void duplicateKeepsBoth()
    {
        const QString path = folder("duplicate", {"Report.pdf"});
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(path));
        // The fake queue records tasks without running them, so Report.pdf is never copied here;
        // only the task's contents and the reaction to its end are tested.
        FakeTransferQueue queue{&pane};
        pane.performAction("duplicate:");
        QCOMPARE(queue.tasks.size(), 0); // nothing selected
        selectNames(pane, {"Report.pdf"});
        pane.performAction("duplicate:");
        QCOMPARE(queue.tasks.size(), 1);
        QCOMPARE(queue.tasks[0].kind, FileOperations::Kind::copy);
        QCOMPARE(queue.tasks[0].sources, QList<QUrl>{QUrl::fromLocalFile(path + "/Report.pdf")});
        QCOMPARE(queue.tasks[0].destination.toLocalFile(), path);
        QCOMPARE(queue.tasks[0].preset, std::optional(ConflictResolution::keepBoth));
        ReloadCounter reloads(&pane);
        // Ends the task as unsuccessful. The pane must reload even then, and exactly once.
        queue.finishLast(false);
        QCOMPARE(reloads.count, 1);
    }

    // Makes two aliases of one file in a row. The second name is built on "Budget.xlsx alias" and
    // not on "Budget.xlsx alias alias", which requires the original to be still selected after the
    // first command.
    void aliasIsALinkUnderAFreeName()
    {
        const QString path = folder("alias", {"Budget.xlsx"});
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(path));
        selectNames(pane, {"Budget.xlsx"});
        pane.performAction("makeAlias:");
        pane.performAction("makeAlias:");
        const QFileInfo first(path + "/Budget.xlsx alias");
        // The name comes from the same numbering helper the program has, so this test does not fix
        // where the number goes in a name.
        const QFileInfo second(path + "/" + FileOperations::numberedName("Budget.xlsx alias", 2));
        QVERIFY(first.isSymLink());
        QVERIFY(second.isSymLink());
        QCOMPARE(first.symLinkTarget(), path + "/Budget.xlsx");
        QVERIFY(listedNames(pane).contains(second.fileName()));
    }

    // Each row gives the tree, the names to select, whether the listing is flat, the archive's
    // expected name and its expected members in sorted order.
    void compressWithZip_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("flat");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QStringList>("members");
        // A single item gives the archive its own name. The folder is stored as an entry of its
        // own, "Photos/", besides the file in it.
        QTest::newRow("one folder")
            << QStringList{"Photos/", "Photos/p.jpg"} << QStringList{"Photos"} << false
            << "Photos.zip" << QStringList{"Photos/", "Photos/p.jpg"};
        // A name with a leading hyphen looks like an option on a command line, and "-r" is a real
        // one for zip. It must arrive as a file name, and the archive's name starts with a hyphen
        // too.
        QTest::newRow("leading hyphen") << QStringList{"-r.txt", "x.txt"} << QStringList{"-r.txt"}
                                        << false << "-r.txt.zip" << QStringList{"-r.txt"};
        // Read as a pattern, "a[1].txt" would match a1.txt and "*" would match everything. The
        // unselected a1.txt is the bait: it must not be among the members.
        QTest::newRow("wildcard characters are names")
            << QStringList{"a[1].txt", "a1.txt", "*"} << QStringList{"a[1].txt", "*"} << false
            << "Archivos 2.zip" << QStringList{"*", "a[1].txt"};
        // One selected name stands for two files in different folders. The members keep their path
        // from the shown folder, so the two same.txt do not collide.
        QTest::newRow("flat view") << QStringList{"one/", "one/same.txt", "two/", "two/same.txt"}
                                   << QStringList{"same.txt"} << true << "Archivos.zip"
                                   << QStringList{"one/same.txt", "two/same.txt"};
    }

    void compressWithZip()
    {
        QFETCH(QStringList, tree);
        QFETCH(QStringList, selected);
        QFETCH(bool, flat);
        QFETCH(QString, archive);
        QFETCH(QStringList, members);
        if (!QFileInfo::exists(PaneFileActions::zipProgram))
            QSKIP("zip is not installed");
        const QString path = folder(QStringLiteral("zip-%1").arg(QTest::currentDataTag()), tree);
        // Several selected items give the general name Archivos.zip. Occupying it first forces the
        // numbered name, "Archivos 2.zip".
        if (archive == "Archivos 2.zip")
            QVERIFY(TestSupport::writeFile(path + "/Archivos.zip", "taken"));
        FilePaneViewController pane;
        // The flat switch is set before the folder, so the very first listing already reaches into
        // the subfolders.
        pane.activeModel()->setFlat(flat);
        pane.setDirectoryURL(QUrl::fromLocalFile(path));
        selectNames(pane, selected);
        // In the flat row one name selects two items, hence 1 + 1 = 2; in the other rows each name
        // selects one.
        QCOMPARE(pane.selectedItems().size(), selected.size() + (flat ? 1 : 0));
        ScriptedAlerts alerts;
        pane.performAction("compressSelection:");
        // zip runs as a separate process, so its result is awaited for up to 20 seconds. Waiting
        // on the listing also proves that the pane showed the archive without being told to
        // reload.
        QTRY_VERIFY_WITH_TIMEOUT(listedNames(pane).contains(archive), 20000);
        QTRY_COMPARE(zipMembers(path + "/" + archive), members);
        QCOMPARE(alerts.requests.size(), 0);
    }

    // The second column is only the beginning of the expected text, so the exit code that follows
    // "código " is left open.
    void compressFailureIsReported_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("said");
        QTest::newRow("every item vanished")
            << QStringList{"gone.txt"} << "zip terminó con código ";
        // With kept.txt still there zip has something to store, yet the missing item must be
        // reported as a failure and not pass as a smaller archive.
        QTest::newRow("one item vanished")
            << QStringList{"gone.txt", "kept.txt"} << "zip warning: name not matched: gone.txt";
        // The item exists here, but part of it lies too deep to be reached by its full path.
        // Leaving it out must be reported in the same way as a vanished item.
        QTest::newRow("deeper than the path limit")
            << QStringList{"deep", "kept.txt"} << "zip warning: name not matched: deep/";
    }

    void compressFailureIsReported()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, said);
        if (!QFileInfo::exists(PaneFileActions::zipProgram))
            QSKIP("zip is not installed");
        const QString path = folder(QStringLiteral("zipfail-%1").arg(QTest::currentDataTag()),
                                    {"gone.txt", "kept.txt", "deep/shallow.txt"});
        // A file whose path is longer than PATH_MAX, made one folder at a time.
        int fd = ::open(QFile::encodeName(path + "/deep").constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(fd >= 0);
        // 25 levels of 200 characters and a slash each add 25 * 201 = 5025 bytes, more than the
        // 4096 of PATH_MAX on Linux, while each single name stays below the limit of 255.
        const QByteArray level(200, 'd');
        for (int i = 0; i < 25; ++i) {
            QCOMPARE(::mkdirat(fd, level.constData(), 0755), 0);
            // The next level is opened relative to the current one, so the current descriptor can
            // be closed only afterwards. Each call passes one short name and never meets the path
            // limit.
            const int next = ::openat(fd, level.constData(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
            QVERIFY(fd >= 0);
        }
        // At this depth the file can be made only relative to the open folder, since its full path
        // would be refused.
        const int file = ::openat(fd, "deepest.txt", O_WRONLY | O_CREAT, 0644);
        QVERIFY(file >= 0);
        ::close(file);
        ::close(fd);

        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(path));
        selectNames(pane, selected);
        QCOMPARE(pane.selectedItems().size(), selected.size());
        // Removed after it was selected, so the command still carries the item. In the row for the
        // deep folder it is not selected and its removal only keeps the final listing the same for
        // all rows.
        QVERIFY(QFile::remove(path + "/gone.txt"));
        ScriptedAlerts alerts;
        pane.performAction("compressSelection:");
        // Waits for one alert; several would mean that zip's warning and its exit code were
        // reported apart.
        QTRY_COMPARE_WITH_TIMEOUT(alerts.requests.size(), 1, 20000);
        QCOMPARE(alerts.requests[0].message, QString("No se pudo comprimir"));
        QVERIFY2(alerts.requests[0].informativeText.startsWith(said),
                 qPrintable(alerts.requests[0].informativeText));
        // Nothing half-made is left behind under any name.
        QCOMPARE(QDir(path).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.txt"});
        // rm goes down the tree folder by folder and so can remove what no full path reaches. It
        // is done here rather than left to the cleanup of the temporary directory.
        QCOMPARE(QProcess::execute("rm", {"-rf", "--", path + "/deep"}), 0);
    }

    // A second compress started while the first runs supersedes nothing: each one's
    // outcome is told.
    void compressionsRunSideBySide()
    {
        if (!QFileInfo::exists(PaneFileActions::zipProgram))
            QSKIP("zip is not installed");
        const QString path = folder("zipboth", {"one.txt", "two.txt"});
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(path));
        ScriptedAlerts alerts;
        // Each file is removed once it is selected, so both runs must fail and each owes an alert.
        // Nothing waits for the first outcome before the second command is given.
        for (const QString name : {"one.txt", "two.txt"}) {
            selectNames(pane, {name});
            QCOMPARE(pane.selectedItems().size(), 1);
            QVERIFY(QFile::remove(path + "/" + name));
            pane.performAction("compressSelection:");
        }
        // If the second run replaced the first, only one alert would come and this would time out.
        QTRY_COMPARE_WITH_TIMEOUT(alerts.requests.size(), 2, 20000);
        for (const AlertRequest &request : alerts.requests)
            QCOMPARE(request.message, QString("No se pudo comprimir"));
    }

    // Follows one selection through copy, cut and paste between two panes. The steps share the
    // clipboard and the queue, and the selection made in the left pane for the copy also serves
    // both cuts.
    void clipboardRoundTrip()
    {
        FakeClipboard clipboard;
        // The fake replaces the clipboard for the whole process, not just for these panes, and it
        // lives on this function's stack.
        Clipboard::setSystem(&clipboard);
        const QString left = folder("clip-left", {"a.txt", "b.txt", "sub/"});
        const QString right = folder("clip-right");
        FilePaneViewController leftPane, rightPane;
        FakeContainer container;
        // Joins the two panes as neighbours, as they would be in a window.
        container.attach(&leftPane, &rightPane);
        leftPane.setDirectoryURL(QUrl::fromLocalFile(left));
        rightPane.setDirectoryURL(QUrl::fromLocalFile(right));
        FakeTransferQueue queue{&leftPane, &rightPane};

        leftPane.performAction("copy:"); // nothing selected: nothing stored
        QVERIFY(!FileClipboard::shared().pasteContents());
        selectNames(leftPane, {"a.txt", "b.txt"});
        leftPane.performAction("copy:");
        QVERIFY(!clipboard.lastWriteWasCut);
        rightPane.performAction("paste:");
        QCOMPARE(queue.tasks.size(), 1);
        QCOMPARE(queue.tasks[0].kind, FileOperations::Kind::copy);
        QCOMPARE(queue.tasks[0].sources.size(), 2);
        // No preset answer, in contrast to duplicating: how to settle a name clash is left open
        // for a paste.
        QCOMPARE(queue.tasks[0].preset, std::nullopt);

        leftPane.performAction("cut:");
        QVERIFY(clipboard.lastWriteWasCut);
        // The cut is remembered item by item, so a single URL can be asked about.
        QVERIFY(FileClipboard::shared().isWaitingToMove(QUrl::fromLocalFile(left + "/a.txt")));
        rightPane.performAction("paste:");
        QCOMPARE(queue.tasks[1].kind, FileOperations::Kind::move);
        QCOMPARE(queue.tasks[1].destination.toLocalFile(), right);
        // A failed move leaves the items cut; a finished one ends the cut and reloads both.
        queue.finishLast(false);
        // The cut survives the failure, so the same items could be pasted again.
        QVERIFY(FileClipboard::shared().isCut());
        // Counting starts after the failed move, so the counts of 1 below belong to the finished
        // one alone.
        ReloadCounter leftReloads(&leftPane), rightReloads(&rightPane);
        QSignalSpy cleared(&leftPane, &FilePaneViewController::refreshStep);
        queue.finishLast(true);
        QVERIFY(!FileClipboard::shared().isCut());
        // Both panes have to reload: the left one has lost the items, the right one has gained
        // them.
        QCOMPARE(leftReloads.count, 1);
        QCOMPARE(rightReloads.count, 1);

        // Another application's files on the clipboard are copied, never moved.
        leftPane.performAction("cut:");
        // Replaces the clipboard's contents while a cut is pending. The pending cut must not turn
        // the foreign files into a move, which would take them away from their folder.
        clipboard.copyFilesElsewhere({QUrl::fromLocalFile(left + "/b.txt")});
        rightPane.performAction("paste:");
        QCOMPARE(queue.tasks.last().kind, FileOperations::Kind::copy);
        clipboard.copyTextElsewhere();
        // The number of tasks is taken first because pasting text must add none; the last task
        // alone could not show that.
        const qsizetype before = queue.tasks.size();
        rightPane.performAction("paste:");
        QCOMPARE(queue.tasks.size(), before);
        // The fake is destroyed when this function returns, so the process must stop pointing to
        // it before that.
        Clipboard::setSystem(nullptr);
    }

    void copyPath()
    {
        const QString path = folder("copypath", {"a.txt", "b.txt", "c.txt"});
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(path));
        // With nothing selected the text is the path of the folder shown. With a selection it is
        // one path per line, with no newline after the last.
        QCOMPARE(PaneClipboardActions::pathText(&pane), path);
        selectNames(pane, {"a.txt", "b.txt", "c.txt"});
        pane.performAction("copyPath:");
        const QString expected = path + "/a.txt\n" + path + "/b.txt\n" + path + "/c.txt";
        // Reads the application's own Qt clipboard, as no fake is installed in this test.
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    }

    // Checks that each switch changes the state and that its check mark follows, then which URL is
    // offered as a favourite for two kinds of selection.
    void switchesAndFavorites()
    {
        const QString path = folder("switches", {"f.txt", "sub/", "sub/deep.txt", ".hidden"});
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(path));

        // The setting belongs to the process, so it is given a known start instead of relying on
        // what came before.
        ViewSettings::setShowHiddenFiles(false);
        // Starts as the opposite of the expected mark, so the check below passes only if
        // validateAction really writes to it. The return value tells whether the action is
        // enabled, the pointer whether it is checked.
        bool checked = true;
        QCOMPARE(pane.validateAction("toggleHiddenFiles:", &checked), std::optional(true));
        QVERIFY(!checked);
        pane.performAction("toggleHiddenFiles:");
        QVERIFY(ViewSettings::showHiddenFiles());
        QVERIFY(listedNames(pane).contains(".hidden"));
        pane.validateAction("toggleHiddenFiles:", &checked);
        QVERIFY(checked);
        // Besides testing the way back, this leaves hidden files off for the tests that follow.
        pane.performAction("toggleHiddenFiles:");
        QVERIFY(!listedNames(pane).contains(".hidden"));

        // In the column view the flat switch moves to the list view, and stays there.
        pane.setViewMode(FilePaneViewController::PaneViewMode::columns);
        pane.performAction("toggleFlatView:");
        QVERIFY(pane.activeModel()->isFlat());
        QCOMPARE(pane.viewMode(), FilePaneViewController::PaneViewMode::list);
        QVERIFY(listedNames(pane).contains("deep.txt"));
        pane.validateAction("toggleFlatView:", &checked);
        QVERIFY(checked);
        pane.performAction("toggleFlatView:");
        QVERIFY(!pane.activeModel()->isFlat());
        pane.validateAction("toggleFlatView:", &checked);
        QVERIFY(!checked);

        QList<QUrl> added;
        // The appender holds a reference to the local list, so it has to be taken out again before
        // the list goes away.
        PaneFavorites::setAppender([&added](const QUrl &url) { added << url; });
        // With only a file selected, the folder shown is added. With a file and a folder selected,
        // the folder sub is added and the file is passed over.
        selectNames(pane, {"f.txt"});
        pane.performAction("addToFavorites:");
        QCOMPARE(added, QList<QUrl>{QUrl::fromLocalFile(path)});
        selectNames(pane, {"f.txt", "sub"});
        pane.performAction("addToFavorites:");
        QCOMPARE(added.last(), QUrl::fromLocalFile(path + "/sub"));
        // An empty function removes the hook, which would otherwise refer to a list that no longer
        // exists.
        PaneFavorites::setAppender({});
    }

    // F5 copies and F6 moves the selection to the folder of the neighbouring pane. Both panes may
    // show the same folder, because the fake queue only records the tasks.
    void functionKeysTransferToTheOtherPane()
    {
        const QString left = folder("fkeys-left", {"a.txt"});
        FilePaneViewController leftPane, rightPane, alone;
        FakeContainer container;
        container.attach(&leftPane, &rightPane);
        leftPane.setDirectoryURL(QUrl::fromLocalFile(left));
        rightPane.setDirectoryURL(QUrl::fromLocalFile(left));
        alone.setDirectoryURL(QUrl::fromLocalFile(left));
        selectNames(leftPane, {"a.txt"});
        selectNames(alone, {"a.txt"});
        // The pane without a neighbour is connected to the queue as well, so a task sent from it
        // by mistake would be counted.
        FakeTransferQueue queue{&leftPane, &rightPane, &alone};
        QTest::keyClick(leftPane.tableView(), Qt::Key_F5);
        QTest::keyClick(leftPane.tableView(), Qt::Key_F6);
        QTest::keyClick(alone.tableView(), Qt::Key_F6); // no container: nothing
        QCOMPARE(queue.tasks.size(), 2);
        QCOMPARE(queue.tasks[0].kind, FileOperations::Kind::copy);
        QCOMPARE(queue.tasks[1].kind, FileOperations::Kind::move);
        QCOMPARE(queue.tasks[1].destination, rightPane.directoryURL());
    }

    // Seven files are selected for the information windows and a mix of file and folder for the
    // viewer, to show what each command leaves out.
    void infoAndViewerFollowTheSelection()
    {
        const QString path = folder("info", {"1", "2", "3", "4", "5", "6", "7", "sub/"});
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(path));
        selectNames(pane, {"1", "2", "3", "4", "5", "6", "7"});
        QVERIFY(pane.performAction("getInfo:"));
        // Seven items are selected but five windows open, so one command is held to five.
        QCOMPARE(InfoWindowController::windows().size(), size_t(5));
        // This loop needs the list to stay as it is while it runs, so close() must not take a
        // window out of it at once. The next line waits for the list to empty.
        for (const auto &info : InfoWindowController::windows())
            info->window()->close();
        QTRY_VERIFY(InfoWindowController::windows().empty());

        // F3: every selected item but a plain folder reaches the viewer, whose window
        // shows once the file is read.
        selectNames(pane, {"1", "sub"});
        QTest::keyClick(pane.tableView(), Qt::Key_F3);
        // Two items are selected and one viewer appears: the folder sub was left out.
        QTRY_COMPARE(InternalViewerWindowController::viewers().size(), size_t(1));
        QCOMPARE(InternalViewerWindowController::viewers().front()->window()->windowTitle(),
                 QString("Viewer: 1"));
        InternalViewerWindowController::viewers().front()->window()->close();
        // The list of viewers is shared by the process, so it is emptied here before another test
        // can run.
        QTRY_VERIFY(InternalViewerWindowController::viewers().empty());
    }

    // Only * and ? have a special meaning, the pattern must cover the whole name, and case is
    // ignored while accents are not.
    void wildcards_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("extension any case") << "*.JPG"
                                            << "photo.jpg" << true;
        QTest::newRow("mixed case") << "*.JPG"
                                    << "IMG.Jpg" << true;
        QTest::newRow("one character") << "?.txt"
                                       << "a.txt" << true;
        QTest::newRow("one is not two") << "?.txt"
                                        << "ab.txt" << false;
        QTest::newRow("whole name") << "report"
                                    << "report.pdf" << false;
        QTest::newRow("whole name any case") << "report"
                                             << "REPORT" << true;
        // Here the dot must be the name's last character: "file.txt" has one in the middle and
        // does not match, "odd." does.
        QTest::newRow("initial text") << "*."
                                      << "file.txt" << false;
        QTest::newRow("initial text, trailing dot") << "*."
                                                    << "odd." << true;
        // In "ab" nothing stands between a and b, so * has to accept an empty stretch.
        QTest::newRow("star matches nothing") << "a*b"
                                              << "ab" << true;
        // As a regular expression "a.c" would match "abc"; here the dot matches only a dot.
        QTest::newRow("regex characters are plain") << "a.c"
                                                    << "abc" << false;
        // As a set of characters "[ab]" would match "a". Here the brackets stand for themselves,
        // which the next row confirms while still ignoring case.
        QTest::newRow("brackets are plain") << "[ab].txt"
                                            << "a.txt" << false;
        QTest::newRow("brackets literal") << "[ab].txt"
                                          << "[AB].txt" << true;
        QTest::newRow("accents count") << "cafe"
                                       << "café" << false;
        // Ignoring case has to reach beyond ASCII: É and é are the same letter, although e and é
        // above are not.
        QTest::newRow("accents any case") << "CAFÉ"
                                          << "café" << true;
    }

    void wildcards()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        // The name comes first and the pattern second. Both are strings, so the compiler would not
        // notice a swap.
        QCOMPARE(SelectByPattern::matches(name, pattern), matches);
    }

    void selectByPatternAndInvert()
    {
        const QString path = folder("pattern", {"a.txt", "B.TXT", "c.png", "sub/", "sub/d.txt"});
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(path));
        // The blanks and the tab around the pattern must be dropped before matching, as no name in
        // the folder ends in a tab. An empty optional stands for a cancelled prompt.
        std::optional<QString> answer = QStringLiteral("  *.txt\t");
        // The prompt reads the variable by reference, so assigning to answer below decides what
        // the next selectByPattern: is told.
        PaneActions::of(&pane)->setPatternPrompt([&answer](QWidget *) { return answer; });

        pane.performAction("selectByPattern:");
        QCOMPARE(itemNames(pane.selectedItems()), (QStringList{"a.txt", "B.TXT"}));
        // The four rows are sub, a.txt, B.TXT and c.png. Taking out the two selected ones leaves
        // sub and c.png, in listing order; d.txt is inside sub and not a row.
        pane.performAction("invertSelection:");
        QCOMPARE(itemNames(pane.selectedItems()), (QStringList{"sub", "c.png"}));
        answer = QStringLiteral("   "); // blanks only: the selection stays
        pane.performAction("selectByPattern:");
        QCOMPARE(itemNames(pane.selectedItems()), (QStringList{"sub", "c.png"}));
        answer = std::nullopt; // cancelled
        pane.performAction("selectByPattern:");
        QCOMPARE(pane.selectedItems().size(), 2);
        // A pattern that matches nothing is still an answer, so it replaces the old selection with
        // an empty one, unlike blanks or a cancelled prompt.
        answer = QStringLiteral("*.zip"); // nothing matches: cleared
        pane.performAction("selectByPattern:");
        QVERIFY(pane.selectedItems().isEmpty());

        // The icon view, and the flat view matching own names.
        pane.setViewMode(FilePaneViewController::PaneViewMode::icons);
        pane.performAction("invertSelection:");
        // Inverting an empty selection selects all four items, and inverting again returns to
        // none.
        QCOMPARE(pane.selectedItems().size(), 4);
        pane.performAction("invertSelection:");
        QVERIFY(pane.selectedItems().isEmpty());
        pane.activeModel()->setFlat(true);
        // The folder was already loaded when the flat switch changed, so the model is read again
        // for d.txt to join the rows.
        pane.activeModel()->reload();
        answer = QStringLiteral("*.txt");
        pane.performAction("selectByPattern:");
        QCOMPARE(itemNames(pane.selectedItems()), (QStringList{"a.txt", "B.TXT", "d.txt"}));

        // The column view takes no part.
        pane.setViewMode(FilePaneViewController::PaneViewMode::columns);
        // Only the number of items before and after is compared, as the column view need not have
        // anything selected.
        const QList<FileItem> before = pane.selectedItems();
        pane.performAction("invertSelection:");
        QCOMPARE(pane.selectedItems().size(), before.size());
    }

    // A selection made in pieces (all, then rows taken out with Ctrl+click)
    // inverts to exactly the rows taken out, in the list and in the icon view.
    void invertPiecewiseSelection()
    {
        QStringList names;
        // Padding to two digits makes the order by name equal the order by number, so row k holds
        // the k-th name: row 2 is f02.txt and row 11 is f11.txt.
        for (int i = 0; i < 12; ++i)
            names << QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        const QString path = folder("pieces", names);
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(path));
        pane.resize(600, 600);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        for (auto mode : {FilePaneViewController::PaneViewMode::list,
                          FilePaneViewController::PaneViewMode::icons}) {
            pane.setViewMode(mode);
            // Both views are handled through their common base class, so the same steps run on the
            // list and on the icons.
            auto *view = qobject_cast<QAbstractItemView *>(pane.currentView());
            view->selectAll();
            // What a Ctrl+click on a selected item asks of the selection model.
            for (int row : {2, 5, 6, 11})
                view->selectionModel()->select(view->model()->index(row, 0),
                                               QItemSelectionModel::Toggle
                                                   | QItemSelectionModel::Rows);
            // 12 rows less the four toggled ones. The gaps at 2, 5 to 6 and 11 break the selection
            // into separate ranges.
            QCOMPARE(pane.selectedItems().size(), 8);
            pane.performAction("invertSelection:");
            QCOMPARE(itemNames(pane.selectedItems()),
                     (QStringList{"f02.txt", "f05.txt", "f06.txt", "f11.txt"}));
            // The drag carries each selected item once, in listing order.
            const QModelIndexList cells = view->selectionModel()->selectedIndexes();
            // Passes every index twice, on top of the several cells a row may have, yet only four
            // URLs may come out. mimeData() hands its result to the caller, so the pointer has to
            // own it.
            std::unique_ptr<QMimeData> data(view->model()->mimeData(cells + cells));
            QCOMPARE(data->urls().size(), 4);
            QCOMPARE(data->urls().first().fileName(), QString("f02.txt"));
            QCOMPARE(data->urls().last().fileName(), QString("f11.txt"));
        }
    }

    // Columns are the typed text, the present name and the name to apply. An empty third column
    // means that no rename takes place.
    void renameRules_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("accepted"); // empty: not applied
        QTest::newRow("new name") << "b.txt"
                                  << "a.txt"
                                  << "b.txt";
        QTest::newRow("blanks around go, blanks inside stay") << "  b c.txt "
                                                              << "a.txt"
                                                              << "b c.txt";
        // The no-break space U+00A0 counts as a blank too, so looking for plain spaces and tabs
        // would not be enough.
        QTest::newRow("tabs and no-break blanks around go") << "\t\u00a0b.txt\t"
                                                            << "a.txt"
                                                            << "b.txt";
        // Without its outer blanks the text equals the present name, so there is nothing to
        // rename.
        QTest::newRow("blanks added around the unchanged name") << " a.txt  "
                                                                << "a.txt"
                                                                << "";
        QTest::newRow("blank") << " \t "
                               << "a.txt"
                               << "";
        // The typed text is compared with the present name before blanks are removed. Otherwise,
        // merely opening and leaving the field would rename " a.txt " to "a.txt".
        QTest::newRow("unchanged, blanks around") << " a.txt "
                                                  << " a.txt "
                                                  << "";
        // The counterpart of the row above: the text now differs from the present name, so the
        // user took the blanks out on purpose and "a.txt" is applied.
        QTest::newRow("blanks removed by the user") << "a.txt"
                                                    << " a.txt "
                                                    << "a.txt";
        // An e followed by U+0301 and the single character U+00E9 are two spellings of the same
        // text, so this counts as unchanged.
        QTest::newRow("canonically equal") << "cafe\u0301"
                                           << "caf\u00e9"
                                           << "";
        // A slash would make the name a path into another folder, so the text is refused as a
        // whole.
        QTest::newRow("slash") << "sub/b.txt"
                               << "a.txt"
                               << "";
    }

    void renameRules()
    {
        QFETCH(QString, typed);
        QFETCH(QString, current);
        QFETCH(QString, accepted);
        // A refused name comes back as an empty optional and is turned into the empty string that
        // the table uses for it.
        QCOMPARE(InlineRename::acceptedName(typed, current).value_or(QString()), accepted);
    }

    // The length counts characters from the start of the name: all of it for a folder, and for a
    // file the part before its last dot if an extension follows.
    void renamePreselection_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("length");
        QTest::newRow("file with extension") << "notes.txt" << false << 5;
        // "x.tar" has 5 characters; only ".gz" counts as the extension.
        QTest::newRow("last extension only") << "x.tar.gz" << false << 5;
        QTest::newRow("folder with a dot") << "v1.2" << true << 4;
        QTest::newRow("no extension") << "README" << false << 6;
        // A dot at the very start does not begin an extension, so all 7 characters are selected.
        QTest::newRow("hidden name") << ".bashrc" << false << 7;
        // Nothing follows the last dot, so there is no extension and all 4 characters are
        // selected.
        QTest::newRow("trailing dot") << "odd." << false << 4;
    }

    void renamePreselection()
    {
        QFETCH(QString, name);
        // This local hides the folder() helper inside the function, which makes no folder and so
        // does not need it.
        QFETCH(bool, folder);
        QFETCH(int, length);
        QCOMPARE(InlineRename::preselectionLength(name, name, folder), length);
    }

    // F2, a new name typed over the preselected part with blanks typed at both ends,
    // Return: the file on disk has the name without them.
    void typedBlanksAtTheEndsAreDropped()
    {
        const QString path = folder("typed blanks", {"note_11.txt", "other.txt"});
        FilePaneViewController pane;
        ScriptedAlerts alerts;
        QLineEdit *editor = renameIn(pane, path, "note_11.txt");
        QVERIFY(editor);
        // Only "note_11" is preselected, so typing replaces that part and keeps ".txt". The keys
        // that follow add one blank at the end and two at the start.
        QTest::keyClicks(editor, "note_11b");
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, " ");
        QTest::keyClick(editor, Qt::Key_Home);
        QTest::keyClicks(editor, "  ");
        // The field still shows the blanks; they are dropped only when the name is applied.
        QCOMPARE(editor->text(), QString("  note_11b.txt "));
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(alerts.requests.isEmpty());
        // Checked without waiting: the rename has to be done by the time the key press returns.
        QCOMPARE(QDir(path).entryList(QDir::Files, QDir::Name),
                 (QStringList{"note_11b.txt", "other.txt"}));
        QCOMPARE(itemNames(pane.selectedItems()), QStringList{"note_11b.txt"});
    }

    void unchangedNameWithBlanksStays()
    {
        // The two names differ only in the blank at the end, so removing that blank from the first
        // would run into the second.
        const QString path = folder("blanks", {" both ends.txt ", " both ends.txt"});
        FilePaneViewController pane;
        ScriptedAlerts alerts;
        QLineEdit *editor = renameIn(pane, path, " both ends.txt ");
        QVERIFY(editor);
        QCOMPARE(editor->text(), QString(" both ends.txt "));
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(alerts.requests.isEmpty());
        QCOMPARE(QDir(path).entryList(QDir::Files, QDir::Name),
                 (QStringList{" both ends.txt", " both ends.txt "}));
        // The file's content is its original name, so this proves that the same file is still
        // there under it.
        QCOMPARE(TestSupport::readFile(path + "/ both ends.txt "), QByteArray(" both ends.txt "));
    }

    // Runs cancel, clash and success one after the other on the same pane, so each part starts
    // from the selection and the files left by the one before.
    void inlineRenameInThePane()
    {
        const QString path = folder("rename", {"a.txt", "b.txt", "dir.v2/"});
        FilePaneViewController pane;
        pane.resize(600, 400);
        pane.setDirectoryURL(QUrl::fromLocalFile(path));
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        InlineRename *rename = PaneActions::of(&pane)->inlineRename();

        // F2 from the icon view edits in the list view, the first selected item only.
        pane.setViewMode(FilePaneViewController::PaneViewMode::icons);
        selectNames(pane, {"a.txt", "b.txt"});
        // The key goes to the icon view, but the field belongs to the list. The command therefore
        // changes the view and narrows the selection from two items to the first.
        QTest::keyClick(pane.collectionView(), Qt::Key_F2);
        QCOMPARE(pane.viewMode(), FilePaneViewController::PaneViewMode::list);
        QVERIFY(rename->isRenaming());
        QCOMPARE(itemNames(pane.selectedItems()), QStringList{"a.txt"});
        QLineEdit *editor = rename->editor();
        QVERIFY(editor);
        // Only the "a" of "a.txt" is preselected, leaving the extension alone.
        QCOMPARE(editor->selectedText(), QString("a"));
        editor->setText("renamed.txt");
        QTest::keyClick(editor, Qt::Key_Escape); // cancels: nothing moves
        QVERIFY(!rename->isRenaming());
        QVERIFY(QFile::exists(path + "/a.txt"));

        // A clash shows the system's error and keeps both items.
        ScriptedAlerts alerts;
        // After the cancelled edit a.txt is still selected, so this edits the same item again.
        pane.performAction("rename:");
        QVERIFY(rename->editor());
        rename->editor()->setText("b.txt");
        QTest::keyClick(rename->editor(), Qt::Key_Return);
        QCOMPARE(alerts.requests.size(), 1);
        QVERIFY2(alerts.requests[0].message.startsWith("\u00aba.txt\u00bb: "),
                 qPrintable(alerts.requests[0].message));
        // Each file still holds its own name as content, so neither was replaced by the other.
        QCOMPARE(TestSupport::readFile(path + "/a.txt"), QByteArray("a.txt"));
        QCOMPARE(TestSupport::readFile(path + "/b.txt"), QByteArray("b.txt"));

        // A folder's whole name is preselected; Return renames and selects the new name.
        selectNames(pane, {"dir.v2"});
        pane.performAction("rename:");
        QCOMPARE(rename->editor()->selectedText(), QString("dir.v2"));
        rename->editor()->setText("zz folder");
        QTest::keyClick(rename->editor(), Qt::Key_Return);
        QVERIFY(QFileInfo(path + "/zz folder").isDir());
        QCOMPARE(itemNames(pane.selectedItems()), QStringList{"zz folder"});
        // Still the one alert from the clash: renaming the folder raised none.
        QCOMPARE(alerts.requests.size(), 1);
    }

    // Rows read again while a name is edited (File > Duplicate, the folder changing on
    // disk) leave the field over the item it edits, so Return renames the item it shows;
    // an item that leaves the rows ends the editing as leaving the field does.
    void renameFieldStaysWithItsItem()
    {
        const QString path = folder("renamemoves", {"m.txt", "x.txt"});
        // This test uses the real queue, since the duplicate must actually appear on disk and
        // shift the rows; only the queue's window is kept away.
        TransferQueue::shared().setShowsWindow(false);
        FilePaneViewController pane;
        pane.resize(600, 400);
        pane.setDirectoryURL(QUrl::fromLocalFile(path));
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        InlineRename *rename = PaneActions::of(&pane)->inlineRename();
        PaneTableView *table = pane.tableView();
        // Gives the name of the row that lies at the height of the field's centre. It asks the
        // table at that point instead of asking the rename, so it tells where the field really is;
        // a point below the last row gives an empty name.
        auto nameUnderField = [&] {
            const QPoint at(table->viewport()->width() / 2,
                            rename->editor()->geometry().center().y());
            return table->indexAt(at).data(PaneItemModel::NameRole).toString();
        };

        selectNames(pane, {"m.txt"});
        QTest::keyClick(table, Qt::Key_F2);
        QVERIFY(rename->editor());
        QCOMPARE(nameUnderField(), QString("m.txt"));
        // Only the "m" is preselected, so the field now reads "renamed.txt".
        QTest::keyClicks(rename->editor(), "renamed");
        pane.performAction("duplicate:"); // the copy sorts before m.txt
        QTRY_COMPARE(pane.activeModel()->items().size(), 3);
        QVERIFY(rename->isRenaming());
        // The copy has taken the row where the field first stood, so the field must have moved
        // down with m.txt.
        QCOMPARE(nameUnderField(), QString("m.txt"));
        // If the rename went by row number it would now hit the copy. The checks below require
        // m.txt to be the one that is gone.
        QTest::keyClick(rename->editor(), Qt::Key_Return);
        QStringList files = QDir(path).entryList(QDir::Files, QDir::Name);
        // Three files: the copy, renamed.txt and x.txt. The copy's name is left open.
        QCOMPARE(files.size(), 3);
        QVERIFY2(files.contains("renamed.txt") && files.contains("x.txt")
                     && !files.contains("m.txt"),
                 qPrintable(files.join(", ")));

        // A file made on disk before it moves the item down a row.
        selectNames(pane, {"x.txt"});
        QTest::keyClick(table, Qt::Key_F2);
        QVERIFY(rename->editor());
        QTest::keyClicks(rename->editor(), "y");
        QVERIFY(TestSupport::writeFile(path + "/a.txt", "a"));
        // No command was given to the pane, so it must notice the new file by itself. The four
        // rows are the copy, renamed.txt, x.txt and a.txt.
        QTRY_COMPARE(pane.activeModel()->items().size(), 4);
        QVERIFY(rename->isRenaming());
        QCOMPARE(nameUnderField(), QString("x.txt"));
        // Gone from the folder: the editing ends and nothing is renamed.
        QVERIFY(QFile::remove(path + "/x.txt"));
        QTRY_VERIFY(!rename->isRenaming());
        // Leaves time for a late rename to show before checking that none happened. The three
        // files left are the copy, renamed.txt and a.txt.
        QTest::qWait(50);
        files = QDir(path).entryList(QDir::Files, QDir::Name);
        QVERIFY2(!files.contains("y.txt") && files.size() == 3, qPrintable(files.join(", ")));
    }

    // Moving the focus away applies the typed name, while destroying the pane with the field open
    // must not, although the field loses the focus in that case too.
    void renameLeavesWithTheFocusOrNotAtAll()
    {
        const QString path = folder("renamefocus", {"a.txt"});
        QWidget window;
        auto *other = new QLineEdit(&window);
        // Allocated on the heap because the test deletes it halfway; the window, its parent, would
        // otherwise do so at the end.
        auto *pane = new FilePaneViewController(&window);
        pane->setGeometry(0, 30, 500, 300);
        pane->setDirectoryURL(QUrl::fromLocalFile(path));
        window.resize(500, 340);
        window.show();
        window.activateWindow();
        // Keyboard focus needs an active window and not merely a visible one, so this waits for
        // more than the other tests do.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        selectNames(*pane, {"a.txt"});
        pane->performAction("rename:");
        InlineRename *rename = PaneActions::of(pane)->inlineRename();
        // The field may get the focus only after some events. Moving the focus before that would
        // not count as leaving the field.
        QTRY_VERIFY(rename->editor() && rename->editor()->hasFocus());
        rename->editor()->setText("b.txt");
        other->setFocus(); // leaving the field renames
        QTRY_VERIFY(QFile::exists(path + "/b.txt"));

        selectNames(*pane, {"b.txt"});
        pane->performAction("rename:");
        QTRY_VERIFY(rename->editor() && rename->editor()->hasFocus());
        rename->editor()->setText("c.txt");
        delete pane; // closing with the field open renames nothing
        QTest::qWait(20);
        QVERIFY(QFile::exists(path + "/b.txt"));
        QVERIFY(!QFile::exists(path + "/c.txt"));
    }

    // The plain system rename silently replaces an existing file. This one must refuse, give a
    // reason and leave y as it was, and still work when the target name is free.
    void renameNeverReplaces()
    {
        const QString path = folder("noreplace", {"x", "y"});
        const Status status = InlineRename::renameNoReplace(path + "/x", path + "/y");
        QVERIFY(!status.ok());
        QVERIFY(!status.error().isEmpty());
        QCOMPARE(TestSupport::readFile(path + "/y"), QByteArray("y"));
        QVERIFY(InlineRename::renameNoReplace(path + "/x", path + "/z").ok());
        QVERIFY(QFile::exists(path + "/z"));
    }

    void labelsRoundTrip()
    {
        const QString path = folder("labels", {"a", "b", "c"});
        // The first write is also the test for support: labels are kept in extended attributes,
        // which some file systems refuse, and then nothing below could work.
        if (!FileLabels::setLabelNumber(path + "/a", 1).ok())
            QSKIP("this file system refuses user extended attributes");
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(path));
        selectNames(pane, {"a", "b", "c"});
        LabelMenu::applyLabel(&pane, 6);
        for (const char *name : {"a", "b", "c"})
            QCOMPARE(FileLabels::labelNumber(path + "/" + QLatin1String(name)), 6);
        // Read from the pane's own rows and not from the disk, so it shows that the listing took
        // in the new label.
        QCOMPARE(pane.activeModel()->items().first().labelNumber, 6); // reloaded
        // Zero stands for no label, and reading the file back gives 0 again.
        LabelMenu::applyLabel(&pane, 0);
        QCOMPARE(FileLabels::labelNumber(path + "/b"), 0);
    }

    void labelSubmenu()
    {
        FilePaneViewController pane;
        QMenu *menu = LabelMenu::labelSubmenu(&pane, &pane);
        const QList<QAction *> actions = menu->actions();
        // Seven labels and the entry for no label.
        QCOMPARE(actions.size(), 8);
        QList<int> numbers;
        for (QAction *action : actions) {
            numbers << action->data().toInt();
            // Only the entry for no label, number 0, goes without an icon; both directions are
            // checked by comparing the two truths.
            QCOMPARE(action->icon().isNull(), action->data().toInt() == 0);
            QVERIFY(!action->isChecked());
        }
        // The entries do not follow their numbers, so code has to read the number from an action's
        // data and not from its position: position 1 holds number 6, "Red".
        QCOMPARE(numbers, (QList<int>{0, 6, 7, 5, 2, 4, 3, 1}));
        QCOMPARE(actions[1]->text(), QString("Red"));
    }

    void contextMenuHasNineteenCommands()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(folder("menu", {"f.txt"})));
        PaneContextMenu *context = PaneActions::of(&pane)->contextMenu();
        // Rebuilds the menu and writes it down as text. A disabled command adds an entry of its
        // own after its name, so the comparison below also requires every command to be enabled.
        auto layout = [&] {
            context->rebuild();
            QStringList out;
            for (QAction *action : context->menu()->actions()) {
                if (action->isSeparator()) {
                    out << "-";
                    continue;
                }
                out << action->text();
                if (!action->isEnabled())
                    out << "(disabled)";
            }
            return out;
        };
        const QStringList expected = {"Open",
                                      "Open With",
                                      "Built-in Viewer (text/hex)",
                                      "Get Info",
                                      "Show in File Manager",
                                      "-",
                                      "Rename",
                                      "Duplicate",
                                      "Copy",
                                      "Cut",
                                      "Paste",
                                      "Copy Path",
                                      "-",
                                      "Compress",
                                      "Make Alias",
                                      "Label",
                                      "Add to Favorites",
                                      "-",
                                      "New Folder",
                                      "Open Terminal Here",
                                      "-",
                                      "Move to Trash",
                                      "Delete Immediately\u2026"};
        QCOMPARE(layout(), expected);
        QCOMPARE(layout(), expected); // rebuilt, not added to
        // The two submenus are made afresh.
        QMenu *label = context->menu()->actions()[15]->menu();
        // Position 15 counts separators too: those at 5 and 12 come before "Label".
        QVERIFY(label);
        context->rebuild();
        QVERIFY(context->menu()->actions()[15]->menu() != label);
        // Each entry can carry the name of the action it performs as a property, in the spelling
        // performAction() takes, so it does not depend on the displayed language.
        QCOMPARE(context->menu()->actions()[0]->property(PaneContextMenu::actionProperty),
                 QVariant("openSelection:"));

        UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey), 1);
        L10n::resetForTesting();
        // The texts are kept and compared only after the language has been changed again, so a
        // failed comparison cannot leave Spanish on for the tests that follow.
        const QStringList spanish = layout();
        UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey), 2);
        L10n::resetForTesting();
        QCOMPARE(spanish.first(), QString("Abrir"));
        QCOMPARE(spanish[4], QString("Mostrar en el gestor de archivos"));
        QCOMPARE(spanish.last(), QString("Eliminar inmediatamente\u2026"));
    }

    // The mode is a plain number that the test casts to the enumeration, so the rows depend on the
    // order list, icons, columns.
    void checkMarks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("checked");
        QTest::newRow("list") << 0 << QStringList{"viewAsList:"};
        QTest::newRow("icons") << 1 << QStringList{"viewAsIcons:"};
        QTest::newRow("columns") << 2 << QStringList{"viewAsColumns:"};
    }

    void checkMarks()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, checked);
        FilePaneViewController pane;
        pane.setViewMode(FilePaneViewController::PaneViewMode(mode));
        // The three view actions exclude one another. The switches and paste are there to show
        // that they carry no mark; for toggleHiddenFiles: this relies on the shared setting being
        // off.
        const QStringList actions = {"viewAsList:",     "viewAsIcons:",       "viewAsColumns:",
                                     "toggleFlatView:", "toggleHiddenFiles:", "paste:"};
        QStringList on;
        for (const QString &action : actions) {
            // Reset for each action, so one that does not touch the mark counts as unchecked
            // instead of inheriting the previous one.
            bool mark = false;
            QCOMPARE(pane.validateAction(action, &mark), std::optional(true));
            if (mark)
                on << action;
        }
        QCOMPARE(on, checked);
    }
};

// Panes are widgets, which Qt allows only once a QApplication exists. The class is declared in a
// source file, so its generated meta-object code has to be included at the end.
TX_TEST_MAIN(PaneActionsTest)
#include "tst_paneactions.moc"
