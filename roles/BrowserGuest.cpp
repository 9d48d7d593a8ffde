// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include "network/LocalAddresses.h"
#include "network/lan/Discovery.h"
#include "network/page/WebGuest.h"
#include "roles/WhereToJoin.h"

// Serves the page a friend without the program plays from, and gives its link right after
// the addresses line and as a code to scan on the idle board.
void TForm1::OpenWebGuest()
{
    if (WebGuest1->Port == 0)
        return;
    const bool open = WebGuest1->Start();
    const LocalAddressList addresses = LocalAddresses();
    const QString link = LanBrowserLink(addresses.ipv4, Discovery1->HostName(), addresses.ipv6, WebGuest1->Port);
    const WebPortState state = open ? WebPortState::Open : WebGuest1->PortTaken() ? WebPortState::Taken : WebPortState::Refused;
    const QString line = BrowserLine(link, WebGuest1->Port, state);
    AppendStatus(line);
    Announce(line);
    if (!open)
        return;
    Panel1->ShowJoinCode(link);
    // Where the cells would be in the order of Tab: after the role buttons' row.
    QWidget::setTabOrder(Button1, Panel1->ShownJoinCode());
}
