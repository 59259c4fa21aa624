#include "tools/aiservice.h"

#include "model/l10n.h"
#include "platform/userdefaults.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace AIService {

namespace {

QString errorText(const QString &spanish, const QString &english)
{
    return L10n::tr(spanish, english);
}

// These few texts exist in Spanish only, whatever the interface language.
QString apiErrorWithoutMessage()
{
    return QStringLiteral("error de la API");
}

QString unexpectedAnswer(const QString &service)
{
    return QStringLiteral("respuesta inesperada de ") + service;
}

QString unreadable()
{
    return errorText(QStringLiteral("respuesta ilegible del servidor"),
                     QStringLiteral("unreadable server response"));
}

// The answer as a JSON object, or why it is not one. The HTTP status is never looked at:
// an error answer is known by its content alone.
ToolResult<QJsonObject> answerObject(const Response &response)
{
    if (response.body.isEmpty())
        return aiError(unreadable());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return aiError(parseError.errorString());
    if (!document.isObject())
        return aiError(unreadable());
    return document.object();
}

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // A numeric address as the resolver reads it (curl connects through the same reading):
    // 127.0.0.0/8, ::1, or 127.0.0.0/8 mapped into IPv6.
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return false;
    bool loopback = false;
    if (found->ai_family == AF_INET) {
        const in_addr a = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
        loopback = (ntohl(a.s_addr) >> 24) == 127;
    } else if (found->ai_family == AF_INET6) {
        const in6_addr &a = reinterpret_cast<const sockaddr_in6 *>(found->ai_addr)->sin6_addr;
        loopback = IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    }
    freeaddrinfo(found);
    return loopback;
}

// The framing of a chunked answer taken apart as it arrives: the chunks' data is the
// answer, everything else (size lines with their extensions, the line ends after each
// chunk, trailers) is framing. curl itself ends the transfer where its own reading of the
// chunks says the answer ends, and reports what it finds malformed.
class ChunkReader
{
public:
    // Appends the answer bytes of data to body; returns how many bytes were framing.
    qint64 read(const char *data, qint64 length, QByteArray *body, qint64 maxBody, bool *tooLarge)
    {
        qint64 framing = 0;
        qint64 i = 0;
        while (i < length) {
            if (m_state == State::data) {
                const qint64 take = std::min<qint64>(qint64(m_left), length - i);
                if (body->size() + take > maxBody) {
                    *tooLarge = true;
                    return framing;
                }
                body->append(data + i, qsizetype(take));
                i += take;
                m_left -= quint64(take);
                if (m_left == 0)
                    m_state = State::dataEnd;
                continue;
            }
            const char c = data[i++];
            ++framing;
            switch (m_state) {
            case State::size:
                if (const int digit = hexValue(c); digit >= 0) {
                    // More digits than any real length has: curl refuses the answer.
                    if (m_left < (quint64(1) << 59))
                        m_left = m_left * 16 + quint64(digit);
                    break;
                }
                m_state = State::sizeLine;
                [[fallthrough]];
            case State::sizeLine:
                if (c == '\n') {
                    m_state = m_left == 0 ? State::trailer : State::data;
                    m_lineEmpty = true;
                }
                break;
            case State::dataEnd:
                if (c == '\n')
                    m_state = State::size;
                break;
            case State::trailer:
                if (c == '\n') {
                    if (m_lineEmpty)
                        m_state = State::done;
                    m_lineEmpty = true;
                } else if (c != '\r') {
                    m_lineEmpty = false;
                }
                break;
            case State::data:
            case State::done:
                break;
            }
        }
        return framing;
    }

private:
    enum class State { size, sizeLine, data, dataEnd, trailer, done };

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    State m_state = State::size;
    quint64 m_left = 0; // size digits read so far, then the chunk's data bytes still to come
    bool m_lineEmpty = true;
};

// What has come of the answer so far, and why the transfer was stopped, if it was.
struct Transfer {
    enum class Stop { none, tooLarge, headersTooLarge, idle, tooSlow };

