// SPDX-License-Identifier: MIT
// The label: text the program shows the user, never markup.

#include "vcl.h"

#include "layout.h"
#include "qt_state.h"

#include <QLabel>

using toolkit::ControlState;
using toolkit::LayoutProperty;

namespace {

// Shows its text in the width it has: broken into lines at spaces when it
// wraps, and a word (or, unwrapped, a line) too wide for it shortened in the
// middle, where a file's name keeps its start and its extension. Its tooltip
// and accessible name hold the whole text.
class Label : public QLabel {
public:
    QString whole_text;
    bool wrap = false;

    void show_text()
    {
        const QFontMetrics metrics(font());
        const int available = width();
        const auto fit = [&](const QString& text) {
            return metrics.elidedText(text, Qt::ElideMiddle, available);
        };
        QStringList lines;
        for (const QString& paragraph : whole_text.split('\n')) {
            if (!wrap) {
                lines << fit(paragraph);
                continue;
            }
            QString line;
            for (const QString& word : paragraph.split(' ')) {
                const QString longer = line.isEmpty() ? fit(word) : line + ' ' + fit(word);
                if (!line.isEmpty() && metrics.horizontalAdvance(longer) > available) {
                    lines << line;
                    line = fit(word);
                } else {
                    line = longer;
                }
            }
            lines << line;
        }
        setText(lines.join('\n'));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        show_text();
    }
};

Label& label_of(const TLabel& label)
{
    return static_cast<Label&>(*ControlState::of(label).widget);
}

}  // namespace

TLabel::TLabel(TComponent* Owner) : TControl(Owner, std::make_unique<ControlState>(new Label))
{
    QLabel& label = label_of(*this);
    // A file's name may look like markup; it must show as typed.
    label.setTextFormat(Qt::PlainText);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
}

// Not const, whatever the checker says: it changes what the label shows.
void TLabel::SetCaption(const std::string& caption)  // NOLINT(readability-make-member-function-const)
{
    Label& label = label_of(*this);
    label.whole_text = toolkit::to_qt(caption);
    label.setToolTip(label.whole_text);
    // Qt tells screen readers of the new name, and so of the change.
    if (!caption.empty())
        label.setAccessibleName(label.whole_text);
    label.show_text();
}

std::string TLabel::Caption() const
{
    return label_of(*this).whole_text.toStdString();
}

void TLabel::ReadProperty(const LayoutProperty& property)
{
    if (property.name == "Caption") {
        SetCaption(property.as_string());
    } else if (property.name == "WordWrap") {
        label_of(*this).wrap = property.as_bool();
        label_of(*this).show_text();
    } else {
        TControl::ReadProperty(property);
    }
}
