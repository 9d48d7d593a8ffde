// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QCompleter;
class QLineEdit;
class QStandardItemModel;
class TDiscovery;

// The host field's drop-down list: the games announced on the LAN now, then the recent
// hosts. It opens when the user moves into the field, on the Down key and while typing;
// choosing an entry puts its host into the field, with ":port" when the game's port differs
// from this copy's.
class THostList : public QObject {
    Q_OBJECT

public:
    THostList(QLineEdit *field, const TDiscovery *discovery, std::function<quint16()> ownPort);

    // A join through the host as typed succeeded.
    void Joined(const QString &host);
    QCompleter *Completer() const { return m_completer; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refill();
    void openAll();

    QLineEdit *m_field;
    const TDiscovery *m_discovery;
    std::function<quint16()> m_ownPort;
    QStandardItemModel *m_model;
    QCompleter *m_completer;
};
