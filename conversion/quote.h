// SPDX-License-Identifier: MIT
#pragma once
// File names in messages, quoted the way GNU coreutils quotes them, so that a
// name can never forge a message line or drive the terminal.

#include <string>
#include <string_view>

namespace conversion {

// A name that the shell would take as it stands (letters, digits,
// "%+,-./:@_]" and printable non-ASCII text) stays bare. Others are quoted for the shell:
// 'two words', "it's", and control characters or invalid bytes written as
// $'\n' or $'\033' outside the quotes: 'a'$'\n''b.raw'. An empty name is ''.
std::string quote(std::string_view name);

// The same, but always in quotes, as `cp -v` shows names: 'a.raw'.
std::string quote_always(std::string_view name);

}  // namespace conversion
