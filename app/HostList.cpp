// SPDX-License-Identifier: MIT
#include "app/HostList.h"

#include "app/RecentHosts.h"
#include "network/lan/Discovery.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCompleter>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStandardItemModel>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {

// What choosing an entry puts into the field, and what typing is matched against.
constexpr int kHostRole = Qt::UserRole;
// The service name of a game's row.
constexpr int kGameRole = Qt::UserRole + 1;
constexpr int kVisibleRows = 12;

} // namespace

QString GameRowText(const LanGame &game)
{
    const QString computer = SafeHostName(game.computer);
    const QString host = SafeHostName(game.host);
    const QString where = computer.isEmpty() || computer == host ? host : QStringLiteral("%1, %2").arg(computer, host);
    return QStringLiteral("%1 — gra w sieci lokalnej (%2)").arg(SafeServiceName(game.name), where);
}

HostList::HostList(QLineEdit *field, const Discovery *discovery, std::function<quint16()> ownPort)
    : QObject(field)
    , m_field(field)
    , m_discovery(discovery)
    , m_ownPort(std::move(ownPort))
    , m_model(new QStandardItemModel(this))
    , m_completer(new QCompleter(m_model, this))
{
    m_completer->setCompletionRole(kHostRole);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setMaxVisibleItems(kVisibleRows);
    field->setCompleter(m_completer);
    field->installEventFilter(this);
    showRecentHosts();
}

void HostList::Prepare()
{
    if (std::exchange(m_prepared, true))
        return;
    // The list is a window of its own, which would take the application's font. It stays
    // one, but as the field's child, so that assistive technology reads it as the field's;
    // the completer, the field's grandchild, still deletes it first.
    QAbstractItemView *popup = m_completer->popup();
    popup->setParent(m_field, popup->windowFlags());
    popup->setAccessibleName(QStringLiteral("Gry w sieci lokalnej i ostatnie komputery"));
    popup->viewport()->setAccessibleName(popup->accessibleName());
    popup->setFont(m_field->window()->font());
    // The click that closes the list is delivered here, not left to the platform.
    popup->setAttribute(Qt::WA_NoMouseReplay);
    popup->installEventFilter(this);
    // The list closed on a choice gives the focus back to the field without a word to a
    // screen reader; told of it, the reader reads the field with the host chosen.
    connect(m_completer, qOverload<const QString &>(&QCompleter::activated), this, [this] {
        QMetaObject::invokeMethod(this, [this] {
            if (m_field->hasFocus()) {
                QAccessibleEvent event(m_field, QAccessible::Focus);
                QAccessible::updateAccessibility(&event);
            }
        }, Qt::QueuedConnection);
    });
    connect(m_discovery, &Discovery::gamesChanged, this, &HostList::showGames);
    showGames();
}

void HostList::Joined(const QString &host)
{
    RememberHost(host);
    showRecentHosts();
}

// Row by row: the list may be open while games come and go.
void HostList::showGames()
{
    const QList<LanGame> games = m_discovery->Games();
    QSet<QString> wanted;
    for (const LanGame &game : games)
        wanted.insert(game.name);
    for (int row = m_gameRows - 1; row >= 0; --row) {
        if (!wanted.contains(m_model->item(row)->data(kGameRole).toString())) {
            m_model->removeRow(row);
            --m_gameRows;
        }
    }
    // The rows left keep the games' order, so each game is at its row or is new there.
    for (int row = 0; row < games.size(); ++row) {
        const LanGame &game = games[row];
        const QString host = game.port == m_ownPort() ? game.host : QStringLiteral("%1:%2").arg(game.host).arg(game.port);
        const QString text = GameRowText(game);
        QStandardItem *item = row < m_gameRows ? m_model->item(row) : nullptr;
        if (!item || item->data(kGameRole).toString() != game.name) {
            item = new QStandardItem;
            item->setEditable(false);
            item->setData(game.name, kGameRole);
            m_model->insertRow(row, item);
            ++m_gameRows;
        }
        if (item->text() != text)
            item->setText(text);
        if (item->data(kHostRole).toString() != host)
            item->setData(host, kHostRole);
    }
    fitPopup();
}

void HostList::showRecentHosts()
{
    m_model->removeRows(m_gameRows, m_model->rowCount() - m_gameRows);
    for (const QString &host : RecentHosts()) {
        auto *item = new QStandardItem(host);
        item->setData(host, kHostRole);
        item->setEditable(false);
        m_model->appendRow(item);
    }
    fitPopup();
}

void HostList::openAll()
{
    Prepare();
    if (!m_field->isEnabled() || m_model->rowCount() == 0)
        return;
    m_completer->setCompletionPrefix(QString());
    m_completer->complete();
}

// The completer makes the list as wide as the field each time it places it; as its least
// width, its entries' width holds, within the screen.
void HostList::fitPopup()
{
    if (!m_prepared)
        return;
    QAbstractItemView *popup = m_completer->popup();
    if (!popup->isVisible())
        return;
    const QFontMetrics metrics(popup->font());
    int widest = 0;
    for (int row = 0; row < m_model->rowCount(); ++row)
        widest = std::max(widest, metrics.horizontalAdvance(m_model->item(row)->text()));
    const int margins = 2 * popup->frameWidth()
        + 2 * popup->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, popup) + metrics.averageCharWidth()
        + popup->verticalScrollBar()->sizeHint().width();
    const QRect screen = popup->screen()->availableGeometry();
    popup->setMinimumWidth(std::min(widest + margins, screen.width()));
    if (popup->geometry().right() > screen.right())
        popup->move(screen.right() - popup->width() + 1, popup->y());
}

// The press that closes the list goes to what lies under it, as if the list had not been
// open, so that a button acts on the first click.
void HostList::pressBehindPopup(const QMouseEvent &press)
{
    const QPoint global = press.globalPosition().toPoint();
    QWidget *under = QApplication::widgetAt(global);
    QWindow *window = under ? under->window()->windowHandle() : nullptr;
    if (!window || !under->isEnabled())
        return;
    const QPointF local = window->mapFromGlobal(global);
    QMouseEvent replay(QEvent::MouseButtonPress, local, local, press.globalPosition(), press.button(), press.buttons(),
                       press.modifiers(), press.pointingDevice());
    QCoreApplication::sendEvent(window, &replay);
}

bool HostList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field) {
        QAbstractItemView *popup = m_completer->popup();
        if (event->type() == QEvent::Show) {
            fitPopup();
        } else if (event->type() == QEvent::KeyPress) {
            // The list passes Enter on to the field once it has chosen the entry: that
            // Enter chose, it does not join.
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_choosing = true;
                QTimer::singleShot(0, this, [this] { m_choosing = false; });
            }
        } else if (event->type() == QEvent::MouseButtonPress) {
            const auto *press = static_cast<QMouseEvent *>(event);
            if (!popup->rect().contains(press->position().toPoint())) {
                popup->hide();
                pressBehindPopup(*press);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
    // Typing, composing or pasting may open the list before the window has prepared it.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod
        || event->type() == QEvent::MouseButtonPress)
        Prepare();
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
