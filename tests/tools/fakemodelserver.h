#pragma once

// A stand-in for the language-model services on 127.0.0.1: records each request (path,
// header lines in order, body) and answers with the next canned response: whole, or a
// body that streams on without a length (huge or endless), or one that trickles in a
// few bytes at a time, or that sends framing without end. Its own thread, so a caller
// may block on a request from the test's thread.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

class FakeModelServer
{
public:
    struct Recorded {
        QByteArray method;
        QByteArray path;
        QList<QByteArray> headerNames; // in the order received, lower case
        QList<QByteArray> headerLines;
        QByteArray body;
    };

    FakeModelServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_fd, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~FakeModelServer()
    {
        m_stopping = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }

    QByteArray baseURL() const { return "http://127.0.0.1:" + QByteArray::number(m_port); }

    void answer(int status, const QByteArray &body,
                const QByteArray &contentType = "application/json")
    {
        QMutexLocker lock(&m_mutex);
        m_answers.append({status, contentType, body});
    }

    // An answer that begins like a model's text and goes on with filler until `size`
    // bytes have gone (-1: until the client hangs up), with no length announced.
    void answerStream(qint64 size)
    {
        QMutexLocker lock(&m_mutex);
        m_answers.append({200, "application/json",
                          R"({"type":"message","content":[{"type":"text","text":")", size});
    }

    // A whole answer sent `bytesPerSecond` bytes at a time, one burst a second, after
    // `thinkMs` of silence, as a model that thinks before it answers.
    void answerTrickle(const QByteArray &body, int bytesPerSecond, int thinkMs = 0)
    {
        QMutexLocker lock(&m_mutex);
        Reply reply{200, "application/json", body, 0, bytesPerSecond};
        reply.thinkMs = thinkMs;
        m_answers.append(reply);
    }

    // A whole answer in chunks of chunkSize bytes, each size line with an extension, and
    // a trailer after the last chunk.
    void answerChunked(const QByteArray &body, int chunkSize)
    {
        QMutexLocker lock(&m_mutex);
        Reply reply{200, "application/json", body};
        reply.chunkSize = chunkSize;
        m_answers.append(reply);
    }

    // Bytes that are mostly or wholly framing, sent on without end: a chunk whose
    // extension never ends ("1;ext=" and more), a few dozen bytes every 50 ms or as fast
    // as the client reads; one-byte chunks as fast as the client reads; trailers without
    // end after a short answer; a header line that never ends (a few dozen bytes every
    // 50 ms); or a status line that never ends (a byte every 0.5 s).
    enum class Endless {
        chunkExtension,
        chunkExtensionFlood,
        tinyChunks,
        trailers,
        headerLine,
        statusLine
    };
    void answerEndless(Endless kind)
    {
        QMutexLocker lock(&m_mutex);
        Reply reply{200, "application/json", {}};
        reply.endless = kind;
        m_answers.append(reply);
    }

    QList<Recorded> requests()
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

private:
    void serve()
    {
        for (;;) {
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            handle(client);
            ::close(client);
        }
    }

    void handle(int client)
    {
        QByteArray data;
        char buffer[65536];
        qsizetype headerEnd = -1;
        while (headerEnd < 0) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0)
                return;
            data.append(buffer, n);
            headerEnd = data.indexOf("\r\n\r\n");
        }
        Recorded request;
        const QList<QByteArray> lines = data.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            request.headerNames.append(name);
            request.headerLines.append(line);
            if (name == "content-length")
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        request.body = data.mid(headerEnd + 4);
        while (request.body.size() < length) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0)
                break;
            request.body.append(buffer, n);
        }
        Reply reply{500, "text/plain", "no canned answer"};
        {
            QMutexLocker lock(&m_mutex);
            m_requests.append(request);
            if (!m_answers.isEmpty())
                reply = m_answers.takeFirst();
        }
        for (int waited = 0; waited < reply.thinkMs && !m_stopping; waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n"
                          + "Content-Type: " + reply.contentType + "\r\n";
        if (reply.endless) {
            QByteArray filler(48, 'e');
            bool flood = false;
            auto pause = std::chrono::milliseconds(50);
            switch (*reply.endless) {
            case Endless::chunkExtension:
                head += "Transfer-Encoding: chunked\r\n\r\n1;ext=";
                break;
            case Endless::chunkExtensionFlood:
                head += "Transfer-Encoding: chunked\r\n\r\n1;ext=";
                filler = QByteArray(64 * 1024, 'e');
                flood = true;
                break;
            case Endless::tinyChunks:
                head += "Transfer-Encoding: chunked\r\n\r\n";
                filler.clear();
                for (int i = 0; i < 8192; ++i)
                    filler += "1\r\na\r\n";
                flood = true;
                break;
            case Endless::trailers:
                head += "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n";
                filler.clear();
                for (int i = 0; i < 2048; ++i)
                    filler += "X-Trailer: eeeeeeeeeeeeeeeeeeeeeeee\r\n";
                flood = true;
                break;
            case Endless::headerLine:
                head += "X-Padding: ";
                break;
            case Endless::statusLine:
                head = "HTTP/1.1 200 ";
                filler = "X";
                pause = std::chrono::milliseconds(500);
                break;
            }
            if (!send(client, head))
                return;
            while (!m_stopping && send(client, filler)) {
                if (!flood)
                    std::this_thread::sleep_for(pause);
            }
            return;
        }
        if (reply.chunkSize > 0) {
            head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
            QByteArray framed = head;
            for (qsizetype at = 0; at < reply.body.size(); at += reply.chunkSize) {
                const QByteArray piece = reply.body.mid(at, reply.chunkSize);
                framed += QByteArray::number(piece.size(), 16) + ";n=\"x;y\"\r\n" + piece + "\r\n";
            }
            framed += "0;last\r\nX-Check: done\r\n\r\n";
            send(client, framed);
            return;
        }
        if (reply.streamSize == 0)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        if (!send(client, head))
            return;
        if (reply.streamSize != 0) {
            if (!send(client, reply.body))
                return;
            const QByteArray filler(64 * 1024, 'x');
            qint64 left = reply.streamSize - reply.body.size();
            while (!m_stopping && (reply.streamSize < 0 || left > 0)) {
                const QByteArray chunk = reply.streamSize < 0 || left >= filler.size()
                                             ? filler
                                             : filler.left(left);
                if (!send(client, chunk))
                    return;
                left -= chunk.size();
            }
        } else if (reply.bytesPerSecond > 0) {
            for (qsizetype at = 0; at < reply.body.size() && !m_stopping;
                 at += reply.bytesPerSecond) {
                if (!send(client, reply.body.mid(at, reply.bytesPerSecond)))
                    return;
                for (int i = 0; i < 10 && !m_stopping; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        } else {
            send(client, reply.body);
        }
    }

    // False once the client has gone; never raises SIGPIPE.
    static bool send(int client, const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(client, bytes.constData() + sent, size_t(bytes.size() - sent),
                                     MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    struct Reply {
        int status;
        QByteArray contentType;
        QByteArray body;
        qint64 streamSize = 0; // 0: body as it is; >0: that many bytes; -1: endless
        int bytesPerSecond = 0;
        std::optional<Endless> endless = std::nullopt;
        int chunkSize = 0; // above 0: sent in chunks of this size
        int thinkMs = 0; // silence before the answer
    };

    int m_fd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    QMutex m_mutex;
    std::atomic<bool> m_stopping{false};
    QList<Reply> m_answers;
    QList<Recorded> m_requests;
};
