// The URL that the import fetches, made from what the user typed or pasted into the dialog.
#pragma once

#include <QString>

// Drops blanks around the text and percent-encodes blanks inside it, so that a pasted URL is
// fetched as it was meant. Throws ENetworkError, before anything is sent, for a URL that names a
// user or a password (user:password@host): the request would carry the password in the clear.
QString ImportRequestUrl(const QString& text);
