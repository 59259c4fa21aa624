/*
 * Turns speech in media files into text files by streaming FFmpeg's sample output into one
 * pocketsphinx decoder shared by the whole process. For each path, transcribe calls recognize,
 * which opens the input, starts FFmpeg on its descriptor and passes the samples to an Utterances
 * object as they arrive. That object cuts them at pauses and gathers the words. Since the decoder
 * is shared, an utterance must be ended before the next file starts one.
 */
#include "tools/speechtools.h"

#include "model/l10n.h"
#include "tools/pendingoutput.h"
#include "tools/toolio.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

namespace SpeechTools {

namespace {

constexpr const char *transcriptMarker = "TRANSCRIPCIÓN: ";
constexpr int speechCode = 40;
// Must agree with the "-samprate" text given to the decoder, since FFmpeg is told to resample to
// this value.
constexpr int sampleRate = 16000;
// Counted anew for each file, from just after FFmpeg has started.
constexpr int fileTimeLimitSeconds = 600;
constexpr const char *modelFolder = "/usr/share/pocketsphinx/model/en-us";

ToolError speechError(const QString &message)
{
    return ToolError::tool(speechCode, message);
}

QString unavailableText()
{
    return L10n::tr(QStringLiteral("reconocedor de voz no disponible"),
                    QStringLiteral("speech recognizer unavailable"));
}

// The decoder of the process, made on first use; null when the model or FFmpeg is
// missing.
ps_decoder_t *decoder()
{
    // The initializer runs once, so a null result also stays for the life of the process.
    static ps_decoder_t *ps = []() -> ps_decoder_t * {
        const QByteArray folder(modelFolder);
        const QByteArray hmm = folder + "/en-us", lm = folder + "/en-us.lm.bin",
                         dict = folder + "/cmudict-en-us.dict";
        if (!QFileInfo::exists(QString::fromLatin1(hmm))
            || !QFileInfo::exists(QString::fromLatin1(lm))
            || !QFileInfo::exists(QString::fromLatin1(dict))
            || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            return nullptr;
        err_set_logfp(nullptr); // pocketsphinx logs every step otherwise
        cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm",
                                       lm.constData(), "-dict", dict.constData(), "-samprate",
                                       "16000", nullptr);
        return config ? ps_init(config) : nullptr;
    }();
    return ps;
}

// Feeds samples to the decoder, closing an utterance at each pause so that long
// recordings are decoded in sentence-sized pieces.
class Utterances
{
public:
    explicit Utterances(ps_decoder_t *ps) : m_ps(ps) { ps_start_utt(m_ps); }

    // Silence before the first speech leaves the utterance open; only a pause after speech closes
    // it and starts another.
    void feed(const int16 *samples, size_t count)
    {
        // The two FALSE flags ask for the search to be done now and say that more samples of this
        // utterance may follow.
        ps_process_raw(m_ps, samples, count, FALSE, FALSE);
        const bool speaking = ps_get_in_speech(m_ps);
        if (speaking)
            m_heard = true;
        else if (m_heard)
            close(true);
    }

    // Ends the last utterance without opening another, which leaves the shared decoder ready for
    // the next Utterances object.
    QString finish()
    {
        close(false);
        return m_words.join(QLatin1Char(' '));
    }

private:
    void close(bool startNext)
    {
        ps_end_utt(m_ps);
        int32 score = 0;
        // The hypothesis belongs to the decoder, so its words are copied out before another
        // utterance starts. An utterance with no hypothesis or only blanks adds nothing.
        if (const char *hyp = ps_get_hyp(m_ps, &score)) {
            const QString words = QString::fromUtf8(hyp).simplified();
            if (!words.isEmpty())
                m_words << words;
        }
        m_heard = false;
        if (startNext)
            ps_start_utt(m_ps);
    }

