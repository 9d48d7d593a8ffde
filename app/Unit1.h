// SPDX-License-Identifier: MIT
#pragma once

#include "game/Rules.h"
#include "network/resume/ResumeChannel.h"
#include "platform/ClientSocket.h"
#include "platform/ServerSocket.h"
#include "ui_Unit1.h"

#include <QWidget>

#include <array>

class PortMapping;
class Pinhole;
class RouterMapping;
class GuestResume;
class HostResume;
class Announcer;
class QByteArray;
class QHostAddress;
class QPushButton;
class Discovery;
class WebGuest;
class HostList;
struct Player;
struct WireMessage;

// The game's one window. Its controls come from the window definition (Unit1.ui); its
// members are defined in the folder of their subsystem: app/ (this window and its logs),
// game/ (board, evaluation, local move), roles/ (host and guest) and messages/ (wire
// protocol, reception, chat).
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;
    // What the window's end does to the game's connections, the page's port and the
    // router's ports, done once: at the latest as the window goes, earlier where the system
    // ends the process before the window can go (platform/SystemEnd.h).
    void EndConnections();

    TClientSocket *ClientSocket1;
    TServerSocket *ServerSocket1;
    // Games on the LAN and this computer's multicast DNS name.
    Discovery *Discovery1;
    // How the game's links that may drop are watched and held, whichever role is played.
    LinkTimings Timings;
    // While hosting, keeps the game across a drop for a guest that asks, through the page's
    // port.
    HostResume *HostResume1;
    // While hosting, the page a guest plays from in a browser; off unless given a port.
    WebGuest *WebGuest1;
    // While playing as a guest, takes the game up again after a drop, with a host that keeps
    // games (through the host's page port, this window's WebGuest1->Port).
    GuestResume *GuestResume1;
    unsigned char isServer = 0;
    // While hosting, ask the router to open the port to the internet. The program turns it
    // on unless given --no-internet; windows made by tests and benchmarks never ask.
    bool InternetPortMapping = false;

    // app/
    void AppendStatus(const QString &line);
    void AppendChat(const QString &line);
    // Asks the desktop to draw the player's eye to an inactive window.
    void AskForAttention();
    // Tells a screen reader what happened, the focus staying where it is.
    void Announce(const QString &text);

    // game/
    void SetBoardEnabled(bool enabled);
    void ClearBoard();
    QString BuildBoardCode() const;
    void ApplyBoardCode(const QString &code);
    // `move` tells a screen reader what the move that made the board was; what it led to is
    // told after it.
    QString EvaluateBoard(const QString &code, const QString &move = QString());
    void SendMove(const QString &move);
    void b1Click(TObject *Sender);
    void b2Click(TObject *Sender);
    void b3Click(TObject *Sender);
    void b4Click(TObject *Sender);
    void b5Click(TObject *Sender);
    void b6Click(TObject *Sender);
    void b7Click(TObject *Sender);
    void b8Click(TObject *Sender);
    void b9Click(TObject *Sender);

    // roles/
    void Button1Click(TObject *Sender);
    void ServerSocket1Listen(TObject *Sender, TCustomWinSocket *Socket);
    void ServerSocket1ClientConnect(TObject *Sender, TCustomWinSocket *Socket);
    void ServerSocket1Accept(TObject *Sender, TCustomWinSocket *Socket);
    void ServerSocket1ClientDisconnect(TObject *Sender, TCustomWinSocket *Socket);
    void ServerSocket1ClientError(TObject *Sender, TCustomWinSocket *Socket, TErrorEvent ErrorEvent, int &ErrorCode);
    void bConnectClick(TObject *Sender);
    void ClientSocket1Lookup(TObject *Sender, TCustomWinSocket *Socket);
    void ClientSocket1Connecting(TObject *Sender, TCustomWinSocket *Socket);
    void ClientSocket1Connect(TObject *Sender, TCustomWinSocket *Socket);
    void ClientSocket1Disconnect(TObject *Sender, TCustomWinSocket *Socket);
    void ClientSocket1Error(TObject *Sender, TCustomWinSocket *Socket, TErrorEvent ErrorEvent, int &ErrorCode);

    // roles/Resume.cpp: a game kept across a drop.
    void ServerSocket1ClientInterrupted(TObject *Sender, TCustomWinSocket *Socket);
    void ServerSocket1ClientResumed(TObject *Sender, TCustomWinSocket *Socket);
    void ServerSocket1ClientLost(TObject *Sender, TCustomWinSocket *Socket);
    void ClientSocket1Interrupted(TObject *Sender, TCustomWinSocket *Socket);
    void ClientSocket1Resumed(TObject *Sender, TCustomWinSocket *Socket);
    void GuestResume1NotKept();

    // messages/
    void SendToOpponent(const QString &text);
    void ServerSocket1ClientRead(TObject *Sender, TCustomWinSocket *Socket);
    void ClientSocket1Read(TObject *Sender, TCustomWinSocket *Socket);
    void bSendTextClick(TObject *Sender);

