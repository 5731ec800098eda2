/*
 * Checks that only the exact upper-case terminal statuses, including both spellings of cancelled,
 * count as final, while mixed case, trailing spaces, the empty string and an absent status do not.
 */
#include "velquor/model/order_status.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

TEST(OrderStatus, FinalStatusesAreExact) {
    for (const char* s : {"FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED"})
        EXPECT_TRUE(is_final_status(std::string(s))) << s;
    for (const char* s : {"Filled", "Cancelled", "WORKING", "PARTIALLY_FILLED", "", "FILLED "})
        EXPECT_FALSE(is_final_status(std::string(s))) << s;
    EXPECT_FALSE(is_final_status(std::nullopt));
}

}  // namespace
}  // namespace velquor
