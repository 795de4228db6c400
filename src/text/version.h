// The program's version as the log information dialog and --version show it.
#pragma once

namespace text {
inline constexpr char kVersionText[] = "0.88E4";
}
