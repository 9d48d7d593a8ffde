// SPDX-License-Identifier: MIT
#include "network/lan/Discovery.h"

#include "network/lan/SeenGames.h"

#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QSet>
#include <QtEndian>

#include <windows.h>
#include <windns.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace {

// winerror.h's DNS_REQUEST_PENDING: the request runs, and its callback will tell.
constexpr DWORD kPending = 9506;
// Games resolved at a time.
constexpr int kMaxResolving = 8;
// The system calls each request back once more when it is cancelled; a discovery going away
// waits this long for that at most, leaving to the system whatever it still holds.
constexpr std::chrono::seconds kCancelWait(2);
// Windows tells no interface with a name it browsed.
constexpr SeenGames::Place kAnyPlace {0, 0};

static_assert(std::is_same_v<DNS_RECORD, DNS_RECORDW>);

// The system's DNS-SD, in Windows 10 1809 and later; older systems and Wine 8 have none.
struct DnsSd {
    decltype(&DnsServiceBrowse) browse = nullptr;
    decltype(&DnsServiceBrowseCancel) browseCancel = nullptr;
    decltype(&DnsServiceResolve) resolve = nullptr;
    decltype(&DnsServiceResolveCancel) resolveCancel = nullptr;
    decltype(&DnsServiceRegister) registerService = nullptr;
    decltype(&DnsServiceDeRegister) deregisterService = nullptr;
    decltype(&DnsServiceConstructInstance) constructInstance = nullptr;
    decltype(&DnsServiceFreeInstance) freeInstance = nullptr;
    decltype(&DnsFree) free = nullptr;
};

template <typename Function>
bool lookUp(HMODULE module, const char *name, Function &function)
{
    // Through the type that GCC lets stand for any function.
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    return function;
}

const DnsSd *dnsSd()
{
    static const std::optional<DnsSd> api = []() -> std::optional<DnsSd> {
        const HMODULE module = LoadLibraryExW(L"dnsapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        DnsSd found;
        if (module && lookUp(module, "DnsServiceBrowse", found.browse)
            && lookUp(module, "DnsServiceBrowseCancel", found.browseCancel)
            && lookUp(module, "DnsServiceResolve", found.resolve)
            && lookUp(module, "DnsServiceResolveCancel", found.resolveCancel)
            && lookUp(module, "DnsServiceRegister", found.registerService)
            && lookUp(module, "DnsServiceDeRegister", found.deregisterService)
            && lookUp(module, "DnsServiceConstructInstance", found.constructInstance)
            && lookUp(module, "DnsServiceFreeInstance", found.freeInstance) && lookUp(module, "DnsFree", found.free))
            return found;
        return std::nullopt;
    }();
    return api ? &*api : nullptr;
}

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

QString fromWide(const wchar_t *text)
{
    QString result = text ? QString::fromWCharArray(text) : QString();
    if (result.endsWith(u'.'))
        result.chop(1);
    return result;
}

// What the system's threads and the window's share: the discovery while it lives, and how
// many requests the system has yet to call back for the last time.
struct Shared {
    std::mutex lock;
    std::condition_variable idle;
    Discovery *owner = nullptr;
    int running = 0;
};

// A request the system holds while it runs and the window's side while it wants it; the
// second of the two to let it go frees it.
struct Request {
    explicit Request(std::shared_ptr<Shared> shared)
        : shared(std::move(shared))
    {
    }
    virtual ~Request() = default;

    std::shared_ptr<Shared> shared;
    int holders = 2;
    DNS_SERVICE_CANCEL cancel {};
};

void letGo(Request *request)
{
    bool last = false;
    {
        const std::lock_guard lock(request->shared->lock);
        last = --request->holders == 0;
    }
    if (last)
        delete request;
}

// The system's last call back for the request.
void systemDone(Request *request)
{
    const std::shared_ptr<Shared> shared = request->shared;
    letGo(request);
    const std::lock_guard lock(shared->lock);
    --shared->running;
    shared->idle.notify_all();
}

struct Browse : Request {
    using Request::Request;
    std::wstring query;
    DNS_SERVICE_BROWSE_REQUEST request {};
};

struct Resolve : Request {
    using Request::Request;
    // Set by the system's one answer: a resolve it has finished is not cancelled.
    std::atomic<bool> finished {false};
    quint64 serial = 0;
    QString name;
    std::wstring query;
    DNS_SERVICE_RESOLVE_REQUEST request {};
};

// The instance is this copy's own, from DnsServiceConstructInstance, freed once withdrawn.
struct Registration : Request {
    using Request::Request;
    enum class Phase { Registering, Registered, Withdrawing, Over } phase = Phase::Registering;
    bool withdrawn = false;
    PDNS_SERVICE_INSTANCE instance = nullptr;
    DNS_SERVICE_REGISTER_REQUEST request {};
};

} // namespace

// The requests of one discovery, on the window's thread; the system's callbacks hand what they
// learn to it there.
class DiscoverySession {
public:
    DiscoverySession(Discovery *owner, const DnsSd &api);
    ~DiscoverySession();

