#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <optional>

// What a run keeps of its script's two streams, whatever their size: the start of
// standard output (white space at its start skipped) when the output is to be shown, the
// end of standard error, and whether each stream as a whole was UTF-8. Fed by the waiting
// thread, read after the run.
class ScriptOutput
{
public:
    // Characters of output an alert shows and of standard error a failure message shows.
    static constexpr int shownOutputCharacters = 2000;
    static constexpr int shownErrorCharacters = 400;

    explicit ScriptOutput(bool keepOutput);

    void addOutput(const char *data, qsizetype size);
    void addError(const char *data, qsizetype size);

    // The first shownOutputCharacters user-perceived characters of the trimmed output;
    // nothing when it is empty, was not kept or is not UTF-8.
    std::optional<QString> shownOutput() const;
    // The last shownErrorCharacters of standard error; empty when it is not UTF-8.
    QString errorTail() const;

private:
    // Checks a stream in pieces, as the bytes come, against the UTF-8 the decoder accepts.
    class Utf8Check
    {
    public:
        void add(const char *data, qsizetype size);
        // Whether the stream so far, a character cut at its end aside, is UTF-8.
        bool validSoFar() const { return m_valid; }
        // Whether the whole stream, once it has ended, is UTF-8.
        bool valid() const { return m_valid && m_pending == 0; }

    private:
        bool m_valid = true;
        int m_pending = 0; // continuation bytes still expected
        uchar m_low = 0x80; // range of the next continuation byte
        uchar m_high = 0xBF;
    };

    bool m_keepOutput;
    bool m_outputStarted = false; // met something other than white space
    QStringDecoder m_outputDecoder;
    QString m_output;
    QByteArray m_error;
    Utf8Check m_outputCheck;
    Utf8Check m_errorCheck;
};
