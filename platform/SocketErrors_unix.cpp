// SPDX-License-Identifier: MIT
#include "platform/SocketErrors.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

// Translates Qt's socket and lookup errors into Linux numbers, and such numbers into text. Errno
// values are positive and the resolver's EAI_ codes negative, so the sign alone tells
// SystemErrorDescription whether to ask gai_strerror or strerror.
QString SystemErrorDescription(int code)
{
    return QString::fromLocal8Bit(code < 0 ? gai_strerror(code) : std::strerror(code));
}

int ErrorNumberOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError: return ECONNRESET;
    case QAbstractSocket::SocketAccessError: return EACCES;
    case QAbstractSocket::SocketResourceError: return EMFILE;
    case QAbstractSocket::SocketTimeoutError: return ETIMEDOUT;
    case QAbstractSocket::NetworkError: return ENETUNREACH;
    case QAbstractSocket::AddressInUseError: return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError: return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError: return EAFNOSUPPORT;
    case QAbstractSocket::TemporaryError: return EAGAIN;
    // Errors without a closer match still get a nonzero number, since 0 would read as no error.
    default: return EIO;
    }
}

int ResolverCodeOf(QHostInfo::HostInfoError error)
{
    return error == QHostInfo::HostNotFound ? EAI_NONAME : EAI_FAIL;
}

int SendOnClosedError()
{
    return EPIPE;
}
