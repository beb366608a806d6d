// SPDX-License-Identifier: MIT
// The controls that hold a value the user sets: the text box, the drop-down
// list and the check box.

#include "vcl.h"

#include "layout.h"
#include "qt_state.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

using toolkit::ControlState;
using toolkit::LayoutProperty;

namespace {

template <class Widget, class Control>
Widget& widget_of(const Control& control)
{
    return static_cast<Widget&>(*ControlState::of(control).widget);
}

// TabOrder, which every field takes; false for any other property.
bool read_tab_order(const TControl& control, const LayoutProperty& property)
{
    if (property.name != "TabOrder")
        return false;
    ControlState::of(control).tab_order = property.as_int();
    return true;
}

// A text box that tells its TEdit of the keys it names before taking them.
class Edit : public QLineEdit {
public:
    explicit Edit(TEdit& owner) : owner_(owner) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        std::uint16_t key = 0;
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            if (event->key() == Qt::Key_Up)
                key = VK_UP;
            else if (event->key() == Qt::Key_Down)
                key = VK_DOWN;
        }
        if (key != 0 && owner_.OnKeyDown && taken(key))
            return;
        QLineEdit::keyPressEvent(event);
    }

private:
    // Whether OnKeyDown took `key`.
    bool taken(std::uint16_t key)
    {
        toolkit::dispatch([this, &key] { owner_.OnKeyDown(&owner_, key); });
        return key == 0;
    }

    TEdit& owner_;
};

}  // namespace

TEdit::TEdit(TComponent* Owner) : TControl(Owner, std::make_unique<ControlState>(new Edit(*this)))
{
    QObject::connect(&widget_of<QLineEdit>(*this), &QLineEdit::textChanged, [this] {
        if (OnChange)
            toolkit::dispatch([this] { OnChange(this); });
    });
}

void TEdit::SetText(const std::string& text)  // NOLINT(readability-make-member-function-const)
{
    widget_of<QLineEdit>(*this).setText(toolkit::to_qt(text));
}

std::string TEdit::Text() const
{
    return widget_of<QLineEdit>(*this).text().toStdString();
}

void TEdit::ReadProperty(const LayoutProperty& property)
{
    if (property.name == "Text")
        SetText(property.as_string());
    else if (!read_tab_order(*this, property))
        TControl::ReadProperty(property);
}

TNotifyEvent* TEdit::Event(std::string_view name)
{
    return name == "OnChange" ? &OnChange : nullptr;
}

TComboBox::TComboBox(TComponent* Owner) : TControl(Owner, std::make_unique<ControlState>(new QComboBox))
{
    QObject::connect(&widget_of<QComboBox>(*this), &QComboBox::currentIndexChanged, [this] {
        if (OnChange)
            toolkit::dispatch([this] { OnChange(this); });
    });
}

void TComboBox::SetItems(const std::vector<std::string>& items)  // NOLINT(readability-make-member-function-const)
{
    auto& box = widget_of<QComboBox>(*this);
    box.clear();
    for (const std::string& item : items)
        box.addItem(toolkit::to_qt(item));
}

void TComboBox::SetItemIndex(int index)  // NOLINT(readability-make-member-function-const)
{
    widget_of<QComboBox>(*this).setCurrentIndex(index);
}

int TComboBox::ItemIndex() const
{
    return widget_of<QComboBox>(*this).currentIndex();
}

std::string TComboBox::Text() const
{
    return widget_of<QComboBox>(*this).currentText().toStdString();
}

void TComboBox::ReadProperty(const LayoutProperty& property)
{
    if (!read_tab_order(*this, property))
        TControl::ReadProperty(property);
}

TNotifyEvent* TComboBox::Event(std::string_view name)
{
    return name == "OnChange" ? &OnChange : nullptr;
}

TCheckBox::TCheckBox(TComponent* Owner) : TControl(Owner, std::make_unique<ControlState>(new QCheckBox))
{
    QObject::connect(&widget_of<QCheckBox>(*this), &QCheckBox::toggled, [this] {
        if (OnClick)
            toolkit::dispatch([this] { OnClick(this); });
    });
}

void TCheckBox::SetChecked(bool checked)  // NOLINT(readability-make-member-function-const)
{
    widget_of<QCheckBox>(*this).setChecked(checked);
}

bool TCheckBox::Checked() const
{
    return widget_of<QCheckBox>(*this).isChecked();
}

void TCheckBox::ReadProperty(const LayoutProperty& property)
{
    if (property.name == "Caption")
        widget_of<QCheckBox>(*this).setText(toolkit::to_qt(property.as_string()));
    else if (property.name == "Checked")
        SetChecked(property.as_bool());
    else if (!read_tab_order(*this, property))
        TControl::ReadProperty(property);
}

TNotifyEvent* TCheckBox::Event(std::string_view name)
{
    return name == "OnClick" ? &OnClick : nullptr;
}