    const Limits *limits = nullptr;
    QByteArray *body = nullptr;
    bool overTLS = false;
    std::vector<curl_socket_t> sockets; // open, for a plain connection
    // Records of application data that came in over TLS, or bytes over plain HTTP: over
    // HTTP/1.1 that is the response. What came up to the end of an interim response
    // ("100 Continue") is not the final response's.
    quint64 tlsDataRecords = 0;
    quint64 receivedBefore = 0;
    bool interim = false; // the headers being read are an interim response's
    QElapsedTimer clock;
    // Header lines, chunk size lines and extensions, line ends and trailers: every byte
    // of the response that is not the answer's own.
    qint64 framingBytes = 0;
    bool chunked = false; // the response announced chunks: curl hands them over raw
    ChunkReader chunks;
    qint64 lastMove = 0; // ms since the start when the answer or the request last moved
    qint64 answerAtLastMove = 0;
    curl_off_t sentAtLastMove = 0;
    qint64 answerStart = -1; // ms since the start of the response's first byte
    Stop stop = Stop::none;
};

// TLS records as OpenSSL reads them. Application data is the response, since the client
// speaks HTTP/1.1 and the server says nothing before its answer; session tickets and
// other handshake messages after the request are not. TLS 1.2 names a record's type in
// its header, TLS 1.3 inside the encrypted record.
void noteTLSRecord(int written, int, int contentType, const void *data, size_t length, SSL *ssl,
                   void *user)
{
    if (written || length < 1)
        return;
    const auto *bytes = static_cast<const unsigned char *>(data);
    const bool tls13 = SSL_version(ssl) == TLS1_3_VERSION;
    if ((contentType == SSL3_RT_HEADER && !tls13) || contentType == SSL3_RT_INNER_CONTENT_TYPE) {
        if (bytes[0] == SSL3_RT_APPLICATION_DATA)
            ++static_cast<Transfer *>(user)->tlsDataRecords;
    }
}

CURLcode watchTLS(CURL *, void *context, void *user)
{
    SSL_CTX_set_msg_callback(static_cast<SSL_CTX *>(context), noteTLSRecord);
    SSL_CTX_set_msg_callback_arg(static_cast<SSL_CTX *>(context), user);
    return CURLE_OK;
}

// The sockets curl opens and closes (it may try several addresses at once): curl names
// its connection's socket only once the transfer is over.
int noteSocket(void *user, curl_socket_t socket, curlsocktype)
{
    static_cast<Transfer *>(user)->sockets.push_back(socket);
    return CURL_SOCKOPT_OK;
}

int closeSocket(void *user, curl_socket_t socket)
{
    auto &sockets = static_cast<Transfer *>(user)->sockets;
    sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
    return ::close(socket);
}

// What has come of the response on the connection: TLS records of data, or bytes over
// plain HTTP.
quint64 receivedSoFar(Transfer *transfer)
{
    if (transfer->overTLS)
        return transfer->tlsDataRecords;
    quint64 received = 0;
    for (const curl_socket_t socket : transfer->sockets) {
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0)
            received += info.tcpi_bytes_received;
    }
    return received;
}

// Whether a byte of the response has come, before curl says so: curl keeps a header line
// to itself until it ends, so a status line that never ends would show nothing.
bool responseBegun(Transfer *transfer)
{
    return receivedSoFar(transfer) > transfer->receivedBefore;
}

bool overFramingLimit(Transfer *transfer)
{
    if (transfer->framingBytes <= transfer->limits->maxHeaderBytes)
        return false;
    transfer->stop = Transfer::Stop::headersTooLarge;
    return true;
}

// Refusing a chunk (a short count) makes curl end the transfer with a write error.
size_t collect(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const qint64 length = qint64(size * count);
    if (transfer->answerStart < 0 && length > 0)
        transfer->answerStart = transfer->clock.elapsed();
    if (transfer->chunked) {
        bool tooLarge = false;
        transfer->framingBytes += transfer->chunks.read(data, length, transfer->body,
                                                        transfer->limits->maxAnswerBytes,
                                                        &tooLarge);
        if (tooLarge) {
            transfer->stop = Transfer::Stop::tooLarge;
            return 0;
        }
        return overFramingLimit(transfer) ? 0 : size * count;
    }
    if (transfer->body->size() + length > transfer->limits->maxAnswerBytes) {
        transfer->stop = Transfer::Stop::tooLarge;
        return 0;
    }
    transfer->body->append(data, qsizetype(length));
    return size * count;
}

