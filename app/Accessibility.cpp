// SPDX-License-Identifier: MIT
#include "app/Accessibility.h"

#include "app/BoardPanel.h"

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

    // While the board holds the focus at a cell, the cell is what has it.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (static_cast<const TBoardPanel *>(widget())->KeptAt())
            state.focused = false;
        return state;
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

// A cell is a push button that also has the focus while the board holds it there, so that
// a taken cell, locked, is read as the arrow keys reach it.
class CellAccessible : public QAccessibleWidget {
public:
    explicit CellAccessible(QWidget *cell)
        : QAccessibleWidget(cell, QAccessible::Button)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = Cell()->isDown();
        if (static_cast<const TBoardPanel *>(widget()->parentWidget())->KeptAt() == widget())
            state.focused = true;
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &action) override
    {
        if (action == pressAction() && widget()->isEnabled())
            Cell()->animateClick();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    TBoardCell *Cell() const { return static_cast<TBoardCell *>(widget()); }
};

QAccessibleInterface *MakeAccessible(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (className == QLatin1String("TBoardPanel"))
        return new BoardAccessible(widget);
    if (className == QLatin1String("TBoardCell"))
        return new CellAccessible(widget);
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
