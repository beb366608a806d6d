// SPDX-License-Identifier: MIT
// The form: built from its stored layout, with its keyboard shortcuts and the
// files dropped on it.

#include "vcl.h"

#include "layout.h"
#include "qt_state.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMimeData>
#include <QMoveEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

using toolkit::Align;
using toolkit::ControlState;
using toolkit::FormState;
using toolkit::LayoutObject;
using toolkit::LayoutProperty;

namespace {

QColor system_colour(const LayoutProperty& property)
{
    const std::string& name = property.as_name();
    const QPalette palette = QApplication::palette();
    if (name == "clBtnFace")
        return palette.color(QPalette::Button);
    if (name == "clWindow")
        return palette.color(QPalette::Base);
    if (name == "clWindowText")
        return palette.color(QPalette::WindowText);
    if (name == "clBlack")
        return Qt::black;
    if (name == "clWhite")
        return Qt::white;
    toolkit::unknown_value(property);
}

// The local files a drop carries, not folders, in the file system's bytes
// and in the drop's order. The bytes come from each URL's own
// percent-encoding, since Qt's Unicode path would lose those of a name in
// another encoding. A folder is no raw image, so a drop of nothing else is
// refused as soon as the drag comes in.
std::vector<std::string> dropped_files(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (data == nullptr || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        std::string path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
        std::error_code error;
        if (!path.empty() && !std::filesystem::is_directory(path, error))
            paths.push_back(std::move(path));
    }
    return paths;
}

// Takes the drop as a copy, or else a link, whatever the source proposes:
// a move would let a file manager delete the user's raw file. The files
// dropped, or none when the source offers neither, or the drop holds no file.
std::vector<std::string> accept_as_copy(QDropEvent* event, bool wanted)
{
    Qt::DropAction action = Qt::IgnoreAction;
    if (event->possibleActions().testFlag(Qt::CopyAction))
        action = Qt::CopyAction;
    else if (event->possibleActions().testFlag(Qt::LinkAction))
        action = Qt::LinkAction;
    std::vector<std::string> paths =
        wanted && action != Qt::IgnoreAction ? dropped_files(event->mimeData()) : std::vector<std::string>();
    if (paths.empty()) {
        event->ignore();
        return {};
    }
    event->setDropAction(action);
    event->accept();
    return paths;
}

// Screen readers are told that the form is a window (a frame), not a pane,
// or, while it is shown modally, a modal dialog.
class FormAccessibility : public QAccessibleWidget {
public:
    explicit FormAccessibility(QWidget* form) : QAccessibleWidget(form, QAccessible::Window) {}

    [[nodiscard]] QAccessible::Role role() const override
    {
        return widget()->isModal() ? QAccessible::Dialog : QAccessible::Window;
    }
    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.modal = widget()->isModal();
        return state;
    }
};

QAccessibleInterface* form_accessibility(const QString& /*class_name*/, QObject* object)
{
    if (auto* form = dynamic_cast<toolkit::FormWidget*>(object))
        return new FormAccessibility(form);
    return nullptr;
}

// The font's styles, from a set such as [fsBold, fsItalic]; the others off.
void apply_font_styles(QFont& font, const LayoutProperty& property)
{
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    for (const std::string& style : property.as_set()) {
        if (style == "fsBold")
            font.setBold(true);
        else if (style == "fsItalic")
            font.setItalic(true);
        else if (style == "fsUnderline")
            font.setUnderline(true);
        else if (style == "fsStrikeOut")
            font.setStrikeOut(true);
        else
            throw Exception("Layout line " + std::to_string(property.line) + ": unknown font style " + style);
    }
}

// Reads one of the form's Font.* properties; false for any other name.
bool read_font_property(QWidget& widget, const LayoutProperty& property)
{
    const std::string& name = property.name;
    if (name == "Font.Charset") {
        // Qt's text is Unicode; only the default character set makes sense.
        if (property.as_name() != "DEFAULT_CHARSET")
            toolkit::unknown_value(property);
        return true;
    }
    if (name == "Font.Color") {
        QPalette palette = widget.palette();
        palette.setColor(QPalette::WindowText, system_colour(property));
        palette.setColor(QPalette::ButtonText, system_colour(property));
        widget.setPalette(palette);
        return true;
    }
    QFont font = widget.font();
    if (name == "Font.Name")
        font.setFamily(toolkit::to_qt(property.as_string()));
    else if (name == "Font.Height")
        font.setPixelSize(std::abs(property.as_int()));  // negative: pixels, without leading
    else if (name == "Font.Style")
        apply_font_styles(font, property);
    else
        return false;
    widget.setFont(font);
    return true;
}

