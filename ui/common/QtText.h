// The window's edge to the model's text: QString in the window, clean UTF-8 below it.
#pragma once

#include <QString>
#include <string>
#include <string_view>

QString ToQString(std::string_view utf8);
// The text as the model keeps it (CleanText): control characters XML does not allow, pasted from
// another program, are dropped, so no file written later is one that no XML reader accepts.
std::string FromQString(const QString& text);
// A path as the file system's bytes.
std::string FileNameFromQString(const QString& path);
