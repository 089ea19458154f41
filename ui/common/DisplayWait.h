// Start-up on X11: waits until the X display accepts a connection. Qt aborts the process
// (SIGABRT) when its first connection fails, which happens when a display is briefly unreachable,
// for instance while another X server starts beside it.
#pragma once

#include <string>

// True when the program will talk to an X server: no other Qt platform was asked for.
bool UsesX11Display();

// Tries to connect to display (DISPLAY's form, ":0"; empty means $DISPLAY) up to attempts times,
// delayMs apart. True as soon as one connection succeeds.
bool WaitForDisplay(const std::string& display, int attempts, int delayMs);
