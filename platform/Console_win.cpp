// SPDX-License-Identifier: MIT
#include "platform/Console.h"

#include <windows.h>

namespace {

// A program with a window started from a console gets no standard handles; one whose
// output goes to a file or a pipe gets those.
bool hasStandardHandle(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Only for the streams that lead nowhere: the console of the program that started this one,
// where there is one. Wine attaches a program with a window to it by itself, which
// AttachConsole reports as access denied.
bool attachParentConsole()
{
    const bool output = hasStandardHandle(STD_OUTPUT_HANDLE);
    const bool error = hasStandardHandle(STD_ERROR_HANDLE);
    if (output && error)
        return false;
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return false;
    if (!output) {
        SetStdHandle(STD_OUTPUT_HANDLE, console);
        std::freopen("CONOUT$", "w", stdout);
    }
    if (!error) {
        SetStdHandle(STD_ERROR_HANDLE, console);
        std::freopen("CONOUT$", "w", stderr);
    }
    return true;
}

} // namespace

void ConsolePrint(std::FILE *stream, const QString &text)
{
    [[maybe_unused]] static const bool attached = attachParentConsole();
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        // A console shows the text's own letters whatever its code page, which for Polish
        // is not the one of the program's 8-bit texts.
        std::fflush(stream);
        DWORD written = 0;
        WriteConsoleW(handle, text.utf16(), DWORD(text.size()), &written, nullptr);
        return;
    }
    std::fputs(qPrintable(text), stream);
}
