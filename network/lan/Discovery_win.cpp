// SPDX-License-Identifier: MIT
#include "network/lan/Discovery.h"

// LAN discovery on Windows is yet to come: until then this copy knows no games on the LAN and
// announces none, as on Linux without the daemon.
Discovery::Discovery(QObject *parent)
    : QObject(parent)
{
}

Discovery::~Discovery() = default;

void Discovery::Start()
{
}

QString Discovery::HostName()
{
    return m_hostName;
}

void Discovery::Announce(quint16)
{
}

void Discovery::Withdraw()
{
}
