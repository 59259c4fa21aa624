#include "model/fileoperations.h"
#include "platform/alert.h"
#include "platform/trash.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

class TrashTest : public QObject
{
    Q_OBJECT
private:
    QList<AlertRequest> m_alerts;
    QString trashFolder() const
    {
        return QDir::homePath() + QStringLiteral("/.local/share/Trash/files");
    }

private Q_SLOTS:
    void initTestCase()
    {
        Alerts::setPresenter([this](const AlertRequest &request) {
            m_alerts << request;
            return 0;
        });
    }
    void init() { m_alerts.clear(); }

    void trash_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("failing");
        QTest::newRow("all succeed") << QStringList{"a.txt", "folder/inner"}
                                     << QStringList{"a.txt", "folder"} << QStringList{};
        QTest::newRow("one vanished") << QStringList{"one.txt", "two.txt"}
                                      << QStringList{"one.txt", "gone.txt", "two.txt"}
                                      << QStringList{"gone.txt"};
        QTest::newRow("all vanished") << QStringList{} << QStringList{"x", "y"}
                                      << QStringList{"x", "y"};
    }
    void trash()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, failing);
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/work-XXXXXX"));
        QVERIFY(TestSupport::makeTree(dir.path(), present));
        QList<QUrl> urls;
        for (const QString &name : asked)
            urls << QUrl::fromLocalFile(dir.filePath(name));
        int completions = 0;
        FileOperations::trash(urls, [&] { ++completions; });
        QTRY_COMPARE(completions, 1);

        for (const QString &name : asked) {
            QVERIFY(!QFileInfo::exists(dir.filePath(name)));
            QCOMPARE(QFileInfo::exists(trashFolder() + QLatin1Char('/') + name), !failing.contains(name));
        }
        if (failing.isEmpty()) {
            QVERIFY(m_alerts.isEmpty());
            return;
        }
        QCOMPARE(m_alerts.size(), 1);
        QCOMPARE(m_alerts.at(0).style, AlertRequest::Style::warning);
        QCOMPARE(m_alerts.at(0).message, QStringLiteral("Some items could not be moved to the Trash"));
        QStringList lines;
        for (const QString &name : failing)
            lines << QStringLiteral("«%1»: %2").arg(name, QString::fromLocal8Bit(std::strerror(ENOENT)));
        QCOMPARE(m_alerts.at(0).informativeText, lines.join('\n'));
        QTest::qWait(50);
        QCOMPARE(completions, 1);
    }

    void requestsRunInOrder()
    {
        QTemporaryDir dir(QDir::homePath() + QStringLiteral("/work-XXXXXX"));
        QVERIFY(TestSupport::makeTree(dir.path(), {"first", "second"}));
        QStringList order;
        FileOperations::trash({QUrl::fromLocalFile(dir.filePath("first"))}, [&] { order << "first"; });
        FileOperations::trash({QUrl::fromLocalFile(dir.filePath("second"))}, [&] { order << "second"; });
        FileOperations::trash({}, [&] { order << "nothing"; });
        QTRY_COMPARE(order, (QStringList{"first", "second", "nothing"}));
        QVERIFY(m_alerts.isEmpty());
    }

    void sameNameTwice()
    {
        // The trash keeps both under distinct names; neither is lost.
        for (int i = 0; i < 2; ++i) {
            QTemporaryDir dir(QDir::homePath() + QStringLiteral("/work-XXXXXX"));
            QVERIFY(TestSupport::writeFile(dir.filePath("twin.txt"), QByteArray::number(i)));
            QVERIFY(Trash::shared().moveToTrash(dir.filePath("twin.txt")).ok());
        }
        const QStringList inTrash = QDir(trashFolder()).entryList({"twin*"}, QDir::Files);
        QCOMPARE(inTrash.size(), 2);
    }
};

TX_TEST_MAIN_GUI(TrashTest)
#include "tst_trash.moc"
