// SPDX-License-Identifier: MIT
// Components, which own one another, and controls, which have a place on a
// form and what a screen reader says of them.

#include "vcl.h"

#include "layout.h"
#include "qt_state.h"

#include <QAccessible>
#include <QPalette>

#include <algorithm>

using toolkit::Align;
using toolkit::ControlState;
using toolkit::LayoutProperty;

// Keeps the tree of owned components and what all controls share. TForm::Load passes layout
// properties in one by one: each class takes the names it knows and hands the rest to its base,
// until TComponent throws with the layout's line number. A control's widget and its layout values
// sit in one ControlState, from which SetProblem restores the hint and description once a problem
// is cleared. Owners hold plain pointers, which the constructor adds and the destructor removes.
void toolkit::unknown_property(const TComponent& component, const LayoutProperty& property)
{
    throw Exception("Layout line " + std::to_string(property.line) + ": " + component.Name +
                    " has no property " + property.name);
}

// Always throws, which callers count on: system_colour in the form has no return after this call.
void toolkit::unknown_value(const LayoutProperty& property)
{
    throw Exception("Layout line " + std::to_string(property.line) + ": unknown value " +
                    property.text + " for " + property.name);
}

// The owner deletes whatever is still on its list, so a component that may outlast its owner's
// destructor call must come from new.
TComponent::TComponent(TComponent* Owner) : owner_(Owner)
{
    if (owner_ != nullptr)
        owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    // Children go while this list still exists, since each child's destructor erases itself from
    // it.
    DestroyComponents();
    if (owner_ != nullptr)
        std::erase(owner_->components_, this);
}

void TComponent::DestroyComponents()
{
    // Newest first; each one takes itself off the list as it goes.
    while (!components_.empty())
        delete components_.back();
}

// Looks at directly owned components only, by exact name. TForm::CreateComponent relies on the
// null result to refuse a second component of the same name.
TComponent* TComponent::FindComponent(std::string_view name) const
{
    const auto found = std::find_if(components_.begin(), components_.end(),
                                    [name](const TComponent* c) { return c->Name == name; });
    return found == components_.end() ? nullptr : *found;
}

void TComponent::ReadProperty(const LayoutProperty& property)
{
    toolkit::unknown_property(*this, property);
}

// Null means that the name is no event, and TForm::Load then treats it as an ordinary property.
TNotifyEvent* TComponent::Event(std::string_view /*name*/)
{
    return nullptr;
}

TControl::TControl(TComponent* Owner, std::unique_ptr<ControlState> state)
    : TComponent(Owner), state_(std::move(state))
{
}

TControl::~TControl()
{
    // Deleting a widget also takes it off its Qt parent's list, so the form's widget does not
    // delete it again.
    delete state_->widget.data();
}

void TControl::SetFocus()
{
    state_->widget->setFocus(Qt::OtherFocusReason);
}

void TControl::SetAccessibleName(const std::string& name)
{
    state_->widget->setAccessibleName(toolkit::to_qt(name));
}

void TControl::SetEnabled(bool enabled)
{
    state_->widget->setEnabled(enabled);
}

bool TControl::Enabled() const
{
    return state_->widget->isEnabled();
}

void TControl::SetVisible(bool visible)
{
    // FormWidget::setVisible passes over controls that are hidden when the form opens, so one
    // shown later needs this call first.
    if (visible)
        state_->ensure_widget();
    state_->widget->setVisible(visible);
}

bool TControl::Visible() const
{
    // Set to be seen, whether or not its form is shown yet.
    return !state_->widget->isHidden();
}

