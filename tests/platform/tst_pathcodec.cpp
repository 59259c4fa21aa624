/*
 * Checks that a file name made of any bytes survives the trip through QString and back, whether as
 * a path, a URL, stored text or a name edited by the user. Bytes that are not valid UTF-8 become
 * escapes in the decoded string, and encode() turns them back into the same bytes. The
 * table-driven tests compare bytes rather than strings, since two different names can look the
 * same on screen. One test creates real files to show that the system finds them under the encoded
 * names.
 */
#include "platform/pathcodec.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class PathCodecTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void invalidBytesAreDistinct();
    void urls_data();
    void urls();
    void foreignUrls();
    void namesOnDisk();
    void storedText();
    void restoreEscapes_data();
    void restoreEscapes();
};

void PathCodecTest::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // True where the bytes are not valid UTF-8, so that decode() has to escape something.
    QTest::addColumn<bool>("escaped");
    QTest::newRow("ascii") << QByteArray("/tmp/a b.txt") << false;
    QTest::newRow("utf-8") << QByteArray("/tmp/caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80") << false;
    QTest::newRow("0xFF") << QByteArray("/tmp/a\xFF") << true;
    QTest::newRow("latin-1 e acute") << QByteArray("/tmp/caf\xE9.txt") << true;
    QTest::newRow("lone lead byte") << QByteArray("/tmp/\xC3") << true;
    QTest::newRow("lead byte before ascii") << QByteArray("\xC3x") << true;
    // The literal is split because a hex escape takes in every hex digit after it, and b is one.
    // C0 AF is a two-byte spelling of the slash, which UTF-8 forbids; read as a slash it would
    // change the path.
    QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF"
                                                  "b")
                                    << true;
    // These bytes would spell U+D800, a surrogate, which valid UTF-8 never holds.
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << true;
    // One past the last code point: F4 90 80 80 would be U+110000.
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << true;
    QTest::newRow("truncated 4-byte") << QByteArray("\xF0\x9F\x98") << true;
    // Valid text, but a decoder that strips a byte order mark would lose three bytes of the name.
    QTest::newRow("bom") << QByteArray("\xEF\xBB\xBFname") << false;
    // A real U+FFFD in a name is ordinary text and must not count as an escape.
    QTest::newRow("replacement char itself") << QByteArray("\xEF\xBF\xBD") << false;
    QTest::newRow("every high byte") << [] {
        QByteArray all;
        // In rising order no lead byte is followed by a continuation byte, so none of the 128
        // bytes forms a valid sequence. The counter is an int because a char could not pass 0xFF
        // and end the loop.
        for (int b = 0x80; b <= 0xFF; ++b)
            all.append(char(b));
        return all;
    }() << true;
}

void PathCodecTest::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, escaped);
    const QString decoded = PathCodec::decode(bytes);
    QCOMPARE(PathCodec::encode(decoded), bytes);
    QCOMPARE(PathCodec::hasEscapes(decoded), escaped);
    if (!escaped)
        QCOMPARE(decoded.toUtf8(), bytes);
    // What a person reads never holds a lone surrogate.
    const QString shown = PathCodec::displayName(decoded);
    QCOMPARE(PathCodec::hasEscapes(shown), false);
    // A surrogate left in the shown name could come out of toUtf8() as a question mark. No row has
    // one of its own, so both sides are false.
    QCOMPARE(shown.toUtf8().contains("?"), bytes.contains('?'));
}

void PathCodecTest::invalidBytesAreDistinct()
{
    // The three spellings that a lossy decoder merges into one stay three names.
    const QString ff = PathCodec::decode(QByteArray("x\xFF"));
    const QString e9 = PathCodec::decode(QByteArray("x\xE9"));
    const QString lossy = PathCodec::decode(QByteArray("x\xEF\xBF\xBD"));
    QVERIFY(ff != e9);
    QVERIFY(ff != lossy);
    QVERIFY(e9 != lossy);
    // Names that differ on disk can be shown alike, so a shown name cannot stand in for the path.
    QCOMPARE(PathCodec::displayName(ff), lossy);
}

void PathCodecTest::urls_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("uri");
    QTest::newRow("plain") << QByteArray("/tmp/a b") << QByteArray("file:///tmp/a%20b");
    QTest::newRow("utf-8") << QByteArray("/t/\xC3\xA9") << QByteArray("file:///t/%C3%A9");
    // The raw byte becomes %FF and the percent sign %25; left bare, the sign could be read as the
    // start of an escape.
    QTest::newRow("raw byte") << QByteArray("/t/\xFF%") << QByteArray("file:///t/%FF%25");
    // Unencoded, these two would begin a fragment and a query and cut the path short.
    QTest::newRow("hash and question") << QByteArray("/t/#?") << QByteArray("file:///t/%23%3F");
}

