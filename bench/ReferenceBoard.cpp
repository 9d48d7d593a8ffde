// SPDX-License-Identifier: MIT
#include "ReferenceBoard.h"

#include "app/Unit1.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTcpSocket>
#include <QTest>

#include <stdexcept>

namespace bench {
namespace {

constexpr qint64 kMoveSize = 11;

} // namespace

Cells cellsOf(const TForm1 &form)
{
    return {form.b1, form.b2, form.b3, form.b4, form.b5, form.b6, form.b7, form.b8, form.b9};
}

ReferenceBoard::ReferenceBoard(const TForm1 &like, QChar mark)
    : m_log(new QPlainTextEdit(like.Memo1->toPlainText(), this))
    , m_mark(mark)
{
    resize(like.size());
    const QPlainTextEdit *model = like.Memo1;
    // mapTo gives the position within the whole window even for a nested widget: a child at (5, 5)
    // in a panel at (10, 20) lands at (15, 25).
    m_log->setGeometry(QRect(model->mapTo(&like, QPoint()), model->size()));
    m_log->setFont(model->font());
    m_log->setMaximumBlockCount(model->maximumBlockCount());
    m_log->setReadOnly(model->isReadOnly());
    m_log->setVerticalScrollBarPolicy(model->verticalScrollBarPolicy());
    m_log->setHorizontalScrollBarPolicy(model->horizontalScrollBarPolicy());
    m_log->setTabChangesFocus(model->tabChangesFocus());
    const Cells cells = cellsOf(like);
    for (size_t n = 0; n < m_cells.size(); ++n) {
        auto *cell = new QPushButton(this);
        cell->setGeometry(QRect(cells[n]->mapTo(&like, QPoint()), cells[n]->size()));
        cell->setFont(cells[n]->font());
        cell->setEnabled(false);
        connect(cell, &QPushButton::clicked, this, [this, cell] { play(cell); });
        m_cells[n] = cell;
    }
}

// To be called once per board, as a second call would connect receive twice. Slots run in the
// order they were connected, so a probe connected earlier notes the time before the board does its
// work.
void ReferenceBoard::attach(QTcpSocket *socket)
{
    // Shown at its last line, as the status log is, so that each new line is painted.
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
    m_socket = socket;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &ReferenceBoard::receive);
}

void ReferenceBoard::clear()
{
    for (QPushButton *cell : m_cells)
        cell->setText({});
}

void ReferenceBoard::setBoardEnabled(bool enabled)
{
    for (QPushButton *cell : m_cells)
        cell->setEnabled(enabled);
}

void ReferenceBoard::play(QPushButton *cell)
{
    // Marked before the digits are gathered, so the message includes this move: X on b1 of an
    // empty board sends "1$100000000".
    cell->setText(m_mark);
    m_log->appendPlainText(QStringLiteral("Trwa Tura Przeciwnika..."));
    setBoardEnabled(false);
    QByteArray move("1$");
    for (const QPushButton *each : m_cells) {
        const QString text = each->text();
        move += text.isEmpty() ? '0' : text == QLatin1String("X") ? '1' : '2';
    }
    m_socket->write(move);
    // Hands the bytes to the kernel within the click handler instead of leaving them for the event
    // loop.
    m_socket->flush();
}

void ReferenceBoard::receive()
{
    // TCP may split or join messages, so only whole ones are taken: with 15 bytes waiting, one
    // move is read and 4 bytes stay for the next readyRead.
    while (m_socket->bytesAvailable() >= kMoveSize) {
        const QByteArray move = m_socket->read(kMoveSize);
        m_log->appendPlainText(QStringLiteral("Trwa Twoja Tura..."));
        for (size_t n = 0; n < m_cells.size(); ++n) {
            QPushButton *cell = m_cells[n];
            // The digit of cell n sits at index n + 2, behind the prefix. Cells change in order
            // from b1 to b9, so b9 is the last to open.
            switch (move[qsizetype(n) + 2]) {
            case '0':
                cell->setEnabled(true);
                break;
            case '1':
                cell->setText(QStringLiteral("X"));
                cell->setEnabled(false);
                break;
            case '2':
                cell->setText(QStringLiteral("O"));
                cell->setEnabled(false);
                break;
            default:
                break;
            }
        }
    }
}

ReferencePair::ReferencePair(const TForm1 &like)
    : host(std::make_unique<ReferenceBoard>(like, QLatin1Char('X')))
    , guest(std::make_unique<ReferenceBoard>(like, QLatin1Char('O')))
{
    if (!server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the reference boards could not listen");
    guestSocket = new QTcpSocket(guest.get());
    guestSocket->connectToHost(QHostAddress::LocalHost, server.serverPort());
    // The two ends may learn of the connection at different times, and without a pending one the
    // accepted socket below would be null.
    const bool joined = QTest::qWaitFor(
        [&] { return server.hasPendingConnections() && guestSocket->state() == QAbstractSocket::ConnectedState; }, 5000);
    if (!joined)
        throw std::runtime_error("the reference boards could not connect");
    hostSocket = server.nextPendingConnection();
    // Moves ownership from the server to the host board, so each socket is deleted with the board
    // that uses it.
    hostSocket->setParent(host.get());
    host->show();
    guest->show();
}

void ReferencePair::attach()
{
    host->attach(hostSocket);
    guest->attach(guestSocket);
}

} // namespace bench
