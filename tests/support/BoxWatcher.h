// SPDX-License-Identifier: MIT
#pragma once

#include "app/Unit1.h"

#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// One modal box the program opened, as the user saw it.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The watched form's status log while the box was open; empty when no form is watched.
    QStringList status;
};

// Watches for the program's modal boxes, records each one and, unless held, dismisses it
// by clicking its "OK" button as a user would. Every test that can open a box keeps one
// of these alive so that no box is left open.
class BoxWatcher : public QObject {
    Q_OBJECT

public:
    // With a form, each box is recorded together with that form's status log.
    explicit BoxWatcher(const TForm1 *statusOf = nullptr);
    ~BoxWatcher() override;

    // While held, boxes are recorded but stay open until dismissOpenBox(); a held box still
    // open kTimeout after it showed is closed by force, so that no test can hang on it.
    void setHold(bool hold) { m_hold = hold; }
    // Runs the action once, inside the next box's own event loop, before that box is
    // dismissed: what the program does while a box is open can be driven and checked here.
    void whenBoxOpens(std::function<void()> action) { m_action = std::move(action); }
    // Clicks "OK" on the box that is open now; false when there is none.
    bool dismissOpenBox();
    bool boxIsOpen() const;
    // The box that is open now, or nullptr.
    QMessageBox *openBox() const;
    // How many held boxes had to be closed by force.
    int forcedClosures() const { return m_forced; }

    const QList<SeenBox> &boxes() const { return m_boxes; }
    QStringList texts() const;
    void clear() { m_boxes.clear(); }

private:
    void poll();

    QTimer m_timer;
    const TForm1 *m_statusOf;
    QList<SeenBox> m_boxes;
    QMessageBox *m_recorded = nullptr;
    QElapsedTimer m_shownFor;
    bool m_hold = false;
    int m_forced = 0;
    std::function<void()> m_action;
};
