/*
 * Drives the SFTP browser window through its widgets against a local sshd and checks both what the
 * window shows and what ends up on disk. A test sets its replies in m_answers; open() makes a
 * window whose TestHost reads them through a reference, so replies changed while the window is
 * open still count. initTestCase() starts the one server that the slots share, and init() resets
 * the replies before each slot. Slots that depend on the server's files empty its home first, and
 * the one that records a wrong host key puts the right one back for those after it.
 */
#include "model/l10n.h"
#include "platform/sftpkeychain.h"
#include "platform/userdefaults.h"
#include "sftp/knownhosts.h"
#include "sftp/sftpbrowserwindowcontroller.h"
#include "sftp/sftpconnection.h"
#include "sshdfixture.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QTextLayout>

#include <unistd.h>

// What the user answers in a test's windows; each test starts from the defaults.
struct BrowserAnswers {
    QString downloadFolder;
    // Counts the questions, so a test can prove that none was asked.
    int trustAsked = 0;
    bool trust = true;
    // A function, not a value: it runs when the window asks, so a test can check the question and
    // give a different reply each time.
    std::function<QStringList()> uploadFiles = [] { return QStringList(); };
    // Gets the question and the text proposed in the field; nullopt stands for a cancelled dialog.
    std::function<std::optional<QString>(const QString &message, const QString &text)> text =
        [](const QString &, const QString &) { return std::nullopt; };
    // Declines by default, so a test that does not set a reply cannot delete anything on the
    // server.
    std::function<bool(const QString &message)> confirmDelete = [](const QString &) {
        return false;
    };
    std::function<bool(const QString &program, const QStringList &arguments)> launch =
        [](const QString &, const QStringList &) { return false; };
};

// Gives one window the test's answers instead of real dialogs.
class TestHost : public SFTPBrowserHost
{
public:
    // Keeps a reference, so the answers must outlive the window. init() assigns new content to the
    // same object, which leaves the reference valid.
    explicit TestHost(BrowserAnswers &answers) : m_answers(answers) {}
    QString downloadFolder() override { return m_answers.downloadFolder; }
    // Replies before returning, unlike a dialog, so the window has to cope with an answer that
    // arrives within its own call.
    void askTrust(QWidget *, const QString &, qint64, const HostKeyCheck &check,
                  Answer<bool> answer) override
    {
        ++m_answers.trustAsked;
        // Agrees only if the window passes a fingerprint in SHA256 form; with anything else the
        // connection is refused and the test fails.
        answer(check.fingerprint.startsWith("SHA256:") && m_answers.trust);
    }
    void askText(QWidget *, const QString &message, const QString &text, const QString &,
                 Answer<std::optional<QString>> answer) override
    {
        answer(m_answers.text(message, text));
    }
    void confirmDelete(QWidget *, const QString &message, const QString &,
                       Answer<bool> answer) override
    {
        answer(m_answers.confirmDelete(message));
    }
    void chooseUploadFiles(QWidget *, Answer<QStringList> answer) override
    {
        answer(m_answers.uploadFiles());
    }
    // An empty path, as if no file was chosen. The terminal test sets its key with
    // setPrivateKeyPath() instead.
    void chooseKeyFile(QWidget *, Answer<QString> answer) override { answer({}); }
    bool launch(const QString &program, const QStringList &arguments) override
    {
        return m_answers.launch(program, arguments);
    }

private:
    BrowserAnswers &m_answers;
};

// This process's threads started as plain std::threads (an SSH connection's worker and
// its watchdog): they keep the main thread's name; Qt's and GLib's threads name themselves.
static QSet<QString> plainThreads()
{
    // Both this and the comm file of each thread end in a line break, so they can be compared as
    // read.
    const QByteArray mainName = TestSupport::readFile("/proc/self/comm");
    QSet<QString> ids;
    const QStringList tasks = QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &id : tasks) {
        // The main thread has the process id as its thread id; it bears the name too and has to be
        // left out.
        if (id != QString::number(::getpid())
            && TestSupport::readFile("/proc/self/task/" + id + "/comm") == mainName)
            ids.insert(id);
    }
    return ids;
}

// The browser window against a real sshd, driven through its widgets.
class SFTPBrowserTest : public QObject
{
    Q_OBJECT

private:
    SshdFixture m_server;
    QString m_local;
    BrowserAnswers m_answers;

