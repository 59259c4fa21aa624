/*
 * Tests the AI file tools at three levels: data tables for prompts, file name clean-up, request
 * building and answer parsing; transfer limits through AIService::perform; and whole tool runs
 * against a server on the loopback address. A test of a whole run queues canned answers, runs the
 * task, then checks the exit status, both output streams, the files in a temporary folder and the
 * requests the server recorded. The server hands out one answer per request in the order queued,
 * so the queue must match the order of the input files. Tests that need a stored key are skipped
 * without a secret store. The settings outlive a single test, so init() puts back the ones changed
 * here.
 */
#include "fakemodelserver.h"

#include "model/l10n.h"
#include "platform/pathcodec.h"
#include "platform/sftpkeychain.h"
#include "platform/userdefaults.h"
#include "support/testsupport.h"
#include "tools/aiservice.h"
#include "tools/aitools.h"
#include "tools/toolio.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A complete Anthropic answer with a single text block. The stop reason steers the parser: the
// default is a normal end, "max_tokens" marks the text as cut and "refusal" turns the answer into
// an error. Building it with QJsonDocument escapes quotes and control characters in text, which
// the file name tests rely on.
QByteArray anthropicText(const QString &text, const char *stop = "end_turn")
{
    return QJsonDocument(
               QJsonObject{{"type", "message"},
                           {"stop_reason", stop},
                           {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}})
        .toJson(QJsonDocument::Compact);
}

// The content blocks of the first message of a request's JSON body.
QJsonArray firstMessageContent(const QByteArray &body)
{
    // A missing or mistyped step in this chain yields an empty value and in the end an empty
    // array, so a malformed body shows up as a failed comparison in the calling test and not as a
    // crash here.
    return QJsonDocument::fromJson(body)
        .object()
        .value("messages")
        .toArray()
        .at(0)
        .toObject()
        .value("content")
        .toArray();
}

// Sets the interface language: in these tests 1 gives Spanish and 2 gives English. The value is
// stored before L10n is reset, so that a language worked out after the reset cannot come from the
// previous setting.
void setLanguage(int override)
{
    UserDefaults::standard().setValue(QLatin1String(L10n::languageOverrideKey), override);
    L10n::resetForTesting();
}

} // namespace

// QtTest runs the slots in the order declared here, pairs each name with its _data slot, and calls
// init() before every row as well as before every plain test. Folder, server and settings are thus
// new each time, but keys saved in the secret store stay there for later tests, which makes the
// order of the slots matter (see noKey).
class AIToolsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void prompts_data();
    void prompts();
    void sanitize_data();
    void sanitize();
    void anthropicAnswers_data();
    void anthropicAnswers();
    void openAIAnswers_data();
    void openAIAnswers();
    void requestsAsSent();
    void endpoints_data();
    void endpoints();
    void noKey();
    void keyStoredBySecretTool();
    void summariesNeverOverwrite();
    void translateToNames();
    void pictureMode();
    void renameTakesFreeName();
    void failuresPerFile();
    void cutInputAndAnswerFail();
    void openAIModelSetting();
    void oneLanguageTexts();
    void renamedNamesAreVisibleAndFit();
    void answerLimits_data();
    void answerLimits();
    void slowAnswersWithinThePace();
    void toolUnderAddressLimit();

private:
    // Takes the account first and the key second, the reverse of SFTPKeychain::save, and returns
    // false if the store refused. Tests wrap it in QVERIFY so that a failed save is not mistaken
    // for a fault of the tool.
    bool storeKey(const QString &account, const QString &key);
    // Runs a task inside this process and returns its exit status. Each given array is
    // overwritten, not appended to, so it holds the output of this run alone; an array that is not
    // passed keeps what an earlier run left in it.
    int run(const QString &task, const QStringList &args, QByteArray *out = nullptr,
            QByteArray *err = nullptr);
    // Writes bytes under name in the test's folder and returns the full path, ready to be passed
    // as an argument to run().
    QString file(const QString &name, const QByteArray &bytes);

    // Replaced by init() for every row, so queued answers and recorded requests do not leak from
    // one row to the next and requests() counts from zero.
    std::unique_ptr<FakeModelServer> m_server;
    // Holds the inputs and also the results, since the tool writes its output files beside the
    // input.
    std::unique_ptr<TestSupport::TemporaryFolder> m_dir;
    // Set once in initTestCase(). Tests that save a key check it first and skip themselves when it
    // is false.
    bool m_haveStore = false;
};

// The environment variable is tested first, so without it the probe is not written at all. With
// it, saving an empty secret under the account "probe" must succeed before the tests count on the
// store.
void AIToolsTest::initTestCase()
{
    // A private secret store comes with the test run's D-Bus session; without one only
    // the request and answer tables run.
    m_haveStore = qEnvironmentVariableIsSet("TX_TEST_KEYRING")
                  && SFTPKeychain::save(QString(), QStringLiteral("probe")).ok();
}

void AIToolsTest::init()
{
    // The new server listens on a port the system picks, so its address is known only now and must
    // be written to the settings below. Assigning it destroys the previous server, whose
    // destructor breaks off an answer still being sent and joins its thread.
    m_server = std::make_unique<FakeModelServer>();
    m_dir = std::make_unique<TestSupport::TemporaryFolder>();
    // Both providers point at the same server; a test tells them apart by the path and headers
    // recorded.
    UserDefaults::standard().setValue(QLatin1String(AIService::anthropicBaseURLKey),
                                      QString::fromLatin1(m_server->baseURL()));
    UserDefaults::standard().setValue(QLatin1String(AIService::openAIBaseURLKey),
                                      QString::fromLatin1(m_server->baseURL()));
    // Provider and model are removed, not set to an empty value, because the two cases differ:
    // openAIModelSetting shows that a missing model sends "gpt-5" while an empty one is sent as
    // empty.
    UserDefaults::standard().remove(QLatin1String(AITools::providerKey));
    UserDefaults::standard().remove(QLatin1String(AIService::openAIModelKey));
    // English is the starting language, so a test that expects Spanish texts has to switch by
    // itself.
    setLanguage(2);
}

bool AIToolsTest::storeKey(const QString &account, const QString &key)
{
    return SFTPKeychain::save(key, account).ok();
}

int AIToolsTest::run(const QString &task, const QStringList &args, QByteArray *out, QByteArray *err)
{
    // The tool's output is collected in this object, so it has to exist before the task runs and
    // its contents are copied out before the function returns.
    ToolIO::Capture capture;
    const int status = AITools::run(task, args);
    if (out)
        *out = capture.out;
    if (err)
        *err = capture.err;
    return status;
}

QString AIToolsTest::file(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->path() + QLatin1Char('/') + name;
    TestSupport::writeFile(path, bytes);
    return path;
}

