// SPDX-License-Identifier: MIT
#include "support/TestSupport.h"

#include <QtGlobal>

#include <string>

#include <windows.h>

namespace {

// Qt keeps the settings in the user's registry, which no path moves: the process sees a key
// of its own as the user's keys instead, removed at exit.
class OwnUserKey {
public:
    OwnUserKey()
        : m_path(L"Software\\zenkaro-tests\\" + std::to_wstring(::GetCurrentProcessId()))
    {
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                nullptr, &m_key, nullptr) != ERROR_SUCCESS
            || ::RegOverridePredefKey(HKEY_CURRENT_USER, m_key) != ERROR_SUCCESS)
            qFatal("The tests' own registry key could not be made");
    }
    ~OwnUserKey()
    {
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        ::RegCloseKey(m_key);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
    }
    OwnUserKey(const OwnUserKey &) = delete;
    OwnUserKey &operator=(const OwnUserKey &) = delete;

private:
    std::wstring m_path;
    HKEY m_key = nullptr;
};

} // namespace

void useOwnSettings()
{
    // The user's own recent hosts stay out of the tests, and the tests' out of the user's.
    static OwnUserKey key;
}
