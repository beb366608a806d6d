// SPDX-License-Identifier: MIT
// The file-open dialog, and the seam through which tests answer it.

#include "vcl.h"

#include "qt_state.h"
#include "testing.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>

namespace {

std::function<std::optional<QString>(const QString&)>& open_dialog_answer()
{
    static std::function<std::optional<QString>(const QString&)> answer;
    return answer;
}

}  // namespace

// One dialog for the owner's life: a new one each time costs start-up time
// on every click and leaves some of Qt's file-system caches behind.
struct toolkit::DialogState {
    QWidget* parent = nullptr;
    QPointer<QFileDialog> dialog;

    QFileDialog& get()
    {
        if (dialog.isNull()) {
            // No title or filter: Qt's defaults, as getOpenFileName has them.
            dialog = new QFileDialog(parent);
            dialog->setFileMode(QFileDialog::ExistingFile);
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
        }
        return *dialog;
    }
};

TOpenDialog::TOpenDialog(TComponent* Owner) : TComponent(Owner), state_(std::make_unique<toolkit::DialogState>())
{
    // Over its form, wherever the focus is at the time.
    if (const auto* form = dynamic_cast<const TForm*>(Owner))
        state_->parent = toolkit::FormState::of(*form).widget;
}

TOpenDialog::~TOpenDialog()
{
    delete state_->dialog.data();
}

bool TOpenDialog::Execute()
{
    // The folder of the last file, or the current folder (an empty one).
    const QString folder =
        FileName.empty() ? QString() : QFileInfo(QFile::decodeName(FileName.c_str())).absolutePath();
    QString path;
    if (open_dialog_answer()) {
        path = open_dialog_answer()(folder).value_or(QString());
    } else {
        QFileDialog& dialog = state_->get();
        dialog.setDirectory(folder.isEmpty() ? QDir::currentPath() : folder);
        // The kept dialog would still show the name typed last time.
        if (auto* name = dialog.findChild<QLineEdit*>("fileNameEdit"))
            name->setText(QString());  // not clear(), which the box keeps to undo
        const bool accepted = dialog.exec() == QDialog::Accepted;
        // Nor may the name box's completion list outlive the dialog: it would
        // keep the keyboard.
        for (QCompleter* completer : dialog.findChildren<QCompleter*>())
            completer->popup()->hide();
        if (accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().front();
    }
    if (path.isEmpty())
        return false;
    // The core opens files by the file system's own bytes.
    FileName = QFile::encodeName(path).toStdString();
    return true;
}

void toolkit::testing::answer_open_dialogs(std::function<std::optional<QString>(const QString& folder)> answer)
{
    open_dialog_answer() = std::move(answer);
}