    // Shows a window with the fields filled in but does not connect, so a test can still change
    // fields or watch the attempt itself.
    std::unique_ptr<SFTPBrowserWindowController> open()
    {
        auto c = std::make_unique<SFTPBrowserWindowController>(
            std::make_unique<TestHost>(m_answers));
        c->showWindow();
        // The blanks are there on purpose: the window title and the saved names are later expected
        // with the bare address.
        c->hostField->setText(" 127.0.0.1 ");
        c->portField->setText(QString::number(m_server.port()));
        c->userField->setText(m_server.user());
        c->passField->setText(m_server.password());
        return c;
    }

    // Returns bool because a failed check inside a helper leaves only the helper; the caller's
    // QVERIFY is what ends the slot.
    [[nodiscard]] bool connectNow(SFTPBrowserWindowController &c)
    {
        QTest::mouseClick(c.connectButton, Qt::LeftButton);
        TX_CHECK_WAIT(!c.isConnecting(), 15000);
        TX_CHECK2(c.isConnected(), qPrintable(c.statusText()));
        // Being connected is not enough: the first listing arrives later, and a test that read the
        // rows before it would find none.
        TX_CHECK_WAIT(c.statusText().endsWith(" items"), 10000);
        return true;
    }

    // The names as shown, so folders carry their mark: "📁 docs", not "docs". select() compares
    // with the same text.
    QStringList rows(SFTPBrowserWindowController &c)
    {
        QStringList names;
        for (int r = 0; r < c.tableView->model()->rowCount(); ++r)
            names << c.tableView->model()->index(r, 0).data().toString();
        return names;
    }

    void select(SFTPBrowserWindowController &c, const QStringList &names)
    {
        c.tableView->clearSelection();
        // In this mode selectRow() toggles a row and keeps the others, while in extended mode each
        // call would replace the selection. Because it toggles, the selection has to be cleared
        // first, or a row already selected would be switched off.
        c.tableView->setSelectionMode(QAbstractItemView::MultiSelection);
        for (int r = 0; r < c.tableView->model()->rowCount(); ++r) {
            if (names.contains(c.tableView->model()->index(r, 0).data().toString()))
                c.tableView->selectRow(r);
        }
        c.tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }

    // Whether every character of text gets a real glyph from the font or a fallback font
    // (glyph 0 is the empty box shown for a missing one).
    static bool rendersEveryCharacter(const QFont &font, const QString &text)
    {
        QTextLayout layout(text, font);
        layout.beginLayout();
        // Without a line there is nothing laid out and glyphRuns() stays empty. Text that needs a
        // fallback font comes back as a run of its own, so its glyphs are looked at too.
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        for (const QGlyphRun &run : runs) {
            for (quint32 glyph : run.glyphIndexes()) {
                if (glyph == 0)
                    return false;
            }
        }
        // No runs means nothing was drawn, which must not pass for success.
        return !runs.isEmpty();
    }

    [[nodiscard]] bool waitStatus(SFTPBrowserWindowController &c, const QString &start)
    {
        // Compares the start only, so "3 items" also accepts "3 items — Error: …". On a timeout
        // the status that was there instead is printed.
        TX_CHECK2(QTest::qWaitFor([&] { return c.statusText().startsWith(start); }, 15000),
                  qPrintable(c.statusText()));
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The slots compare the window's texts word for word, so the language has to be settled
        // before the first window is made.
        UserDefaults::standard().setValue(L10n::languageOverrideKey, 2);
        L10n::resetForTesting();
        // Skipping here skips all the slots, with the server's own reason in the log.
        if (!m_server.start())
            QSKIP(qPrintable(m_server.error()));
        m_local = m_server.dir() + "/local";
        QDir().mkpath(m_local);
    }

    void init()
    {
        // Besides restoring the defaults, this drops replies that captured local variables of the
        // previous slot, which are gone by now.
        m_answers = BrowserAnswers();
        m_answers.downloadFolder = m_local;
    }

    void newWindowShowsTheCard()
    {
        SFTPBrowserWindowController c;
        QVERIFY(!c.isBrowserShown());
        QCOMPARE(c.portField->text(), QString("22"));
        QCOMPARE(c.authPopup->currentIndex(), 0);
        QCOMPARE(c.statusText(), QString());
        for (QPushButton *b : c.actionButtons)
            QVERIFY(!b->isEnabled());
        // A host of blanks counts as empty: the click must end in the hint and not start an
        // attempt.
        c.hostField->setText("  ");
        c.userField->setText("u");
        QTest::mouseClick(c.connectButton, Qt::LeftButton);
        QCOMPARE(c.statusText(), QString("Fill in server and user."));
    }

