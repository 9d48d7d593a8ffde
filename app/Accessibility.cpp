// SPDX-License-Identifier: MIT
#include "app/Accessibility.h"

#include <QAccessibleWidget>
#include <QFrame>
#include <QWidget>

namespace {

// The bars between the cells are plain frames, drawn for the look only.
bool IsBar(const QObject *object)
{
    return object->metaObject() == &QFrame::staticMetaObject;
}

// The board is a panel (screen readers ignore focus inside a frame) holding its caption and
// its cells; the bars are left out.
class BoardAccessible : public QAccessibleWidget {
public:
    explicit BoardAccessible(QWidget *board)
        : QAccessibleWidget(board, QAccessible::Pane)
    {
    }

    int childCount() const override { return int(Shown().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> shown = Shown();
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown[index]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(Shown().indexOf(child->object())) : -1;
    }

private:
    QList<QWidget *> Shown() const
    {
        QList<QWidget *> shown;
        for (QObject *object : widget()->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && !child->isWindow() && !child->isHidden() && !IsBar(child))
                shown.append(child);
        }
        return shown;
    }
};

QAccessibleInterface *MakeAccessible(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (className == QLatin1String("TBoardPanel"))
        return new BoardAccessible(widget);
    if (className == QLatin1String("TAnnouncer"))
        return new QAccessibleWidget(widget, QAccessible::Notification);
    if (className == QLatin1String("TForm1"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

} // namespace

void InstallAccessibility()
{
    static const bool installed = (QAccessible::installFactory(MakeAccessible), true);
    Q_UNUSED(installed);
}