// Each row gives a task, a target language, the interface language, the expected end of the output
// file's name and a part of the instruction. The expected parts are in Spanish under either
// interface language; what follows the interface is the default target language and some of the
// suffixes.
void AIToolsTest::prompts_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("override");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("instructionPart");
    QTest::newRow("to French") << "translate-to"
                               << "French" << 2 << " — French.md"
                               << "«French»";
    // With no language given, the target is the other of the two: a Spanish interface translates
    // to "inglés" and, in the next row, an English one to "Spanish". The name appears both in the
    // suffix and between the quotation marks of the instruction.
    QTest::newRow("to default es") << "translate-to"
                                   << "" << 1 << " — inglés.md"
                                   << "«inglés»";
    QTest::newRow("to default en") << "translate-to"
                                   << "" << 2 << " — Spanish.md"
                                   << "«Spanish»";
    QTest::newRow("en") << "translate-en"
                        << "" << 2 << " — english.md"
                        << "al inglés.";
    QTest::newRow("es") << "translate-es"
                        << "" << 2 << " — español.md"
                        << "al español.";
    QTest::newRow("describe es") << "describe"
                                 << "" << 1 << " — descripción.md"
                                 << "Describe esta";
    QTest::newRow("describe en") << "describe"
                                 << "" << 2 << " — description.md"
                                 << "Describe esta";
    QTest::newRow("proofread en") << "proofread"
                                  << "" << 2 << " — proofread.md"
                                  << "Corrige";
    QTest::newRow("table") << "table"
                           << "" << 1 << " — datos.csv"
                           << "SOLO como CSV";
    // Renaming writes no new file, hence the empty suffix.
    QTest::newRow("rename") << "rename"
                            << "" << 2 << ""
                            << "nombre de archivo";
    // Task names are compared with their case, and a name that matches none falls back to the
    // summary: "Describe" gives the resumen suffix, not the description one.
    QTest::newRow("other case is a summary") << "Describe"
                                             << "" << 2 << " — resumen.md"
                                             << "Resume";
    QTest::newRow("summarize") << "summarize"
                               << "" << 1 << " — resumen.md"
                               << "Resume";
}

void AIToolsTest::prompts()
{
    QFETCH(QString, task);
    QFETCH(QString, language);
    QFETCH(int, override);
    QFETCH(QString, suffix);
    QFETCH(QString, instructionPart);
    // Must come before the prompt is built, since the default target and the suffix depend on the
    // interface language.
    setLanguage(override);
    const AITools::TaskPrompt p = AITools::prompt(task, language);
    QCOMPARE(p.suffix, suffix);
    QVERIFY2(p.instruction.contains(instructionPart), qPrintable(p.instruction));
}

// Each row pairs a name proposed by a model with the file name stem that may be used. An empty
// result means that nothing usable is left, which a rename run reports as an error for that file.
void AIToolsTest::sanitize_data()
{
    QTest::addColumn<QString>("proposal");
    QTest::addColumn<QString>("expected");
    // Slash and colon each become a hyphen and the final dot goes: "Factura: enero/2024." turns
    // into "Factura- enero-2024".
    QTest::newRow("slash colon stop") << "Factura: enero/2024."
                                      << "Factura- enero-2024";
    QTest::newRow("quotes only") << "\"\"  \""
                                 << "";
    // Blanks at the start are trimmed and everything after the first line break is dropped, so an
    // explanation added below the name does not end up in it.
    QTest::newRow("first line") << "  Informe anual\nsegunda línea"
                                << "Informe anual";
    // As a path, ".." would mean the parent folder and "." the folder itself, so both must come
    // out empty. A leading dot before other text is only stripped, as the "hidden" row shows.
    QTest::newRow("dot dot") << ".."
                             << "";
    QTest::newRow("dot") << "."
                         << "";
    QTest::newRow("hidden") << ".bashrc"
                            << "bashrc";
    // The null is added as a QChar because a plain string literal would end at it.
    QTest::newRow("nul") << QString("a") + QChar(0) + "b"
                         << "ab";
    // The limit is 70 characters as a reader counts them, not UTF-16 units. The two rows after the
    // next keep 69 letters plus one character of two units, 71 units in all.
    QTest::newRow("70 characters") << QString(80, 'x') << QString(70, 'x');
    QTest::newRow("single quote and backslash stay") << "it's a\\b"
                                                     << "it's a\\b";
    // The cut never splits a character, whatever its length in UTF-16.
    QTest::newRow("emoji at the cut") << QString(69, 'x') + "😀tail" << QString(69, 'x') + "😀";
    // The letter and its accent count as one character, the seventieth, so both stay and the "z"
    // after them is cut. A cut at 70 units would leave the "e" without its accent.
    QTest::newRow("combining mark at the cut")
        << QString(69, 'x') + "e\u0301z" << QString(69, 'x') + "e\u0301";
    // Lone surrogates (the codec's escapes among them) and non-characters are not text.
    QTest::newRow("lone surrogates") << QString("a") + QChar(0xDC80) + "b" + QChar(0xD800) << "ab";
    // U+FFFE and U+1FFFF are code points set aside as non-characters. The second lies beyond the
    // first plane, so it takes a surrogate pair in UTF-16 and has to be recognised as a whole.
    QTest::newRow("non-characters")
        << QString("a\uFFFEb") + QString::fromUcs4(U"\U0001FFFF") << "ab";
    // Format characters and controls show nothing but change how a name reads.
    QTest::newRow("direction override") << "invoice\u202Efdp.exe"
                                        << "invoicefdp.exe";
    QTest::newRow("isolates and marks") << "\u2067a\u200Fb\u2069\u061C"
                                        << "ab";
    QTest::newRow("invisible only") << "\u200B\u200D\u2060"
                                    << "";
    QTest::newRow("invisible and blanks") << " \uFEFF \u00A0\u2003"
                                          << "";
    QTest::newRow("combining mark alone") << "\u0301"
                                          << "";
    // Letters that draw as blanks make no name, and after a name they are dropped like
    // format characters, so the extension still follows what can be seen.
    QTest::newRow("hangul fillers only") << "\u3164\uFFA0\u115F\u1160"
                                         << "";
    QTest::newRow("braille blank only") << "\u2800\u2800\u2800"
                                        << "";
    QTest::newRow("blank letters and blanks") << " \u3164 \u2800\u00A0"
                                              << "";
    // The name is 7 letters followed by 120 fillers. All the fillers must go, not just those past
    // the limit of 70, or 63 blank cells would stand between the name and its extension.
    QTest::newRow("blank letters after a name")
        << QString("Factura") + QString(60, QChar(0x3164)) + QString(60, QChar(0x2800))
        << "Factura";
    // Fillers inside the name vanish while the ordinary space stays. The one before the final dot
    // goes as well, and so does the dot: the result is "Acta 2024".
    QTest::newRow("blank letters inside a name") << "Acta\uFFA0\u2800 2024\u1160."
                                                 << "Acta 2024";
    // This row and the next guard against dropping too much: real Hangul syllables and Braille
    // cells with dots come from the same scripts as the blanks above and must stay unchanged.
    QTest::newRow("hangul syllable stays") << "\uD55C\uAE00"
                                           << "\uD55C\uAE00";
    QTest::newRow("braille letters stay") << "\u2813\u2811\u2807"
                                          << "\u2813\u2811\u2807";
    // Tab and bell are removed, but U+0085 is a line break, so the "d" after it belongs to a
    // second line and is lost: the result is "abc", not "abcd".
    QTest::newRow("controls") << "a\tb\u0007c\u0085d"
                              << "abc";
    QTest::newRow("line separator ends the line") << "uno\u2028dos"
                                                  << "uno";
}

