// SPDX-License-Identifier: MIT
#pragma once

#include "network/lan/Discovery.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>

// The games seen on the LAN, by service name, each through one or more places (an interface
// and an address family, as the system tells them), with what resolving them answered. The
// kShownGames names seen most recently are offered; of them, those answered are listed.
// Each system's discovery feeds it what its own service reports.
class SeenGames {
public:
    using Place = std::pair<int, int>;

    // A name seen anew keeps the moment it was first seen. Returns the name that a new one
    // pushed out of the offered ones, which needs resolving no more.
    std::optional<QString> Appeared(const QString &name, const Place &place);
    // True when the game is seen through no place any more, and so forgotten.
    bool Forget(const QString &name, const Place &place);
    // What resolving the game told; a name no longer seen is ignored.
    void Answer(const QString &name, const LanGame &game);
    void Clear();

    // The offered names, most recently seen first.
    QStringList Offered() const;
    bool Answered(const QString &name) const;
    QList<Place> Places(const QString &name) const;
    // The offered games that were answered, in name order: case aside first, then exactly.
    QList<LanGame> Games() const;

private:
    struct Seen {
        QList<Place> places;
        quint64 order = 0;
        LanGame game;
    };

    QHash<QString, Seen> m_seen;
    // The names seen, oldest first; the last kShownGames are offered.
    std::map<quint64, QString> m_recent;
    quint64 m_sightings = 0;
};
