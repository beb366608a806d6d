// SPDX-License-Identifier: MIT
// The box for a whole number, with its arrows.

#include "vcl.h"

#include "layout.h"
#include "qt_state.h"

#include <QSpinBox>

#include <algorithm>

using toolkit::ControlState;
using toolkit::LayoutProperty;

namespace {

// The control's Qt box, or nullptr while a plain widget holds its place.
QSpinBox* spin_box(const TSpinEdit& edit)
{
    return qobject_cast<QSpinBox*>(ControlState::of(edit).widget.data());
}

}  // namespace

TSpinEdit::TSpinEdit(TComponent* Owner) : TControl(Owner, std::make_unique<ControlState>(new QWidget))
{
    ControlState& state = ControlState::of(*this);
    // Qt keeps no widget without a focus policy in the tab order.
    state.widget->setFocusPolicy(Qt::StrongFocus);
    state.make_widget = [this] { make_box(); };
}

void TSpinEdit::make_box()
{
    ControlState& state = ControlState::of(*this);
    QWidget* const stand_in = state.widget;
    auto* box = new QSpinBox(stand_in->parentWidget());
    box->setGeometry(stand_in->geometry());
    box->setToolTip(stand_in->toolTip());
    box->setAccessibleName(stand_in->accessibleName());
    box->setAccessibleDescription(stand_in->accessibleDescription());
    box->setEnabled(!stand_in->testAttribute(Qt::WA_ForceDisabled));
    if (stand_in->testAttribute(Qt::WA_SetPalette))
        box->setPalette(stand_in->palette());
    box->setRange(lowest_, highest_);
    box->setValue(value_);
    // A number being typed is taken whole, not digit by digit: each value
    // may cost a read.
    box->setKeyboardTracking(false);
    box->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(box, &QSpinBox::valueChanged, [this] {
        if (OnChange)
            toolkit::dispatch([this] { OnChange(this); });
    });
    QWidget::setTabOrder(stand_in, box);
    state.widget = box;
    delete stand_in;
}

void TSpinEdit::SetRange(int lowest, int highest)
{
    if (QSpinBox* box = spin_box(*this)) {
        box->setRange(lowest, highest);
        return;
    }
    lowest_ = lowest;
    highest_ = std::max(lowest, highest);
    SetValue(value_);
}

void TSpinEdit::SetValue(int value)
{
    if (QSpinBox* box = spin_box(*this)) {
        box->setValue(value);
        return;
    }
    const int kept = std::clamp(value, lowest_, highest_);
    if (kept == value_)
        return;
    value_ = kept;
    if (OnChange)
        toolkit::dispatch([this] { OnChange(this); });
}

int TSpinEdit::Value() const
{
    const QSpinBox* box = spin_box(*this);
    return box != nullptr ? box->value() : value_;
}

void TSpinEdit::ReadProperty(const LayoutProperty& property)
{
    // Read as the form is built, before the box is made.
    if (property.name == "MinValue") {
        SetRange(property.as_int(), std::max(property.as_int(), highest_));
    } else if (property.name == "MaxValue") {
        SetRange(std::min(lowest_, property.as_int()), property.as_int());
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