// Header lines: counted with the framing, never kept, and bounded. A status line starts
// a response of its own (an interim "100 Continue" comes before the real one); a
// Transfer-Encoding that names chunks makes curl hand the body over as it came.
size_t countHeader(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    if (transfer->answerStart < 0)
        transfer->answerStart = transfer->clock.elapsed();
    transfer->framingBytes += qint64(size * count);
    if (overFramingLimit(transfer))
        return 0;
    const QByteArray line = QByteArray::fromRawData(data, qsizetype(size * count));
    if (line.startsWith("HTTP/")) {
        transfer->chunked = false;
        transfer->chunks = ChunkReader();
        transfer->interim = line.split(' ').value(1).startsWith('1');
    } else if (transfer->interim && line.trimmed().isEmpty()) {
        // The final response's pace is judged from its own first byte.
        transfer->interim = false;
        transfer->answerStart = -1;
        transfer->receivedBefore = receivedSoFar(transfer);
    } else if (line.size() > 18
               && line.left(18).compare("transfer-encoding:", Qt::CaseInsensitive) == 0) {
        for (const QByteArray &coding : line.mid(18).split(',')) {
            if (coding.trimmed().compare("chunked", Qt::CaseInsensitive) == 0)
                transfer->chunked = true;
        }
    }
    return size * count;
}

// Progress is the answer's own bytes and the request's bytes going out; header lines and
// chunk framing move nothing, so a server that sends only those, or the answer a few
// bytes at a time, cannot hold the request open to the total limit.
int watchProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent)
{
    auto *transfer = static_cast<Transfer *>(user);
    const Limits &limits = *transfer->limits;
    const qint64 now = transfer->clock.elapsed();
    const qint64 answer = transfer->body->size();
    if (answer > transfer->answerAtLastMove || sent > transfer->sentAtLastMove) {
        transfer->lastMove = now;
        transfer->answerAtLastMove = answer;
        transfer->sentAtLastMove = sent;
    }
    if (now - transfer->lastMove >= qint64(limits.idleSeconds) * 1000) {
        transfer->stop = Transfer::Stop::idle;
        return 1;
    }
    // A service sends its finished answer in one go, however long it thought before: once
    // its first byte has come (of the status line, of a header or of the body), it must
    // arrive at a pace that ends it in reasonable time. Headers that never end bring no
    // answer byte.
    if (transfer->answerStart < 0 && responseBegun(transfer))
        transfer->answerStart = now;
    const qint64 flowing = transfer->answerStart < 0 ? 0 : now - transfer->answerStart;
    if (flowing >= qint64(limits.rateGraceSeconds) * 1000
        && answer * 1000 < qint64(limits.minAnswerBytesPerSecond) * flowing) {
        transfer->stop = Transfer::Stop::tooSlow;
        return 1;
    }
    return 0;
}

QString tooLarge(qint64 cap)
{
    return errorText(QStringLiteral("la respuesta del servicio supera el límite de %1 MiB"),
                     QStringLiteral("the service's answer exceeds the limit of %1 MiB"))
        .arg(cap / (1024 * 1024));
}

QString tooSlow(int seconds)
{
    return errorText(QStringLiteral("el servicio no terminó de responder en %1 s"),
                     QStringLiteral("the service did not finish answering within %1 s"))
        .arg(seconds);
}

QString idle(int seconds)
{
    return errorText(QStringLiteral("el servicio no envió respuesta durante %1 s"),
                     QStringLiteral("the service sent no answer for %1 s"))
        .arg(seconds);
}

QString trickling(int bytesPerSecond)
{
    return errorText(QStringLiteral("la respuesta del servicio llega demasiado despacio (menos "
                                    "de %1 bytes por segundo)"),
                     QStringLiteral("the service's answer arrives too slowly (under %1 bytes a "
                                    "second)"))
        .arg(bytesPerSecond);
}

QString headersTooLarge(qint64 cap)
{
    return errorText(QStringLiteral("las cabeceras, las líneas de bloque y los anexos de la "
                                    "respuesta superan %1 KiB"),
                     QStringLiteral("the answer's headers, chunk lines and trailers exceed %1 KiB"))
        .arg(cap / 1024);
}

} // namespace

ToolError aiError(const QString &message)
{
    return ToolError::tool(20, message);
}

