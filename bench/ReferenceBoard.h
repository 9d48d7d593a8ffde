// SPDX-License-Identifier: MIT
#pragma once

#include <QTcpServer>
#include <QWidget>

#include <array>
#include <memory>

class QPlainTextEdit;
class QPushButton;
class QTcpSocket;
class TForm1;

namespace bench {

using Cells = std::array<QPushButton *, 9>;

Cells cellsOf(const TForm1 &form);

// A window of nine push buttons and a status log that plays a move over one socket the way
// the game does, with nothing else: a click marks the cell, logs that the opponent's turn
// has begun, locks the board and sends "1$" and the nine cell digits; a received move logs
// that it is this side's turn, marks the opponent's cells and opens the empty ones.
class ReferenceBoard : public QWidget {
public:
    // Cells placed, sized and lettered like those of the given window and a log set up like
    // its status log, in a window of its size.
    ReferenceBoard(const TForm1 &like, QChar mark);

    const Cells &cells() const { return m_cells; }
    void attach(QTcpSocket *socket);
    void clear();
    void setBoardEnabled(bool enabled);

private:
    void play(QPushButton *cell);
    void receive();

    Cells m_cells {};
    QPlainTextEdit *m_log;
    QChar m_mark;
    QTcpSocket *m_socket = nullptr;
};

// Two shown reference boards joined over loopback, the host's socket accepted by a server
// as the game's host accepts its guest. The boards play only once attached, so that a
// probe can connect to the sockets ahead of them.
struct ReferencePair {
    explicit ReferencePair(const TForm1 &like);
    void attach();

    QTcpServer server;
    std::unique_ptr<ReferenceBoard> host;
    std::unique_ptr<ReferenceBoard> guest;
    QTcpSocket *hostSocket = nullptr;
    QTcpSocket *guestSocket = nullptr;
};

} // namespace bench
