#pragma once

#include "tools/toolerror.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The two language-model services' requests and answers: building the request, one
// blocking send through libcurl, and reading the answer. Main thread of the command-line
// mode; one request at a time.
namespace AIService {

enum class Provider { anthropic = 0, openAI = 1 };

struct Request {
    QByteArray url;
    QList<QPair<QByteArray, QByteArray>> headers; // in the order they are sent
    QByteArray body;
};

struct Response {
    long status = 0; // the HTTP status code; 0 when none came
    QByteArray body;
};

// The model's answer; `truncated` when the service stopped at its output limit.
struct Answer {
    QString text;
    bool truncated = false;
};

// Settings holding the services' base addresses (strings) and their defaults.
inline constexpr char anthropicBaseURLKey[] = "aiAnthropicBaseURL";
inline constexpr char openAIBaseURLKey[] = "aiOpenAIBaseURL";
inline constexpr char openAIModelKey[] = "openaiModel";
inline constexpr char defaultAnthropicBaseURL[] = "https://api.anthropic.com";
inline constexpr char defaultOpenAIBaseURL[] = "https://api.openai.com";

// The full address of a service's endpoint from its base setting. Plain "http://" is
// accepted only for a loopback host, so a key never travels in clear; anything else
// is an error said before a byte is sent.
ToolResult<QByteArray> endpoint(Provider provider);

// The text a document is sent as: instruction, blank line, the document in tags.
QString documentPrompt(const QString &instruction, const QString &document);

// Exactly one of document and imageJPEG is used; the picture wins when both are given.
Request anthropicRequest(const QByteArray &url, const QString &apiKey, const QString &instruction,
                         const std::optional<QString> &document,
                         const std::optional<QByteArray> &imageJPEG);
Request openAIRequest(const QByteArray &url, const QString &apiKey, const QString &model,
                      const QString &instruction, const std::optional<QString> &document,
                      const std::optional<QByteArray> &imageJPEG);

ToolResult<Answer> parseAnthropic(const Response &response);
ToolResult<Answer> parseOpenAI(const Response &response);

// How long and how much one request may take. A service answers a few hundred KiB at
// most, in one go once it has finished; the bounds only stop a broken or hostile server
// from filling the memory or holding the tool. Progress is counted in the answer's own
// bytes (and the request's going out), never in header lines or chunk framing.
struct Limits {
    qint64 maxAnswerBytes = 32 * 1024 * 1024;
    // Header lines, chunk size lines with their extensions, and trailers together.
    qint64 maxHeaderBytes = 256 * 1024;
    int idleSeconds = 600; // no progress for this long ends the request
    // Once the response has begun (the first byte of its status line), the answer's own
    // bytes must average this pace, judged from this long after that byte on.
    int minAnswerBytesPerSecond = 1024;
    int rateGraceSeconds = 30;
    int totalSeconds = 1200; // nor may the whole request take longer than this
};

// Sends the request and waits for the whole answer, within the limits. Errors: the
// transfer's own description, or which limit was reached.
ToolResult<Response> perform(const Request &request, const Limits &limits = {});

// The error form of this tool family (code 20).
ToolError aiError(const QString &message);

} // namespace AIService
