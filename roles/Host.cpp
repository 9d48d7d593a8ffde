#include "app/Unit1.h"

void TForm1::Button1Click(TObject *)
{
    if (!ServerSocket1->Active()) {
        Button1->setText(QStringLiteral("Przerwij"));
        eSerwerHost->setEnabled(false);
        bConnect->setEnabled(false);
        ServerSocket1->SetActive(true);
        isServer = 1;
        return;
    }
    Button1->setText(QStringLiteral("Stwórz grę"));
    eSerwerHost->setEnabled(true);
    bConnect->setEnabled(true);
    ServerSocket1->SetActive(false);
}

void TForm1::ServerSocket1Listen(TObject *, TCustomWinSocket *)
{
    AppendStatus(QStringLiteral("Czekanie na drugiego Gracza..."));
}

void TForm1::ServerSocket1ClientConnect(TObject *, TCustomWinSocket *)
{
    AppendStatus(QStringLiteral("Drugi Gracz Znaleziony, Łączenie..."));
}

void TForm1::ServerSocket1Accept(TObject *, TCustomWinSocket *)
{
    AppendStatus(QStringLiteral("Połączenie Udane!"));
    Edit1->setEnabled(true);
    bSendText->setEnabled(true);
    AppendStatus(QStringLiteral("Jestes Gracz1, Zaczynamy grę!"));
    AppendStatus(QStringLiteral("Trwa Twoja Tura..."));
    isServer = 1;
    // A fresh game: marks left by an aborted one must neither count nor be overwritten.
    ClearBoard();
    SetBoardEnabled(true);
    AskForAttention();
}

void TForm1::ServerSocket1ClientDisconnect(TObject *, TCustomWinSocket *)
{
    AppendStatus(QStringLiteral("Gracz się rozłączył! Gra przerwana!"));
    Button1->setText(QStringLiteral("Stwórz grę"));
    eSerwerHost->setEnabled(true);
    bConnect->setEnabled(true);
    ServerSocket1->SetActive(false);
    Edit1->setEnabled(false);
    bSendText->setEnabled(false);
    SetBoardEnabled(false);
    ClearBoard();
}

void TForm1::ServerSocket1ClientError(TObject *, TCustomWinSocket *, TErrorEvent, int &ErrorCode)
{
    AppendStatus(QStringLiteral("Nastąpił błąd! Nr błędu: %1").arg(ErrorCode));
}
