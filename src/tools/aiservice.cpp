#include "tools/aiservice.h"

#include "model/l10n.h"
#include "platform/userdefaults.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <curl/curl.h>

namespace AIService {

namespace {

QString errorText(const QString &spanish, const QString &english)
{
    return L10n::tr(spanish, english);
}

QString apiErrorWithoutMessage()
{
    return errorText(QStringLiteral("error de la API"), QStringLiteral("API error"));
}

QString unexpectedAnswer(const QString &service)
{
    return errorText(QStringLiteral("respuesta inesperada de %1"),
                     QStringLiteral("unexpected answer from %1"))
        .arg(service);
}

QString unreadable()
{
    return errorText(QStringLiteral("respuesta ilegible del servidor"),
                     QStringLiteral("unreadable server response"));
}

// The answer as a JSON object, or why it is not one. An answer that is not JSON at all
// (an HTML error page from a proxy) names the HTTP status, the only clue the user gets.
ToolResult<QJsonObject> answerObject(const Response &response)
{
    auto withStatus = [&](const QString &message) {
        if (response.status >= 400 || (response.status != 0 && response.status != 200))
            return aiError(QStringLiteral("%1 (HTTP %2)").arg(message).arg(response.status));
        return aiError(message);
    };
    if (response.body.isEmpty())
        return withStatus(unreadable());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return withStatus(parseError.errorString());
    if (!document.isObject())
        return withStatus(unreadable());
    return document.object();
}

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

struct Sink
{
    QByteArray *body;
    qint64 cap;
    bool overflowed = false;
};

// Refusing a chunk (a short count) makes curl end the transfer with a write error.
size_t collect(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<Sink *>(user);
    const qint64 length = qint64(size * count);
    if (sink->body->size() + length > sink->cap) {
        sink->overflowed = true;
        return 0;
    }
    sink->body->append(data, qsizetype(length));
    return size * count;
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
        return aiError(errorText(QStringLiteral("Claude no devolvió texto"),
                                 QStringLiteral("Claude returned no text")));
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
    Sink sink{&response.body, limits.maxAnswerBytes};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // An announced length over the cap fails before a byte is kept.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxAnswerBytes));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // Idle limit: less than one byte a second for that long ends the request; a body
    // trickling in just above it is ended by the total limit.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(limits.idleSeconds));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(limits.totalSeconds));
    // The address was checked before the key went in: no redirect may take it elsewhere.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");

    QElapsedTimer clock;
    clock.start();
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (sink.overflowed || code == CURLE_FILESIZE_EXCEEDED)
        return aiError(tooLarge(limits.maxAnswerBytes));
    if (code == CURLE_OPERATION_TIMEDOUT && clock.elapsed() >= qint64(limits.totalSeconds) * 1000)
        return aiError(tooSlow(limits.totalSeconds));
    if (code != CURLE_OK) {
        const QString detail = errorBuffer[0] ? QString::fromUtf8(errorBuffer)
                                              : QString::fromUtf8(curl_easy_strerror(code));
        return aiError(detail);
    }
    return response;
}

} // namespace AIService