void AIToolsTest::sanitize()
{
    QFETCH(QString, proposal);
    QFETCH(QString, expected);
    QCOMPARE(AITools::sanitizeFilename(proposal), expected);
}

// For a row with ok true, text is the exact answer; otherwise it is a part of the error message,
// and truncated is not looked at.
void AIToolsTest::anthropicAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("truncated");
    // The text blocks are joined without a separator and the block of another type between them is
    // skipped, giving "ab".
    QTest::newRow("two blocks joined")
        << 200
        << QByteArray(
               R"({"content":[{"type":"text","text":"a"},{"type":"tool_use"},{"type":"text","text":"b"}]})")
        << true << "ab" << false;
    // An answer cut by the length limit still counts as a success and carries its text; only the
    // truncated flag tells it apart. The caller decides what to do with it, see
    // cutInputAndAnswerFail.
    QTest::newRow("max tokens") << 200 << anthropicText("part", "max_tokens") << true << "part"
                                << true;
    // When the service complains about the key, the message gets a hint about the kind of key
    // needed. The next row shows an ordinary error passed on without the hint.
    QTest::newRow("key hint") << 401
                              << QByteArray(
                                     R"({"type":"error","error":{"message":"invalid x-api-key"}})")
                              << false
                              << "Claude: invalid x-api-key — the key must be an Anthropic API key"
                              << false;
    QTest::newRow("no hint") << 400
                             << QByteArray(R"({"type":"error","error":{"message":"overloaded"}})")
                             << false << "Claude: overloaded" << false;
    // Here the error is a number and not an object, so there is no message to quote and a general
    // text takes its place.
    QTest::newRow("no message") << 400 << QByteArray(R"({"type":"error","error":5})") << false
                                << "Claude: error de la API" << false;
    // A body that is both an error and a refusal reports the error, whose message says more.
    QTest::newRow("error wins over refusal")
        << 400 << QByteArray(R"({"type":"error","stop_reason":"refusal","error":{"message":"m"}})")
        << false << "Claude: m" << false;
    // A refusal fails even though the body holds a text block; that text must not be taken for the
    // answer.
    QTest::newRow("refusal") << 200 << anthropicText("x", "refusal") << false
                             << "Claude declined the request for safety reasons." << false;
    // Content that is present but has no text, and content that is missing as in the next row,
    // give two different messages.
    QTest::newRow("no text") << 200 << QByteArray(R"({"content":[{"type":"text","text":""}]})")
                             << false << "Claude no devolvió texto" << false;
    QTest::newRow("no content") << 200 << QByteArray(R"({"id":1})") << false
                                << "respuesta inesperada de Claude" << false;
    // Valid JSON that is not an object is refused with the same message as an empty body. The html
    // row differs: there the JSON parser fails, and its own words are shown.
    QTest::newRow("array") << 200 << QByteArray("[1]") << false << "unreadable server response"
                           << false;
    QTest::newRow("html page") << 502 << QByteArray("<html><body>Bad gateway</body></html>")
                               << false << "illegal value" << false;
    QTest::newRow("empty body") << 200 << QByteArray() << false << "unreadable server response"
                                << false;
}

void AIToolsTest::anthropicAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(bool, truncated);
    const ToolResult<AIService::Answer> answer = AIService::parseAnthropic({status, body});
    QCOMPARE(answer.ok(), ok);
    if (ok) {
        QCOMPARE(answer.value().text, text);
        QCOMPARE(answer.value().truncated, truncated);
    } else {
        // The message may hold more than the expected part, so this looks for the part only, and a
        // failure prints the whole message. Code 20 is checked for every kind of failure in the
        // table.
        QVERIFY2(answer.error().message.contains(text), qPrintable(answer.error().message));
        QCOMPARE(answer.error().code, 20);
    }
}

void AIToolsTest::openAIAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("truncated");
    // Of several choices the first one counts, so "no" is ignored.
    QTest::newRow("answer") << QByteArray(
        R"({"choices":[{"message":{"content":"hola"}},{"message":{"content":"no"}}]})")
                            << true << "hola" << false;
    QTest::newRow("length") << QByteArray(
        R"({"choices":[{"finish_reason":"length","message":{"content":"ho"}}]})")
                            << true << "ho" << true;
    QTest::newRow("error") << QByteArray(R"({"error":{"message":"bad key"}})") << false
                           << "OpenAI: bad key" << false;
    QTest::newRow("error without message")
        << QByteArray(R"({"error":{}})") << false << "OpenAI: error de la API" << false;
    // An "error" field that is null means no error, so the test for an error must look at the
    // value and not only at whether the key is present.
    QTest::newRow("null error ignored")
        << QByteArray(R"({"error":null,"choices":[{"message":{"content":"x"}}]})") << true << "x"
        << false;
    QTest::newRow("null content") << QByteArray(R"({"choices":[{"message":{"content":null}}]})")
                                  << false << "respuesta inesperada de OpenAI" << false;
    QTest::newRow("no choices") << QByteArray(R"({"choices":[]})") << false
                                << "respuesta inesperada de OpenAI" << false;
}

void AIToolsTest::openAIAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(bool, truncated);
    // The status is 200 in every row, so the error rows show that the body alone is enough to make
    // an answer fail. The messages are compared in full here, unlike in the Anthropic table.
    const ToolResult<AIService::Answer> answer = AIService::parseOpenAI({200, body});
    QCOMPARE(answer.ok(), ok);
    if (ok) {
        QCOMPARE(answer.value().text, text);
        QCOMPARE(answer.value().truncated, truncated);
    } else {
        QCOMPARE(answer.error().message, text);
    }
}

void AIToolsTest::requestsAsSent()
{
    const AIService::Request claude = AIService::anthropicRequest("u", "KEY", "I", QString("D"),
                                                                  std::nullopt);
    // The headers are checked by position, since their order is part of what is sent. The test
    // with secret-tool checks that the same order reaches the server.
    QCOMPARE(claude.headers.size(), 4);
    QCOMPARE(claude.headers.at(0).first, QByteArray("Content-Type"));
    QCOMPARE(claude.headers.at(1), qMakePair(QByteArray("x-api-key"), QByteArray("KEY")));
    QCOMPARE(claude.headers.at(2).second, QByteArray("2023-06-01"));
    QCOMPARE(claude.headers.at(3).second, QByteArray("server-side-fallback-2026-07-01"));
    const QJsonObject body = QJsonDocument::fromJson(claude.body).object();
    QCOMPARE(body.value("model").toString(), QString("claude-opus-5"));
    QCOMPARE(body.value("max_tokens").toInt(), 8192);
    QCOMPARE(body.value("fallbacks").toString(), QString("default"));
    const QJsonArray content =
        body.value("messages").toArray().at(0).toObject().value("content").toArray();
    // Without a picture there is one block: the instruction, a blank line and the document between
    // its tags.
    QCOMPARE(content.size(), 1);
    QCOMPARE(content.at(0).toObject().value("text").toString(),
             QString("I\n\n<documento>\nD\n</documento>"));

    const AIService::Request picture = AIService::anthropicRequest("u", "K", "I",
                                                                   QString("ignored"),
                                                                   QByteArray("JPG"));
    // With a picture the document text is left out: the first block is the picture in base64
    // ("JPG" encodes to "SlBH") and the second is the bare instruction, without document tags.
    const QJsonArray blocks = firstMessageContent(picture.body);
    QCOMPARE(blocks.size(), 2);
    QCOMPARE(blocks.at(0).toObject().value("source").toObject().value("data").toString(),
             QString("SlBH"));
    QCOMPARE(blocks.at(1).toObject().value("text").toString(), QString("I"));

    const AIService::Request openai = AIService::openAIRequest("u", "K", "", "I", std::nullopt,
                                                               QByteArray("JPG"));
    QCOMPARE(openai.headers.size(), 2);
    QCOMPARE(openai.headers.at(1), qMakePair(QByteArray("Authorization"), QByteArray("Bearer K")));
    const QJsonObject o = QJsonDocument::fromJson(openai.body).object();
    // QJsonObject returns its keys sorted, so this compares the full set of fields: a field added
    // to the OpenAI request makes it fail. The empty model name passed in is sent as it is.
    QCOMPARE(o.keys(), QStringList({"messages", "model"}));
    QCOMPARE(o.value("model").toString(), QString(""));
    const QJsonArray parts =
        o.value("messages").toArray().at(0).toObject().value("content").toArray();
    // The order differs from Anthropic's: here the picture is the second part, given as a data
    // URL.
    QCOMPARE(parts.at(1).toObject().value("image_url").toObject().value("url").toString(),
             QString("data:image/jpeg;base64,SlBH"));
}

