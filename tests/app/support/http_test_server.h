#pragma once
// A small HTTP server on 127.0.0.1 for the update check's tests: it answers GET requests by path from
// a table, counts what it was asked, and can stall, send a large body or redirect. It runs on the
// test's own event loop and stops with the object.
#include <QHash>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class HttpTestServer : public QObject {
public:
    struct Answer {
        QByteArray status = "200 OK";
        QByteArray body;
        QByteArray headers;          // extra header lines, each ending in "\r\n"
        bool stall = false;          // read the request, never answer
        bool announceLength = true;  // false: no Content-Length, the body ends when the connection closes
        int delayMs = 0;             // how long the server takes before it answers
    };

    HttpTestServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, &HttpTestServer::accept);
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    void answer(const QString& path, const Answer& answer) { m_answers.insert(path, answer); }
    // The paths asked for, in order.
    const QStringList& requests() const { return m_requests; }
    int connections() const { return m_connections; }
    // Connections the client closed before the server did.
    int closedByClient() const { return m_closedByClient; }

    // A port on which nothing listens.
    static quint16 closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRequest(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                if (!socket->property("answered").toBool()) ++m_closedByClient;
            });
        }
    }

    void onRequest(QTcpSocket* socket)
    {
        QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        if (!request.contains("\r\n\r\n") || socket->property("seen").toBool()) return;
        socket->setProperty("seen", true);
        const QString path = QString::fromLatin1(request.split(' ').value(1));
        m_requests << path;
        const Answer answer = m_answers.value(path, Answer{"404 Not Found", "missing", {}, false, true});
        if (answer.stall) return;
        if (answer.delayMs > 0)
            QTimer::singleShot(answer.delayMs, socket, [socket, answer] { send(socket, answer); });
        else
            send(socket, answer);
    }

    static void send(QTcpSocket* socket, const Answer& answer)
    {
        QByteArray head = "HTTP/1.1 " + answer.status + "\r\nConnection: close\r\n" + answer.headers;
        if (answer.announceLength) head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        socket->write(head + "\r\n");
        socket->write(answer.body);
        socket->setProperty("answered", true);
        socket->disconnectFromHost();  // after everything written has gone
    }

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
    QStringList m_requests;
    int m_connections = 0;
    int m_closedByClient = 0;
};