    void unknownHostIsAskedThenRecorded()
    {
        // homePath() follows HOME, which has to be a test folder here, as the whole .ssh below it
        // is deleted. The server is then unknown to the first window.
        QDir(QDir::homePath() + "/.ssh").removeRecursively();
        m_answers.trustAsked = 0;
        m_answers.trust = false;
        {
            auto c = open();
            QTest::mouseClick(c->connectButton, Qt::LeftButton);
            QVERIFY(waitStatus(*c, "Error: Connection cancelled"));
            QCOMPARE(m_answers.trustAsked, 1);
            QVERIFY(!c->isConnected());
            // A refusal must leave nothing on disk, not even an empty file.
            QVERIFY(!QFile::exists(QDir::homePath() + "/.ssh/known_hosts"));
        }
        m_answers.trust = true;
        {
            auto c = open();
            QVERIFY(connectNow(*c));
            QVERIFY(c->isConnected());
            // One question from the refused attempt and one from this window.
            QCOMPARE(m_answers.trustAsked, 2);
            QCOMPARE(c->window()->windowTitle(), "SFTP — " + m_server.user() + "@127.0.0.1");
            for (QPushButton *b : c->actionButtons)
                QVERIFY(b->isEnabled());
            QTest::mouseClick(c->disconnectButton, Qt::LeftButton);
            QCOMPARE(c->statusText(), QString("Disconnected"));
            QCOMPARE(c->tableView->model()->rowCount(), 0);
            for (QPushButton *b : c->actionButtons)
                QVERIFY(!b->isEnabled());
        }
        const QByteArray known = TestSupport::readFile(QDir::homePath() + "/.ssh/known_hosts");
        // Two attempts but one line: only the accepted key was recorded.
        QCOMPARE(known.count('\n'), 1);
        QVERIFY(known.startsWith(m_server.hostPattern().toUtf8() + ' '));
        auto c = open();
        QVERIFY(connectNow(*c));
        QVERIFY(c->isConnected());
        QCOMPARE(m_answers.trustAsked, 2); // recorded: not asked again
    }

    void changedKeyIsRefusedWithoutAsking()
    {
        // Of the same type as the server's key, so the verdict is a changed key and not merely a
        // key of another type.
        SshdFixture::makeKey(m_server.dir() + "/changed", "ed25519");
        const QList<QByteArray> f =
            TestSupport::readFile(m_server.dir() + "/changed.pub").split(' ');
        // A 10 KB line first: the library's own reader stopped there and called the host new.
        const QByteArray line = "example.org," + QByteArray(10 * 1024, 'h') + ' ' + f[0] + ' '
                                + f[1] + '\n' + m_server.hostPattern().toUtf8() + ' ' + f[0] + ' '
                                + f[1] + '\n';
        SshdFixture::writeKnownHosts(line);
        m_answers.trustAsked = 0;
        auto c = open();
        QTest::mouseClick(c->connectButton, Qt::LeftButton);
        QVERIFY(waitStatus(*c, "Error: The key of server 127.0.0.1 no longer matches the one "
                               "recorded on line 2 of ~/.ssh/known_hosts"));
        // The message has to show the key the server offers now, not the one on record, since that
        // is what the user can compare.
        const QByteArray hostKey = QByteArray::fromBase64(m_server.hostKey().split(' ').value(1));
        const QString expected = "New key: ssh-ed25519 " + KnownHosts::fingerprint(hostKey);
        QVERIFY2(c->statusText().contains(expected), qPrintable(c->statusText()));
        QCOMPARE(m_answers.trustAsked, 0);
        QVERIFY(!c->isConnected());
        // Byte for byte as before: a refused key neither replaces the recorded one nor is added to
        // it.
        QCOMPARE(TestSupport::readFile(QDir::homePath() + "/.ssh/known_hosts"), line);
        // Puts the server's real key back; with the wrong one on record the later slots could not
        // connect.
        m_server.trustServer();
    }