ToolResult<QByteArray> endpoint(Provider provider)
{
    const bool anthropic = provider == Provider::anthropic;
    const QString base =
        UserDefaults::standard()
            .stringValue(QLatin1String(anthropic ? anthropicBaseURLKey : openAIBaseURLKey))
            .value_or(QLatin1String(anthropic ? defaultAnthropicBaseURL : defaultOpenAIBaseURL));
    const QUrl url(base.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool usable = url.isValid() && !url.host().isEmpty()
                        && (scheme == QLatin1String("https")
                            || (scheme == QLatin1String("http") && isLoopback(url.host())));
    if (!usable) {
        return aiError(
            errorText(
                QStringLiteral("dirección del servicio no admitida: %1 (se requiere https://, o "
                               "http:// solo en esta máquina)"),
                QStringLiteral("service address not accepted: %1 (https:// is required; http:// "
                               "only on this machine)"))
                .arg(base));
    }
    QByteArray full = url.toEncoded();
    while (full.endsWith('/'))
        full.chop(1);
    full += anthropic ? "/v1/messages" : "/v1/chat/completions";
    return full;
}

QString documentPrompt(const QString &instruction, const QString &document)
{
    return instruction + QStringLiteral("\n\n<documento>\n") + document
           + QStringLiteral("\n</documento>");
}

Request anthropicRequest(const QByteArray &url, const QString &apiKey, const QString &instruction,
                         const std::optional<QString> &document,
                         const std::optional<QByteArray> &imageJPEG)
{
    QJsonArray content;
    if (imageJPEG) {
        content.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("image")},
            {QStringLiteral("source"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("base64")},
                         {QStringLiteral("media_type"), QStringLiteral("image/jpeg")},
                         {QStringLiteral("data"), QString::fromLatin1(imageJPEG->toBase64())}}}});
        content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                   {QStringLiteral("text"), instruction}});
    } else {
        content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                   {QStringLiteral("text"),
                                    documentPrompt(instruction, document.value_or(QString()))}});
    }
    const QJsonObject body{{QStringLiteral("model"), QStringLiteral("claude-opus-5")},
                           {QStringLiteral("max_tokens"), 8192},
                           {QStringLiteral("fallbacks"), QStringLiteral("default")},
                           {QStringLiteral("messages"),
                            QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                   {QStringLiteral("content"), content}}}}};
    Request request;
    request.url = url;
    request.headers = {{"Content-Type", "application/json"},
                       {"x-api-key", apiKey.toUtf8()},
                       {"anthropic-version", "2023-06-01"},
                       {"anthropic-beta", "server-side-fallback-2026-07-01"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

Request openAIRequest(const QByteArray &url, const QString &apiKey, const QString &model,
                      const QString &instruction, const std::optional<QString> &document,
                      const std::optional<QByteArray> &imageJPEG)
{
    QJsonValue content;
    if (imageJPEG) {
        content = QJsonArray{
            QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                        {QStringLiteral("text"), instruction}},
            QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                        {QStringLiteral("image_url"),
                         QJsonObject{{QStringLiteral("url"),
                                      QStringLiteral("data:image/jpeg;base64,")
                                          + QString::fromLatin1(imageJPEG->toBase64())}}}}};
    } else {
        content = documentPrompt(instruction, document.value_or(QString()));
    }
    const QJsonObject body{{QStringLiteral("model"), model},
                           {QStringLiteral("messages"),
                            QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                   {QStringLiteral("content"), content}}}}};
    Request request;
    request.url = url;
    request.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + apiKey.toUtf8()}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

ToolResult<Answer> parseAnthropic(const Response &response)
{
    ToolResult<QJsonObject> parsed = answerObject(response);
    if (!parsed)
        return parsed.error();
    const QJsonObject &object = parsed.value();
    if (object.value(QLatin1String("type")).toString() == QLatin1String("error")) {
        const QJsonValue message =
            object.value(QLatin1String("error")).toObject().value(QLatin1String("message"));
        const QString text = message.isString() ? message.toString() : apiErrorWithoutMessage();
        QString hint;
        if (text.contains(QLatin1String("x-api-key"))) {
            hint = QStringLiteral(" — ")
                   + errorText(QStringLiteral("la clave debe ser una clave de API de Anthropic, "
                                              "creada en la consola de desarrolladores de "
                                              "Anthropic."),
                               QStringLiteral("the key must be an Anthropic API key, created in "
                                              "Anthropic's developer console."));
        }
        return aiError(QStringLiteral("Claude: ") + text + hint);
    }
    const QString stopReason = object.value(QLatin1String("stop_reason")).toString();
    if (stopReason == QLatin1String("refusal")) {
        return aiError(
            errorText(QStringLiteral("Claude declinó la petición por políticas de "
                                     "seguridad."),
                      QStringLiteral("Claude declined the request for safety reasons.")));
    }
    const QJsonValue content = object.value(QLatin1String("content"));
    if (!content.isArray())
        return aiError(unexpectedAnswer(QStringLiteral("Claude")));
    QString text;
    for (const QJsonValue &block : content.toArray()) {
        const QJsonObject b = block.toObject();
        if (b.value(QLatin1String("type")).toString() == QLatin1String("text"))
            text += b.value(QLatin1String("text")).toString();
    }
    if (text.isEmpty())
        return aiError(QStringLiteral("Claude no devolvió texto"));
    return Answer{text, stopReason == QLatin1String("max_tokens")};
}

