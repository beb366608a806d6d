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
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this] { Click(); });
}

void TButton::ReadProperty(const LayoutProperty& property)
{
    ControlState& state = ControlState::of(*this);
    if (property.name == "Caption")
        static_cast<QPushButton*>(state.widget.data())->setText(toolkit::to_qt(property.as_string()));
    else if (property.name == "TabOrder")
        state.tab_order = property.as_int();
    else
        TControl::ReadProperty(property);
}

void TButton::Click()
{
    if (OnClick)
        toolkit::dispatch([this] { OnClick(this); });
}