    void listingOrderAndNavigation()
    {
        m_server.trustServer();
        QDir(m_server.home()).removeRecursively();
        for (const char *name : {"b", "a10", "A2", "a1", ".hidden", "docs/img/deep.txt", "z/x"})
            m_server.putFile(name, "data");
        auto c = open();
        QVERIFY(connectNow(*c));
        QVERIFY(c->isConnected());
        // Folders come first, then files without regard to case and with numbers taken by value:
        // a1, A2, a10, where plain byte order would give A2, a1, a10. Names with a leading dot are
        // listed too.
        QCOMPARE(rows(*c), (QStringList{"📁 docs", "📁 z", ".hidden", "a1", "A2", "a10", "b"}));
        QCOMPARE(c->tableView->model()->index(0, 1).data().toString(), QString("—"));
        // The listing takes the window's height, and the folder mark has a glyph to show.
        QTRY_VERIFY2(c->tableView->height() > c->window()->height() * 6 / 10,
                     qPrintable(QString::number(c->tableView->height())));
        QVERIFY(rendersEveryCharacter(c->tableView->font(), "📁"));

        // visualRect() is in the viewport's coordinates, so the clicks go to the viewport and not
        // to the table.
        const QRect docs = c->tableView->visualRect(c->tableView->model()->index(0, 0));
        QVERIFY2(docs.isValid(), "the row is laid out");
        // An item view accepts a double click only on the row that was pressed before it, hence
        // the single click first.
        QTest::mouseClick(c->tableView->viewport(), Qt::LeftButton, {}, docs.center());
        QTest::mouseDClick(c->tableView->viewport(), Qt::LeftButton, {}, docs.center());
        // The path changes at once, while the label and the rows follow when the listing arrives;
        // that is why the label is waited for.
        QCOMPARE(c->currentPath(), QByteArray("docs"));
        QTRY_COMPARE(c->pathLabel->text(), QString("docs"));
        c->tableView->setCurrentIndex(c->tableView->model()->index(0, 0));
        c->openSelection();
        QTRY_COMPARE(c->pathLabel->text(), QString("docs/img"));
        QCOMPARE(rows(*c), QStringList{"deep.txt"});
        c->goUpRemote();
        QTRY_COMPARE(c->pathLabel->text(), QString("docs"));
        c->goUpRemote();
        QTRY_COMPARE(c->pathLabel->text(), QString("."));
        // Going up from the login folder stays there.
        c->goUpRemote();
        QCOMPARE(c->currentPath(), QByteArray("."));

        // A folder that vanished: the error shows, the previous folder stays current.
        QDir(m_server.home() + "/z").removeRecursively();
        // Row 1 is still z: the window shows the listing it got before the folder was removed.
        c->tableView->setCurrentIndex(c->tableView->model()->index(1, 0));
        c->openSelection();
        QVERIFY(waitStatus(*c, "Error: "));
        QCOMPARE(c->currentPath(), QByteArray("."));
        // All seven old rows, z among them: a failed listing does not clear the table.
        QCOMPARE(rows(*c).size(), 7);
    }

    void downloadKeepsExistingFilesAndOddNames()
    {
        QDir(m_server.home()).removeRecursively();
        QDir(m_local).removeRecursively();
        QDir().mkpath(m_local);
        // More than one read can fetch, and no round size, so the pieces have to be put together
        // and the last one is short.
        const QByteArray big(300 * 1024 + 5, 'x');
        m_server.putFile("report.txt", big);
        // Legal names that a command line or a line-based listing would misread; they have to
        // arrive unchanged.
        m_server.putFile("-rf", "dash");
        m_server.putFile("line\nbreak", "nl");
        m_server.putFile("folder/inner", "i");
        TestSupport::writeFile(m_local + "/report.txt", "mine");
        auto c = open();
        QVERIFY(connectNow(*c));
        QVERIFY(c->isConnected());
        select(*c, {"📁 folder"});
        c->downloadSelection();
        QCOMPARE(c->statusText(), QString("Select files (folders can't be downloaded yet)."));
        // With files in the selection the folder is passed over and the three files are still
        // fetched.
        select(*c, {"📁 folder", "report.txt", "-rf", "line\nbreak"});
        c->downloadSelection();
        QVERIFY(waitStatus(*c, "Downloaded to local ✓"));
        QCOMPARE(TestSupport::readFile(m_local + "/report.txt"), QByteArray("mine"));
        // The number goes before the extension, and the local file that was in the way stays as it
        // was.
        QCOMPARE(TestSupport::readFile(m_local + "/report 2.txt"), big);
        QCOMPARE(TestSupport::readFile(m_local + "/-rf"), QByteArray("dash"));
        QCOMPARE(TestSupport::readFile(m_local + "/line\nbreak"), QByteArray("nl"));
        // The old report, "report 2.txt", "-rf" and the name with the line break. Hidden files are
        // counted so that a leftover temporary would show.
        QCOMPARE(QDir(m_local).entryList(QDir::Files | QDir::Hidden).size(), 4); // no temporaries
    }

