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

// While the application object connects to the display, a failure that Qt would end with an
// abort starts the program afresh instead, a few times, and then ends it with a message and exit
// status 1. The connection fails now and then even while the display is up, when another X
// server is starting beside it.
void BeginDisplayStart(char** argv);
void EndDisplayStart();
