// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>

#include <functional>
#include <optional>

// The exchanges with the home router, each on the owner's thread and bounded in time and in
// bytes, so that a slow, endless or lying host on the LAN can neither hold the program nor
// make it grow. Anything that does not come from the default gateway is ignored.

// The text of the first element of that name.
QString XmlValue(const QByteArray &xml, QStringView name);

// A service of the gateway's UPnP device.
struct UpnpService {
    QUrl control;
    QByteArray type;
};
// The first of those services in the device description found at location, whose control
// URL lies on the gateway.
std::optional<UpnpService> FindService(const QByteArray &description, const QUrl &location, const QHostAddress &gateway,
                                       const QStringList &types);

// An exchange that ends once: on its answer, or when its time is up.
class BoundedExchange : public QObject {
public:
    using QObject::QObject;

protected:
    // Starts the time limit; when it is reached, timedOut runs.
    void Limit(int milliseconds, const std::function<void()> &timedOut);
    // True the first time only: the exchange ends now, and its time limit stops.
    bool End();
    bool Ended() const { return m_ended; }

private:
    QTimer m_limit;
    bool m_ended = false;
};

// An exchange that the owner may also finish by blocking, as it goes away.
class RouterExchange : public BoundedExchange {
    Q_OBJECT

public:
    using BoundedExchange::BoundedExchange;
    // Drives the exchange without an event loop until it finished or the deadline passed.
    virtual void Wait(const QDeadlineTimer &deadline) = 0;
    // Drives them all at once, a moment each in turn, so that one the router leaves
    // unanswered does not hold up the others.
    static void WaitAll(const QList<RouterExchange *> &exchanges, const QDeadlineTimer &deadline);
};

// One HTTP request to the router and its answer: a GET when the body is empty, otherwise a
// SOAP POST. The whole exchange lasts kMilliseconds at most, the answer kMaxBytes. It goes
// to the URL's host, or to server where one is given (an address with its scope), from
// the address from where one is given.
class HttpExchange : public RouterExchange {
    Q_OBJECT

public:
    static constexpr int kMilliseconds = 2500;
    static constexpr qsizetype kMaxBytes = 64 * 1024;

    HttpExchange(const QUrl &url, const QByteArray &soapAction, const QByteArray &body, QObject *parent,
                 const QHostAddress &server = {}, const QHostAddress &from = {});
    ~HttpExchange() override;
    void Wait(const QDeadlineTimer &deadline) override;
    // This computer's address towards the router.
    QHostAddress LocalAddress() const { return m_localAddress; }

signals:
    // The answer's status and body; status 0 when no whole answer came.
    void finished(int status, const QByteArray &body);

private:
    void Read(bool closed);
    void Finish(int status, const QByteArray &body);

    QTcpSocket m_socket;
    QHostAddress m_localAddress;
    QByteArray m_received;
};

// One NAT-PMP request (RFC 6886) or PCP request (RFC 6887, the same port, told apart by the
// version in the first byte) to the gateway, from the address from where one is given, sent
// again at growing intervals until the answer of the expected size and version comes from
// the gateway's port 5351, kMilliseconds at most.
class NatPmpExchange : public RouterExchange {
    Q_OBJECT

public:
    static constexpr int kMilliseconds = 2000;

    NatPmpExchange(const QHostAddress &gateway, const QByteArray &request, qsizetype answerSize, QObject *parent,
                   const QHostAddress &from = {});
    void Wait(const QDeadlineTimer &deadline) override;

signals:
    // The gateway's successful answer; empty when none came or the gateway refused.
    void finished(const QByteArray &answer);

private:
    void Send();
    void Read();
    void Finish(const QByteArray &answer);

    QUdpSocket m_socket;
    QHostAddress m_gateway;
    QByteArray m_request;
    qsizetype m_answerSize;
    QTimer m_resend;
    int m_interval = 250;
};

// The SSDP search for an internet gateway device: the first answer that comes from the
// gateway and names a description on the gateway wins; kMilliseconds at most.
class GatewaySearch : public BoundedExchange {
    Q_OBJECT

public:
    static constexpr int kMilliseconds = 2000;

    GatewaySearch(const QHostAddress &gateway, QObject *parent);

signals:
    // The URL of the gateway's device description; empty when no gateway answered.
    void finished(const QUrl &description);

private:
    void Send();
    void Read();
    void Finish(const QUrl &description);

    QUdpSocket m_socket;
    QHostAddress m_gateway;
    QTimer m_resend;
};

// A SOAP request to a service of the gateway.
HttpExchange *SoapExchange(const UpnpService &service, const QByteArray &action, const QByteArray &arguments,
                           QObject *parent, const QHostAddress &server = {}, const QHostAddress &from = {});
