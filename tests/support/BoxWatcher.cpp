// SPDX-License-Identifier: MIT
#include "support/BoxWatcher.h"

#include "support/ShownBox.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

BoxWatcher::BoxWatcher(const TForm1 *statusOf)
    : m_statusOf(statusOf)
{
    // Often, so that the status log is taken before later events change it behind the box.
    m_timer.setInterval(2);
    connect(&m_timer, &QTimer::timeout, this, &BoxWatcher::poll);
    m_timer.start();
}

BoxWatcher::~BoxWatcher()
{
    // Never leave a box behind for the next test.
    m_hold = false;
    while (dismissOpenBox())
        QCoreApplication::processEvents();
}

bool BoxWatcher::boxIsOpen() const
{
    return shownBox() != nullptr;
}

QMessageBox *BoxWatcher::openBox() const
{
    return shownBox();
}

bool BoxWatcher::dismissOpenBox()
{
    QMessageBox *box = shownBox();
    return box && answerBox(*box);
}

QStringList BoxWatcher::texts() const
{
    QStringList result;
    for (const SeenBox &box : m_boxes)
        result << box.text;
    return result;
}

void BoxWatcher::poll()
{
    QMessageBox *box = shownBox();
    if (!box) {
        // A later box may be built at the same address; only an open one counts as seen.
        m_recorded = nullptr;
        return;
    }
    if (box != m_recorded) {
        m_recorded = box;
        m_shownFor.start();
        m_boxes.append({box->windowTitle(), box->text(), box->icon(), m_statusOf ? lines(m_statusOf->Memo1) : QStringList()});
        if (m_action) {
            m_timer.stop();
            std::exchange(m_action, {})();
            m_timer.start();
        }
    } else if (m_hold && m_shownFor.hasExpired(kTimeout)) {
        ++m_forced;
        box->done(0);
        return;
    }
    if (!m_hold) {
        m_recorded = nullptr;
        dismissOpenBox();
    }
}