    void uploadFolderAndDelete()
    {
        QDir(m_server.home()).removeRecursively();
        m_server.putFile("old.bin", QByteArray(200000, 'o'));
        m_server.putFile("full/inner", "x");
        m_server.putFile("gone1", "1");
        m_server.putFile("gone2", "2");
        auto c = open();
        QVERIFY(connectNow(*c));
        QVERIFY(c->isConnected());

        // Collects each status, because "Upload complete ✓" is soon replaced by the item count and
        // polling could miss it.
        QStringList seen;
        connect(c.get(), &SFTPBrowserWindowController::statusChanged, this,
                [&seen](const QString &t) { seen << t; });
        const QByteArray payload(1024 * 1024 + 3, 'u');
        TestSupport::writeFile(m_local + "/old.bin", payload);
        m_answers.uploadFiles = [this] { return QStringList{m_local + "/old.bin"}; };
        c->uploadFiles();
        // Still four items, since old.bin is replaced and not added beside the old one. Waiting
        // for the count as the last status means the refreshed listing is in.
        QTRY_VERIFY_WITH_TIMEOUT(seen.contains("Upload complete ✓") && seen.last() == "4 items",
                                 15000);
        QCOMPARE(seen.first(), QString("Uploading old.bin (1/1)…"));
        QCOMPARE(TestSupport::readFile(m_server.home() + "/old.bin"), payload);

        m_answers.text = [](const QString &, const QString &) {
            // The outer blanks have to go and the inner one has to stay.
            return std::optional<QString>("  new folder  ");
        };
        c->makeRemoteFolder();
        QVERIFY(waitStatus(*c, "5 items"));
        QVERIFY(QFileInfo(m_server.home() + "/new folder").isDir());

        // Agrees only to this exact text. With a wrong count in the question nothing is deleted,
        // and the wait below fails.
        m_answers.confirmDelete = [](const QString &m) {
            return m == "Delete 3 items from the server?";
        };
        select(*c, {"📁 full", "gone1", "gone2"});
        // Cleared so that the first entry is the outcome of the deletion and not a status from the
        // upload.
        seen.clear();
        c->deleteSelection();
        // Of five items two are deleted: old.bin, the new folder and the one that was not empty
        // remain. One failure does not stop the rest.
        QVERIFY(waitStatus(*c, "3 items"));
        QVERIFY2(seen.first().startsWith("Error: «full»"), qPrintable(seen.first()));
        // The refreshed count does not wipe out what failed.
        QCOMPARE(c->statusText(), QString("3 items — Error: 1 of 3 not deleted: «full»: the server "
                                          "did not remove the folder (only empty folders can be "
                                          "deleted)"));
        QVERIFY(QFile::exists(m_server.home() + "/full/inner"));
        QVERIFY(!QFile::exists(m_server.home() + "/gone1"));
        QVERIFY(!QFile::exists(m_server.home() + "/gone2"));
    }

    void closingWhileConnectingDropsTheConnection()
    {
        auto c = open();
        // Taken before the click, so that the difference afterwards holds only the threads of this
        // attempt.
        const QSet<QString> before = plainThreads();
        QTest::mouseClick(c->connectButton, Qt::LeftButton);
        QVERIFY(c->isConnecting());
        const QSet<QString> attempt = plainThreads() - before;
        QVERIFY(!attempt.isEmpty());
        c->window()->close();
        // Shown at once, without waiting for the attempt to end in its thread.
        QCOMPARE(c->statusText(), QString("Disconnected"));
        // The attempt's threads (its worker, its client's watchdog) end only after its
        // outcome reached the window and the client was closed and freed: from then on
        // nothing late can connect the window.
        QTRY_VERIFY_WITH_TIMEOUT(!plainThreads().intersects(attempt), 20000);
        QVERIFY(!c->isConnected());
        QVERIFY(!c->isBrowserShown());
    }

