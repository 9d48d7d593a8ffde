// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <exception>

// The exception kinds that handlers raise and the error box shows. Each carries the
// text the user sees; what() is only for diagnostics outside the GUI.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &Message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

class EConvertError : public Exception {
    using Exception::Exception;
};

class EListError : public Exception {
    using Exception::Exception;
};

class ESocketError : public Exception {
    using Exception::Exception;
};
