/*
 * Drives a real file pane against throwaway shell-script applications and checks which one was
 * started, with which arguments and in which folder. The set-up writes the scripts, their desktop
 * entries, the type index and the defaults into a scratch XDG tree, then points the environment at
 * it. Each test selects rows, triggers a menu entry or a pane command, waits for a record file to
 * appear and compares its lines. All tests share one records folder, so a test that waits for a
 * record an earlier one may have left must delete it first.
 */
#include "commands/filetypeactionstore.h"
#include "model/directorymodel.h"
#include "pane/filepaneviewcontroller.h"
#include "pane/panetableview.h"
#include "platform/pathcodec.h"
#include "support/bytenames.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

// Opening files through the desktop's application registry, against fixture applications
// that write down how they were started.
class OpenWithTest : public QObject
{
    Q_OBJECT
    QString m_data; // fixture XDG data folder with the applications
    // One file per script, named after the application id, plus "terminal" and the "action-"
    // files.
    QString m_records; // where the fake applications write
    QString m_files;

    // The id ties three names together: the script, the desktop entry and the record file. The
    // field is the Exec placeholder: %F asks for a list of paths and %U for a list of URLs, and
    // both allow several files in a single launch.
    [[nodiscard]] bool writeApp(const QString &id, const QString &name, const QString &mime,
                                const QString &field)
    {
        // The script writes to a .tmp name and renames it at the end, so a test that sees the
        // record exist can read it whole.
        const QString script = m_data + "/bin/" + id + ".sh";
        // One line per argument, then the working directory.
        TX_CHECK(
            TestSupport::writeFile(script, "#!/bin/sh\n{ for a in \"$@\"; do echo \"$a\"; done; "
                                           "echo \"cwd=$(pwd)\"; } > '"
                                               + (m_records + "/" + id).toUtf8() + ".tmp' && mv '"
                                               + (m_records + "/" + id).toUtf8() + ".tmp' '"
                                               + (m_records + "/" + id).toUtf8() + "'\n"));
        // Exec names the script directly, so it needs the execute bit.
        TX_CHECK(
            QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        TX_CHECK(TestSupport::writeFile(m_data + "/applications/" + id + ".desktop",
                                        "[Desktop Entry]\nType=Application\nName=" + name.toUtf8()
                                            + "\nExec=" + script.toUtf8() + " " + field.toUtf8()
                                            + "\nMimeType=" + mime.toUtf8() + ";\n"));
        return true;
    }

    // Arguments come first and the cwd line last. Opening a.txt and b.txt gives three entries; the
    // empty part after the final newline is dropped.
    QStringList record(const QString &id) const
    {
        QString text = QString::fromUtf8(TestSupport::readFile(m_records + "/" + id));
        return text.split('\n', Qt::SkipEmptyParts);
    }

    // Rows are selected in list order, whatever the order of the names; unknown names are ignored
    // and an empty list just clears the selection. The items are read once without waiting, so the
    // listing must already be loaded, and a row number must mean the same in the items and in the
    // view's model.
    void select(FilePaneViewController &pane, const QStringList &names)
    {
        QItemSelectionModel *selection = pane.tableView()->selectionModel();
        selection->clearSelection();
        const FileItemRows &items = pane.activeModel()->items();
        for (int row = 0; row < items.size(); ++row)
            if (names.contains(items[row].name))
                selection->select(pane.tableView()->model()->index(row, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString root = TestSupport::root();
        // Read here, not set, so it must already name a scratch folder; the same goes for
        // XDG_CONFIG_HOME below.
        m_data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
        m_records = root + "/records";
        m_files = root + "/files";
        QVERIFY(QDir().mkpath(m_records));
        QVERIFY(TestSupport::makeTree(m_files, {"a.txt", "b.txt", "sub/"}));
        QVERIFY(writeApp("fake-recorder", "Fake Recorder", "text/plain", "%F"));
        // Registered ahead of Aardvark Viewer, so a menu that merely kept registration order would
        // fail the sorting check.
        QVERIFY(writeApp("zebra-editor", "zebra Editor", "text/plain", "%U"));
        QVERIFY(writeApp("aardvark-viewer", "Aardvark Viewer", "text/plain", "%F"));
        QVERIFY(writeApp("folder-opener", "Folder Opener", "inode/directory", "%F"));
        // The registry finds applications by type through this index, which installing an
        // application normally updates.
        QVERIFY(TestSupport::writeFile(
            m_data + "/applications/mimeinfo.cache",
            "[MIME Cache]\ntext/plain=fake-recorder.desktop;zebra-editor.desktop;"
            "aardvark-viewer.desktop;\ninode/directory=folder-opener.desktop;\n"));
        qputenv("GIO_USE_VFS", "local"); // no desktop file-system daemon in tests
        QVERIFY(TestSupport::writeFile(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))
                                           + "/mimeapps.list",
                                       "[Default Applications]\ntext/plain=fake-recorder.desktop\n"
                                       "inode/directory=folder-opener.desktop\n"));
        // Only the fixture's applications, but the system's MIME database.
        const QString dirs = root + "/xdg-data-dirs";
        QVERIFY(QDir().mkpath(dirs));
        QVERIFY(QFile::link("/usr/share/mime", dirs + "/mime"));
        // GLib keeps the data folders after first reading them, so this has to happen before any
        // test uses the registry.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dirs));
        // A terminal that writes down where it started.
        QVERIFY(TestSupport::writeFile(m_data + "/bin/x-terminal-emulator",
                                       "#!/bin/sh\npwd > '" + (m_records + "/terminal").toUtf8()
                                           + ".tmp' && mv '" + (m_records + "/terminal").toUtf8()
                                           + ".tmp' '" + (m_records + "/terminal").toUtf8()
                                           + "'\n"));
        QVERIFY(QFile::setPermissions(m_data + "/bin/x-terminal-emulator",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Put in front so that the fake terminal wins over an installed one; the old value stays
        // because the scripts need mv.
        qputenv("PATH", QFile::encodeName(m_data + "/bin:") + qgetenv("PATH"));
    }

    void submenu()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(m_files));
        select(pane, {});
        // The caller owns the returned menu.
        std::unique_ptr<QMenu> empty(pane.openWithSubmenu());
        QCOMPARE(empty->title(), QString("Abrir con"));
        QCOMPARE(empty->actions().size(), 1);
        QCOMPARE(empty->actions().first()->text(), QString("No selection"));
        QVERIFY(!empty->actions().first()->isEnabled());

        select(pane, {"a.txt"});
        std::unique_ptr<QMenu> menu(pane.openWithSubmenu());
        QStringList titles;
        // Separators become "--" so that their position is compared too.
        for (QAction *action : menu->actions())
            titles << (action->isSeparator() ? QString("--") : action->text());
        // Default first, then the others by name ignoring case, without the default.
        QCOMPARE(titles,
                 (QStringList{"Fake Recorder (default)", "--", "Aardvark Viewer", "zebra Editor"}));
    }

    void openWithLaunchesTheChosenApplication()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(m_files));
        // Named in reverse on purpose: the result must follow the rows, a.txt before b.txt.
        select(pane, {"b.txt", "a.txt"});
        std::unique_ptr<QMenu> menu(pane.openWithSubmenu());
        QAction *zebra = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == "zebra Editor")
                zebra = action;
        QVERIFY(zebra);
        zebra->trigger();
        // The application runs as a separate process, so the record is polled for.
        QTRY_VERIFY(QFile::exists(m_records + "/zebra-editor"));
        // In selection order, one launch for both; the registry hands local files over as
        // paths or file URLs.
        QStringList got = record("zebra-editor").mid(0, 2);
        // The first two lines should be the two files. Separate launches would each replace the
        // record, leaving one file and its cwd line, and the comparison would fail.
        for (QString &arg : got)
            if (arg.startsWith("file:"))
                arg = QUrl(arg).toLocalFile();
        QCOMPARE(got, (QStringList{m_files + "/a.txt", m_files + "/b.txt"}));
    }

    void openingAFileUsesItsDefaultApplication()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(m_files));
        select(pane, {"a.txt"});
        pane.openSelection();
        QTRY_VERIFY(QFile::exists(m_records + "/fake-recorder"));
        QCOMPARE(record("fake-recorder").first(), m_files + "/a.txt");
    }

    // A file-type action for the extension runs instead of the default application, once
    // per file; a file of another type still goes to its application.
    void fileTypeActionRunsInsteadOfTheDefaultApplication()
    {
        QVERIFY(TestSupport::makeTree(m_files, {"c.TXT", "d.md"}));
        // The action is stored for "txt", and c.TXT must match it as well. TX_DIR is the files
        // folder, so "../records" leads to the records; ":t" keeps the last path component, which
        // gives action-a.txt and action-c.TXT. "$$" is the shell's process id and keeps the
        // temporary names of the two runs apart.
        FileTypeActionStore::setActions(
            {{QUuid::createUuid(), QStringLiteral("txt"),
              QStringLiteral("print -r -- \"$TX_FILE\" > \"$TX_DIR/../records/.action.$$\" && "
                             "mv \"$TX_DIR/../records/.action.$$\" "
                             "\"$TX_DIR/../records/action-${TX_FILE:t}\"")}});
        // Left by the previous test; it would break the absence check below.
        QFile::remove(m_records + "/fake-recorder");
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(m_files));
        select(pane, {"a.txt", "c.TXT"});
        pane.openSelection();
        QTRY_VERIFY(QFile::exists(m_records + "/action-a.txt"));
        QTRY_VERIFY(QFile::exists(m_records + "/action-c.TXT"));
        QCOMPARE(record("action-c.TXT").first(), m_files + "/c.TXT");
        // Checked after both actions have finished, since straight after opening, no process might
        // have written yet.
        QVERIFY(!QFile::exists(m_records + "/fake-recorder"));

        // The store is static, so the action would otherwise stay in force for later tests. Using
        // the same pane again shows that the change takes effect without a new one.
        FileTypeActionStore::setActions({});
        select(pane, {"a.txt"});
        pane.openSelection();
        QTRY_VERIFY(QFile::exists(m_records + "/fake-recorder"));
        QCOMPARE(record("fake-recorder").first(), m_files + "/a.txt");
    }

    void revealWithoutAFileManagerOpensTheFolder()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(m_files + "/sub"));
        pane.revealInFinder();
        QTRY_VERIFY(QFile::exists(m_records + "/folder-opener"));
        // The folder itself is the argument, handed to the default application for
        // inode/directory.
        QCOMPARE(record("folder-opener").first(), m_files + "/sub");
    }

    void terminalStartsInTheFolder()
    {
        FilePaneViewController pane;
        pane.setDirectoryURL(QUrl::fromLocalFile(m_files + "/sub"));
        pane.openTerminalHere();
        QTRY_VERIFY(QFile::exists(m_records + "/terminal"));
        QCOMPARE(QString::fromUtf8(TestSupport::readFile(m_records + "/terminal")).trimmed(),
                 m_files + "/sub");
    }

    void namesThatAreNotUtf8_data() { ByteNames::addRows(); }
    void namesThatAreNotUtf8()
    {
        // The chosen item is text; the others, its lossy spelling among them, are images,
        // so an application found or a path handed over for the wrong one shows.
        QFETCH(QByteArray, name);
        // The byte FF never occurs in valid UTF-8, so the folder is undecodable as well as the
        // file. The row's tag gives each row its own folder, as mkdir fails on an existing one.
        const QByteArray folder = QFile::encodeName(m_files) + "/bytes " + QTest::currentDataTag()
                                  + "\xFF";
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        for (const QByteArray &other : ByteNames::all())
            QVERIFY(ByteNames::writeBytes(folder + '/' + other,
                                          other == name ? QByteArray("plain text\n")
                                                        : QByteArray("\x89PNG\r\n\x1a\n")));
        // Earlier tests and rows leave these records, which would end the waits below at once.
        QDir().remove(m_records + "/fake-recorder");
        QDir().remove(m_records + "/terminal");
        FilePaneViewController pane;
        pane.setDirectoryURL(PathCodec::toUrl(PathCodec::decode(folder)));
        select(pane, {PathCodec::decode(name)});
        std::unique_ptr<QMenu> menu(pane.openWithSubmenu());
        // No fixture application is registered for images, so picking the wrong file would not
        // offer this entry.
        QCOMPARE(menu->actions().first()->text(), QString("Fake Recorder (default)"));

        pane.openSelection();
        QTRY_VERIFY(QFile::exists(m_records + "/fake-recorder"));
        // Compared as raw bytes: record() decodes UTF-8 and would turn different invalid bytes
        // into the same replacement character.
        QCOMPARE(TestSupport::readFile(m_records + "/fake-recorder").split('\n').first(),
                 folder + '/' + name);

        pane.openTerminalHere();
        QTRY_VERIFY(QFile::exists(m_records + "/terminal"));
        // Trimming removes just the newline from pwd, because the folder name ends in FF, which is
        // not white space.
        QCOMPARE(TestSupport::readFile(m_records + "/terminal").trimmed(), folder);
    }
};

TX_TEST_MAIN(OpenWithTest)
#include "tst_openwith.moc"