// Keeps the control's anchored right and bottom edges at their distances
// from the form's, within a form of `size`.
void keep_anchored_edges(const ControlState& state, QSize size)
{
    if (!state.anchored_right && !state.anchored_bottom)
        return;
    QRect place = state.widget->geometry();
    if (state.anchored_right && state.anchored_left)
        place.setRight(size.width() - state.right_margin - 1);
    else if (state.anchored_right)
        place.moveRight(size.width() - state.right_margin - 1);
    if (state.anchored_bottom && state.anchored_top)
        place.setBottom(size.height() - state.bottom_margin - 1);
    else if (state.anchored_bottom)
        place.moveBottom(size.height() - state.bottom_margin - 1);
    state.widget->setGeometry(place);
}

}  // namespace

void toolkit::FormState::arrange()
{
    // Narrower than laid out (on a screen too small for it): the controls
    // aligned left give up the difference, and those right of them move
    // left with it, so that none is cut off.
    int short_by = laid_out.isValid() ? std::max(0, laid_out.width() - widget->width()) : 0;
    int given_up = 0;
    int aligned_end = 0;  // where the aligned controls end, as laid out
    int left = 0;
    for (TControl* control : controls) {
        const ControlState& state = ControlState::of(*control);
        if (state.align != Align::left)
            continue;
        QWidget& control_widget = *state.widget;
        keep_anchored_edges(state, widget->size());
        const int width = state.laid_out.isValid() ? state.laid_out.width() : control_widget.width();
        const int given = std::min(short_by, width);
        short_by -= given;
        given_up += given;
        control_widget.setGeometry(left, 0, width - given, widget->height());
        left += control_widget.width();
        aligned_end = std::max(aligned_end, state.laid_out.right() + 1);
    }
    for (TControl* control : controls) {
        const ControlState& state = ControlState::of(*control);
        if (state.align == Align::left)
            continue;
        if (aligned_end > 0 && state.laid_out.isValid() && state.laid_out.left() >= aligned_end)
            state.widget->move(state.laid_out.left() - given_up, state.widget->y());
        keep_anchored_edges(state, widget->size());
    }
}

void toolkit::FormState::fit_on_screen()
{
    QWidget& window = *widget;
    QRect available = window.screen()->availableGeometry();
    // At a scale such as 1.5 the screen's edge falls inside a pixel of the
    // window's, which may round to one beyond it.
    if (const qreal ratio = window.devicePixelRatioF(); ratio != std::floor(ratio))
        available.adjust(0, 0, -1, -1);
    // Nothing until a window manager has framed the window.
    const QSize frame = window.frameGeometry().size() - window.size();
    const QSize room = (available.size() - frame).expandedTo(QSize(1, 1));
    window.setMinimumSize(laid_out.boundedTo(room));
    window.resize(window.size().boundedTo(room));
    QRect placed(window.frameGeometry().topLeft(), window.size() + frame);
    placed.moveRight(std::min(placed.right(), available.right()));
    placed.moveBottom(std::min(placed.bottom(), available.bottom()));
    placed.moveLeft(std::max(placed.left(), available.left()));
    placed.moveTop(std::max(placed.top(), available.top()));
    window.move(placed.topLeft());
    arrange();
}

toolkit::FormWidget::FormWidget(TForm& form) : form_(form)
{
    setAcceptDrops(true);
    static const bool installed = [] {
        QAccessible::installFactory(form_accessibility);
        return true;
    }();
    (void)installed;
}

void toolkit::FormWidget::setVisible(bool visible)
{
    if (visible) {
        for (TControl* control : FormState::of(form_).controls) {
            ControlState& state = ControlState::of(*control);
            if (state.widget->isVisibleTo(this))
                state.ensure_widget();
        }
    }
    QWidget::setVisible(visible);
}

void toolkit::FormWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormState::of(form_).arrange();
}

void toolkit::FormWidget::dragEnterEvent(QDragEnterEvent* event)
{
    accept_as_copy(event, static_cast<bool>(form_.OnFileDrop));
}