// Over https a remote host is accepted; over plain http only this machine is, in any of its
// spellings. The base may end in a slash without doubling the one before "v1".
void AIToolsTest::endpoints_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QByteArray>("expected"); // empty: refused
    QTest::newRow("https") << "https://api.example.org/"
                           << QByteArray("https://api.example.org/v1/messages");
    QTest::newRow("loopback http")
        << "http://127.0.0.1:8080" << QByteArray("http://127.0.0.1:8080/v1/messages");
    QTest::newRow("localhost http")
        << "http://localhost:9" << QByteArray("http://localhost:9/v1/messages");
    QTest::newRow("ipv6 loopback") << "http://[::1]:9" << QByteArray("http://[::1]:9/v1/messages");
    QTest::newRow("loopback http, short form")
        << "http://127.1:9" << QByteArray("http://127.0.0.1:9/v1/messages");
    QTest::newRow("mapped loopback http")
        << "http://[::ffff:127.0.0.2]:9" << QByteArray("http://[::ffff:127.0.0.2]:9/v1/messages");
    QTest::newRow("remote http") << "http://api.example.org" << QByteArray();
    QTest::newRow("remote ipv6 http") << "http://[2001:db8::1]" << QByteArray();
    // The host is a remote name that merely begins like the loopback address; comparing prefixes
    // would let it through.
    QTest::newRow("name that starts like loopback")
        << "http://127.0.0.1.example.org" << QByteArray();
    QTest::newRow("private http") << "http://192.168.1.2" << QByteArray();
    QTest::newRow("ftp") << "ftp://127.0.0.1" << QByteArray();
    QTest::newRow("garbage") << "not a url" << QByteArray();
}

void AIToolsTest::endpoints()
{
    QFETCH(QString, base);
    QFETCH(QByteArray, expected);
    UserDefaults::standard().setValue(QLatin1String(AIService::anthropicBaseURLKey), base);
    const ToolResult<QByteArray> url = AIService::endpoint(AIService::Provider::anthropic);
    // An empty expected value stands for a refusal, so a row cannot pass by returning an
    // unexpected address.
    QCOMPARE(url.ok(), !expected.isEmpty());
    if (url.ok())
        QCOMPARE(url.value(), expected);
}

void AIToolsTest::noKey()
{
    if (!m_haveStore)
        QSKIP("no secret store in this session");
    QVERIFY(storeKey("anthropic-api", "   \n ")); // blanks only count as none
    QByteArray out, err;
    // There is no file argument, yet the run fails: the key is looked up before the files are
    // considered. This message is about the whole run, so it has neither a file name in front nor
    // a line break at the end.
    QCOMPARE(run("translate-to", {"French"}, &out, &err), 1);
    QCOMPARE(err, QByteArray("No API key configured for Claude (Anthropic). Add it in "
                             "Talvorandix → Settings → Artificial intelligence."));
    setLanguage(1);
    UserDefaults::standard().setValue(QLatin1String(AITools::providerKey), 1);
    // This relies on no key having been saved for OpenAI so far. A test that saves one therefore
    // has to be declared after this one.
    QCOMPARE(run("describe", {file("a.txt", "x")}, &out, &err), 1);
    QCOMPARE(err, QByteArray("No hay clave de API configurada para OpenAI. Añádela en "
                             "Talvorandix → Ajustes → Inteligencia artificial."));
    // Neither run may have contacted the service: without a key there is nothing to send.
    QVERIFY(m_server->requests().isEmpty());
    // With a key and no file: nothing to do, success.
    QVERIFY(storeKey("openai-api", "k"));
    QCOMPARE(run("translate-to", {"French"}), 0);
    QVERIFY(m_server->requests().isEmpty());

    // A plain-http address that is not this machine is refused before the key is sent.
    UserDefaults::standard().setValue(QLatin1String(AIService::openAIBaseURLKey),
                                      QStringLiteral("http://10.255.255.1"));
    // The key saved above is valid here, so the address is the only reason left to fail. The error
    // names the address so that the user can find the setting.
    QCOMPARE(run("summary", {file("b.txt", "x")}, &out, &err), 1);
    QVERIFY(err.contains("http://10.255.255.1"));
    QVERIFY(m_server->requests().isEmpty());
}

// A key saved by another program must be found under the same service and account attributes, and
// cleaned before use. It replaces the blank key left by noKey.
void AIToolsTest::keyStoredBySecretTool()
{
    if (!m_haveStore || QStandardPaths::findExecutable("secret-tool").isEmpty())
        QSKIP("no secret store or secret-tool in this session");
    QProcess store;
    store.start("secret-tool", {"store", "--label", "test", "service", "Talvorandix SFTP",
                                "account", "anthropic-api"});
    QVERIFY(store.waitForStarted());
    store.write(" sk-ant\n 123 ");
    // The secret is read from standard input up to its end, so the channel has to be closed before
    // waiting, or both sides would wait for each other.
    store.closeWriteChannel();
    QVERIFY(store.waitForFinished());
    QCOMPARE(store.exitCode(), 0);

    m_server->answer(200, anthropicText("resumen"));
    const QString input = file("notes.txt", "  some text  ");
    QByteArray out, err;
    QCOMPARE(run("summary", {input}, &out, &err), 0);
    QCOMPARE(out, QByteArray("IA: notes — resumen.md\n"));
    QCOMPARE(TestSupport::readFile(m_dir->path() + "/notes — resumen.md"), QByteArray("resumen"));
    const auto requests = m_server->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).method, QByteArray("POST"));
    QCOMPARE(requests.at(0).path, QByteArray("/v1/messages"));
    // Blanks and the line break are removed from the inside of the key as well as from its ends: "
    // sk-ant\n 123 " is sent as "sk-ant123". A line break left in would split the header.
    QVERIFY(requests.at(0).headerLines.contains("x-api-key: sk-ant123"));
    // Our four headers arrive in their order among curl's own.
    QList<QByteArray> ours;
    // The client adds headers of its own, so the recorded names are filtered before the
    // comparison. The server stores them in lower case and in the order received.
    for (const QByteArray &name : requests.at(0).headerNames) {
        if (name == "content-type" || name == "x-api-key" || name.startsWith("anthropic-"))
            ours << name;
    }
    QCOMPARE(ours, QList<QByteArray>(
                       {"content-type", "x-api-key", "anthropic-version", "anthropic-beta"}));
    const QJsonObject body = QJsonDocument::fromJson(requests.at(0).body).object();
    const QString text = body.value("messages")
                             .toArray()
                             .at(0)
                             .toObject()
                             .value("content")
                             .toArray()
                             .at(0)
                             .toObject()
                             .value("text")
                             .toString();
    // The blanks around the file's text are trimmed before it is put between the tags.
    QVERIFY(text.endsWith("\n\n<documento>\nsome text\n</documento>"));
}

