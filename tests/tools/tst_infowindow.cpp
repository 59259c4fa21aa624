#include "model/fileitem.h"
#include "model/l10n.h"
#include "platform/userdefaults.h"
#include "support/testsupport.h"
#include "tools/windows/infowindowcontroller.h"

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

// The information window while other threads work: it shows the kind in the interface
// language without touching the process-wide default locale they read.
class InfoWindowTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void kindLeavesTheDefaultLocaleAlone();
    void noCreatedRowWithoutBirthTime();

private:
    void setLanguage(int override);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void InfoWindowTest::setLanguage(int override)
{
    UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey), override);
    L10n::resetForTesting();
}

void InfoWindowTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>(TestSupport::root() + QStringLiteral("/info-XXXXXX"));
    QVERIFY(m_dir->isValid());
}

void InfoWindowTest::cleanup()
{
    InfoWindowController::closeAll();
    setLanguage(2);
}

void InfoWindowTest::kindLeavesTheDefaultLocaleAlone()
{
    // A system in German, an interface in Spanish: every kind of file the window is opened
    // on must read in Spanish, while a worker that builds locales (as sort keys do) sees
    // German throughout.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    setLanguage(1);
    const QStringList names{"a.txt",  "b.pdf", "c.png", "d.html", "e.c",    "f.py",  "g.jpg",
                            "h.json", "i.xml", "j.csv", "k.zip",  "l.odt",  "m.svg", "n.mp3",
                            "o.tar",  "p.sh",  "q.md",  "r.gif",  "s.webp", "t.rtf"};
    for (const QString &name : names)
        QVERIFY(TestSupport::writeFile(m_dir->path() + QLatin1Char('/') + name, "x"));

    std::atomic<bool> stop{false};
    std::atomic<int> seen{0}, changed{0};
    std::thread worker([&] {
        while (!stop) {
            if (QLocale().language() != QLocale::German)
                ++changed;
            ++seen;
        }
    });
    QString textKind;
    for (int round = 0; round < 3; ++round) {
        for (const QString &name : names) {
            auto item = FileItem::fromPath(m_dir->path() + QLatin1Char('/') + name);
            QVERIFY(item);
            InfoWindowController *info = InfoWindowController::show(*item);
            if (name == QLatin1String("a.txt"))
                textKind = info->value(QStringLiteral("Tipo:"));
            InfoWindowController::closeAll();
        }
    }
    stop = true;
    worker.join();
    QLocale::setDefault(before);
    QVERIFY(seen > 0);
    QCOMPARE(changed.load(), 0);
    QCOMPARE(textKind, QStringLiteral("documento de texto sencillo"));
}

void InfoWindowTest::noCreatedRowWithoutBirthTime()
{
    // The kernel's own files keep no birth time: the row is left out, not filled in.
    auto item = FileItem::fromPath(QStringLiteral("/proc/version"));
    QVERIFY(item);
    InfoWindowController *info = InfoWindowController::show(*item);
    QVERIFY(!info->captions().contains(QStringLiteral("Created:")));
    QVERIFY(info->captions().contains(QStringLiteral("Path:")));
}

TX_TEST_MAIN(InfoWindowTest)
#include "tst_infowindow.moc"
