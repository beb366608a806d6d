// SPDX-License-Identifier: MIT
#pragma once
// Seams for tests that drive forms without a person at the screen.

#include <QString>

#include <functional>
#include <optional>

namespace toolkit::testing {

// From now on, TOpenDialog::Execute asks `answer` instead of showing the
// modal dialog, telling it the folder the dialog would start in (empty for
// the current folder): a path confirms that file, std::nullopt cancels. The
// path is Qt's text, as the real dialog gives it. An empty function brings
// the real dialog back.
void answer_open_dialogs(std::function<std::optional<QString>(const QString& folder)> answer);

// While `refused`, TApplication::RunWithProgress finds no thread to be had,
// as under a process limit, and runs its work on the calling thread.
void refuse_threads(bool refused);

}  // namespace toolkit::testing