void AIToolsTest::summariesNeverOverwrite()
{
    if (!m_haveStore)
        QSKIP("no secret store in this session");
    QVERIFY(storeKey("anthropic-api", "k"));
    const QString input = file("notes.txt", "text");
    // The three answers differ, so the checks below show which run wrote which file: the first
    // result keeps its name and its content, and later ones get " 2" and " 3" before the
    // extension.
    for (int i = 0; i < 3; ++i)
        m_server->answer(200, anthropicText(QString("summary %1").arg(i)));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(run("summary", {input}), 0);
    QCOMPARE(TestSupport::readFile(m_dir->path() + "/notes — resumen.md"), QByteArray("summary 0"));
    QCOMPARE(TestSupport::readFile(m_dir->path() + "/notes — resumen 2.md"),
             QByteArray("summary 1"));
    QCOMPARE(TestSupport::readFile(m_dir->path() + "/notes — resumen 3.md"),
             QByteArray("summary 2"));
    // No temporary file may stay behind. QDir::Hidden is needed because such names begin with a
    // dot and would otherwise not be listed.
    QVERIFY(!QDir(m_dir->path()).entryList(QDir::Hidden | QDir::Files).join(",").contains(".tx-"));
}

void AIToolsTest::translateToNames()
{
    if (!m_haveStore)
        QSKIP("no secret store in this session");
    QVERIFY(storeKey("anthropic-api", "k"));
    const QString input = file("a.txt", "hello");
    m_server->answer(200, anthropicText("bonjour"));
    m_server->answer(200, anthropicText("olá"));
    QByteArray out;
    // For this task the first argument is the target language and the files follow it.
    QCOMPARE(run("translate-to", {"French", input}, &out), 0);
    QCOMPARE(out, QByteArray("IA: a — French.md\n"));
    // A "/" in the language names the file, never a folder.
    QCOMPARE(run("translate-to", {"pt/BR", input}, &out), 0);
    QCOMPARE(out, QByteArray("IA: a — pt-BR.md\n"));
    // Only the file name has its slash replaced; the instruction sent to the model keeps the
    // language as it was typed.
    QVERIFY(m_server->requests().at(1).body.contains("pt/BR"));
    QVERIFY(!QFileInfo::exists(m_dir->path() + "/a — pt"));
}

void AIToolsTest::pictureMode()
{
    if (!m_haveStore)
        QSKIP("no secret store in this session");
    QVERIFY(storeKey("anthropic-api", "k"));
    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(Qt::red);
    // The upper-case extension shows that a picture is recognised whatever the case of its ending.
    const QString photo = m_dir->path() + "/photo.PNG";
    QVERIFY(big.save(photo, "PNG"));
    m_server->answer(200, anthropicText("a red picture"));
    QByteArray out;
    QCOMPARE(run("describe", {photo}, &out), 0);
    QCOMPARE(out, QByteArray("IA: photo — description.md\n"));
    const QJsonArray blocks = firstMessageContent(m_server->requests().at(0).body);
    QCOMPARE(blocks.at(0).toObject().value("type").toString(), QString("image"));
    const QByteArray jpeg = QByteArray::fromBase64(
        blocks.at(0).toObject().value("source").toObject().value("data").toString().toLatin1());
    QBuffer buffer;
    buffer.setData(jpeg);
    QImageReader reader(&buffer, "jpeg");
    // The picture is sent as JPEG, reduced with its proportions kept: 4000 by 3000 is halved to
    // 2000 by 1500. The size comes from the image header, so the pixels are not decoded.
    QCOMPARE(reader.size(), QSize(2000, 1500));

    // "describe" on a text file sends its text with the picture instruction.
    m_server->answer(200, anthropicText("d"));
    QCOMPARE(run("describe", {file("t.md", "# Title")}), 0);
    const QString text = firstMessageContent(m_server->requests().at(1).body)
                             .at(0)
                             .toObject()
                             .value("text")
                             .toString();
    QVERIFY(text.startsWith("Describe esta imagen"));
    QVERIFY(text.contains("<documento>\n# Title\n</documento>"));
}

// Follows a rename from the proposed text to the name on disk: the proposal is cleaned as in the
// sanitize table, the file's own extension is added, and a number goes before that extension if
// the name is taken.
void AIToolsTest::renameTakesFreeName()
{
    if (!m_haveStore)
        QSKIP("no secret store in this session");
    QVERIFY(storeKey("anthropic-api", "k"));
    const QString scan = file("scan.txt", "invoice");
    // Takes the name the proposal leads to, so the rename must move on to " 2" and leave this
    // file's content alone.
    file("Factura- enero-2024.txt", "someone else's file");
    m_server->answer(200, anthropicText("Factura: enero/2024."));
    QByteArray out, err;
    const int status = run("rename", {scan}, &out, &err);
    // The error output is compared before the status, so a failed run shows its message in the
    // test log and not just a wrong number.
    QCOMPARE(err, QByteArray());
    QCOMPARE(status, 0);
    QCOMPARE(out, QByteArray("RENOMBRADO: scan.txt → Factura- enero-2024 2.txt\n"));
    QCOMPARE(TestSupport::readFile(m_dir->path() + "/Factura- enero-2024.txt"),
             QByteArray("someone else's file"));
    QCOMPARE(TestSupport::readFile(m_dir->path() + "/Factura- enero-2024 2.txt"),
             QByteArray("invoice"));

    // A proposal that would be ".." or a hidden name never becomes one.
    const QString notes = file("notes", "x");
    m_server->answer(200, anthropicText(".."));
    // A proposal with nothing usable fails the run and leaves the file under its old name, so the
    // same file serves for the next tries.
    QCOMPARE(run("rename", {notes}, &out, &err), 1);
    QCOMPARE(err, QByteArray("notes: nombre sugerido vacío\n"));
    setLanguage(1);
    m_server->answer(200, anthropicText("\"\" "));
    QCOMPARE(run("rename", {notes}, &out, &err), 1);
    QCOMPARE(err, QByteArray("notes: nombre sugerido vacío\n"));
    QVERIFY(QFileInfo::exists(notes));
    // The leading dot is dropped, so the file does not become hidden. The input has no extension,
    // and none is added.
    m_server->answer(200, anthropicText(".profile"));
    QCOMPARE(run("rename", {notes}, &out, &err), 0);
    QCOMPARE(out, QByteArray("RENOMBRADO: notes → profile\n"));

    // A name that is not UTF-8 is renamed, and its lossy twin is left alone.
    const QByteArray root = PathCodec::encode(m_dir->path()) + '/';
    const QString odd = PathCodec::decode(root + "bad\xFF.txt");
    // This twin has the name that results when the byte FF is replaced by U+FFFD. If the tool lost
    // the original bytes on the way, it would rename this file instead.
    QVERIFY(TestSupport::writeFile(m_dir->path() + "/bad\uFFFD.txt", "twin"));
    {
        QFile f;
        // The name is given to the C library as raw bytes, so exactly the byte FF reaches the disk
        // with no text conversion in between.
        FILE *raw = ::fopen((root + "bad\xFF.txt").constData(), "w");
        QVERIFY(raw);
        ::fputs("odd", raw);
        ::fclose(raw);
    }
    // Its error lines name it in its own bytes.
    m_server->answer(200, anthropicText("\u3164"));
    QCOMPARE(run("rename", {odd}, &out, &err), 1);
    QCOMPARE(err, QByteArray("bad\xFF.txt: nombre sugerido vacío\n"));
    m_server->answer(200, anthropicText("renamed"));
    QCOMPARE(run("rename", {odd}, &out, &err), 0);
    QCOMPARE(out, QByteArray("RENOMBRADO: bad\xFF.txt → renamed.txt\n"));
    QCOMPARE(TestSupport::readFile(m_dir->path() + "/renamed.txt"), QByteArray("odd"));
    QCOMPARE(TestSupport::readFile(m_dir->path() + "/bad\uFFFD.txt"), QByteArray("twin"));
}

