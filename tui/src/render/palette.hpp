#pragma once
// The plain text styles the screens share.

#include "ui/style.hpp"

namespace velquor::render {

inline constexpr ui::Style kGray = ui::Style().fg(ui::Color::Gray);
inline constexpr ui::Style kDarkGray = ui::Style().fg(ui::Color::DarkGray);

}  // namespace velquor::render
