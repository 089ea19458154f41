// What a Japanese desktop gives every window: Qt's own texts in Japanese (buttons, file dialogs,
// context menus, calendar), and one font for the main window, its dialogs and message boxes.
#pragma once

// Loads Qt's Japanese translations and makes Japanese the default locale. Call once, after the
// application object exists and before any window is built. Returns false when the
// translations are not installed (the program then runs with Qt's English texts).
bool InstallJapaneseUi();

// The house font, for every window of the application.
void ApplyHouseFont();
