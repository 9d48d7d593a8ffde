// SPDX-License-Identifier: MIT
// Other players' games for the tests and benchmarks, through one Avahi client. Prints
// "ready" once the daemon has established every one, then keeps them until it is terminated.
//
//     zenkaro-announce-games COUNT
//         a crowded LAN: "Gra 0001" and on, each on its own port
//     zenkaro-announce-games --address-after MS
//         one game, "Gra bez adresu", on a computer whose address is announced only MS
//         milliseconds after the game: until then the game cannot be resolved

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/timeval.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The daemon's default limit of services in one entry group.
constexpr int kPerGroup = 32;
constexpr const char *kServiceType = "_zenkaro._tcp";
// The late game names this computer as its host, and announceAddress later publishes the address
// under the same name, so both must use this constant.
constexpr const char *kLateComputer = "bez-adresu.local";

// State handed to the Avahi callbacks as userdata, so it has to outlive the client. A negative
// addressAfterMs means the crowded LAN of count games; zero or more selects the single late game.
// established counts entry groups, not games.
struct Announcer {
    AvahiSimplePoll *poll = nullptr;
    int count = 0;
    int addressAfterMs = -1;
    std::vector<AvahiEntryGroup *> groups;
    int established = 0;
};

[[noreturn]] void fail(const char *what, int error)
{
    std::fprintf(stderr, "zenkaro-announce-games: %s: %s\n", what, avahi_strerror(error));
    std::exit(EXIT_FAILURE);
}

void groupChanged(AvahiEntryGroup *group, AvahiEntryGroupState state, void *userdata)
{
    auto *announcer = static_cast<Announcer *>(userdata);
    // A name already taken on the LAN ends the program too: no other name is tried, as the tests
    // expect these exact ones.
    if (state == AVAHI_ENTRY_GROUP_COLLISION || state == AVAHI_ENTRY_GROUP_FAILURE)
        fail("entry group", avahi_client_errno(avahi_entry_group_get_client(group)));
    // Compares against the groups made, which are all created in one go before the loop reports
    // them established. With 100 games there are 4 groups, and the fourth one prints the line.
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED && ++announcer->established == int(announcer->groups.size())) {
        std::printf("ready\n");
        // Output to a pipe is buffered and the program keeps running, so without the flush a
        // waiting test would not see the line.
        std::fflush(stdout);
    }
}

void announceAddress(AvahiTimeout *, void *client)
{
    // Made without a callback and not added to groups, so the late address has no part in "ready",
    // which was due for the game alone.
    AvahiEntryGroup *group = avahi_entry_group_new(static_cast<AvahiClient *>(client), nullptr, nullptr);
    AvahiAddress address {};
    if (!group || !avahi_address_parse("127.0.0.1", AVAHI_PROTO_INET, &address))
        fail("the late address", avahi_client_errno(static_cast<AvahiClient *>(client)));
    if (const int error = avahi_entry_group_add_address(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                        AVAHI_PUBLISH_NO_REVERSE, kLateComputer, &address))
        fail("avahi_entry_group_add_address", error);
    if (const int error = avahi_entry_group_commit(group))
        fail("avahi_entry_group_commit", error);
}

void announceAddressedLate(AvahiClient *client, Announcer &announcer)
{
    AvahiEntryGroup *group = avahi_entry_group_new(client, groupChanged, &announcer);
    if (!group)
        fail("avahi_entry_group_new", avahi_client_errno(client));
    announcer.groups.push_back(group);
    // Naming a host explicitly is what delays resolving: with a null host Avahi would use this
    // computer's own name, whose address the daemon already publishes.
    if (const int error = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                        AvahiPublishFlags(0), "Gra bez adresu", kServiceType,
                                                        nullptr, kLateComputer, 20000, nullptr))
        fail("avahi_entry_group_add_service", error);
    if (const int error = avahi_entry_group_commit(group))
        fail("avahi_entry_group_commit", error);
    timeval when {};
    // Turns the delay into the absolute time the poll API expects. It counts from here, after the
    // commit request, not from the moment the game is established.
    avahi_elapse_time(&when, unsigned(announcer.addressAfterMs), 0);
    const AvahiPoll *api = avahi_simple_poll_get(announcer.poll);
    api->timeout_new(api, &when, announceAddress, client);
}

void announce(AvahiClient *client, Announcer &announcer)
{
    // Splits the games into groups within the limit: 70 games give groups starting at 0, 32 and
    // 64, holding 32, 32 and 6.
    for (int first = 0; first < announcer.count; first += kPerGroup) {
        AvahiEntryGroup *group = avahi_entry_group_new(client, groupChanged, &announcer);
        if (!group)
            fail("avahi_entry_group_new", avahi_client_errno(client));
        announcer.groups.push_back(group);
        for (int n = first; n < announcer.count && n < first + kPerGroup; ++n) {
            char name[16];
            // Names count from 1 and ports from 20000, so "Gra 0001" is on 20000. The limit of
            // 9999 in main keeps the number to four digits and the last port at 29998.
            std::snprintf(name, sizeof name, "Gra %04d", n + 1);
            if (const int error = avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                                AvahiPublishFlags(0), name, kServiceType, nullptr,
                                                                nullptr, uint16_t(20000 + n), nullptr))
                fail("avahi_entry_group_add_service", error);
        }
        if (const int error = avahi_entry_group_commit(group))
            fail("avahi_entry_group_commit", error);
    }
}

void clientChanged(AvahiClient *client, AvahiClientState state, void *userdata)
{
    auto *announcer = static_cast<Announcer *>(userdata);
    if (state == AVAHI_CLIENT_FAILURE)
        fail("client", avahi_client_errno(client));
    // The daemon can return to the running state, for example after its host name changed; the
    // check for existing groups keeps the games from being announced twice.
    if (state == AVAHI_CLIENT_S_RUNNING && announcer->groups.empty()) {
        if (announcer->addressAfterMs >= 0)
            announceAddressedLate(client, *announcer);
        else
            announce(client, *announcer);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    Announcer announcer;
    if (argc == 3 && std::strcmp(argv[1], "--address-after") == 0)
        announcer.addressAfterMs = std::atoi(argv[2]);
    else
        announcer.count = argc == 2 ? std::atoi(argv[1]) : 0;
    // atoi gives 0 for text that is not a number, so such a COUNT ends in the usage message. The
    // count is not checked when a delay was given.
    if ((announcer.count <= 0 || announcer.count > 9999) && announcer.addressAfterMs < 0) {
        std::fprintf(stderr, "usage: zenkaro-announce-games COUNT (1 to 9999) | --address-after MS\n");
        return 2;
    }
    // Needed before the client: avahi_client_new may already call clientChanged, which announces
    // the games and takes its timer from this poll.
    announcer.poll = avahi_simple_poll_new();
    int error = 0;
    AvahiClient *client = avahi_client_new(avahi_simple_poll_get(announcer.poll), AvahiClientFlags(0), clientChanged,
                                           &announcer, &error);
    if (!client)
        fail("avahi_client_new", error);
    // Runs until a signal ends the process. Coming back from the loop means it stopped by itself,
    // hence the failure code below.
    avahi_simple_poll_loop(announcer.poll);
    // The client goes before the poll it has its watches in.
    avahi_client_free(client);
    avahi_simple_poll_free(announcer.poll);
    return EXIT_FAILURE;
}