    // Borrowed from decoder(), never freed here.
    ps_decoder_t *m_ps;
    QStringList m_words;
    // Whether the open utterance has contained speech so far.
    bool m_heard = false;
};

} // namespace

ToolResult<QString> recognize(const QString &path)
{
    ps_decoder_t *ps = decoder();
    if (!ps)
        return speechError(unavailableText());
    const auto input = ToolIO::InputFile::open(path);
    if (!input)
        return input.error();

    // FFmpeg reads the checked file through the descriptor it inherits, never by name.
    QProcess ffmpeg;
    const int fd = input.value().fd();
    // Runs in the child before FFmpeg replaces it, so close-on-exec is cleared there and the
    // parent's descriptor keeps its flag.
    ffmpeg.setChildProcessModifier([fd] { ToolIO::inheritInChild(fd); });
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.setStandardErrorFile(QProcess::nullDevice());
    // "file:" and an absolute path: the name is never an option or another protocol,
    // and a playlist inside the file cannot make FFmpeg fetch from the network.
    ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                  QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-protocol_whitelist"), QStringLiteral("file"),
                  QStringLiteral("-i"), QStringLiteral("file:") + input.value().procPathString(),
                  QStringLiteral("-vn"), QStringLiteral("-ac"), QStringLiteral("1"),
                  QStringLiteral("-ar"), QString::number(sampleRate), QStringLiteral("-f"),
                  QStringLiteral("s16le"), QStringLiteral("pipe:1")},
                 QIODevice::ReadOnly);
    if (!ffmpeg.waitForStarted())
        return speechError(unavailableText());

    Utterances utterances(ps);
    QByteArray pending;
    qint64 decodedBytes = 0;
    const QDeadlineTimer deadline{std::chrono::seconds(fileTimeLimitSeconds)};
    bool timedOut = false;
    for (;;) {
        // The wait is at least 1 ms, even once the deadline has passed.
        if (ffmpeg.bytesAvailable() == 0
            && !ffmpeg.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            // Tested before the deadline, so an FFmpeg that has already ended is not reported as a
            // timeout.
            if (ffmpeg.state() == QProcess::NotRunning)
                break;
            if (deadline.hasExpired()) {
                timedOut = true;
                break;
            }
            continue;
        }
        pending += ffmpeg.readAll();
        // A read can end in the middle of a 16-bit sample. With 4097 bytes pending, 4096 are fed
        // as 2048 samples and the odd byte waits for the next read.
        const qsizetype usable = pending.size() & ~qsizetype(1);
        utterances.feed(reinterpret_cast<const int16 *>(pending.constData()), size_t(usable / 2));
        decodedBytes += usable;
        pending.remove(0, usable);
    }
    if (timedOut) {
        ffmpeg.kill();
        ffmpeg.waitForFinished();
        // The words are dropped; the call is needed to end the open utterance on the shared
        // decoder.
        utterances.finish();
        return speechError(
            L10n::tr(QStringLiteral("la transcripción superó el tiempo máximo de %1 s"),
                     QStringLiteral("transcription took longer than %1 s"))
                .arg(fileTimeLimitSeconds));
    }
    // The exit status is settled only after this, and the last output may still be unread.
    ffmpeg.waitForFinished();
    pending += ffmpeg.readAll();
    if (pending.size() >= 2)
        utterances.feed(reinterpret_cast<const int16 *>(pending.constData()),
                        size_t(pending.size() / 2));
    const QString words = utterances.finish();
    // A failed FFmpeg run discards words already recognized. Fewer than 2 bytes in total means not
    // even one sample came out.
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0
        || decodedBytes + pending.size() < 2)
        return speechError(L10n::tr(QStringLiteral("no se pudo leer el audio"),
                                    QStringLiteral("could not read the audio")));
    if (words.isEmpty())
        return speechError(L10n::tr(QStringLiteral("no se reconoció voz en el audio"),
                                    QStringLiteral("no speech recognized in the audio")));
    return words;
}

int transcribe(const QStringList &paths)
{
    // Only the US-English model exists for pocketsphinx; a Spanish interface would get
    // English words for Spanish speech.
    if (L10n::isSpanish() || !decoder()) {
        ToolIO::printMessage(unavailableText());
        return 1;
    }
    const QString suffix = L10n::tr(QStringLiteral(" transcripción.txt"),
                                    QStringLiteral(" transcript.txt"));
    int failures = 0;
    for (const QString &path : paths) {
        const QString name = ToolIO::fileName(path);
        auto words = recognize(path);
        // A recognition error takes the place of the write result, so both kinds of failure are
        // reported below and the loop goes on to the next file.
        auto written = words ? PendingOutput::writeFile(ToolIO::folderOf(path),
                                                        ToolIO::baseName(path) + suffix,
                                                        words.value().toUtf8())
                             : ToolResult<QString>(words.error());
        if (!written) {
            ToolIO::printFailure(name, written.error().message);
            ++failures;
            continue;
        }
        ToolIO::printResult(transcriptMarker, ToolIO::fileName(written.value()));
    }
    return failures > 0 ? 1 : 0;
}

} // namespace SpeechTools
