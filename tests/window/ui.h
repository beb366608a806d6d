// SPDX-License-Identifier: MIT
#pragma once
// Drives widgets as a user would and answers the message boxes they open.

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>

namespace ui {

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString copied;  // what Ctrl+C in the box put on the clipboard
    Qt::TextFormat format = Qt::AutoText;
    QWidget* parent = nullptr;  // the window the box stands over

    bool operator==(const SeenBox&) const = default;
};

inline void PrintTo(const SeenBox& box, std::ostream* out)
{
    *out << "message box \"" << box.text.toStdString() << '"';
}

// Runs `action`; a message box it opens is read, copied with Ctrl+C and
// closed with its OK button, as a user would, after `look` has seen it.
// Returns what the box said, if one appeared.
inline std::optional<SeenBox> answer_boxes(const std::function<void()>& action,
                                           const std::function<void(QMessageBox&)>& look = {})
{
    std::optional<SeenBox> seen;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&seen, &look] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Keys go to the active window, as on a real screen.
            if (!box->isActiveWindow()) {
                box->activateWindow();
                return;
            }
            QApplication::clipboard()->clear();
            QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
            // The text as a reader sees it: without the zero-width spaces
            // that let a path break anywhere.
            seen = SeenBox{box->windowTitle(), QString(box->text()).remove(QChar(0x200B)), box->icon(),
                           QApplication::clipboard()->text(), box->textFormat(), box->parentWidget()};
            if (look)
                look(*box);
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start();
    action();
    return seen;
}

// The import dialog when it is the modal window, or nullptr.
inline QWidget* import_dialog()
{
    QWidget* modal = QApplication::activeModalWidget();
    return modal != nullptr && modal->windowTitle() == "Open raw image" ? modal : nullptr;
}

// The control of the import dialog `dialog` with that accessible name.
template <class Widget>
Widget* dialog_field(QWidget& dialog, const QString& accessible_name)
{
    const QList<Widget*> fields = dialog.findChildren<Widget*>();
    const auto field = std::ranges::find_if(
        fields, [&accessible_name](const Widget* each) { return each->accessibleName() == accessible_name; });
    return field != fields.end() ? *field : nullptr;
}

// Runs `action`; when the import dialog shows meanwhile, `fill` sees it and
// then `key` is pressed in it, from the field with the focus, as a person
// would. True when the dialog showed.
inline bool answer_import_dialog(const std::function<void()>& action, Qt::Key key,
                                 const std::function<void(QWidget&)>& fill = {})
{
    bool shown = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = import_dialog();
        if (dialog == nullptr || shown)
            return;
        shown = true;
        if (fill)
            fill(*dialog);
        QTest::keyClick(dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog, key);
    });
    poll.start();
    action();
    return shown;
}

inline std::optional<SeenBox> click_and_answer(QWidget* button)
{
    return answer_boxes([button] { QTest::mouseClick(button, Qt::LeftButton); });
}

}  // namespace ui
