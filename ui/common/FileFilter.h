// File dialog filters: the program writes them as "description|patterns|..." pairs, Qt wants
// "description (patterns);;...".
#pragma once

#include <QString>

// Each pair becomes one Qt filter whose parenthesised pattern list is rebuilt from the pattern
// field: ";" separators become blanks, and "*.*" becomes "*" so that names without a dot match.
QString QtFileFilter(const QString& pairedFilter);
