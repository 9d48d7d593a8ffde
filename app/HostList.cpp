// SPDX-License-Identifier: MIT
#include "app/HostList.h"

#include "app/RecentHosts.h"
#include "network/Discovery.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>

namespace {

// What choosing an entry puts into the field, and what typing is matched against.
constexpr int kHostRole = Qt::UserRole;

} // namespace

THostList::THostList(QLineEdit *field, const TDiscovery *discovery, std::function<quint16()> ownPort)
    : QObject(field)
    , m_field(field)
    , m_discovery(discovery)
    , m_ownPort(std::move(ownPort))
    , m_model(new QStandardItemModel(this))
    , m_completer(new QCompleter(m_model, this))
{
    m_completer->setCompletionRole(kHostRole);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setMaxVisibleItems(12);
    field->setCompleter(m_completer);
    field->installEventFilter(this);
    connect(discovery, &TDiscovery::GamesChanged, this, &THostList::refill);
    refill();
}

void THostList::Joined(const QString &host)
{
    RememberHost(host);
    refill();
}

void THostList::refill()
{
    m_model->clear();
    const auto add = [this](const QString &label, const QString &host) {
        auto *item = new QStandardItem(label);
        item->setData(host, kHostRole);
        item->setEditable(false);
        m_model->appendRow(item);
    };
    for (const LanGame &game : m_discovery->Games()) {
        const QString host = game.port == m_ownPort() ? game.host : QStringLiteral("%1:%2").arg(game.host).arg(game.port);
        add(QStringLiteral("%1 — gra w sieci lokalnej").arg(game.name), host);
    }
    for (const QString &host : RecentHosts())
        add(host, host);
}

void THostList::openAll()
{
    if (!m_field->isEnabled() || m_model->rowCount() == 0)
        return;
    m_completer->setCompletionPrefix(QString());
    m_completer->complete();
}

bool THostList::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        // Focus coming back from the list itself, or the window regaining focus, is not the
        // user moving into the field.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason
            || reason == Qt::ShortcutFocusReason)
            openAll();
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down
               && !m_completer->popup()->isVisible()) {
        openAll();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