ToolResult<Answer> parseOpenAI(const Response &response)
{
    ToolResult<QJsonObject> parsed = answerObject(response);
    if (!parsed)
        return parsed.error();
    const QJsonObject &object = parsed.value();
    const QJsonValue error = object.value(QLatin1String("error"));
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(QLatin1String("message"));
        return aiError(QStringLiteral("OpenAI: ")
                       + (message.isString() ? message.toString() : apiErrorWithoutMessage()));
    }
    const QJsonArray choices = object.value(QLatin1String("choices")).toArray();
    if (!choices.isEmpty()) {
        const QJsonObject first = choices.first().toObject();
        const QJsonValue content =
            first.value(QLatin1String("message")).toObject().value(QLatin1String("content"));
        if (content.isString() && !content.toString().isEmpty()) {
            return Answer{content.toString(), first.value(QLatin1String("finish_reason")).toString()
                                                  == QLatin1String("length")};
        }
    }
    return aiError(unexpectedAnswer(QStringLiteral("OpenAI")));
}

ToolResult<Response> perform(const Request &request, const Limits &limits)
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    CURL *curl = initialised ? curl_easy_init() : nullptr;
    if (!curl)
        return aiError(unreadable());

    // Our headers go in the order given; an empty "Expect:" keeps curl from waiting for a
    // 100-continue before large bodies.
    curl_slist *headers = nullptr;
    for (const auto &[name, value] : request.headers)
        headers = curl_slist_append(headers, (name + ": " + value).constData());
    headers = curl_slist_append(headers, "Expect:");

    Response response;
    Transfer transfer;
    transfer.limits = &limits;
    transfer.body = &response.body;
    transfer.overTLS = request.url.startsWith("https:");
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, countHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    // Chunks reach collect() as they came, so that every byte of their framing is
    // counted; curl still reads them to know where the answer ends.
    curl_easy_setopt(curl, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watchProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // An announced length over the cap fails before a byte is kept.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxAnswerBytes));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(limits.totalSeconds));
    // HTTP/1.1: the server sends nothing but its response, so its first byte is seen on
    // the connection (HTTP/2 sends settings and pings of its own).
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    if (transfer.overTLS) {
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, watchTLS);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &transfer);
    } else {
        curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, noteSocket);
        curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &transfer);
    }
    // The address was checked before the key went in: no redirect may take it elsewhere.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");

    transfer.clock.start();
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    switch (transfer.stop) {
    case Transfer::Stop::tooLarge:
        return aiError(tooLarge(limits.maxAnswerBytes));
    case Transfer::Stop::headersTooLarge:
        return aiError(headersTooLarge(limits.maxHeaderBytes));
    case Transfer::Stop::idle:
        return aiError(idle(limits.idleSeconds));
    case Transfer::Stop::tooSlow:
        return aiError(trickling(limits.minAnswerBytesPerSecond));
    case Transfer::Stop::none:
        break;
    }
    if (code == CURLE_FILESIZE_EXCEEDED)
        return aiError(tooLarge(limits.maxAnswerBytes));
    if (code == CURLE_OPERATION_TIMEDOUT
        && transfer.clock.elapsed() >= qint64(limits.totalSeconds) * 1000)
        return aiError(tooSlow(limits.totalSeconds));
    if (code != CURLE_OK) {
        const QString detail = errorBuffer[0] ? QString::fromUtf8(errorBuffer)
                                              : QString::fromUtf8(curl_easy_strerror(code));
        return aiError(detail);
    }
    return response;
}

} // namespace AIService
