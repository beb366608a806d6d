// SPDX-License-Identifier: MIT
// The controls that hold a value the user sets: the text box, the drop-down
// list and the check box.

#include "vcl.h"

#include "layout.h"
#include "qt_state.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

using toolkit::ControlState;
using toolkit::LayoutProperty;

namespace {

// Ties each field to a Qt widget that holds its value: setters write to the widget and getters
// read it back, with no second copy to keep in step. Qt's change signals run OnChange or OnClick
// through toolkit::dispatch, for changes made by code as well as by the user. The text box and the
// drop-down list also install a factory for accessibility objects, which read the widget and
// TControl::Problem each time they are asked. The cast in widget_of is unchecked, so a class must
// ask for the widget type its constructor made, or a base of it.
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
    // Only noted here: the TForm constructor sorts by it once all controls are loaded, and leaves
    // out those below zero.
    ControlState::of(control).tab_order = property.as_int();
    return true;
}

// A text box that tells its TEdit of the keys it names before taking them.
class Edit : public QLineEdit {
public:
    explicit Edit(TEdit& owner) : owner_(owner) {}
    [[nodiscard]] const TEdit& owner() const { return owner_; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        std::uint16_t key = 0;
        // Arrows on the numeric keypad carry KeypadModifier and count as plain ones. With Shift,
        // Ctrl or Alt held, key stays 0 and the text box handles the press itself.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            if (event->key() == Qt::Key_Up)
                key = VK_UP;
            else if (event->key() == Qt::Key_Down)
                key = VK_DOWN;
        }
        // A key that was taken stops here: the event stays accepted, so neither the text box nor
        // the form acts on it.
        if (key != 0 && owner_.OnKeyDown && taken(key))
            return;
        QLineEdit::keyPressEvent(event);
    }

private:
    // Whether OnKeyDown took `key`.
    bool taken(std::uint16_t key)
    {
        // The handler takes the key by setting it to 0. If it leaves VK_UP as it was, the result
        // is false and QLineEdit gets the event.
        toolkit::dispatch([this, &key] { owner_.OnKeyDown(&owner_, key); });
        return key == 0;
    }

    TEdit& owner_;
};

// A drop-down list that knows its TComboBox, for what screen readers say of it.
class ComboBox : public QComboBox {
public:
    explicit ComboBox(TComboBox& owner) : owner(owner) {}
    TComboBox& owner;
};

// What a screen reader reads of a text box: its text, which it can read and
// edit through the text interfaces, and whether it holds a value that cannot
// work (TControl::SetProblem), which Qt's own interface cannot tell.
class EditAccessibility : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
public:
    explicit EditAccessibility(Edit* edit, const TEdit& owner)
        : QAccessibleWidget(edit, QAccessible::EditableText), owner_(owner)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Each base has its own address inside this object, and Qt casts the void pointer straight
        // back to the base it asked for. Returning plain this would give it the wrong address.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = !edit().isReadOnly();
        state.selectableText = true;
        // Read afresh on each call, so the event that SetProblem sends leads a screen reader to
        // the current answer.
        state.invalid = !owner_.Problem().empty();
        return state;
    }
    [[nodiscard]] QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Value ? edit().text() : QAccessibleWidget::text(kind);
    }
    void setText(QAccessible::Text kind, const QString& text) override
    {
        // Goes through the widget, so OnChange runs as it does for typing; other kinds of text are
        // not the user's to edit.
        if (kind == QAccessible::Value)
            edit().setText(text);
    }

    // Offsets run from start up to but not including end, while Qt's string and selection calls
    // take a length: 1 to 3 of "1234" is mid(1, 2), or "23".
    [[nodiscard]] QString text(int start, int end) const override { return edit().text().mid(start, end - start); }
    [[nodiscard]] int characterCount() const override { return static_cast<int>(edit().text().size()); }
    void selection(int index, int* start, int* end) const override
    {
        // A line edit has at most one selection, so only index 0 can name it; any other index
        // gives 0 and 0.
        const bool selected = index == 0 && edit().hasSelectedText();
        *start = selected ? edit().selectionStart() : 0;
        *end = selected ? edit().selectionEnd() : 0;
    }
    [[nodiscard]] int selectionCount() const override { return edit().hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { edit().setSelection(start, end - start); }
    void removeSelection(int /*index*/) override { edit().deselect(); }
    void setSelection(int /*index*/, int start, int end) override { edit().setSelection(start, end - start); }
    [[nodiscard]] int cursorPosition() const override { return edit().cursorPosition(); }
    void setCursorPosition(int position) override { edit().setCursorPosition(position); }
    [[nodiscard]] QRect characterRect(int /*offset*/) const override { return {}; }
    [[nodiscard]] int offsetAtPoint(const QPoint& point) const override
    {
        // The point comes in screen coordinates, but cursorPositionAt expects the widget's own.
        return edit().cursorPositionAt(edit().mapFromGlobal(point));
    }
    void scrollToSubstring(int /*start*/, int /*end*/) override {}
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

    void deleteText(int start, int end) override
    {
        edit().setSelection(start, end - start);
        edit().del();
    }
    void insertText(int offset, const QString& text) override
    {
        // Moving the cursor also drops any selection, which insert would otherwise replace.
        edit().setCursorPosition(offset);
        edit().insert(text);
    }
    void replaceText(int start, int end, const QString& text) override
    {
        // insert replaces what is selected: putting "9" over 1 to 3 of "12345" selects "23" and
        // leaves "1945".
        edit().setSelection(start, end - start);
        edit().insert(text);
    }

private:
    [[nodiscard]] QLineEdit& edit() const { return *static_cast<QLineEdit*>(widget()); }
    const TEdit& owner_;
};

