// Which network libraries the running program uses, as `corvane --version` names them.
#pragma once

#include <string>

// "libcurl 8.14.1 (GnuTLS/3.7.9, libssh2/1.10.0)": what libcurl reports of itself at run time.
std::string NetworkLibrariesText();