void toolkit::FormWidget::dragMoveEvent(QDragMoveEvent* event)
{
    accept_as_copy(event, static_cast<bool>(form_.OnFileDrop));
}

void toolkit::FormWidget::dropEvent(QDropEvent* event)
{
    std::vector<std::string> paths = accept_as_copy(event, static_cast<bool>(form_.OnFileDrop));
    if (paths.empty())
        return;
    // The source waits for the answer to its drop until this returns: an
    // error box opened here would keep it waiting until dismissed.
    QTimer::singleShot(0, this, [this, paths = std::move(paths)] {
        toolkit::dispatch([this, &paths] { form_.OnFileDrop(paths); });
    });
}

void toolkit::FormWidget::keyPressEvent(QKeyEvent* event)
{
    // Keys that no control took: Return presses the default button, and
    // Escape the cancel button or, in a modal form, closes it.
    FormState& state = FormState::of(form_);
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && state.default_button != nullptr) {
        if (state.default_button->Enabled())
            state.default_button->Click();
        return;
    }
    if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (state.cancel_button != nullptr)
            state.cancel_button->Click();
        else if (state.modal_loop != nullptr)
            form_.CloseModal(mrCancel);
        else
            QWidget::keyPressEvent(event);
        return;
    }
    QWidget::keyPressEvent(event);
}

void toolkit::FormWidget::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Placed by a window manager, with a frame now known: the frame too
    // must be on the screen. Once: after that the user places it.
    if (!framed_ && isWindow() && frameGeometry() != geometry()) {
        framed_ = true;
        FormState::of(form_).fit_on_screen();
    }
}

void toolkit::FormWidget::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    FormState& state = FormState::of(form_);
    if (state.modal_loop != nullptr)
        state.modal_loop->quit();
}

TForm::TForm(TComponent* Owner, const TFormClass& form_class)
    : TComponent(Owner), state_(std::make_unique<FormState>(*this))
{
    const LayoutObject root = toolkit::parse_layout(form_class.Layout);
    if (root.class_name != form_class.ClassName)
        throw Exception("The layout is for class " + root.class_name + ", not " +
                        std::string(form_class.ClassName));
    Load(*this, root, form_class.Handlers);
    for (const LayoutObject& child : root.children) {
        TComponent& component = CreateComponent(child);
        Load(component, child, form_class.Handlers);
        if (auto* control = dynamic_cast<TControl*>(&component)) {
            ControlState::of(*control).widget->setParent(state_->widget);
            state_->controls.push_back(control);
        }
    }

    bind_focus_controls();
    // The tab order follows TabOrder, whatever the order in the layout.
    std::vector<TControl*> ordered = state_->controls;
    std::erase_if(ordered, [](TControl* c) { return ControlState::of(*c).tab_order < 0; });
    std::stable_sort(ordered.begin(), ordered.end(), [](TControl* a, TControl* b) {
        return ControlState::of(*a).tab_order < ControlState::of(*b).tab_order;
    });
    for (std::size_t i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(ControlState::of(*ordered[i - 1]).widget, ControlState::of(*ordered[i]).widget);
    // Qt keeps the ring, not where it starts: the first in the tab order
    // has the focus as the form opens, as in the VCL.
    if (!ordered.empty())
        ControlState::of(*ordered.front()).widget->setFocus(Qt::OtherFocusReason);
    for (TControl* control : state_->controls) {
        ControlState& state = ControlState::of(*control);
        state.right_margin = state_->widget->width() - state.widget->geometry().right() - 1;
        state.bottom_margin = state_->widget->height() - state.widget->geometry().bottom() - 1;
        state.laid_out = state.widget->geometry();
    }
    state_->laid_out = state_->widget->size();
    state_->arrange();
    state_->fit_on_screen();
}

void TForm::bind_focus_controls()
{
    for (TControl* control : state_->controls) {
        const std::string& name = ControlState::of(*control).focus_control;
        if (auto* label = dynamic_cast<TLabel*>(control); label != nullptr && !name.empty())
            label->SetFocusControl(Component<TControl>(name));
    }
}

TForm::~TForm()
{
    // The controls' widgets are children of the form's: free them first.
    DestroyComponents();
}

TComponent& TForm::CreateComponent(const LayoutObject& object)
{
    const std::string where = "Layout line " + std::to_string(object.line) + ": ";
    if (FindComponent(object.name) != nullptr)
        throw Exception(where + "a second component named " + object.name);
    if (!object.children.empty())
        throw Exception(where + object.name + " cannot hold other components");
    if (object.class_name == "TButton")
        return *new TButton(this);
    if (object.class_name == "TLabel")
        return *new TLabel(this);
    if (object.class_name == "TImage")
        return *new TImage(this);
    if (object.class_name == "TOpenDialog")
        return *new TOpenDialog(this);
    if (object.class_name == "TEdit")
        return *new TEdit(this);
    if (object.class_name == "TComboBox")
        return *new TComboBox(this);
    if (object.class_name == "TCheckBox")
        return *new TCheckBox(this);
    if (object.class_name == "TSpinEdit")
        return *new TSpinEdit(this);
    throw Exception(where + "unknown class " + object.class_name + " of " + object.name);
}

void TForm::Load(TComponent& component, const LayoutObject& object, const THandlerTable& handlers)
{
    component.Name = object.name;
    for (const LayoutProperty& property : object.properties) {
        TNotifyEvent* event = component.Event(property.name);
        if (event == nullptr) {
            component.ReadProperty(property);
            continue;
        }
        const auto handler = handlers.find(property.as_name());
        if (handler == handlers.end())
            throw Exception("Layout line " + std::to_string(property.line) + ": unknown handler " +
                            property.text + " for " + object.name + "." + property.name);
        *event = handler->second;
    }
}

void TForm::ReadProperty(const LayoutProperty& property)
{
    QWidget& widget = *state_->widget;
    if (read_font_property(widget, property))
        return;
    const std::string& name = property.name;
    if (toolkit::read_geometry(widget, property))
        return;
    if (name == "Caption") {
        state_->caption = property.as_string();
        widget.setWindowTitle(toolkit::to_qt(state_->caption));
    } else if (name == "Color") {
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, system_colour(property));
        widget.setPalette(palette);
        widget.setAutoFillBackground(true);
    } else if (name == "PixelsPerInch" || name == "TextHeight") {
        // The scale the layout was drawn at; Qt scales for the screen itself.
        (void)property.as_int();
    } else if (name == "OldCreateOrder") {
        // When the VCL runs OnCreate, which no form here has.
        (void)property.as_bool();
    } else {
        TComponent::ReadProperty(property);
    }
}

