// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace conversion {

// What both programs' --version prints after the line with their name and
// version, as GNU programs do: who holds the copyright, and the licence.
inline constexpr std::string_view licence_notice =
    "Copyright (C) 2026 The raw_to_bmp authors.\n"
    "License MIT: <https://spdx.org/licenses/MIT.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace conversion
