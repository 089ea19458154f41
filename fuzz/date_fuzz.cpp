// The two date readers on any text: the W3C form of the feeds and the form of the store files.
// A date that reads, written again in the same form, must read back as the same value. The W3C
// form carries the machine's offset and the reader converts a zoned date to local time; the
// harness runs on UTC, where no wall-clock time is skipped or doubled, so the round trip is exact
// to the second; neither form holds milliseconds.
#include "FuzzSupport.h"

#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "text/FeedText.h"

#include <cstdlib>
#include <string>

using namespace corvane_fuzz;

namespace {

void CheckValue(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    FUZZ_CHECK(p.Year >= 1 && p.Year <= 9999);
    FUZZ_CHECK(p.MilliSecond == 0);

    TDateTime again = 0;
    FUZZ_CHECK(TryEncodeDateTime(p, again));
    FUZZ_CHECK(again == value);

    const std::string w3c = DateTimeToW3C(value);
    FUZZ_CHECK(w3c.size() == 25 && w3c.ends_with("+00:00"));
    FUZZ_CHECK(W3CToDateTime(w3c) == value);

    TDateTime fromText = 0;
    FUZZ_CHECK(TryStrToDateTime(DateTimeToStr(value), fromText));
    FUZZ_CHECK(fromText == value);

    // The list form drops the seconds only.
    TDateTime fromList = 0;
    FUZZ_CHECK(TryStrToDateTime(FormatListDateTime(value), fromList));
    TDateTimeParts minute = p;
    minute.Second = 0;
    TDateTime expected = 0;
    FUZZ_CHECK(TryEncodeDateTime(minute, expected));
    FUZZ_CHECK(fromList == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static const bool onUtc = (::setenv("TZ", "UTC", 1), ::tzset(), true);
    (void)onUtc;
    const std::string_view text = AsText(data, size);

    // Documented: no date anywhere in the text, or an impossible one, throws EConvertError.
    bool w3cRead = false;
    TDateTime w3c = 0;
    try {
        w3c = W3CToDateTime(text);
        w3cRead = true;
    } catch (const EConvertError&) {
    }
    if (w3cRead)
        CheckValue(w3c);

    TDateTime stored = 0;
    if (TryStrToDateTime(text, stored))
        CheckValue(stored);
    return 0;
}