private:
    bool m_connectionsEnded = false;
    enum class GameResult { Won, Lost, Drawn };
    struct Score {
        int wins = 0;
        int losses = 0;
        int draws = 0;
    };

    std::array<QPushButton *, 9> Cells() const;
    void SetCellMark(QPushButton *cell, const QString &mark);
    void NameCellForScreenReaders(QPushButton *cell);
    QString PlaceOf(const QPushButton *cell) const;
    // "lewy górny róg; środek; prawy dolny róg": the places of a line's cells.
    QString PlacesOf(const Line &line) const;
    // "O, środek": the mark a move put on the board as it was before, and its cell.
    QString NewMarkOn(const std::array<QString, 9> &before) const;
    std::array<QString, 9> Marks() const;
    void PlaceLocalMark(QPushButton *cell);
    // Shows the notice box; a screen reader is told `said` as it opens.
    void EndGame(const QString &notice, const QString &said);
    void ShowRoleChoice();
    void EnterGame(const QString &connectedLine, const Player &player, const QString &turnLine);
    void LeaveGame(const QString &line);
    // roles/Host.cpp
    void ShowHosting();
    void AwaitNextGuest();
    void StopHosting();
    void AppendErrorLine(int code);
    bool OpponentConnected() const;
    void ReceiveResult(bool lost);
    // game/Rematch.cpp
    void BeginEvening();
    void GameEnded(GameResult result);
    QPushButton *RematchButton() const;
    void OfferRematch();
    void WithdrawRematch();
    // "Wynik: wygrane 1, przegrane 0, remisy 0": the evening's score.
    QString ScoreText() const;
    // Returns the line appended.
    QString AppendNewGameLine();
    void NoteOpponentMove();
    void StartRematch();
    // Lets the opponent's connection watch the link more lightly between games.
    void TellGameInProgress(bool inProgress);

    Score m_score;
    bool m_gameFinished = false;
    bool m_rematchOffered = false;
    void ReceiveMoveOrChat(const WireMessage &message, const TCustomWinSocket *socket);
    bool OpponentToMove() const;
    void ShowReceivedChat(const QByteArray &text);
    // Appends to the chat log the lines that the connection's peer never got.
    void MarkUndelivered(const TCustomWinSocket *socket);
    void BindHandlers();
    // app/HostList.cpp: the host field's list of LAN games and recent hosts.
    HostList *HostList1;
    Announcer *Announcer1;
    // The host field's text at the last join attempt, remembered once it succeeds.
    QString m_attemptHost;

    // roles/Resume.cpp
    void BeginGap(const QString &line);
    void EndGap();
    // Which cells were open to play when the connection dropped.
    std::array<bool, 9> m_openBeforeGap {};

    // roles/InternetAddress.cpp
    void OpenInternetPort();
    void CloseInternetPort();
    void RemoveInternetPorts();
    QList<RouterMapping *> InternetPortMappings() const;
    void ShowInternetAddress(const QHostAddress &external, quint16 port);
    void ShowInternetAddress6(const QHostAddress &address, quint16 port);
    bool WaitingForGuest() const;
    // roles/BrowserGuest.cpp
    void OpenWebGuest();

    // Made on the first hosting that asks the router, for the game's port and the page's;
    // children of the window.
    PortMapping *m_portMapping = nullptr;
    PortMapping *m_webPortMapping = nullptr;
    // The same over IPv6: pinholes in the router's firewall.
    Pinhole *m_pinhole = nullptr;
    Pinhole *m_webPinhole = nullptr;
};

// The program's one main window.
extern TForm1 *Form1;