void TControl::SetProblem(const std::string& reason)
{
    if (reason == state_->problem)
        return;
    // Stored before the event below is sent, because the accessibility objects read Problem() when
    // a screen reader asks for the new state.
    state_->problem = reason;
    QWidget& widget = *state_->widget;
    const bool marked = !reason.empty();
    // The style's own colours, with the box's background in the error
    // colour: no style sheet, which would drop the style's look. An empty
    // palette inherits all again.
    QPalette palette;
    if (marked) {
        palette = widget.palette();
        palette.setColor(QPalette::Base, QColor(255, 210, 210));
        palette.setColor(QPalette::Button, QColor(255, 210, 210));
    }
    widget.setPalette(palette);
    widget.setToolTip(marked ? toolkit::to_qt(reason) : state_->hint);
    widget.setAccessibleDescription(marked ? toolkit::to_qt(reason) : state_->description);
    // Screen readers hear that the field became invalid, or valid again.
    QAccessible::State changed;
    // The event names the state bits that changed, not their new values, so this is true when a
    // problem is cleared as well.
    changed.invalid = true;
    QAccessibleStateChangeEvent event(&widget, changed);
    QAccessible::updateAccessibility(&event);
}

const std::string& TControl::Problem() const
{
    return state_->problem;
}

void TControl::SetAccessibleDescription(const std::string& description)
{
    state_->widget->setAccessibleDescription(toolkit::to_qt(description));
}

namespace {

// The edges of the form that the control's edges keep their distance from.
void read_anchors(ControlState& state, const LayoutProperty& property)
{
    const std::vector<std::string>& edges = property.as_set();
    // Names are checked before a flag is written, so an unknown anchor leaves the state as it was.
    const auto other = std::ranges::find_if(edges, [](const std::string& edge) {
        return edge != "akLeft" && edge != "akTop" && edge != "akRight" && edge != "akBottom";
    });
    if (other != edges.end())
        throw Exception("Layout line " + std::to_string(property.line) + ": unknown anchor " + *other);
    const auto has = [&edges](const char* edge) { return std::ranges::find(edges, edge) != edges.end(); };
    // All four flags are replaced: [akLeft, akRight] also turns top and bottom off. The form then
    // stretches the control in width, where akRight alone would move it.
    state.anchored_left = has("akLeft");
    state.anchored_top = has("akTop");
    state.anchored_right = has("akRight");
    state.anchored_bottom = has("akBottom");
}

}  // namespace

// Each property changes one number and reads its partner back from the widget, so they may come in
// any order: Left = 8 at (0, 40) moves to (8, 40). False leaves the widget untouched for the
// caller to try other names.
bool toolkit::read_geometry(QWidget& widget, const LayoutProperty& property)
{
    if (property.name == "Left")
        widget.move(property.as_int(), widget.y());
    else if (property.name == "Top")
        widget.move(widget.x(), property.as_int());
    else if (property.name == "Width")
        widget.resize(property.as_int(), widget.height());
    else if (property.name == "Height")
        widget.resize(widget.width(), property.as_int());
    else
        return false;
    return true;
}

void TControl::ReadProperty(const LayoutProperty& property)
{
    QWidget& widget = *state_->widget;
    if (toolkit::read_geometry(widget, property))
        return;
    // FormState::arrange sets alLeft controls side by side from the form's left edge, at its full
    // height.
    if (property.name == "Align") {
        if (property.as_name() == "alNone")
            state_->align = Align::none;
        else if (property.as_name() == "alLeft")
            state_->align = Align::left;
        else
            toolkit::unknown_value(property);
    } else if (property.name == "Anchors") {
        read_anchors(*state_, property);
    } else if (property.name == "Hint") {
        state_->hint = toolkit::to_qt(property.as_string());
        widget.setToolTip(state_->hint);
    } else if (property.name == "AccessibleName") {
        state_->accessible_name = toolkit::to_qt(property.as_string());
        widget.setAccessibleName(state_->accessible_name);
    } else if (property.name == "AccessibleDescription") {
        state_->description = toolkit::to_qt(property.as_string());
        widget.setAccessibleDescription(state_->description);
    } else if (property.name == "Enabled") {
        widget.setEnabled(property.as_bool());
    } else {
        TComponent::ReadProperty(property);
    }
}
