// Dates and items for tests that build projects by hand.
#pragma once

#include "model/RssObj.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace corvane_test {

// A local date-time; a date that does not exist fails the test.
inline TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    TDateTime v = 0;
    EXPECT_TRUE(TryEncodeDateTime({y, mo, d, h, mi, s, ms}, v));
    return v;
}

// Adds an item at the end of the project's list.
inline void AddItem(TRssProject& p, const std::string& title, const std::string& url,
                    TDateTime when, TStringList description = {}, bool checked = true) {
    auto item = std::make_unique<TRssItem>();
    item->Title = title;
    item->Url = url;
    item->DateTime = when;
    item->Description = std::move(description);
    item->Checked = checked;
    p.Items.Add(std::move(item));
}

} // namespace corvane_test
