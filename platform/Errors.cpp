/*
 * Fetches the strerror message and converts it from the locale's encoding.
 */
#include "platform/Errors.h"

#include "platform/Utf8.h"

#include <cstring>

std::string ErrnoText(int err) {
    return LocaleTextToUtf8(std::strerror(err));
}
