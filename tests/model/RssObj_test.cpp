#include "model/RssObj.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

TEST(RssItemList, IndexOutsideListThrows) {
    TRssItemList list;
    list.Add(std::make_unique<TRssItem>());
    EXPECT_NO_THROW(list.Items(0));
    EXPECT_THROW(list.Items(1), EListError);
    EXPECT_THROW(list.Items(-1), EListError);
}
