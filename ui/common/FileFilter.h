// File dialog filters: the program writes them as "description|patterns|..." pairs, Qt wants
// "description (patterns);;...".
#pragma once

#include <QString>

// Each pair becomes one Qt filter whose parenthesised pattern list is rebuilt from the pattern
// field: ";" separators become blanks, and "*.*" becomes "*" so that names without a dot match.
QString QtFileFilter(const QString& pairedFilter);

// The filter of every file dialog that opens or saves a feed: RDF files, XML files, both, and
// every file, in that order, in Qt's form.
QString RssFileFilter();
