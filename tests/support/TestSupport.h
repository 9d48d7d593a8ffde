#pragma once

#include "app/Unit1.h"

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

// One modal box the program opened, as the user saw it.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Watches for the program's modal boxes, records each one and, unless held, dismisses it
// by clicking its "OK" button as a user would. Every test that can open a box keeps one
// of these alive so that no box is left open.
class BoxWatcher : public QObject {
    Q_OBJECT

public:
    explicit BoxWatcher(QObject *parent = nullptr);
    ~BoxWatcher() override;

    // While held, boxes are recorded but stay open until dismissOpenBox().
    void setHold(bool hold) { m_hold = hold; }
    // Runs the action once, inside the next box's own event loop, before that box is
    // dismissed: what the program does while a box is open can be driven and checked here.
    void whenBoxOpens(std::function<void()> action) { m_action = std::move(action); }
    // Clicks "OK" on the box that is open now; false when there is none.
    bool dismissOpenBox();
    bool boxIsOpen() const;

    const QList<SeenBox> &boxes() const { return m_boxes; }
    QStringList texts() const;
    void clear() { m_boxes.clear(); }

private:
    void poll();

    QTimer m_timer;
    QList<SeenBox> m_boxes;
    QMessageBox *m_recorded = nullptr;
    bool m_hold = false;
    std::function<void()> m_action;
};

// A loopback port that nothing listens on right now.
quint16 freePort();

// A shown main window whose both roles use the given port.
std::unique_ptr<TForm1> makeForm(quint16 port);

// Types text into a widget key by key, as a user would, Polish letters included.
void typeText(QWidget *widget, const QString &text);

// The lines of a memo.
QStringList lines(const QPlainTextEdit *memo);

// The nine captions, b1 to b9, joined into one text with "." for an empty cell.
QString captions(const TForm1 &form);

// Which cells are enabled, b1 to b9, as a text of "1" and "0".
QString enabledCells(const TForm1 &form);