void AIToolsTest::failuresPerFile()
{
    if (!m_haveStore)
        QSKIP("no secret store in this session");
    QVERIFY(storeKey("anthropic-api", "k"));
    const QString a = file("a.txt", "one"), b = file("b.txt", "two"), c = file("c.txt", "three");
    // One answer per file, in the order of the arguments. The failure in the middle must neither
    // stop the run nor shift the answers: c.txt has to receive "C".
    m_server->answer(200, anthropicText("A"));
    m_server->answer(502, "<html>Bad gateway</html>", "text/html");
    m_server->answer(200, anthropicText("C"));
    QByteArray out, err;
    // One failed file is enough for status 1, even though the other two were written and reported.
    QCOMPARE(run("summary", {a, b, c}, &out, &err), 1);
    QCOMPARE(out, QByteArray("IA: a — resumen.md\nIA: c — resumen.md\n"));
    QCOMPARE(err, QByteArray("b.txt: illegal value\n")); // the JSON parser's own words
    QVERIFY(!QFileInfo::exists(m_dir->path() + "/b — resumen.md"));

    // An empty document and a missing file fail on their own.
    QCOMPARE(run("summary", {file("empty.txt", "  \n "), m_dir->path() + "/missing.txt"}, &out,
                 &err),
             1);
    QVERIFY(err.contains("empty.txt: the document contains no readable text\n"));
    QVERIFY(err.contains("missing.txt: "));
}

void AIToolsTest::cutInputAndAnswerFail()
{
    if (!m_haveStore)
        QSKIP("no secret store in this session");
    QVERIFY(storeKey("anthropic-api", "k"));
    // 200,000 characters: the first 150,000 go, and the run says so.
    const QString big = file("big.txt", QByteArray(100000, 'a') + QByteArray(100000, 'b'));
    m_server->answer(200, anthropicText("ok"));
    QByteArray out, err;
    // The result is written and reported, but the status is 1 because the summary covers only a
    // part of the document.
    QCOMPARE(run("summary", {big}, &out, &err), 1);
    QCOMPARE(out, QByteArray("IA: big — resumen.md\n"));
    QVERIFY(err.contains("150000"));
    const QString sent = firstMessageContent(m_server->requests().at(0).body)
                             .at(0)
                             .toObject()
                             .value("text")
                             .toString();
    // The 12 is the length of the opening tag with its line break, so open is where the document
    // text starts and the difference below is the number of characters sent.
    const qsizetype open = sent.indexOf("<documento>\n") + 12;
    QCOMPARE(sent.indexOf("\n</documento>") - open, qsizetype(150000));
    // The first 150,000 characters are all 100,000 of "a" and then 50,000 of "b". Finding exactly
    // 50,000 of "b" before the closing tag, and no longer run, shows that the end was cut and not
    // the beginning.
    QVERIFY(sent.contains(QString(50000, 'b') + "\n</documento>"));
    QVERIFY(!sent.contains(QString(50001, 'b')));

    m_server->answer(200, anthropicText("cut", "max_tokens"));
    // The same rule holds for a cut answer: the text received is saved, and the status with the
    // error line tells that it is incomplete.
    QCOMPARE(run("summary", {file("s.txt", "x")}, &out, &err), 1);
    QCOMPARE(out, QByteArray("IA: s — resumen.md\n"));
    QCOMPARE(err, QByteArray("s.txt: the answer was cut at the service's length limit\n"));
}

void AIToolsTest::openAIModelSetting()
{
    if (!m_haveStore)
        QSKIP("no secret store in this session");
    QVERIFY(storeKey("openai-api", "ok"));
    UserDefaults::standard().setValue(QLatin1String(AITools::providerKey), 1);
    m_server->answer(200, R"({"choices":[{"message":{"content":"x"}}]})");
    m_server->answer(200, R"({"choices":[{"message":{"content":"y"}}]})");
    const QString input = file("a.csv", "1,2");
    // The first run finds no model setting, as init() removed it, and sends "gpt-5". The second
    // finds an empty one and sends it empty: the default replaces a missing setting only.
    QCOMPARE(run("table", {input}), 0);
    UserDefaults::standard().setValue(QLatin1String(AIService::openAIModelKey), QString());
    QCOMPARE(run("table", {input}), 0);
    const auto requests = m_server->requests();
    QCOMPARE(requests.at(0).path, QByteArray("/v1/chat/completions"));
    QVERIFY(requests.at(0).headerLines.contains("Authorization: Bearer ok"));
    QCOMPARE(QJsonDocument::fromJson(requests.at(0).body).object().value("model").toString(),
             QString("gpt-5"));
    QCOMPARE(QJsonDocument::fromJson(requests.at(1).body).object().value("model").toString(),
             QString(""));
    // The second table goes to a file of its own, numbered like the summaries.
    QCOMPARE(TestSupport::readFile(m_dir->path() + "/a — datos 2.csv"), QByteArray("y"));
}

