#pragma once

// A stand-in for the language-model services on 127.0.0.1: records each request (path,
// header lines in order, body) and answers with the next canned response. Its own
// thread, so a caller may block on a request from the test's thread.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

class FakeModelServer
{
public:
    struct Recorded
    {
        QByteArray method;
        QByteArray path;
        QList<QByteArray> headerNames;   // in the order received, lower case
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
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }

    QByteArray baseURL() const { return "http://127.0.0.1:" + QByteArray::number(m_port); }

    void answer(int status, const QByteArray &body,
                const QByteArray &contentType = "application/json")
    {
        QMutexLocker lock(&m_mutex);
        m_answers.append({status, {contentType, body}});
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
        QPair<int, QPair<QByteArray, QByteArray>> reply{500, {"text/plain", "no canned answer"}};
        {
            QMutexLocker lock(&m_mutex);
            m_requests.append(request);
            if (!m_answers.isEmpty())
                reply = m_answers.takeFirst();
        }
        const QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.first) + " X\r\n"
                                    + "Content-Type: " + reply.second.first + "\r\n"
                                    + "Content-Length: "
                                    + QByteArray::number(reply.second.second.size())
                                    + "\r\nConnection: close\r\n\r\n" + reply.second.second;
        qsizetype sent = 0;
        while (sent < response.size()) {
            const ssize_t n = ::write(client, response.constData() + sent,
                                      size_t(response.size() - sent));
            if (n <= 0)
                break;
            sent += n;
        }
    }

    int m_fd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    QMutex m_mutex;
    QList<QPair<int, QPair<QByteArray, QByteArray>>> m_answers;
    QList<Recorded> m_requests;
};
