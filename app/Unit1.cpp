// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include "app/Accessibility.h"
#include "app/Announcer.h"
#include "app/FirstFrame.h"
#include "app/HostList.h"
#include "messages/Wire.h"
#include "network/lan/Discovery.h"
#include "network/page/WebGuest.h"
#include "network/resume/GuestResume.h"
#include "network/resume/HostResume.h"
#include "platform/Guard.h"
#include "platform/WindowIcon.h"

#include <QApplication>
#include <QFont>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <functional>
#include <utility>

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *parent)
    : QWidget(parent)
    , ClientSocket1(new TClientSocket(this))
    , ServerSocket1(new TServerSocket(this))
    , Discovery1(new Discovery(this))
    , HostResume1(new HostResume(ServerSocket1, &Timings, this))
    , WebGuest1(new WebGuest(ServerSocket1, HostResume1, IsPageMessage, &Timings, this))
    , GuestResume1(new GuestResume(ClientSocket1->Socket(), &Timings, this))
{
    // The window is designed in "MS Sans Serif"; where that face is missing, a sans-serif
    // face of similar width stands in.
    InstallAccessibility();
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    setupUi(this);
    // The form loader keeps the designed size but not the designed place on the screen.
    move(251, 170);
    // The label's designed width is its text's width in "MS Sans Serif"; the faces standing
    // in for it are wider. It takes its text's width, keeping its place above its field.
    eSerwerHostLabel->resize(eSerwerHostLabel->sizeHint().width(), eSerwerHostLabel->height());
    for (QPushButton *cell : Cells())
        NameCellForScreenReaders(cell);
    // The logs keep a caret, so that they can be read line by line from the keyboard.
    // Their scrolling parts are named too, so that none is read as a nameless "filler".
    for (QPlainTextEdit *log : {Memo1, Memo2}) {
        // Lines are only added, and the oldest dropped: nothing is kept to be undone.
        log->setUndoRedoEnabled(false);
        log->setTextInteractionFlags(log->textInteractionFlags() | Qt::TextSelectableByKeyboard);
        log->viewport()->setAccessibleName(log->accessibleName());
        for (const auto &[bar, name] : {std::pair {log->verticalScrollBar(), QStringLiteral("Przewijanie w pionie")},
                                         std::pair {log->horizontalScrollBar(), QStringLiteral("Przewijanie w poziomie")}}) {
            bar->setAccessibleName(name);
            bar->parentWidget()->setAccessibleName(name);
        }
    }
    Announcer1 = new Announcer(this);
    HostList1 = new HostList(eSerwerHost, Discovery1, [this] { return ClientSocket1->Port; });
    BindHandlers();
    // Neither the LAN's games nor the host field's list is seen in the first frame; each is
    // also made at once when a click or a key needs it sooner. Nor is the icon drawn from the
    // program's pictures: the first frame shows the window system's, which on Windows is the
    // program file's own.
    AfterFirstFrame(this, [this] {
        if (QApplication::windowIcon().isNull())
            QApplication::setWindowIcon(WindowIcon());
        Discovery1->Start();
        HostList1->Prepare();
    });
}

TForm1::~TForm1()
{
    EndConnections();
}

// The sockets are children of the window and close without notifying anyone; stop them
// before the controls their handlers touch are gone. The page's port closes first, as when
// hosting stops.
void TForm1::EndConnections()
{
    if (std::exchange(m_connectionsEnded, true))
        return;
    WebGuest1->Stop();
    delete std::exchange(ServerSocket1, nullptr);
    delete std::exchange(GuestResume1, nullptr);
    delete std::exchange(ClientSocket1, nullptr);
    RemoveInternetPorts();
}

