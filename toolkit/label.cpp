// SPDX-License-Identifier: MIT
// The label: text the program shows the user, never markup.

#include "vcl.h"

#include "layout.h"
#include "qt_state.h"

#include <QAccessibleWidget>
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

// What a screen reader reads of a label: its whole text, shortened on the
// screen or not, through the text interface that QLabel's own lacks.
class LabelAccessibility : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LabelAccessibility(Label* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The field the label names, as QLabel's own interface tells it.
    [[nodiscard]] QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        auto related = QAccessibleWidget::relations(match);
        QWidget* buddy = static_cast<const Label*>(widget())->buddy();
        if ((match & QAccessible::Labelled) != 0 && buddy != nullptr)
            related.append({QAccessible::queryAccessibleInterface(buddy), QAccessible::Labelled});
        return related;
    }

    using QAccessibleWidget::text;
    [[nodiscard]] QString text(int start, int end) const override { return whole().mid(start, end - start); }
    [[nodiscard]] int characterCount() const override { return static_cast<int>(whole().size()); }
    // The text can be selected with the mouse, but not through this interface.
    void selection(int /*index*/, int* start, int* end) const override { *start = *end = 0; }
    [[nodiscard]] int selectionCount() const override { return 0; }
    void addSelection(int /*start*/, int /*end*/) override {}
    void removeSelection(int /*index*/) override {}
    void setSelection(int /*index*/, int /*start*/, int /*end*/) override {}
    [[nodiscard]] int cursorPosition() const override { return 0; }
    void setCursorPosition(int /*position*/) override {}
    [[nodiscard]] QRect characterRect(int /*offset*/) const override { return {}; }
    [[nodiscard]] int offsetAtPoint(const QPoint& /*point*/) const override { return -1; }
    void scrollToSubstring(int /*start*/, int /*end*/) override {}
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    [[nodiscard]] const QString& whole() const { return static_cast<const Label*>(widget())->whole_text; }
};

QAccessibleInterface* label_accessibility(const QString& /*class_name*/, QObject* object)
{
    if (auto* label = dynamic_cast<Label*>(object))
        return new LabelAccessibility(label);
    return nullptr;
}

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
    // Not selectable: Qt would then hold the lines shown in a text document,
    // and tell screen readers of each change as those lines, shortened and
    // with paragraph separators where they wrap. They hear the whole text,
    // through the accessible name.
    label.setTextInteractionFlags(Qt::NoTextInteraction);
    static const bool installed = [] {
        QAccessible::installFactory(label_accessibility);
        return true;
    }();
    (void)installed;
}

// Not const, whatever the checker says: it changes what the label shows.
void TLabel::SetCaption(const std::string& caption)  // NOLINT(readability-make-member-function-const)
{
    Label& label = label_of(*this);
    label.whole_text = toolkit::to_qt(caption);
    label.setToolTip(label.whole_text);
    // Qt tells screen readers of the new name, and so of the change; an
    // empty label is known by the layout's name, not by a caption now gone.
    label.setAccessibleName(caption.empty() ? ControlState::of(*this).accessible_name : label.whole_text);
    label.show_text();
}

void TLabel::SetFocusControl(TControl* control)  // NOLINT(readability-make-member-function-const)
{
    label_of(*this).setBuddy(control != nullptr ? ControlState::of(*control).widget.data() : nullptr);
}

std::string TLabel::Caption() const
{
    return label_of(*this).whole_text.toStdString();
}

void TLabel::ReadProperty(const LayoutProperty& property)
{
    if (property.name == "Caption") {
        SetCaption(property.as_string());
    } else if (property.name == "FocusControl") {
        ControlState::of(*this).focus_control = property.as_name();
    } else if (property.name == "WordWrap") {
        label_of(*this).wrap = property.as_bool();
        label_of(*this).show_text();
    } else {
        TControl::ReadProperty(property);
    }
}