// These texts exist in Spanish only: an English interface shows them as they are.
void AIToolsTest::oneLanguageTexts()
{
    if (!m_haveStore)
        QSKIP("no secret store in this session");
    QVERIFY(storeKey("anthropic-api", "k"));
    QVERIFY(storeKey("openai-api", "k"));
    const QString input = file("a.txt", "text");
    m_server->answer(200, R"({"content":[{"type":"tool_use"}]})");
    m_server->answer(200, R"({"id":1})");
    m_server->answer(400, R"({"type":"error","error":5})");
    // Taken by the rename run further down, after the summary run has used the three answers
    // before it. Only quotes and blanks are proposed, so no name is left.
    m_server->answer(200, anthropicText(" \" \""));
    QByteArray out, err;
    // The same file is passed three times to get three answers in one run, and each failure
    // produces its own line.
    QCOMPARE(run("summary", {input, input, input}, &out, &err), 1);
    QCOMPARE(QString::fromUtf8(err), QString("a.txt: Claude no devolvió texto\n"
                                             "a.txt: respuesta inesperada de Claude\n"
                                             "a.txt: Claude: error de la API\n"));
    QCOMPARE(run("rename", {input}, &out, &err), 1);
    QCOMPARE(QString::fromUtf8(err), QString("a.txt: nombre sugerido vacío\n"));

    UserDefaults::standard().setValue(QLatin1String(AITools::providerKey), 1);
    m_server->answer(200, R"({"error":{"type":"x"}})");
    m_server->answer(200, R"({"choices":[]})");
    QCOMPARE(run("summary", {input, input}, &out, &err), 1);
    QCOMPARE(QString::fromUtf8(err), QString("a.txt: OpenAI: error de la API\n"
                                             "a.txt: respuesta inesperada de OpenAI\n"));
    QVERIFY(out.isEmpty());
}

void AIToolsTest::renamedNamesAreVisibleAndFit()
{
    if (!m_haveStore)
        QSKIP("no secret store in this session");
    QVERIFY(storeKey("anthropic-api", "k"));
    // The document's own text steers the proposal: no override may make it read as
    // another name, and nothing invisible may make a name.
    const QString report = file("report.txt", "one");
    m_server->answer(200, anthropicText("invoice\u202Efdp.exe"));
    QByteArray out, err;
    QCOMPARE(run("rename", {report}, &out, &err), 0);
    // With the override in place the name would be displayed as "invoiceexe.pdf". Without it the
    // name reads in its true order, and the file keeps its own extension after it.
    QCOMPARE(QString::fromUtf8(out), QString("RENOMBRADO: report.txt → invoicefdp.exe.txt\n"));
    QCOMPARE(TestSupport::readFile(m_dir->path() + "/invoicefdp.exe.txt"), QByteArray("one"));

    const QString notes = file("notes.txt", "two");
    m_server->answer(200, anthropicText("\u200B\u200D\u2060"));
    QCOMPARE(run("rename", {notes}, &out, &err), 1);
    QCOMPARE(QString::fromUtf8(err), QString("notes.txt: nombre sugerido vacío\n"));
    QVERIFY(QFileInfo::exists(notes));

    // Hangul fillers and blank Braille cells draw nothing: alone they are no name, and
    // after a name they would hide its extension far to the right.
    m_server->answer(200, anthropicText("\u3164\uFFA0\u2800"));
    QCOMPARE(run("rename", {notes}, &out, &err), 1);
    QCOMPARE(QString::fromUtf8(err), QString("notes.txt: nombre sugerido vacío\n"));
    QVERIFY(QFileInfo::exists(notes));
    m_server->answer(200, anthropicText("Acta" + QString(50, QChar(0x3164)) + "\u2800\u1160"));
    QCOMPARE(run("rename", {notes}, &out, &err), 0);
    QCOMPARE(QString::fromUtf8(out), QString("RENOMBRADO: notes.txt → Acta.txt\n"));
    QCOMPARE(TestSupport::readFile(m_dir->path() + "/Acta.txt"), QByteArray("two"));

    // Seventy characters of 21 bytes each (a letter and ten combining marks) are 1,470
    // bytes: the name is cut between characters to fit one name's 255 bytes, twice (the
    // second time with room for its " 2").
    const QString heavy = QString("e") + QString(10, QChar(0x0301));
    QString proposal;
    for (int i = 0; i < 70; ++i)
        proposal += heavy;
    // Both rounds propose the same name. In the first, 11 characters of 21 bytes and ".txt" make
    // 235 bytes, and a twelfth would reach 256. In the second the name is taken, so the " 2" has
    // to fit as well.
    for (int round = 0; round < 2; ++round) {
        const QString input = file(QString("scan%1.txt").arg(round), "three");
        m_server->answer(200, anthropicText(proposal));
        QCOMPARE(run("rename", {input}, &out, &err), 0);
        QCOMPARE(err, QByteArray());
        QVERIFY(!QFileInfo::exists(input));
    }
    // Neither the inputs nor the files renamed earlier in this test begin with "e", so the pattern
    // finds just the results of the two rounds.
    const QStringList renamed = QDir(m_dir->path()).entryList({"e*"}, QDir::Files, QDir::Name);
    QCOMPARE(renamed.size(), 2);
    for (const QString &name : renamed) {
        QVERIFY2(PathCodec::encode(name).size() <= 255, qPrintable(name));
        QVERIFY(name.endsWith(".txt"));
        QCOMPARE(TestSupport::readFile(m_dir->path() + "/" + name), QByteArray("three"));
        // Without the extension and the number, what is left must be a multiple of 11 UTF-16
        // units, one letter and its ten marks. A remainder would mean that a letter had lost some
        // of its marks.
        const QString stem = name.left(name.size() - 4).remove(" 2");
        QCOMPARE(stem.size() % heavy.size(), 0); // whole characters only
        QVERIFY(stem.startsWith(heavy + heavy));
    }
}

// Each row names a way for the server to misbehave, the time allowed in total and the exact
// message of the limit that must stop it.
void AIToolsTest::answerLimits_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("totalSeconds");
    QTest::addColumn<QString>("message");
    // The server announces 2 MiB in Content-Length, twice the cap. The other two rows on the cap
    // announce no length, so there it has to be enforced while the bytes arrive.
    QTest::newRow("announced length over the cap")
        << "announced" << 20 << "the service's answer exceeds the limit of 1 MiB";
    QTest::newRow("huge body without length")
        << "huge" << 20 << "the service's answer exceeds the limit of 1 MiB";
    QTest::newRow("endless body") << "endless" << 20
                                  << "the service's answer exceeds the limit of 1 MiB";
    // Framing that never ends moves no answer byte: once the body has begun the pace
    // ends it, and its bytes count against the bound of the headers.
    const QString framingBound = "the answer's headers, chunk lines and trailers exceed 256 KiB";
    const QString slow = "the service's answer arrives too slowly (under 1024 bytes a second)";
    // The server sends 48 bytes every 50 ms, at most 960 a second, which is just below the floor
    // of 1024. The flood in the next row is fast enough for the pace and meets the bound on
    // framing instead.
    QTest::newRow("chunk extension without end") << "extension" << 20 << slow;
    QTest::newRow("chunk extension flood") << "extensionFlood" << 20 << framingBound;
    QTest::newRow("one-byte chunks") << "tinyChunks" << 20 << framingBound;
    QTest::newRow("trailers without end") << "trailers" << 20 << framingBound;
    // A status or header line that never ends is held by curl, which shows none of it
    // (it ran to the idle limit): the pace is judged from the response's first byte.
    QTest::newRow("header line without end") << "header" << 20 << slow;
    // A byte every half second stays within the idle limit of 4 seconds, so only the pace can end
    // this one early.
    QTest::newRow("status line without end") << "status" << 20 << slow;
    QTest::newRow("two bytes a second")
        << "trickle" << 20 << "the service's answer arrives too slowly (under 1024 bytes a second)";
    // At 4096 bytes a second the pace is kept, but 200,000 characters would need about 49 seconds,
    // so the total of 3 seconds ends it.
    QTest::newRow("steady but past the total")
        << "steady" << 3 << "the service did not finish answering within 3 s";
}

