/*
 * Checks two ways of decoding a text file: DocumentReader::decodePlainText on all its bytes, and
 * PlainTextStream in pieces. Small rows cover marks, UTF-16 without marks, Latin-1 as the fallback
 * and binary data; large ones make characters straddle the blocks the stream reads from the file.
 */
#include "support/testsupport.h"
#include "toolfixture.h"
#include "tools/documentreader.h"
#include "tools/plaintextstream.h"

using namespace ToolFixture;

// A text file decodes the same whether it is read whole or a piece at a time, whatever
// the pieces cut through.
class PlainTextStreamTest : public QObject
{
    Q_OBJECT

    // The text of the file, read in pieces of `piece` characters; nullopt when binary.
    static std::optional<QString> streamed(const QString &path, qsizetype piece)
    {
        // Errors come back as <message> text, so a failed open shows up in the comparison; nullopt
        // is kept for binary files, where the open succeeds but yields no stream.
        auto input = ToolIO::InputFile::open(path);
        if (!input)
            return QStringLiteral("<%1>").arg(input.error().message);
        auto stream = PlainTextStream::open(std::move(input.value()));
        if (!stream)
            return QStringLiteral("<%1>").arg(stream.error().message);
        if (!stream.value())
            return std::nullopt;
        QString text;
        while (!stream.value()->atEnd())
            text += stream.value()->read(piece);
        return text;
    }

private Q_SLOTS:
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isText");
        QTest::addColumn<QString>("expected");
        // The literal is split because b is a hex digit and would otherwise be taken into the
        // escape before it.
        QTest::newRow("UTF-8") << QByteArray("a\xC3\xB1"
                                             "b\xE2\x82\xAC")
                               << true << QString::fromUtf8("añb€");
        QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBFhola") << true << "hola";
        // The length is given because the bytes contain zeros, where QByteArray would otherwise
        // stop.
        QTest::newRow("UTF-16LE with mark") << QByteArray("\xFF\xFEh\0i\0", 6) << true << "hi";
        QTest::newRow("UTF-16BE with mark") << QByteArray("\xFE\xFF\0h\0i", 6) << true << "hi";
        QTest::newRow("UTF-16LE without mark") << QByteArray("h\0o\0l\0a\0", 8) << true << "hola";
        QTest::newRow("UTF-16BE without mark") << QByteArray("\0h\0o\0l\0a", 8) << true << "hola";
        QTest::newRow("Latin-1") << QByteArray("a\xF1o") << true << QString::fromUtf8("año");
        // E2 82 lacks its third byte, so the whole file falls back to Latin-1 and each byte
        // becomes one character.
        QTest::newRow("UTF-8 cut at the end")
            << QByteArray("ab\xE2\x82") << true << QString::fromLatin1("ab\xE2\x82");
        QTest::newRow("binary") << QByteArray("\0\0\0\0\0\0ab", 8) << false << QString();
        QTest::newRow("empty") << QByteArray() << true << QString();
    }

    void decodes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isText);
        QFETCH(QString, expected);
        const auto whole = DocumentReader::decodePlainText(bytes);
        QCOMPARE(whole.has_value(), isText);
        auto dir = makeFolder();
        const QString path = dir->filePath("text");
        QVERIFY(TestSupport::writeFile(path, bytes));
        // One character at a time, then more than any row holds, which reads it in one go.
        for (const qsizetype piece : {qsizetype(1), qsizetype(4096)}) {
            const auto text = streamed(path, piece);
            QCOMPARE(text.has_value(), isText);
            if (isText) {
                QCOMPARE(*whole, expected);
                QCOMPARE(*text, expected);
            }
        }
    }

    // Pieces of the file end inside characters, and a byte far into the file can decide
    // the encoding of all of it.
    void acrossBlocks_data()
    {
        constexpr qint64 block = PlainTextStream::blockBytes;
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        const QString euros(block, QChar(0x20AC)); // three bytes each: blocks end inside them
        QTest::newRow("UTF-8") << euros.toUtf8() << euros;
        QString faces;
        for (int i = 0; i < block / 2; ++i)
            faces += QString::fromUtf8("\xF0\x9F\x98\x80"); // a surrogate pair in UTF-16
        QByteArray utf16("\xFF\xFE"); // the mark puts each pair across a block's end
        // Each face takes four bytes, but the two-byte mark shifts them, so a block whose size
        // divides by four ends in the middle of a pair. utf16() gives the host's byte order, which
        // matches this mark on little-endian machines.
        utf16.append(reinterpret_cast<const char *>(faces.utf16()), faces.size() * 2);
        QTest::newRow("UTF-16 pairs") << utf16 << faces;
        // Three blocks look like plain ASCII before F1 shows that the file is not UTF-8; deciding
        // from the first block alone would garble the end.
        QByteArray latin(3 * block, 'a');
        latin += "\xF1"
                 "b";
        QTest::newRow("one byte that is not UTF-8 at the end")
            << latin << QString(3 * block, QLatin1Char('a')) + QChar(0xF1) + QLatin1Char('b');
    }

    void acrossBlocks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        auto dir = makeFolder();
        const QString path = dir->filePath("text");
        QVERIFY(TestSupport::writeFile(path, bytes));
        // 10007 is prime, so the ends of the pieces drift against those of the blocks.
        const auto text = streamed(path, 10007);
        QVERIFY(text);
        QCOMPARE(text->size(), expected.size());
        QVERIFY(*text == expected);
    }
};

TX_TEST_MAIN_GUI(PlainTextStreamTest)
#include "tst_plaintextstream.moc"
