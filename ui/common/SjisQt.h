// The UI's edge between the model's CP932 bytes and Qt's QString.
#pragma once

#include <QString>
#include <string>
#include <string_view>

QString SjisToQString(std::string_view sjis);
// Characters that CP932 cannot hold become "?"; control characters XML does not allow (C0 but
// TAB, LF, CR) are dropped.
std::string QStringToSjis(const QString& text);
// File names: the model keeps them as CP932 text, the file system wants its own bytes.
std::string SjisToFileName(std::string_view sjis);
std::string QStringToFileName(const QString& path);
