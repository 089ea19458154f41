/*
 * Guards start-up against a failing X connection in two ways: WaitForDisplay probes with
 * connections of its own, and a Qt message handler restarts the program on a fatal message.
 * BeginDisplayStart has to run before the application object is made and EndDisplayStart after it,
 * since every fatal message in between is handled as a failed start.
 */
#include "ui/common/DisplayWait.h"

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

bool UsesX11Display() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return std::strncmp(platform, "xcb", 3) == 0;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return !(wayland && *wayland);
}

bool WaitForDisplay(const std::string& display, int attempts, int delayMs) {
    // The pause stands before each try but the first, so the last failure returns at once.
    for (int i = 0; i < attempts; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
        const bool ok = xcb_connection_has_error(c) == 0;
        // xcb_connect returns an object even on failure, and that has to be released too.
        xcb_disconnect(c);
        if (ok)
            return true;
    }
    return false;
}

namespace {

// Counts the fresh starts of this launch; inherited through exec only.
const char StartAttemptVariable[] = "CORVANE_DISPLAY_START_ATTEMPT";
// The count starts at 0, so five restarts follow the first run.
const int MaxStartAttempts = 5;

char** startArgv = nullptr;
QtMessageHandler previousHandler = nullptr;

void DisplayStartHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (previousHandler)
            previousHandler(type, context, text);
        else
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    const char* counted = std::getenv(StartAttemptVariable);
    const int attempt = counted ? std::atoi(counted) : 0;
    // execv returns only when it fails; control then falls through to the message below.
    if (attempt < MaxStartAttempts && startArgv) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::setenv(StartAttemptVariable, std::to_string(attempt + 1).c_str(), 1);
        ::execv("/proc/self/exe", startArgv);
    }
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "%s\nCorvane: ディスプレイ \"%s\" に接続できません\n",
                 text.toLocal8Bit().constData(), display ? display : "");
    // _exit does not flush stdio, and returning from here would let Qt abort.
    std::fflush(stderr);
    ::_exit(1);
}

} // namespace

void BeginDisplayStart(char** argv) {
    startArgv = argv;
    previousHandler = qInstallMessageHandler(DisplayStartHandler);
}

// Clearing the count keeps programs started later from inheriting it.
void EndDisplayStart() {
    qInstallMessageHandler(previousHandler);
    ::unsetenv(StartAttemptVariable);
}