// The limits themselves, small enough to reach quickly; the tool's run below shows the
// real cap under a memory limit.
void AIToolsTest::answerLimits()
{
    QFETCH(QString, kind);
    QFETCH(int, totalSeconds);
    QFETCH(QString, message);
    if (kind == "announced")
        m_server->answer(200, QByteArray(2 * 1024 * 1024, 'x'));
    else if (kind == "huge")
        m_server->answerStream(400LL * 1024 * 1024);
    else if (kind == "endless")
        m_server->answerStream(-1);
    else if (kind == "extension")
        m_server->answerEndless(FakeModelServer::Endless::chunkExtension);
    else if (kind == "extensionFlood")
        m_server->answerEndless(FakeModelServer::Endless::chunkExtensionFlood);
    else if (kind == "tinyChunks")
        m_server->answerEndless(FakeModelServer::Endless::tinyChunks);
    else if (kind == "trailers")
        m_server->answerEndless(FakeModelServer::Endless::trailers);
    else if (kind == "header")
        m_server->answerEndless(FakeModelServer::Endless::headerLine);
    else if (kind == "status")
        m_server->answerEndless(FakeModelServer::Endless::statusLine);
    else if (kind == "trickle")
        m_server->answerTrickle(anthropicText("a slow but steady answer"), 2);
    else
        m_server->answerTrickle(anthropicText(QString(200000, 'a')), 4096);
    const ToolResult<QByteArray> url = AIService::endpoint(AIService::Provider::anthropic);
    QVERIFY(url.ok());
    // The fields not set here keep their defaults. The grace is shorter than the idle limit, so a
    // slow answer is ended by its pace before silence could end it.
    AIService::Limits limits;
    limits.maxAnswerBytes = 1024 * 1024;
    limits.idleSeconds = 4;
    limits.rateGraceSeconds = 2;
    limits.totalSeconds = totalSeconds;
    QElapsedTimer clock;
    clock.start();
    const ToolResult<AIService::Response> response = AIService::perform(
        AIService::anthropicRequest(url.value(), "k", "i", QString("d"), std::nullopt), limits);
    QVERIFY(!response.ok());
    QCOMPARE(response.error().message, message);
    // Limits fail with the same code as unusable answers. The bound on the time below shows that
    // the transfer was broken off, since the endless rows would not finish by themselves.
    QCOMPARE(response.error().code, 20);
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));

    // An answer within the limits still comes through whole, also in chunks with
    // extensions and a trailer.
    m_server->answer(200, anthropicText("ok"));
    const ToolResult<AIService::Response> fine = AIService::perform(
        AIService::anthropicRequest(url.value(), "k", "i", QString("d"), std::nullopt), limits);
    QVERIFY(fine.ok());
    QCOMPARE(AIService::parseAnthropic(fine.value()).value().text, QString("ok"));
    // Small chunks of 7 bytes, a long body in many chunks of 4096, and a chunk size above the
    // body's length, which puts everything in one chunk. These calls pass no limits, so they run
    // with the defaults.
    for (const auto &[length, chunkSize] : {std::pair{500, 7}, {300000, 4096}, {300000, 1 << 20}}) {
        const QString text = QString(length, 'c') + "0;x\r\n\r\n";
        m_server->answerChunked(anthropicText(text), chunkSize);
        const ToolResult<AIService::Response> chunked = AIService::perform(
            AIService::anthropicRequest(url.value(), "k", "i", QString("d"), std::nullopt));
        QVERIFY2(chunked.ok(), qPrintable(chunked.ok() ? QString() : chunked.error().message));
        // The body must equal the original byte for byte: chunk sizes, extensions and the trailer
        // are framing and must not appear in it.
        QCOMPARE(chunked.value().body, anthropicText(text));
    }
}

// The pace is judged from the response's first byte: a model may think past the grace
// before it answers, and a link of 9 KB/s is well above the floor.
void AIToolsTest::slowAnswersWithinThePace()
{
    const ToolResult<QByteArray> url = AIService::endpoint(AIService::Provider::anthropic);
    QVERIFY(url.ok());
    AIService::Limits limits;
    limits.idleSeconds = 6;
    limits.rateGraceSeconds = 2;
    const QString text(36000, 'a');
    // Three seconds of silence exceed the grace of 2 but not the idle limit of 6, so this answer
    // fails if the pace is measured from the moment of the request.
    m_server->answerTrickle(anthropicText("thought long"), 4096, 3000);
    // A little over 36,000 bytes at 9,000 a second takes five bursts over about four seconds, so
    // the pace is also judged after the grace has passed.
    m_server->answerTrickle(anthropicText(text), 9000);
    for (const QString &expected : {QString("thought long"), text}) {
        const ToolResult<AIService::Response> response = AIService::perform(
            AIService::anthropicRequest(url.value(), "k", "i", QString("d"), std::nullopt), limits);
        QVERIFY2(response.ok(), qPrintable(response.ok() ? QString() : response.error().message));
        QCOMPARE(AIService::parseAnthropic(response.value()).value().text, expected);
    }
}

// Runs the real program as a child process with its default limits, to show that an oversized
// answer is given up while the address space is restricted to 1.2 GB.
void AIToolsTest::toolUnderAddressLimit()
{
    if (!TestSupport::addressSpaceLimitsApply)
        QSKIP("AddressSanitizer cannot run under an address-space limit");
    if (!m_haveStore)
        QSKIP("no secret store in this session");
    QVERIFY(storeKey("anthropic-api", "k"));
    UserDefaults::standard().sync(); // the child reads the server's address from the file
    const QString input = file("notes.txt", "some text");
    // Without a cap, a 400 MB answer took 1.7 GB and an endless one ended in bad_alloc.
    m_server->answerStream(400LL * 1024 * 1024);
    m_server->answerStream(-1);
    for (int i = 0; i < 2; ++i) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::SeparateChannels);
        // The timeout of 120 seconds ends a run that hangs, and the wait below is longer, so the
        // process is finished by then in either case.
        tool.start("timeout", {"-s", "KILL", "120", "prlimit", "--as=1200000000", TX_BINARY, "--ai",
                               "summarize", input});
        QVERIFY(tool.waitForFinished(180000));
        const QByteArray err = tool.readAllStandardError();
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        // Status 1 is the tool's own report of a failed file. A run that was killed or aborted
        // would end with another status, so it cannot pass for an orderly failure.
        QVERIFY2(tool.exitCode() == 1, err);
        QCOMPARE(err, QByteArray("notes.txt: the service's answer exceeds the limit of 32 MiB\n"));
        QCOMPARE(tool.readAllStandardOutput(), QByteArray());
    }
    // An answer that was broken off leaves no output file, unlike one cut by the service's own
    // length limit, which is saved.
    QVERIFY(!QFileInfo::exists(m_dir->path() + "/notes — resumen.md"));
}

TX_TEST_MAIN_GUI(AIToolsTest)
#include "tst_aitools.moc"