void PathCodecTest::urls()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, uri);
    const QString path = PathCodec::decode(bytes);
    QCOMPARE(PathCodec::toUriBytes(path), uri);
    const QUrl url = PathCodec::toUrl(path);
    QVERIFY(url.isValid());
    QCOMPARE(url.toEncoded(), uri);
    QCOMPARE(PathCodec::encode(PathCodec::fromUrl(url)), bytes);
    // The same address parsed from its encoded form, not built by toUrl(), must give the same
    // bytes.
    QCOMPARE(PathCodec::encode(PathCodec::fromUrl(QUrl::fromEncoded(uri))), bytes);
}

void PathCodecTest::foreignUrls()
{
    // The host localhost means this machine. Another host or another scheme has no local path and
    // gives an empty string.
    QCOMPARE(PathCodec::fromUrl(QUrl("file://localhost/tmp/x")), QString("/tmp/x"));
    QCOMPARE(PathCodec::fromUrl(QUrl("file://server/share/x")), QString());
    QCOMPARE(PathCodec::fromUrl(QUrl("sftp://host/tmp/x")), QString());
    QCOMPARE(PathCodec::fromUrl(QUrl::fromLocalFile("/tmp/caf\u00e9")), QString("/tmp/caf\u00e9"));
}

void PathCodecTest::namesOnDisk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = dir.path().toUtf8() + '/';
    // A lossy decoder would turn all four into the same name.
    const QList<QByteArray> names = {"a\xFF", "a\xE9", "a\xC3", "a\xEF\xBF\xBD"};
    for (const QByteArray &name : names) {
        // The files are made from the raw bytes, without the codec, and O_EXCL fails if two names
        // fall together. Each file holds its own name, so reading it back tells which one was
        // opened.
        const int fd = ::open((root + name).constData(), O_CREAT | O_EXCL | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, name.constData(), name.size()), name.size());
        ::close(fd);
    }
    for (const QByteArray &name : names) {
        const QString path = PathCodec::decode(root + name);
        const int fd = ::open(PathCodec::encode(path).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        // Room enough: the longest name is four bytes.
        char buf[16];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        QCOMPARE(QByteArray(buf, int(n)), name);
    }
    // QDir cannot remove names it cannot spell; these can.
    for (const QByteArray &name : names)
        QCOMPARE(::unlink(PathCodec::encode(PathCodec::decode(root + name)).constData()), 0);
}

void PathCodecTest::storedText()
{
    // The second path holds something like a scheme and the last a literal %41, which must not
    // come back as the letter A.
    for (const QByteArray &bytes : {QByteArray("/t/plain"), QByteArray("/t/file:x"),
                                    QByteArray("/t/a\xFF b"), QByteArray("/t/\xC3%41")}) {
        const QString path = PathCodec::decode(bytes);
        const QString text = PathCodec::toStoredText(path);
        // Without escapes the text can be saved as plain UTF-8 and lose nothing.
        QVERIFY(!PathCodec::hasEscapes(text));
        QCOMPARE(PathCodec::encode(PathCodec::fromStoredText(text)), bytes);
    }
}

void PathCodecTest::restoreEscapes_data()
{
    // The name is shown with U+FFFD for each raw byte; what the user left as shown keeps
    // its bytes, and only what was typed is new.
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("unchanged") << QByteArray("a\xFF") << "a\uFFFD" << QByteArray("a\xFF");
    QTest::newRow("suffix added") << QByteArray("\xE9t\xE9") << "\uFFFDt\uFFFD.txt"
                                  << QByteArray("\xE9t\xE9.txt");
    // Both ends were left as shown and keep FF and FE; only the ab between them gives way to X.
    QTest::newRow("middle replaced") << QByteArray("\xFF"
                                                   "ab\xFE")
                                     << "\uFFFDX\uFFFD" << QByteArray("\xFFX\xFE");
    QTest::newRow("all new") << QByteArray("\xFF") << "new" << QByteArray("new");
    // The original shows one U+FFFD, at the end. The one typed in front has no raw byte behind it
    // and is stored as the character itself, EF BF BD.
    QTest::newRow("typed replacement char") << QByteArray("ab\xFF") << "\uFFFDab\uFFFD"
                                            << QByteArray("\xEF\xBF\xBD"
                                                          "ab\xFF");
    QTest::newRow("valid name") << QByteArray("caf\xC3\xA9") << "x" << QByteArray("x");
}

void PathCodecTest::restoreEscapes()
{
    QFETCH(QByteArray, original);
    QFETCH(QString, edited);
    QFETCH(QByteArray, expected);
    // The edited text goes first, then the original in decoded form, since its escapes hold the
    // bytes to restore.
    QCOMPARE(PathCodec::encode(PathCodec::restoreEscapes(edited, PathCodec::decode(original))),
             expected);
}

TX_TEST_MAIN_CORE(PathCodecTest)
#include "tst_pathcodec.moc"
