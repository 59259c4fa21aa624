/*
 * Checks how output files come into being: they are written under a temporary name starting with
 * .tx-output- and published under a free name, without replacing anything. writeFile does the
 * whole round in one call; create hands back the unfinished output, which cleans up after itself
 * when dropped. Either returns a value or an error.
 */
#include "support/testsupport.h"
#include "toolfixture.h"
#include "tools/pendingoutput.h"

#include <QGuiApplication>

#include <utime.h>

using namespace ToolFixture;

class PendingOutputTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void publishesUnderAFreeNameOnly();
    void unpublishedOutputLeavesNothing();
    void sweepsOnlyOldTemporaries();
};

void PendingOutputTest::publishesUnderAFreeNameOnly()
{
    auto dir = makeFolder();
    QVERIFY(TestSupport::writeFile(dir->filePath("out.txt"), "keep me"));
    // A dangling symlink planted at the next name is a taken name, never a target.
    QVERIFY(QFile::link(dir->filePath("elsewhere"), dir->filePath("out 2.txt")));
    // QFileInfo::exists says false for a dangling link, and writing through it would create
    // elsewhere; landing on out 3.txt shows that neither happened.
    auto written = PendingOutput::writeFile(dir->path(), "out.txt", "new");
    QVERIFY(written);
    QCOMPARE(written.value(), dir->filePath("out 3.txt"));
    QCOMPARE(TestSupport::readFile(dir->filePath("out.txt")), QByteArray("keep me"));
    QCOMPARE(TestSupport::readFile(dir->filePath("out 3.txt")), QByteArray("new"));
    QVERIFY(!QFileInfo::exists(dir->filePath("elsewhere")));
    QCOMPARE(entries(dir->path()), (QStringList{"out 2.txt", "out 3.txt", "out.txt"}));
}

void PendingOutputTest::unpublishedOutputLeavesNothing()
{
    auto dir = makeFolder();
    {
        // Leaving the block destroys the output unpublished, which has to remove its temporary
        // file.
        auto out = PendingOutput::create(dir->path());
        QVERIFY(out);
        QVERIFY(out.value().write("half of it"));
        QVERIFY(QFileInfo::exists(out.value().temporaryPath()));
        QVERIFY(QFileInfo(out.value().temporaryPath()).fileName().startsWith(".tx-output-"));
    }
    QCOMPARE(entries(dir->path()), QStringList());

    auto missing = PendingOutput::create(dir->filePath("no such folder"));
    QVERIFY(!missing);
    QCOMPARE(missing.error().message, QString("No such file or directory"));
}

void PendingOutputTest::sweepsOnlyOldTemporaries()
{
    auto dir = makeFolder();
    QVERIFY(TestSupport::writeFile(dir->filePath(".tx-output-old"), "left by a killed run"));
    QVERIFY(TestSupport::writeFile(dir->filePath(".tx-output-recent"), "a run still writing"));
    QVERIFY(TestSupport::writeFile(dir->filePath(".tx-other-old"), "not ours"));
    // Two files each miss one condition for removal: .tx-output-recent has the prefix but is new,
    // .tx-other-old is two days old but has another prefix. Writing result.txt sets off the sweep,
    // so no separate call is made.
    const time_t twoDaysAgo = ::time(nullptr) - 2 * 24 * 60 * 60;
    const utimbuf old{twoDaysAgo, twoDaysAgo};
    QCOMPARE(::utime(QFile::encodeName(dir->filePath(".tx-output-old")).constData(), &old), 0);
    QCOMPARE(::utime(QFile::encodeName(dir->filePath(".tx-other-old")).constData(), &old), 0);
    QVERIFY(PendingOutput::writeFile(dir->path(), "result.txt", "done"));
    QCOMPARE(entries(dir->path()),
             (QStringList{".tx-other-old", ".tx-output-recent", "result.txt"}));
}

TX_TEST_MAIN_GUI(PendingOutputTest)
#include "tst_pendingoutput.moc"
