#include "app/Unit1.h"

void TForm1::bConnectClick(TObject *)
{
    if (ClientSocket1->Active()) {
        ClientSocket1->SetActive(false);
        eSerwerHost->setEnabled(true);
        Button1->setEnabled(true);
        bConnect->setText(QStringLiteral("Podłącz się do gry"));
        return;
    }
    ClientSocket1->SetHost(eSerwerHost->text());
    eSerwerHost->setEnabled(false);
    Button1->setEnabled(false);
    ClientSocket1->SetActive(true);
    bConnect->setText(QStringLiteral("Przerwij"));
    isServer = 0;
}

void TForm1::ClientSocket1Lookup(TObject *, TCustomWinSocket *)
{
    AppendStatus(QStringLiteral("Szukanie..."));
}

void TForm1::ClientSocket1Connecting(TObject *, TCustomWinSocket *)
{
    AppendStatus(QStringLiteral("Podłanczanie..."));
}

void TForm1::ClientSocket1Connect(TObject *, TCustomWinSocket *)
{
    AppendStatus(QStringLiteral("Połączony!"));
    Edit1->setEnabled(true);
    bSendText->setEnabled(true);
    AppendStatus(QStringLiteral("Jestes Gracz2, Zaczynamy grę!"));
    AppendStatus(QStringLiteral("Trwa Tura Przeciwnika..."));
    SetBoardEnabled(false);
}

void TForm1::ClientSocket1Disconnect(TObject *, TCustomWinSocket *)
{
    AppendStatus(QStringLiteral("Rozłączyłes się! Gra przerwana!"));
    eSerwerHost->setEnabled(true);
    Button1->setEnabled(true);
    bConnect->setText(QStringLiteral("Podłącz się do gry"));
    Edit1->setEnabled(false);
    bSendText->setEnabled(false);
    SetBoardEnabled(false);
    ClearBoard();
}

void TForm1::ClientSocket1Error(TObject *, TCustomWinSocket *, TErrorEvent, int &ErrorCode)
{
    AppendStatus(QStringLiteral("Nastąpił błąd! Nr błędu: %1").arg(ErrorCode));
}
