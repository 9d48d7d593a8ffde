// SPDX-License-Identifier: MIT
#include "app/Accessibility.h"

#include "app/BoardPanel.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QCompleter>
#include <QFrame>
#include <QLineEdit>
#include <QWidget>

namespace {

// The bars between the cells are plain frames, drawn for the look only.
bool IsBar(const QObject *object)
{
    return object->metaObject() == &QFrame::staticMetaObject;
}

// The board is a panel (screen readers ignore focus inside a frame) holding its caption and
// its cells; the bars are left out. While the code to join by covers it, it holds the code.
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
        if (static_cast<const BoardPanel *>(widget())->KeptAt())
            state.focused = false;
        return state;
    }

private:
    QList<QWidget *> Shown() const
    {
        if (QWidget *code = static_cast<const BoardPanel *>(widget())->ShownJoinCode())
            return {code};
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
        if (static_cast<const BoardPanel *>(widget()->parentWidget())->KeptAt() == widget())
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
    BoardCell *Cell() const { return static_cast<BoardCell *>(widget()); }
};

// The host field holds its list of games and hosts: the list is its child, and the field
// says that it has the list and whether it is open. Qt's own interface for a line edit is
// not public, so the field's text is read here through the line edit's own functions.
class HostFieldAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit HostFieldAccessible(QWidget *field)
        : QAccessibleWidget(field, QAccessible::EditableText)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        return type == QAccessible::Value ? Field()->text() : QAccessibleWidget::text(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.selectableText = true;
        if (const QWidget *list = List()) {
            // Qt 6.4 passes on to AT-SPI only the last three of these.
            state.hasPopup = true;
            state.supportsAutoCompletion = true;
            state.expandable = true;
            state.expanded = list->isVisible();
            state.collapsed = !list->isVisible();
        }
        return state;
    }

    int childCount() const override { return List() ? 1 : 0; }

    QAccessibleInterface *child(int index) const override
    {
        QWidget *list = List();
        return index == 0 && list ? QAccessible::queryAccessibleInterface(list) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const QWidget *list = List();
        return child && list && child->object() == list ? 0 : -1;
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && Field()->hasSelectedText()) {
            *startOffset = Field()->selectionStart();
            *endOffset = Field()->selectionEnd();
        }
    }

    int selectionCount() const override { return Field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }

    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            Field()->deselect();
    }

    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            Field()->setSelection(startOffset, endOffset - startOffset);
    }

    int cursorPosition() const override { return Field()->cursorPosition(); }
    void setCursorPosition(int position) override { Field()->setCursorPosition(position); }

    QString text(int startOffset, int endOffset) const override
    {
        return startOffset > endOffset ? QString() : Field()->text().mid(startOffset, endOffset - startOffset);
    }

    int characterCount() const override { return int(Field()->text().size()); }

    // Measured from the caret, whose place takes the field's scrolling into account.
    QRect characterRect(int offset) const override
    {
        const QString character = text(offset, offset + 1);
        if (character.isEmpty())
            return {};
        const QLineEdit *field = Field();
        const QRect caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QFontMetrics metrics(field->font());
        const int caretAt = field->cursorPosition();
        const int x = offset >= caretAt ? caret.x() + metrics.horizontalAdvance(text(caretAt, offset))
                                        : caret.x() - metrics.horizontalAdvance(text(offset, caretAt));
        return {field->mapToGlobal(QPoint(x, caret.y())), QSize(metrics.horizontalAdvance(character), caret.height())};
    }

    int offsetAtPoint(const QPoint &point) const override { return Field()->cursorPositionAt(Field()->mapFromGlobal(point)); }

    void scrollToSubstring(int startIndex, int endIndex) override
    {
        Field()->setCursorPosition(endIndex);
        Field()->setCursorPosition(startIndex);
    }

    // The field's text is all of one run without attributes: an empty run would be taken
    // for the end of the text.
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }

    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        Field()->setText(Field()->text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    QLineEdit *Field() const { return static_cast<QLineEdit *>(widget()); }
    QWidget *List() const { return Field()->completer() ? Field()->completer()->popup() : nullptr; }
};

QAccessibleInterface *MakeAccessible(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (className == QLatin1String("BoardPanel"))
        return new BoardAccessible(widget);
    if (className == QLatin1String("BoardCell"))
        return new CellAccessible(widget);
    // Told apart by its name: its interface is made while the window is built, before the
    // field is given its list.
    if (className == QLatin1String("QLineEdit") && object->objectName() == QLatin1String("eSerwerHost"))
        return new HostFieldAccessible(widget);
    if (className == QLatin1String("JoinCode"))
        return new QAccessibleWidget(widget, QAccessible::Graphic);
    if (className == QLatin1String("Notice"))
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
