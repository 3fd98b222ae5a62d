#include "platform/console_window.h"

#include "platform/win32_support.h"
#include "settings/texts.h"

#include <algorithm>
#include <array>
#include <string>

namespace tessam::platform {

using win32::calls;

const bool readsWindowsQuoting = true;

namespace {

// The program's own path, to name in the example: the folder a Command
// Prompt is opened in is the mod's, not the program's.
std::wstring programPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length =
            calls().GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// A key pressed in `records`, other than those held with another or that
// switch the window away (Alt, the Windows key): none is the key asked for.
bool holdsKeyPress(const INPUT_RECORD* records, DWORD count) {
    constexpr std::array<WORD, 8> modifiers{VK_SHIFT, VK_CONTROL, VK_MENU,    VK_LWIN,
                                            VK_RWIN,  VK_CAPITAL, VK_NUMLOCK, VK_SCROLL};
    return std::any_of(records, records + count, [&](const INPUT_RECORD& record) {
        return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
               std::ranges::find(modifiers, record.Event.KeyEvent.wVirtualKeyCode) ==
                   modifiers.end();
    });
}

void waitForKey(HANDLE input) {
    DWORD mode = 0;
    const bool modeKnown = calls().GetConsoleMode(input, &mode) != FALSE;
    // Ctrl+C comes as a key too: otherwise the run's handler would only note
    // it, and the window would stay.
    if (modeKnown) {
        calls().SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
    }
    // Keys typed while the run went on were not an answer to the question.
    calls().FlushConsoleInputBuffer(input);
    std::array<INPUT_RECORD, 16> records{};
    for (;;) {
        if (calls().WaitForSingleObject(input, INFINITE) != WAIT_OBJECT_0) {
            break;
        }
        DWORD count = 0;
        // A console that is gone has nothing more to wait for.
        if (!calls().ReadConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()),
                                       &count) ||
            holdsKeyPress(records.data(), count)) {
            break;
        }
    }
    if (modeKnown) {
        calls().SetConsoleMode(input, mode);
    }
}

} // namespace

bool aloneInOwnConsole() {
    // Room for two: all that matters is whether another process shares it
    // (a Command Prompt, a batch file's interpreter, a terminal's shell).
    std::array<DWORD, 2> processes{};
    DWORD attached =
        calls().GetConsoleProcessList(processes.data(), static_cast<DWORD>(processes.size()));
    return attached == 1 && win32::consoleOf(STD_INPUT_HANDLE) != nullptr &&
           win32::consoleOf(STD_ERROR_HANDLE) != nullptr;
}

void holdOwnConsole(std::string_view programName, bool endLineFirst) {
    HANDLE input = win32::consoleOf(STD_INPUT_HANDLE);
    HANDLE error = win32::consoleOf(STD_ERROR_HANDLE);
    if (input == nullptr || error == nullptr) {
        return;
    }
    const std::wstring name(programName.begin(), programName.end());
    std::wstring path = programPath();
    if (path.empty()) {
        path = name + L".exe";
    }
    // Wide, straight to the console: the path may hold any character,
    // whatever code page the console is set to.
    const std::wstring text =
        std::wstring(endLineFirst ? L"\r\n" : L"") + texts::startedOnItsOwn.widened(name, path);
    std::string ignored;
    win32::writeConsoleText(error, text.data(), text.size(), ignored);
    waitForKey(input);
}

} // namespace tessam::platform
