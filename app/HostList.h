// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QCompleter;
class QLineEdit;
class QMouseEvent;
class QStandardItemModel;
class Discovery;
struct LanGame;

// The host field's drop-down list: the games announced on the LAN now, then the recent
// hosts. It opens when the user moves into the field, on the Down key and while typing;
// choosing an entry puts its host into the field, with ":port" when the game's port differs
// from this copy's. It is as wide as its entries and written in the window's font; a click
// outside it closes it and still does what it says.
class HostList : public QObject {
    Q_OBJECT

public:
    HostList(QLineEdit *field, const Discovery *discovery, std::function<quint16()> ownPort);

    // Makes the list's window and adds the LAN's games to the recent hosts; later calls do
    // nothing. The field prepares it itself when it is first used.
    void Prepare();

    // A join through the host as typed succeeded.
    void Joined(const QString &host);
    QCompleter *Completer() const { return m_completer; }
    // Enter is choosing an entry of the list, not asking to join.
    bool Choosing() const { return m_choosing; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showGames();
    void showRecentHosts();
    void openAll();
    void fitPopup();
    void pressBehindPopup(const QMouseEvent &press);

    QLineEdit *m_field;
    const Discovery *m_discovery;
    std::function<quint16()> m_ownPort;
    QStandardItemModel *m_model;
    QCompleter *m_completer;
    // The games' rows come first, in the order of Discovery::Games().
    int m_gameRows = 0;
    bool m_choosing = false;
    bool m_prepared = false;
};

// The text of a game's entry: its name and the computer it is on, made safe to show.
QString GameRowText(const LanGame &game);
