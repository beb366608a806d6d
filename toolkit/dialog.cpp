// SPDX-License-Identifier: MIT
// The file-open dialog, and the seam through which tests answer it.

#include "vcl.h"

#include "qt_state.h"
#include "testing.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace {

std::function<std::optional<QString>(const QString&)>& open_dialog_answer()
{
    static std::function<std::optional<QString>(const QString&)> answer;
    return answer;
}

}  // namespace

TOpenDialog::TOpenDialog(TComponent* Owner) : TComponent(Owner) {}

bool TOpenDialog::Execute()
{
    // No title or filter: Qt's defaults. The folder is the last one chosen
    // here, or the current folder (an empty one) the first time.
    const QString folder = QFile::decodeName(last_folder_.c_str());
    const QString path = open_dialog_answer()
                             ? open_dialog_answer()(folder).value_or(QString())
                             : QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), folder);
    if (path.isEmpty())
        return false;
    // The core opens files by the file system's own bytes.
    FileName = QFile::encodeName(path).toStdString();
    last_folder_ = QFile::encodeName(QFileInfo(path).absolutePath()).toStdString();
    return true;
}

void toolkit::testing::answer_open_dialogs(std::function<std::optional<QString>(const QString& folder)> answer)
{
    open_dialog_answer() = std::move(answer);
}
