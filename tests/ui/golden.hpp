#pragma once
// Compares a buffer with a picture written as one string per row.

#include "ui/buffer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquor::ui::testing {

inline void expect_picture(const Buffer& buf, const std::vector<std::string>& rows) {
    EXPECT_EQ(buf.lines(), rows);
}

}  // namespace velquor::ui::testing