    void Announce(const QString &serviceName, const QString &hostName, quint16 port);
    void Withdraw();
    QList<LanGame> Games() const { return m_seen.Games(); }

private:
    static void WINAPI browsed(DWORD status, PVOID context, PDNS_RECORD records);
    static void WINAPI resolved(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance);
    static void WINAPI registered(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance);
    // Runs work on the window's thread while the discovery lives.
    template <typename Work>
    static void post(Shared &shared, Work work);

    void take(const QList<std::pair<QString, bool>> &names);
    void answered(const QString &name, quint64 serial, const std::optional<LanGame> &game);
    void resolveOffered();
    void stopResolving(const QString &name);
    bool started(Request *request, DWORD status);

    const DnsSd &m_api;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    Browse *m_browse = nullptr;
    QHash<QString, Resolve *> m_resolves;
    quint64 m_serials = 0;
    // Games whose resolving failed, tried again when seen again.
    QSet<QString> m_failed;
    Registration *m_registration = nullptr;
    SeenGames m_seen;
};

Discovery::Discovery(QObject *parent)
    : QObject(parent)
{
}

Discovery::~Discovery()
{
    delete m_session;
}

void Discovery::Start()
{
    if (m_session)
        return;
    if (const DnsSd *api = dnsSd()) {
        m_hostName = QHostInfo::localHostName() + QStringLiteral(".local");
        m_session = new DiscoverySession(this, *api);
    }
}

QString Discovery::HostName()
{
    Start();
    return m_hostName;
}

void Discovery::Announce(quint16 port)
{
    Start();
    if (m_session)
        m_session->Announce(GameServiceName(QHostInfo::localHostName()), m_hostName, port);
}

void Discovery::Withdraw()
{
    if (m_session)
        m_session->Withdraw();
}

void Discovery::take()
{
    m_games = m_session->Games();
    emit gamesChanged();
}

DiscoverySession::DiscoverySession(Discovery *owner, const DnsSd &api)
    : m_api(api)
{
    m_shared->owner = owner;
    auto *browse = new Browse(m_shared);
    browse->query = wide(QString::fromLatin1(Discovery::kServiceType) + QStringLiteral(".local"));
    browse->request.Version = DNS_QUERY_REQUEST_VERSION1;
    browse->request.QueryName = browse->query.c_str();
    browse->request.pBrowseCallback = browsed;
    browse->request.pQueryContext = browse;
    if (started(browse, m_api.browse(&browse->request, &browse->cancel)))
        m_browse = browse;
}

// Cancels every request and waits for the system's last calls, which find no discovery.
DiscoverySession::~DiscoverySession()
{
    {
        const std::lock_guard lock(m_shared->lock);
        m_shared->owner = nullptr;
    }
    if (m_browse) {
        m_api.browseCancel(&m_browse->cancel);
        letGo(m_browse);
    }
    for (Resolve *resolve : std::as_const(m_resolves)) {
        if (!resolve->finished)
            m_api.resolveCancel(&resolve->cancel);
        letGo(resolve);
    }
    Withdraw();
    std::unique_lock lock(m_shared->lock);
    m_shared->idle.wait_for(lock, kCancelWait, [this] { return m_shared->running == 0; });
}

// A request that did not start is the window's side's alone.
bool DiscoverySession::started(Request *request, DWORD status)
{
    if (status != kPending) {
        delete request;
        return false;
    }
    const std::lock_guard lock(m_shared->lock);
    ++m_shared->running;
    return true;
}

template <typename Work>
void DiscoverySession::post(Shared &shared, Work work)
{
    const std::lock_guard lock(shared.lock);
    if (Discovery *owner = shared.owner)
        QMetaObject::invokeMethod(owner, [owner, work] { work(*owner->m_session); }, Qt::QueuedConnection);
}

void WINAPI DiscoverySession::browsed(DWORD status, PVOID context, PDNS_RECORD records)
{
    auto *browse = static_cast<Browse *>(context);
    QList<std::pair<QString, bool>> names; // and whether the game is withdrawn
    for (const DNS_RECORD *record = records; record; record = record->pNext) {
        if (record->wType != DNS_TYPE_PTR)
            continue;
        if (const QString name = ServiceNameOf(fromWide(record->Data.PTR.pNameHost)); !name.isEmpty())
            names.append({name, record->dwTtl == 0});
    }
    if (records)
        dnsSd()->free(records, DnsFreeRecordList);
    if (status == ERROR_CANCELLED)
        systemDone(browse);
    else if (!names.isEmpty())
        post(*browse->shared, [names](DiscoverySession &session) { session.take(names); });
}

void DiscoverySession::take(const QList<std::pair<QString, bool>> &names)
{
    for (const auto &[name, withdrawn] : names) {
        m_failed.remove(name);
        if (withdrawn) {
            if (m_seen.Forget(name, kAnyPlace))
                stopResolving(name);
        } else if (const std::optional<QString> pushedOut = m_seen.Appeared(name, kAnyPlace)) {
            stopResolving(*pushedOut);
        }
    }
    resolveOffered();
    m_shared->owner->take();
}