// What a screen reader reads of a drop-down list: its accessible name (its
// label's caption) as its name, rather than the item picked, which is its
// value; the list of items as its child; and a value that cannot work.
class ComboBoxAccessibility : public QAccessibleWidget {
public:
    explicit ComboBoxAccessibility(ComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    [[nodiscard]] QString text(QAccessible::Text kind) const override
    {
        // Without an accessible name, the item picked serves as both name and value, so the list
        // is not announced nameless.
        if (kind == QAccessible::Value || (kind == QAccessible::Name && box().accessibleName().isEmpty()))
            return box().currentText();
        return QAccessibleWidget::text(kind);
    }
    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = box().view()->isVisible();
        state.collapsed = !state.expanded;
        state.invalid = !box().owner.Problem().empty();
        return state;
    }
    // The popup's view is the one child, at index 0; childCount, child and indexOfChild must agree
    // on that.
    [[nodiscard]] int childCount() const override { return 1; }
    [[nodiscard]] QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(box().view()) : nullptr;
    }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child != nullptr && child->object() == box().view() ? 0 : -1;
    }
    [[nodiscard]] QStringList actionNames() const override
    {
        // Both names added here open the list in doAction; the base class handles its own.
        return QStringList{showMenuAction(), pressAction()} << QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction())
            box().showPopup();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    [[nodiscard]] ComboBox& box() const { return *static_cast<ComboBox*>(widget()); }
};

QAccessibleInterface* field_accessibility(const QString& /*class_name*/, QObject* object)
{
    // The casts, not the class name, pick out these widgets: neither class declares Q_OBJECT, so
    // Qt knows them by their base's name. Qt owns the object returned.
    if (auto* edit = dynamic_cast<Edit*>(object))
        return new EditAccessibility(edit, edit->owner());
    if (auto* box = dynamic_cast<ComboBox*>(object))
        return new ComboBoxAccessibility(box);
    // Null leaves other objects, the check box among them, to Qt's other factories.
    return nullptr;
}

void install_field_accessibility()
{
    // A static is initialised once, so every field's constructor may call this and the factory is
    // still installed a single time.
    static const bool installed = [] {
        QAccessible::installFactory(field_accessibility);
        return true;
    }();
    (void)installed;
}

}  // namespace

// The widget is made before TEdit's base exists, so Edit's constructor may bind the reference but
// must not use the TEdit.
TEdit::TEdit(TComponent* Owner) : TControl(Owner, std::make_unique<ControlState>(new Edit(*this)))
{
    install_field_accessibility();
    QObject::connect(&widget_of<QLineEdit>(*this), &QLineEdit::textChanged, [this] {
        // Looked up at each change, because Load assigns the handler only after construction.
        if (OnChange)
            toolkit::dispatch([this] { OnChange(this); });
    });
}

// Runs OnChange if the text differs; setting the same text again sends no signal.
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
    // Gives the member's address, so that Load can store the handler in it. OnKeyDown is not
    // offered, so a layout that names it is refused as an unknown property.
    return name == "OnChange" ? &OnChange : nullptr;
}

TComboBox::TComboBox(TComponent* Owner) : TControl(Owner, std::make_unique<ControlState>(new ComboBox(*this)))
{
    install_field_accessibility();
    QObject::connect(&widget_of<QComboBox>(*this), &QComboBox::currentIndexChanged, [this] {
        if (OnChange)
            toolkit::dispatch([this] { OnChange(this); });
    });
}

void TComboBox::SetItems(const std::vector<std::string>& items)  // NOLINT(readability-make-member-function-const)
{
    auto& box = widget_of<QComboBox>(*this);
    // Clearing moves the index to -1 and the first item added moves it to 0, each a change that
    // runs OnChange. With item 2 picked before, a handler sees -1, then 0.
    box.clear();
    for (const std::string& item : items)
        box.addItem(toolkit::to_qt(item));
}

void TComboBox::SetItemIndex(int index)  // NOLINT(readability-make-member-function-const)
{
    // An index of -1 picks nothing, and Text is then empty.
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
    // The items are no layout property here; code fills the list through SetItems.
    if (!read_tab_order(*this, property))
        TControl::ReadProperty(property);
}

TNotifyEvent* TComboBox::Event(std::string_view name)
{
    return name == "OnChange" ? &OnChange : nullptr;
}

TCheckBox::TCheckBox(TComponent* Owner) : TControl(Owner, std::make_unique<ControlState>(new QCheckBox))
{
    // toggled follows the state, not the mouse: SetChecked runs OnClick too, but only when it
    // changes the state.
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
    // Qt takes an & in the caption as marking the letter after it as the Alt shortcut.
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
