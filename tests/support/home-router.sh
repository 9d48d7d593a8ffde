#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds a home router inside the current network namespace, which becomes a host on the
# LAN: a namespace "router" that masquerades towards a namespace "internet" and runs
# miniupnpd, and the LAN's default route through it. The router's LAN side is a bridge, on
# which a namespace "lanhost" (192.168.77.3) is a second host of the LAN. Run only from a
# test in namespaces of its own (support/OwnNetwork.h): it mounts over /run, and the
# "public" range below exists only on the veth pairs between these namespaces, so no packet
# can leave the machine. miniupnpd refuses reserved and private addresses on its internet
# side, hence an ordinary public range there, unless the router sits behind the provider's
# carrier-grade NAT. Beside IPv4 the LAN has a global IPv6 prefix (of the documentation
# range), routed to the internet side without NAT: the router's firewall drops what comes
# in from there, unless miniupnpd opened a pinhole for it.
#   home-router.sh network [cgnat]       builds the namespaces and the router's rules; with
#                                        cgnat, the router's internet side is 100.64.0.1
#   home-router.sh miniupnpd UPNP NATPMP [IPV6]
#                                        becomes the router's miniupnpd (UPNP, NATPMP, IPV6:
#                                        yes or no; IPv6 and with it pinholes by default),
#                                        in the foreground, killed when its parent dies; its
#                                        permission rules are the ones miniupnpd ships
set -eu
[ -n "${ZENKARO_IN_NAMESPACE:-}" ] || { echo "home-router.sh: run it only from a test in namespaces of its own" >&2; exit 1; }
lan_host=192.168.77.2 lan_other=192.168.77.3 lan_router=192.168.77.1 wan_router=45.67.89.1 wan_guest=45.67.89.2
lan6_host=2001:db8:1::5 lan6_other=2001:db8:1::3 lan6_router=2001:db8:1::1 wan6_router=2001:db8:ff::1 wan6_guest=2001:db8:ff::2
if [ "${2:-}" = cgnat ]; then wan_router=100.64.0.1 wan_guest=100.64.0.2; fi
work=/run/zenkaro-router

case "$1" in
network)
  mount -t tmpfs zenkaro-run /run
  mkdir -p /run/netns "$work"
  ip netns add router
  ip netns add internet
  ip netns add lanhost
  ip -n router link add rlan type bridge mcast_snooping 0
  ip link add lan0 type veth peer name rport0 netns router
  ip link add lan1 netns lanhost type veth peer name rport1 netns router
  ip link add rwan netns router type veth peer name wan0 netns internet
  ip addr add "$lan_host/24" dev lan0
  ip link set lan0 up
  ip route add default via "$lan_router"
  ip -n lanhost addr add "$lan_other/24" dev lan1
  ip -n lanhost link set lo up
  ip -n lanhost link set lan1 up
  ip -n lanhost route add default via "$lan_router"
  ip -n lanhost addr add "$lan6_other/64" dev lan1 nodad
  ip -n lanhost -6 route add default via fe80::1 dev lan1
  ip -n router addr add "$lan_router/24" dev rlan
  ip -n router addr add "$wan_router/24" dev rwan
  ip -n router addr add fe80::1/64 dev rlan nodad
  ip -n router addr add "$lan6_router/64" dev rlan nodad
  ip -n router addr add "$wan6_router/64" dev rwan nodad
  ip -n router link set lo up
  for port in rport0 rport1; do
    ip -n router link set "$port" master rlan
    ip -n router link set "$port" up
  done
  ip -n router link set rlan up
  ip -n router link set rwan up
  ip -n internet addr add "$wan_guest/24" dev wan0
  ip -n internet link set lo up
  ip -n internet link set wan0 up
  ip -n internet addr add "$wan6_guest/64" dev wan0 nodad
  ip -n internet -6 route add 2001:db8:1::/64 via "$wan6_router"
  # The host also has a temporary (privacy) address of the prefix, which it prefers for
  # its own connections, as desktops do; the kernel makes it once the link is up at both ends.
  sysctl -qw net.ipv6.conf.lan0.use_tempaddr=2
  ip addr add "$lan6_host/64" dev lan0 nodad mngtmpaddr
  ip -6 route add default via fe80::1 dev lan0
  ip netns exec router sysctl -qw net.ipv4.ip_forward=1
  ip netns exec router sysctl -qw net.ipv6.conf.all.forwarding=1
  ip netns exec router nft -f - <<NFT
table inet zenkaro {
  chain forward {
    type filter hook forward priority 0; policy drop;
    ct state established,related accept
    iifname "rlan" oifname "rwan" accept
    # Where br_netfilter is loaded, the frames between the LAN's hosts pass here too.
    iifname "rlan" oifname "rlan" accept
    jump miniupnpd
    iifname "rwan" counter name dropped
  }
  chain miniupnpd {
  }
  chain prerouting {
    type nat hook prerouting priority -100; policy accept;
    jump prerouting_miniupnpd
  }
  chain prerouting_miniupnpd {
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    jump postrouting_miniupnpd
    oifname "rwan" masquerade
  }
  chain postrouting_miniupnpd {
  }
  counter requests {
  }
  # What came in from the internet and the firewall dropped.
  counter dropped {
  }
  chain input {
    type filter hook input priority 0; policy accept;
    iifname "rlan" udp dport { 1900, 5351 } counter name requests
  }
}
NFT
  ;;
miniupnpd)
  cat > "$work/miniupnpd.conf" <<CONF
ext_ifname=rwan
listening_ip=rlan
http_port=5555
enable_upnp=$2
enable_natpmp=$3
ipv6_disable=$([ "${4:-yes}" = yes ] && echo no || echo yes)
secure_mode=yes
system_uptime=yes
uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07d
upnp_table_name=zenkaro
upnp_nat_table_name=zenkaro
allow 1024-65535 192.168.77.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
CONF
  exec ip netns exec router setpriv --pdeathsig KILL miniupnpd -d -f "$work/miniupnpd.conf" -P "$work/miniupnpd.pid"
  ;;
esac
