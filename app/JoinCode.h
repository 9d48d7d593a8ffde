// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// The code a phone scans to open the page for a guest in a browser, with the page's link
// written under it. It covers the whole of the board it stands on, following its size, so
// that nothing under it is seen or clicked.
class JoinCode : public QWidget {
    Q_OBJECT

public:
    JoinCode(const QString &link, QWidget *board);

    const QString &Link() const { return m_link; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    const QString m_link;
    const QImage m_code;
};
