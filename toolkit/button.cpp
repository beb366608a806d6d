// SPDX-License-Identifier: MIT
// The push button, which takes Return and keypad Enter as well as Space when
// it has the focus, as a focused button does on Windows.

#include "vcl.h"

#include "layout.h"
#include "qt_state.h"

#include <QKeyEvent>
#include <QPushButton>

using toolkit::ControlState;
using toolkit::LayoutProperty;

namespace {

class PushButton : public QPushButton {
protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Auto-repeats of a held key miss this branch and go to QPushButton with Space and the
        // other keys.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
            animateClick();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

}  // namespace

TButton::TButton(TComponent* Owner) : TControl(Owner, std::make_unique<ControlState>(new PushButton))
{
    auto* button = static_cast<QPushButton*>(ControlState::of(*this).widget.data());
    // In a dialog Qt makes push buttons auto-default, so one with the focus would act as the
    // default button; here the Default property decides.
    button->setAutoDefault(false);
    // Mouse, Space and the animated Return press all arrive as clicked, so Click handles them
    // alike.
    QObject::connect(button, &QPushButton::clicked, [this] { Click(); });
}

namespace {

QPushButton& push_button(const TButton& button)
{
    // The cast holds because the constructor gave the state a PushButton as its widget.
    return static_cast<QPushButton&>(*ControlState::of(button).widget);
}

TModalResult modal_result(const LayoutProperty& property)
{
    const std::string& name = property.as_name();
    if (name == "mrNone")
        return mrNone;
    if (name == "mrOk")
        return mrOk;
    if (name == "mrCancel")
        return mrCancel;
    // No return follows, so this call must not come back.
    toolkit::unknown_value(property);
}

}  // namespace

void TButton::ReadProperty(const LayoutProperty& property)
{
    ControlState& state = ControlState::of(*this);
    // Null when the owner is not a form; Default and Cancel then fall through to
    // TControl::ReadProperty.
    auto* form = dynamic_cast<TForm*>(GetOwner());
    if (property.name == "Caption") {
        SetCaption(property.as_string());
    } else if (property.name == "TabOrder") {
        state.tab_order = property.as_int();
    } else if (property.name == "ModalResult") {
        ModalResult = modal_result(property);
    } else if (property.name == "Default" && form != nullptr) {
        const bool is_default = property.as_bool();
        push_button(*this).setDefault(is_default);
        toolkit::FormState::of(*form).default_button = is_default ? this : nullptr;
    } else if (property.name == "Cancel" && form != nullptr) {
        toolkit::FormState::of(*form).cancel_button = property.as_bool() ? this : nullptr;
    } else {
        TControl::ReadProperty(property);
    }
}

// Gives the address of the handler itself, so the caller can set it; null for an unknown event
// name.
TNotifyEvent* TButton::Event(std::string_view name)
{
    return name == "OnClick" ? &OnClick : nullptr;
}

void TButton::SetCaption(const std::string& caption)  // NOLINT(readability-make-member-function-const)
{
    push_button(*this).setText(toolkit::to_qt(caption));
}

std::string TButton::Caption() const
{
    return push_button(*this).text().toStdString();
}

void TButton::Click()
{
    // dispatch shows an exception instead of passing it on, so control reaches the check below
    // even when the handler fails.
    if (OnClick)
        toolkit::dispatch([this] { OnClick(this); });
    // ModalResult is read after the handler has run, so the handler can still change it: a button
    // with mrOk whose handler sets mrNone leaves the form open.
    if (auto* form = dynamic_cast<TForm*>(GetOwner()); form != nullptr && ModalResult != mrNone)
        form->CloseModal(ModalResult);
}
