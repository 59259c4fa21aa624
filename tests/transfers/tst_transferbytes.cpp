/*
 * Runs the transfer worker directly, without a queue, on files whose names are raw bytes that a
 * QString round trip could damage. Each test starts from a fresh source and target folder whose
 * own names are also invalid UTF-8, with the source filled by ByteNames. A path goes in as bytes,
 * is decoded and made a URL for the worker, and the result is then read back from disk by its
 * bytes. File content equals the file's name, so a mix-up between similar names shows up as wrong
 * content.
 */
#include "platform/pathcodec.h"
#include "support/bytenames.h"
#include "support/testsupport.h"
#include "transfers/transferworker.h"

#include <QApplication>
#include <QTemporaryDir>

#include <sys/stat.h>

Q_DECLARE_METATYPE(std::optional<ConflictResolution>)

// Copies, moves and duplicates of items whose names are not valid UTF-8, next to their
// lossy spelling: the item named is the one copied, and nothing else is read or replaced.
class TransferBytesTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QByteArray m_source;
    QByteArray m_target;
    TransferControl m_control;

    // The worker's returned list is what the tests compare with an empty one to know that nothing
    // failed. Without a preset, the destination must hold no conflict.
    QStringList run(const QByteArray &source, const QByteArray &destination, bool move,
                    std::optional<ConflictResolution> preset = std::nullopt)
    {
        return TransferWorker::execute({PathCodec::toUrl(PathCodec::decode(source))},
                                       PathCodec::toUrl(PathCodec::decode(destination)), move,
                                       m_control, preset, [](qint64, const QString &) {});
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The bytes are appended after toUtf8(), since a QString could not carry them: 0xE9 opens
        // a sequence that never completes, and 0xFF occurs nowhere in UTF-8.
        m_source = m_dir.path().toUtf8() + "/src\xE9";
        m_target = m_dir.path().toUtf8() + "/dst\xFF";
        QCOMPARE(::mkdir(m_source.constData(), 0755), 0);
        QCOMPARE(::mkdir(m_target.constData(), 0755), 0);
        QVERIFY(ByteNames::make(m_source));
    }
    // m_dir outlives the single test, and mkdir in init() fails on a folder that is still there.
    void cleanup() { QVERIFY(ByteNames::clear(m_dir.path())); }

    void copyAndMove_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("move");
        // Indexed in step with ByteNames::all(): a name added there needs its label here, at the
        // same position.
        const char *labels[] = {"0xFF", "0xE9", "lone 0xC3", "lossy spelling"};
        for (int i = 0; i < ByteNames::all().size(); ++i) {
            for (bool move : {false, true}) {
                const QByteArray row = QByteArray(move ? "move " : "copy ") + labels[i];
                QTest::newRow(row.constData()) << ByteNames::all()[i] << move;
            }
        }
    }
    void copyAndMove()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, move);
        // The destination already holds the other three names: none of them is a
        // conflict, so none may be replaced even with "replace" preset.
        for (const QByteArray &other : ByteNames::all()) {
            if (other != name)
                QVERIFY(ByteNames::writeBytes(m_target + '/' + other, "old " + other));
        }
        QCOMPARE(run(m_source + '/' + name, m_target, move, ConflictResolution::replace),
                 QStringList());
        QCOMPARE(ByteNames::readBytes(m_target + '/' + name), name);
        for (const QByteArray &other : ByteNames::all()) {
            if (other != name)
                QCOMPARE(ByteNames::readBytes(m_target + '/' + other), "old " + other);
        }
        QCOMPARE(ByteNames::exists(m_source + '/' + name), !move);
        QVERIFY(ByteNames::othersUntouched(m_source, name));
        // Three old files plus the new one; a copy landing under a lossy spelling of its own would
        // make five.
        QCOMPARE(ByteNames::entries(m_target).size(), 4);
    }

    void duplicate_data() { ByteNames::addRows(); }
    void duplicate()
    {
        QFETCH(QByteArray, name);
        QCOMPARE(run(m_source + '/' + name, m_source, false, ConflictResolution::keepBoth),
                 QStringList());
        // The source folder is also the destination, so the name is taken and keepBoth appends "
        // 2" to the untouched bytes.
        QCOMPARE(ByteNames::readBytes(m_source + '/' + name + " 2"), name);
        QVERIFY(ByteNames::othersUntouched(m_source, name));
        QCOMPARE(ByteNames::entries(m_source).size(), 5);
    }

    void folderWithSuchNamesInside()
    {
        // The walk into a folder reads its children's names back as bytes.
        QCOMPARE(run(m_source, m_target, false), QStringList());
        const QByteArray copied = m_target + "/src\xE9";
        QCOMPARE(ByteNames::entries(copied), ByteNames::entries(m_source));
        QVERIFY(ByteNames::othersUntouched(copied, QByteArray()));
        // The copy above already holds the name, so the moved folder becomes "src\xE9 2". The move
        // comes last because it takes the source away.
        QCOMPARE(run(m_source, m_target, true, ConflictResolution::keepBoth), QStringList());
        QVERIFY(!ByteNames::exists(m_source));
        QVERIFY(ByteNames::othersUntouched(m_target + "/src\xE9 2", QByteArray()));
    }
};

TX_TEST_MAIN(TransferBytesTest)
#include "tst_transferbytes.moc"