    void savedConnectionsShareOnePassword()
    {
        // The password is filed under user and host without the port, so two connections that
        // differ in their port share one entry.
        const QString account = m_server.user() + "@127.0.0.1";
        // Clears a password left from before and at the same time finds out whether there is a
        // secret store to test with.
        if (!SFTPKeychain::remove(account))
            QSKIP("no secret store in this session");
        SFTPConnectionStore::setConnections({});
        // Positions move with the number n of saved connections: these stand at 1 to n, save at n
        // + 2 and delete at n + 3. With none saved, save is 2 and delete 3; with two, delete is 5.
        // After each choice the popup has to be back at 0.
        auto choose = [](SFTPBrowserWindowController &c, int position) {
            c.connectionsPopup->setCurrentIndex(position);
            c.connectionSelected();
            QCOMPARE(c.connectionsPopup->currentIndex(), 0);
        };
        auto c = open();
        QCOMPARE(c->connectionsPopup->count(), 4);
        choose(*c, 3);
        QCOMPARE(c->statusText(), QString("First load the connection you want to delete."));

        // Replies for the two saves in turn; the empty one makes the window use the proposed name,
        // user@host.
        QStringList names{"", "second"};
        m_answers.text = [this, &names](const QString &m, const QString &t) {
            return m == "Save connection" && t == m_server.user() + "@127.0.0.1"
                       ? std::optional<QString>(names.takeFirst())
                       : std::nullopt;
        };
        choose(*c, 2);
        QCOMPARE(c->statusText(), QString("Connection saved (password in the secret store) ✓"));
        c->portField->setText("2222");
        choose(*c, 3); // one saved: save is at 3
        QCOMPARE(SFTPConnectionStore::connections().size(), 2);
        QCOMPARE(c->connectionsPopup->itemText(1), "  " + m_server.user() + "@127.0.0.1");
        QCOMPARE(c->connectionsPopup->itemText(2), QString("  second"));
        QCOMPARE(*SFTPKeychain::load(account), std::optional<QString>(m_server.password()));

        auto other = open();
        // Emptied so that what stands in the fields after loading can only come from the store.
        other->passField->clear();
        other->hostField->clear();
        choose(*other, 2);
        QCOMPARE(other->hostField->text(), QString("127.0.0.1"));
        QCOMPARE(other->portField->text(), QString("2222"));
        QCOMPARE(other->passField->text(), m_server.password());
        QCOMPARE(other->statusText(), QString("Connection “second” loaded"));
        // Deletes the connection loaded last, "second". The password must survive, because the
        // first connection still uses it.
        choose(*other, 5);
        QCOMPARE(other->statusText(), QString("Connection “second” deleted"));
        // The first saved connection still logs in with that password.
        QCOMPARE(*SFTPKeychain::load(account), std::optional<QString>(m_server.password()));
        choose(*other, 1);
        // With one left, delete is at 4. No connection uses the password any more, so it goes too.
        choose(*other, 4);
        QVERIFY(SFTPConnectionStore::connections().isEmpty());
        // The lookup itself succeeds and finds nothing, which differs from a store that could not
        // be asked.
        QCOMPARE(*SFTPKeychain::load(account), std::optional<QString>());
    }

    void terminalLoginUsesAnArgumentList()
    {
        QString program;
        QStringList arguments;
        // Records the command instead of starting it; true tells the window that the terminal was
        // launched.
        m_answers.launch = [&](const QString &p, const QStringList &a) {
            program = p;
            arguments = a;
            return true;
        };
        SFTPBrowserWindowController c(std::make_unique<TestHost>(m_answers));
        c.hostField->setText("example.org");
        // Looks like an option. The "--" expected below ends ssh's options, so it is taken as part
        // of the destination; the key path with its blank and quote stays one argument, as no
        // shell is involved.
        c.userField->setText("-oProxyCommand=x");
        c.portField->setText("2222");
        c.setPrivateKeyPath(QString("/keys/it's mine"));
        c.openSSHTerminal();
        QCOMPARE(program, QString("x-terminal-emulator"));
        QCOMPARE(arguments, (QStringList{"-e", "ssh", "-p", "2222", "-i", "/keys/it's mine", "--",
                                         "-oProxyCommand=x@example.org"}));
        // A host with a blank is refused before anything is launched: program was emptied and has
        // to stay so.
        c.hostField->setText("a b");
        program.clear();
        c.openSSHTerminal();
        QVERIFY(program.isEmpty());
        QVERIFY(c.statusText().startsWith("Error: "));
    }
};

TX_TEST_MAIN(SFTPBrowserTest)
#include "tst_sftpbrowser.moc"