void TForm1::BindHandlers()
{
    const auto onClick = [this](QPushButton *button, void (TForm1::*handler)(TObject *)) {
        connect(button, &QPushButton::clicked, this, [this, button, handler] {
            Guarded([&] { (this->*handler)(button); });
        });
    };
    constexpr std::array cellClicks {&TForm1::b1Click, &TForm1::b2Click, &TForm1::b3Click,
                                     &TForm1::b4Click, &TForm1::b5Click, &TForm1::b6Click,
                                     &TForm1::b7Click, &TForm1::b8Click, &TForm1::b9Click};
    const auto cells = Cells();
    for (size_t n = 0; n < cells.size(); ++n)
        onClick(cells[n], cellClicks[n]);
    onClick(bConnect, &TForm1::bConnectClick);
    onClick(Button1, &TForm1::Button1Click);
    onClick(bSendText, &TForm1::bSendTextClick);
    // Enter in the host field joins, where joining may be pressed, unless it chose an entry
    // of the field's list. Enter in the chat field sends nothing: only the button sends.
    connect(eSerwerHost, &QLineEdit::returnPressed, this, [this] {
        if (bConnect->isEnabled() && !HostList1->Choosing())
            bConnect->click();
    });

    ServerSocket1->OnListen = std::bind_front(&TForm1::ServerSocket1Listen, this);
    ServerSocket1->OnAccept = std::bind_front(&TForm1::ServerSocket1Accept, this);
    ServerSocket1->OnClientConnect = std::bind_front(&TForm1::ServerSocket1ClientConnect, this);
    ServerSocket1->OnClientDisconnect = std::bind_front(&TForm1::ServerSocket1ClientDisconnect, this);
    ServerSocket1->OnClientError = std::bind_front(&TForm1::ServerSocket1ClientError, this);
    ServerSocket1->OnClientRead = std::bind_front(&TForm1::ServerSocket1ClientRead, this);
    ServerSocket1->OnClientInterrupted = std::bind_front(&TForm1::ServerSocket1ClientInterrupted, this);
    ServerSocket1->OnClientResumed = std::bind_front(&TForm1::ServerSocket1ClientResumed, this);
    ServerSocket1->OnClientLost = std::bind_front(&TForm1::ServerSocket1ClientLost, this);

    ClientSocket1->OnLookup = std::bind_front(&TForm1::ClientSocket1Lookup, this);
    ClientSocket1->OnConnecting = std::bind_front(&TForm1::ClientSocket1Connecting, this);
    ClientSocket1->OnConnect = std::bind_front(&TForm1::ClientSocket1Connect, this);
    ClientSocket1->OnDisconnect = std::bind_front(&TForm1::ClientSocket1Disconnect, this);
    ClientSocket1->OnError = std::bind_front(&TForm1::ClientSocket1Error, this);
    ClientSocket1->OnRead = std::bind_front(&TForm1::ClientSocket1Read, this);
    ClientSocket1->OnInterrupted = std::bind_front(&TForm1::ClientSocket1Interrupted, this);
    ClientSocket1->OnResumed = std::bind_front(&TForm1::ClientSocket1Resumed, this);
    connect(GuestResume1, &GuestResume::notKept, this, &TForm1::GuestResume1NotKept);
}

namespace {

// What a log keeps besides its limit of lines: long lines cost far more than their text
// once laid out, so a peer sending long chat lines is bounded by their length too.
constexpr int kMaxLogCharacters = 128 * 1024;

// A new line, with the log's caret at its start: read from there on, it is the newest.
// The oldest lines go while the log holds more than its characters.
void AppendLine(QPlainTextEdit *log, const QString &line)
{
    log->appendPlainText(line);
    QTextDocument *document = log->document();
    QTextCursor oldest(document);
    while (document->characterCount() > kMaxLogCharacters && document->blockCount() > 1) {
        oldest.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        oldest.removeSelectedText();
    }
    log->setTextCursor(QTextCursor(document->lastBlock()));
}

} // namespace

void TForm1::AppendStatus(const QString &line)
{
    AppendLine(Memo1, line);
}

void TForm1::AppendChat(const QString &line)
{
    AppendLine(Memo2, line);
}

void TForm1::Announce(const QString &text)
{
    Announcer1->Announce(text);
}

void TForm1::AskForAttention()
{
    QApplication::alert(this);
}
