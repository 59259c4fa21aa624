/*
 * Runs SpeechTools::transcribe on a recording shipped with pocketsphinx, speech made by espeak-ng,
 * silence and broken input. The transcript lands beside the audio, so recordings are first copied
 * into a test folder. Recognition is not exact, which is why transcripts are judged by counting
 * words with wordsFound, while status, messages and file names are compared exactly.
 */
#include "support/testsupport.h"
#include "toolfixture.h"
#include "tools/speechtools.h"

#include <QGuiApplication>
#include <QProcess>
#include <QtEndian>

using namespace ToolFixture;

namespace {

const QString recording =
    "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav";

// Two seconds of 16-bit mono silence at 16 kHz as a WAV file.
QByteArray silentWav()
{
    // 16000 samples a second × 2 bytes × 2 seconds = 64000 bytes.
    const quint32 dataBytes = 16000 * 2 * 2;
    QByteArray wav;
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav += "RIFF";
    // The RIFF size leaves out the first 8 bytes of the file: 44 bytes of header − 8 = 36, plus
    // 64000 of data gives 64036.
    u32(36 + dataBytes);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    // Bytes per second, then bytes per sample frame and bits per sample; they must agree with the
    // rate: 16000 × 2 = 32000.
    u32(32000);
    u16(2);
    u16(16);
    wav += "data";
    u32(dataBytes);
    wav += QByteArray(int(dataBytes), '\0');
    return wav;
}

// Counts the entries of words that were heard as whole words. The heard text is lower-cased but
// words is not, so an entry with capitals never matches; an entry listed twice counts twice, and
// punctuation stays attached, so a heard "man." does not match "man".
int wordsFound(const QString &text, const QStringList &words)
{
    int found = 0;
    const QStringList heard = text.toLower().split(' ', Qt::SkipEmptyParts);
    for (const QString &word : words)
        found += heard.contains(word);
    return found;
}

} // namespace

class SpeechToolsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void transcribesARecording();
    void transcribesSyntheticSpeechInOtherFormats();
    void failuresAndNames();
    void spanishInterfaceHasNoRecognizer();
};

void SpeechToolsTest::transcribesARecording()
{
    auto dir = makeFolder();
    QVERIFY(QFile::copy(recording, dir->filePath("-chapter.wav")));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir->path());
    ToolIO::Capture capture;
    // Given without a folder, the name starts with a dash and must be taken for a file, not an
    // option, by whatever handles it.
    const int status = SpeechTools::transcribe({"-chapter.wav"});
    QDir::setCurrent(previous);
    QCOMPARE(status, 0);
    QCOMPARE(QString::fromUtf8(capture.out), QString("TRANSCRIPCIÓN: -chapter transcript.txt\n"));
    const QString text = QString::fromUtf8(
        TestSupport::readFile(dir->filePath("-chapter transcript.txt")));
    // "he was not an ill disposed young man": a general model gets most of it.
    QVERIFY2(wordsFound(text, {"he", "was", "not", "an", "ill", "disposed", "young", "man"}) >= 4,
             qPrintable(text));
}

void SpeechToolsTest::transcribesSyntheticSpeechInOtherFormats()
{
    auto dir = makeFolder();
    // execute() returns a negative number if the program cannot start, so a missing espeak-ng or
    // ffmpeg fails here and not later as a poor transcript.
    QCOMPARE(QProcess::execute("espeak-ng", {"-s", "140", "-w", dir->filePath("hello.wav"),
                                             "hello world, this is a short test"}),
             0);
    QCOMPARE(QProcess::execute("ffmpeg", {"-loglevel", "error", "-i", dir->filePath("hello.wav"),
                                          "-ar", "44100", "-ac", "2", dir->filePath("hello.flac")}),
             0);
    ToolIO::Capture capture;
    // Both inputs share the base name hello, so the second transcript has to become hello
    // transcript 2.txt.
    QCOMPARE(SpeechTools::transcribe({dir->filePath("hello.wav"), dir->filePath("hello.flac")}), 0);
    QCOMPARE(QString::fromUtf8(capture.out),
             QString(
                 "TRANSCRIPCIÓN: hello transcript.txt\nTRANSCRIPCIÓN: hello transcript 2.txt\n"));
    // Synthetic speech is hard for the general model: some words from each, and the
    // resampled copy sounds alike enough to share some of them.
    const QString fromWav = QString::fromUtf8(
        TestSupport::readFile(dir->filePath("hello transcript.txt")));
    const QString fromFlac = QString::fromUtf8(
        TestSupport::readFile(dir->filePath("hello transcript 2.txt")));
    QVERIFY(!fromWav.trimmed().isEmpty());
    QVERIFY2(wordsFound(fromFlac, fromWav.split(' ')) >= 1, qPrintable(fromWav + " / " + fromFlac));
}

void SpeechToolsTest::failuresAndNames()
{
    auto dir = makeFolder();
    QVERIFY(TestSupport::writeFile(dir->filePath("quiet.wav"), silentWav()));
    QVERIFY(TestSupport::writeFile(dir->filePath("notes.txt"), "no audio in here"));
    QVERIFY(QFile::copy(recording, dir->filePath("talk.wav")));
    ToolIO::Capture capture;
    // Three kinds of failure come in a row, yet the last file is still transcribed; the status is
    // 1 because something failed.
    QCOMPARE(SpeechTools::transcribe({dir->filePath("quiet.wav"), dir->filePath("notes.txt"),
                                      dir->filePath("gone.mp3"), dir->filePath("talk.wav")}),
             1);
    QCOMPARE(capture.err, QByteArray("quiet.wav: no speech recognized in the audio\n"
                                     "notes.txt: could not read the audio\n"
                                     "gone.mp3: No such file or directory\n"));
    QCOMPARE(capture.out, QByteArray("TRANSCRIPCIÓN: talk transcript.txt\n"));
    QCOMPARE(SpeechTools::recognize(dir->filePath("quiet.wav")).error().domain,
             QString("Talvorandix"));

    // A transcript that cannot be written is reported, not just counted.
    ::chmod(QFile::encodeName(dir->filePath("talk.wav")).constData(), 0644);
    ToolIO::Capture second;
    {
        ReadOnlyFolder readOnly(dir->path());
        QCOMPARE(SpeechTools::transcribe({dir->filePath("talk.wav")}), 1);
    }
    QCOMPARE(second.err, QByteArray("talk.wav: Permission denied\n"));
    // Still one transcript: the refused run left nothing, not even a temporary file.
    QCOMPARE(entries(dir->path()),
             (QStringList{"notes.txt", "quiet.wav", "talk transcript.txt", "talk.wav"}));
}

void SpeechToolsTest::spanishInterfaceHasNoRecognizer()
{
    Language spanish("es");
    auto dir = makeFolder();
    QVERIFY(QFile::copy(recording, dir->filePath("talk.wav")));
    ToolIO::Capture capture;
    // Under the Spanish interface even a good recording fails, with one message that names no
    // file, and leaves no transcript.
    QCOMPARE(SpeechTools::transcribe({dir->filePath("talk.wav")}), 1);
    QCOMPARE(QString::fromUtf8(capture.err), QString("reconocedor de voz no disponible"));
    QVERIFY(capture.out.isEmpty());
    QCOMPARE(entries(dir->path()), QStringList{"talk.wav"});
}

TX_TEST_MAIN_GUI(SpeechToolsTest)
#include "tst_speechtools.moc"
