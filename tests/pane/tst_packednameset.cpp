#include "pane/packednameset.h"
#include "support/testsupport.h"

#include <QHashFunctions>
#include <QTest>

class PackedNameSetTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Names prepared in advance to share the low bits of their hash under a fixed seed
    // (as a hostile archive could ship them) would pile up in a few slots of an index
    // hashed with that seed, and every insertion and lookup would walk the pile: 50,000
    // such names cost over a billion slot visits. With the process's own seed they
    // spread like any other names.
    void preparedCollisionsStayLinear()
    {
        constexpr qsizetype count = 50'000;
        // Low 17 bits below 1024 under seed 0: one cluster for any table of up to 2^17
        // slots, which is what 50,000 names get.
        QStringList names;
        names.reserve(count);
        for (quint64 n = 0; names.size() < count; ++n) {
            const QByteArray name = "f" + QByteArray::number(n, 36) + ".txt";
            if ((qHashBits(name.constData(), size_t(name.size()), 0) & 0x1ffff) < 1024)
                names.append(QString::fromLatin1(name));
        }
        PackedNameSet set;
        for (const QString &name : std::as_const(names))
            set.append(name);
        for (qsizetype k = 0; k < count; ++k)
            QCOMPARE(set.indexOf(names.at(k)), k);
        QCOMPARE(set.indexOf(QStringLiteral("absent.txt")), -1);
        // Random names at this load visit about two slots each, building and looking up;
        // a pile-up visits about count / 2 each.
        QVERIFY2(set.probes() < 10 * count, qPrintable(QString::number(set.probes())));
    }

    // Exactness is unaffected by the seed: equal names are found, near ones are not.
    void lookupsAreExact()
    {
        PackedNameSet set;
        const QStringList names{"a",
                                "A",
                                QStringLiteral("Caf\u00e9"),
                                QStringLiteral("Cafe\u0301"),
                                QString(QChar(0xdc80)) + "raw",
                                ""};
        for (const QString &name : names)
            set.append(name);
        for (qsizetype k = 0; k < names.size(); ++k)
            QCOMPARE(set.indexOf(names.at(k)), k);
        QCOMPARE(set.indexOf(QStringLiteral("Cafe")), -1);
        QCOMPARE(set.indexOf(QString(QChar(0xdc81)) + "raw"), -1);
    }
};

TX_TEST_MAIN_CORE(PackedNameSetTest)
#include "tst_packednameset.moc"
