#pragma once
// Seams for tests that drive forms without a person at the screen.

#include <functional>
#include <optional>
#include <string>

namespace toolkit::testing {

// From now on, TOpenDialog::Execute asks `answer` instead of showing the
// modal dialog: a path confirms that file, std::nullopt cancels. An empty
// function brings the real dialog back.
void answer_open_dialogs(std::function<std::optional<std::string>()> answer);

}  // namespace toolkit::testing
