// SPDX-License-Identifier: MIT
#include "platform/SocketErrors.h"

#include <winsock2.h>
#include <windows.h>

// In the user's language, on one line.
QString SystemErrorDescription(int code)
{
    // FormatMessageW allocates the buffer and stores its address here, hence the cast of &text
    // below. For a number without a text it returns 0 and this stays null, which gives an empty
    // description.
    wchar_t *text = nullptr;
    // IGNORE_INSERTS leaves placeholders in the text alone, as no arguments are passed for them.
    // MAX_WIDTH_MASK replaces the message's line breaks with blanks.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                          nullptr, DWORD(code), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    // Copies the text, so the buffer can be freed next.
    const QString description = QString::fromWCharArray(text, int(length));
    ::LocalFree(text);
    return description;
}

int ErrorNumberOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return WSAECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError: return WSAECONNRESET;
    case QAbstractSocket::SocketAccessError: return WSAEACCES;
    case QAbstractSocket::SocketResourceError: return WSAEMFILE;
    case QAbstractSocket::SocketTimeoutError: return WSAETIMEDOUT;
    case QAbstractSocket::NetworkError: return WSAENETUNREACH;
    case QAbstractSocket::AddressInUseError: return WSAEADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError: return WSAEADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError: return WSAEAFNOSUPPORT;
    case QAbstractSocket::TemporaryError: return WSAEWOULDBLOCK;
    // Nonzero like the others, so an unlisted error is not taken for success.
    default: return WSAECONNABORTED;
    }
}

int ResolverCodeOf(QHostInfo::HostInfoError error)
{
    // Winsock numbers its lookup errors in the same positive range as its socket errors, so
    // SystemErrorDescription handles both alike.
    return error == QHostInfo::HostNotFound ? WSAHOST_NOT_FOUND : WSANO_RECOVERY;
}

int SendOnClosedError()
{
    return WSAESHUTDOWN;
}
