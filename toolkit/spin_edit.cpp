// SPDX-License-Identifier: MIT
// The box for a whole number, with its arrows.

#include "vcl.h"

#include "layout.h"
#include "qt_state.h"

#include <QSpinBox>

using toolkit::ControlState;
using toolkit::LayoutProperty;

namespace {

QSpinBox& spin_box(const TSpinEdit& edit)
{
    return static_cast<QSpinBox&>(*ControlState::of(edit).widget);
}

}  // namespace

TSpinEdit::TSpinEdit(TComponent* Owner) : TControl(Owner, std::make_unique<ControlState>(new QSpinBox))
{
    QSpinBox& box = spin_box(*this);
    // A number being typed is taken whole, not digit by digit: each value
    // may cost a read.
    box.setKeyboardTracking(false);
    box.setFocusPolicy(Qt::StrongFocus);
    QObject::connect(&box, &QSpinBox::valueChanged, [this] {
        if (OnChange)
            toolkit::dispatch([this] { OnChange(this); });
    });
}

void TSpinEdit::SetRange(int lowest, int highest)  // NOLINT(readability-make-member-function-const)
{
    spin_box(*this).setRange(lowest, highest);
}

void TSpinEdit::SetValue(int value)  // NOLINT(readability-make-member-function-const)
{
    spin_box(*this).setValue(value);
}

int TSpinEdit::Value() const
{
    return spin_box(*this).value();
}

void TSpinEdit::ReadProperty(const LayoutProperty& property)
{
    if (property.name == "MinValue") {
        spin_box(*this).setMinimum(property.as_int());
    } else if (property.name == "MaxValue") {
        spin_box(*this).setMaximum(property.as_int());
    } else if (property.name == "Value") {
        SetValue(property.as_int());
    } else if (property.name == "TabOrder") {
        ControlState::of(*this).tab_order = property.as_int();
    } else {
        TControl::ReadProperty(property);
    }
}

TNotifyEvent* TSpinEdit::Event(std::string_view name)
{
    return name == "OnChange" ? &OnChange : nullptr;
}
