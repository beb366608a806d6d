// SPDX-License-Identifier: MIT
// The label: text the program shows the user, never markup.

#include "vcl.h"

#include "layout.h"
#include "qt_state.h"

#include <QLabel>

using toolkit::ControlState;
using toolkit::LayoutProperty;

namespace {

QLabel& label_of(TLabel& label)
{
    return static_cast<QLabel&>(*ControlState::of(label).widget);
}

}  // namespace

TLabel::TLabel(TComponent* Owner) : TControl(Owner, std::make_unique<ControlState>(new QLabel))
{
    QLabel& label = label_of(*this);
    // A file's name may look like markup; it must show as typed.
    label.setTextFormat(Qt::PlainText);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void TLabel::SetCaption(const std::string& caption)
{
    label_of(*this).setText(toolkit::to_qt(caption));
}

std::string TLabel::Caption() const
{
    return static_cast<const QLabel&>(*ControlState::of(*this).widget).text().toStdString();
}

void TLabel::ReadProperty(const LayoutProperty& property)
{
    if (property.name == "Caption")
        label_of(*this).setText(toolkit::to_qt(property.as_string()));
    else if (property.name == "WordWrap")
        label_of(*this).setWordWrap(property.as_bool());
    else
        TControl::ReadProperty(property);
}
