// SPDX-License-Identifier: MIT
#include "network/lan/SeenGames.h"

#include <algorithm>
#include <iterator>

// Keeps a hash from name to places and answer in step with a map from sighting number to name,
// whose newest end is offered. Appeared enters a name in both; Forget drops it from both with its
// last place. So Games can look up an offered name in the hash without checking that it is found.
std::optional<QString> SeenGames::Appeared(const QString &name, const Place &place)
{
    Seen &seen = m_seen[name];
    if (!seen.places.contains(place))
        seen.places << place;
    if (seen.order)
        return std::nullopt;
    // Numbers start at 1, so order 0 marks an entry just created by the lookup above.
    seen.order = ++m_sightings;
    m_recent.emplace(seen.order, name);
    if (m_recent.size() <= size_t(Discovery::kShownGames))
        return std::nullopt;
    return std::next(m_recent.rbegin(), Discovery::kShownGames)->second;
}

bool SeenGames::Forget(const QString &name, const Place &place)
{
    const auto seen = m_seen.find(name);
    if (seen == m_seen.end())
        return false;
    seen->places.removeOne(place);
    if (!seen->places.isEmpty())
        return false;
    // Comes first, as erasing the hash entry invalidates seen. An older name pushed out before may
    // now be offered again.
    m_recent.erase(seen->order);
    m_seen.erase(seen);
    return true;
}

void SeenGames::Answer(const QString &name, const LanGame &game)
{
    if (const auto seen = m_seen.find(name); seen != m_seen.end())
        seen->game = game;
}

void SeenGames::Clear()
{
    m_seen.clear();
    m_recent.clear();
}

QStringList SeenGames::Offered() const
{
    QStringList names;
    for (auto recent = m_recent.rbegin(); recent != m_recent.rend() && names.size() < Discovery::kShownGames; ++recent)
        names << recent->second;
    return names;
}

bool SeenGames::Answered(const QString &name) const
{
    const auto seen = m_seen.constFind(name);
    // Port 0 stands for not answered yet.
    return seen != m_seen.cend() && seen->game.port;
}

QList<SeenGames::Place> SeenGames::Places(const QString &name) const
{
    return m_seen.value(name).places;
}

QList<LanGame> SeenGames::Games() const
{
    QList<LanGame> games;
    for (const QString &name : Offered())
        if (const LanGame &game = m_seen.constFind(name)->game; game.port)
            games << game;
    std::sort(games.begin(), games.end(), [](const LanGame &a, const LanGame &b) {
        const int order = a.name.compare(b.name, Qt::CaseInsensitive);
        // "alpha" and "Alpha" tie without case, so the exact comparison keeps their order fixed.
        return order < 0 || (order == 0 && a.name < b.name);
    });
    return games;
}