void TForm::SetDocumentName(const std::string& name)
{
    const std::string title = name.empty() ? state_->caption : name + " \u2014 " + state_->caption;
    state_->widget->setWindowTitle(toolkit::to_qt(title));
}

void TForm::Close()
{
    state_->widget->close();
}

TModalResult TForm::ShowModal()
{
    QWidget& widget = *state_->widget;
    QWidget* over = QApplication::activeWindow();
    if (over == nullptr || over == &widget) {
        if (const auto* owner = dynamic_cast<const TForm*>(GetOwner()))
            over = FormState::of(*owner).widget;
    }
    // A window of its own, over the other and centred on it, that keeps it
    // from input while it is shown.
    const QSize size = widget.size();
    widget.setParent(over, Qt::Dialog);
    widget.resize(size);
    if (over != nullptr)
        widget.move(over->geometry().center() - QPoint(size.width() / 2, size.height() / 2));
    widget.setWindowModality(Qt::ApplicationModal);
    state_->modal_loop = std::make_unique<QEventLoop>();
    // Unless a button says otherwise: Escape and the close button cancel.
    state_->modal_result = mrCancel;
    widget.show();
    widget.raise();
    widget.activateWindow();
    state_->modal_loop->exec(QEventLoop::DialogExec);
    state_->modal_loop.reset();
    widget.hide();
    return state_->modal_result;
}

void TForm::CloseModal(TModalResult result)
{
    if (state_->modal_loop == nullptr)
        return;
    state_->modal_result = result;
    state_->widget->close();
}

void TForm::AddShortCut(std::string_view shortcut, std::function<void()> handler)
{
    auto* keys = new QShortcut(QKeySequence(toolkit::to_qt(std::string(shortcut))), state_->widget);
    QObject::connect(keys, &QShortcut::activated, keys, [handler = std::move(handler)] { toolkit::dispatch(handler); });
}

void TForm::EnableShortCut(std::string_view shortcut, bool enabled)
{
    const QKeySequence keys(toolkit::to_qt(std::string(shortcut)));
    for (QShortcut* added : state_->widget->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
        if (added->key() == keys)
            added->setEnabled(enabled);
}