void DiscoverySession::resolveOffered()
{
    for (const QString &name : m_seen.Offered()) {
        if (m_resolves.size() >= kMaxResolving)
            return;
        if (m_seen.Answered(name) || m_resolves.contains(name) || m_failed.contains(name))
            continue;
        auto *resolve = new Resolve(m_shared);
        resolve->serial = ++m_serials;
        resolve->name = name;
        resolve->query = wide(ServiceInstanceName(name));
        resolve->request.Version = DNS_QUERY_REQUEST_VERSION1;
        resolve->request.QueryName = resolve->query.data();
        resolve->request.pResolveCompletionCallback = resolved;
        resolve->request.pQueryContext = resolve;
        if (started(resolve, m_api.resolve(&resolve->request, &resolve->cancel)))
            m_resolves.insert(name, resolve);
        else
            m_failed.insert(name);
    }
}

void DiscoverySession::stopResolving(const QString &name)
{
    if (Resolve *resolve = m_resolves.take(name)) {
        if (!resolve->finished)
            m_api.resolveCancel(&resolve->cancel);
        letGo(resolve);
    }
}

void WINAPI DiscoverySession::resolved(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance)
{
    auto *resolve = static_cast<Resolve *>(context);
    resolve->finished = true;
    std::optional<LanGame> game;
    if (status == ERROR_SUCCESS && instance && instance->wPort) {
        // An IPv4 address joins without multicast DNS in the joining computer's resolver and
        // without a scope; for an IPv6-only game the multicast DNS name is the safer choice.
        const QString computer = fromWide(instance->pszHostName);
        const QString host = instance->ip4Address
            ? QHostAddress(qFromBigEndian<quint32>(instance->ip4Address)).toString()
            : computer;
        game = LanGame {resolve->name, computer, host, instance->wPort};
    }
    if (instance)
        dnsSd()->freeInstance(instance);
    if (status != ERROR_CANCELLED)
        post(*resolve->shared, [name = resolve->name, serial = resolve->serial, game](DiscoverySession &session) {
            session.answered(name, serial, game);
        });
    systemDone(resolve);
}

void DiscoverySession::answered(const QString &name, quint64 serial, const std::optional<LanGame> &game)
{
    const auto resolve = m_resolves.constFind(name);
    if (resolve == m_resolves.cend() || (*resolve)->serial != serial)
        return;
    letGo(*resolve);
    m_resolves.erase(resolve);
    if (game)
        m_seen.Answer(name, *game);
    else
        m_failed.insert(name);
    resolveOffered();
    m_shared->owner->take();
}

void DiscoverySession::Announce(const QString &serviceName, const QString &hostName, quint16 port)
{
    Withdraw();
    const std::wstring instanceName = wide(ServiceInstanceName(serviceName));
    const std::wstring host = wide(hostName);
    auto *registration = new Registration(m_shared);
    registration->instance = m_api.constructInstance(instanceName.c_str(), host.c_str(), nullptr, nullptr, port, 0, 0,
                                                     0, nullptr, nullptr);
    if (!registration->instance) {
        delete registration;
        return;
    }
    registration->request.Version = DNS_QUERY_REQUEST_VERSION1;
    registration->request.pServiceInstance = registration->instance;
    registration->request.pRegisterCompletionCallback = registered;
    registration->request.pQueryContext = registration;
    if (m_api.registerService(&registration->request, nullptr) != kPending) {
        m_api.freeInstance(registration->instance);
        delete registration;
        return;
    }
    {
        const std::lock_guard lock(m_shared->lock);
        ++m_shared->running;
    }
    m_registration = registration;
}

// A game still being registered is withdrawn as soon as its registration completes.
void DiscoverySession::Withdraw()
{
    Registration *registration = std::exchange(m_registration, nullptr);
    if (!registration)
        return;
    bool deregister = false;
    {
        const std::lock_guard lock(m_shared->lock);
        registration->withdrawn = true;
        deregister = registration->phase == Registration::Phase::Registered;
        if (deregister)
            registration->phase = Registration::Phase::Withdrawing;
    }
    if (deregister && m_api.deregisterService(&registration->request, nullptr) != kPending) {
        m_api.freeInstance(std::exchange(registration->instance, nullptr));
        systemDone(registration);
    }
    letGo(registration);
}

// Called when the registration completes and again when its withdrawal does.
void WINAPI DiscoverySession::registered(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance)
{
    auto *registration = static_cast<Registration *>(context);
    const DnsSd &api = *dnsSd();
    if (instance && instance != registration->instance)
        api.freeInstance(instance);
    bool deregister = false;
    bool over = false;
    {
        const std::lock_guard lock(registration->shared->lock);
        using Phase = Registration::Phase;
        if (registration->phase == Phase::Registering && status == ERROR_SUCCESS) {
            deregister = registration->withdrawn;
            registration->phase = deregister ? Phase::Withdrawing : Phase::Registered;
        } else {
            registration->phase = Phase::Over;
            over = true;
        }
    }
    if (deregister && api.deregisterService(&registration->request, nullptr) != kPending)
        over = true;
    if (over) {
        api.freeInstance(std::exchange(registration->instance, nullptr));
        systemDone(registration);
    }
}
