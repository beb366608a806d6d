/*
 * Builds forms from a stored layout text and runs them over Qt Widgets. TForm's constructor parses
 * the layout, creates a component for each child object and hands its properties to ReadProperty,
 * where each class passes names it does not know to its base until TComponent throws. Owners free
 * their components, and each control frees its Qt widget. Initialize must come before any form is
 * created, since Qt allows no widget without a QApplication; Run shows the main form and, when the
 * event loop ends, frees the forms and then Qt. Clicks go through dispatch, so what a handler
 * throws ends in ShowException.
 */
#include "vcl.h"

#include "layout.h"
#include "qt_state.h"
#include "testing.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

using toolkit::Align;
using toolkit::ControlState;
using toolkit::FormState;
using toolkit::ImageWidget;
using toolkit::LayoutObject;
using toolkit::LayoutProperty;

namespace {

std::function<std::optional<QString>()>& open_dialog_answer()
{
    static std::function<std::optional<QString>()> answer;
    return answer;
}

// The end of the ReadProperty chain. Load sets a component's Name before it reads any property, so
// the message can name the component.
[[noreturn]] void unknown_property(const TComponent& component, const LayoutProperty& property)
{
    throw Exception("Layout line " + std::to_string(property.line) + ": " + component.Name +
                    " has no property " + property.name);
}

[[noreturn]] void unknown_value(const LayoutProperty& property)
{
    throw Exception("Layout line " + std::to_string(property.line) + ": unknown value " +
                    property.text + " for " + property.name);
}

// The first three colours are taken from the application's palette at the time of the call, so a
// form keeps what it read while loading; black and white are fixed. Since unknown_value never
// returns, no return is needed after it.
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
    unknown_value(property);
}

// The bytes are read as UTF-8. File paths go through QFile::decodeName instead.
QString to_qt(const std::string& text)
{
    return QString::fromStdString(text);
}

// Runs an event handler the way the VCL's message loop does: an exception
// it throws is shown in an error box, and the window carries on.
void dispatch(const TNotifyEvent& handler, TObject* sender)
{
    // An event nobody bound is an empty function, and calling that would throw
    // std::bad_function_call.
    if (!handler)
        return;
    try {
        handler(sender);
    } catch (const Exception& exception) {
        Application->ShowException(&exception);
    } catch (const std::exception& exception) {
        const Exception wrapped(exception.what());
        Application->ShowException(&wrapped);
    } catch (...) {
        // Nothing may unwind through Qt's event loop.
        const Exception unknown("");
        Application->ShowException(&unknown);
    }
}

}  // namespace

// ---- Exception ----

Exception::Exception(std::string message) : message_(std::move(message)) {}

// ---- TComponent ----

TComponent::TComponent(TComponent* Owner) : owner_(Owner)
{
    // The owner will delete this component, so one with an owner must be made with new. If a
    // derived constructor throws, ~TComponent still runs and takes it off the list again.
    if (owner_ != nullptr)
        owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    // The parts of derived classes are gone by now. A class whose owned components need its own
    // members while they are freed calls DestroyComponents in its own destructor, as TForm does;
    // this second call then finds an empty list.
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

// Looks only at components owned directly, compares names with case, and gives the oldest match.
TComponent* TComponent::FindComponent(std::string_view name) const
{
    const auto found = std::find_if(components_.begin(), components_.end(),
                                    [name](const TComponent* c) { return c->Name == name; });
    return found == components_.end() ? nullptr : *found;
}

void TComponent::ReadProperty(const LayoutProperty& property)
{
    unknown_property(*this, property);
}

// ---- TControl ----

TControl::TControl(TComponent* Owner, std::unique_ptr<ControlState> state)
    : TComponent(Owner), state_(std::move(state))
{
}

TControl::~TControl()
{
    // The form's widget is also the parent of this one. Qt takes a deleted child off its parent,
    // so freeing it here, before the form's widget goes, keeps it from being deleted twice.
    delete state_->widget.data();
}

void TControl::ReadProperty(const LayoutProperty& property)
{
    // Each property changes one number and keeps the other, so their order in the layout does not
    // matter: Left 8 and Top 16 end at (8, 16) either way.
    QWidget& widget = *state_->widget;
    if (property.name == "Left") {
        widget.move(property.as_int(), widget.y());
    } else if (property.name == "Top") {
        widget.move(widget.x(), property.as_int());
    } else if (property.name == "Width") {
        widget.resize(property.as_int(), widget.height());
    } else if (property.name == "Height") {
        widget.resize(widget.width(), property.as_int());
    } else if (property.name == "Align") {
        // Only noted here. FormState::arrange does the placing once the form has its controls.
        if (property.as_name() == "alNone")
            state_->align = Align::none;
        else if (property.as_name() == "alLeft")
            state_->align = Align::left;
        else
            unknown_value(property);
    } else {
        TComponent::ReadProperty(property);
    }
}

// ---- TButton ----

TButton::TButton(TComponent* Owner) : TControl(Owner, std::make_unique<ControlState>(new QPushButton))
{
    auto* button = static_cast<QPushButton*>(ControlState::of(*this).widget.data());
    button->setAutoDefault(false);
    // OnClick is looked up at the click, not now, so a handler that TForm::Load binds later is the
    // one called. The connection ends with the button, which the control frees.
    QObject::connect(button, &QPushButton::clicked, [this] { dispatch(OnClick, this); });
}

void TButton::ReadProperty(const LayoutProperty& property)
{
    ControlState& state = ControlState::of(*this);
    // In a button's text Qt takes an ampersand as the mark of the Alt shortcut letter; two of them
    // show one.
    if (property.name == "Caption")
        static_cast<QPushButton*>(state.widget.data())->setText(to_qt(property.as_string()));
    else if (property.name == "TabOrder")
        state.tab_order = property.as_int();
    else
        TControl::ReadProperty(property);
}

// ---- TImage and TPicture ----

QRect ImageWidget::target(QSize area) const
{
    // For a 400 x 200 picture in a 100 x 100 area, Stretch alone gives 100 x 100, and with
    // Proportional 100 x 50.
    QSize size = picture.size();
    if (stretch) {
        size = proportional ? size.scaled(area, Qt::KeepAspectRatio) : area;
    } else if (proportional && (size.width() > area.width() || size.height() > area.height())) {
        // Without Stretch, Proportional only shrinks: a 40 x 20 picture in a 100 x 100 area keeps
        // its size.
        size = size.scaled(area, Qt::KeepAspectRatio);
    }
    QPoint origin(0, 0);
    if (center)
        origin = QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
    // The origin may be negative. A centred 400 x 200 picture at natural size in a 100 x 100 area
    // starts at (-150, -50), so its middle shows and the widget clips the rest.
    return {origin, size};
}

void ImageWidget::paintEvent(QPaintEvent* /*event*/)
{
    if (picture.isNull())
        return;
    QPainter painter(this);
    // The target is worked out at each paint, so a new size, flag or picture needs no more than a
    // repaint.
    painter.drawImage(target(size()), picture);
}

TImage::TImage(TComponent* Owner)
    : TControl(Owner, std::make_unique<ControlState>(new ImageWidget)),
      Picture(new TPicture(ControlState::of(*this)))
{
}

TImage::~TImage()
{
    // The picture holds a reference to the control's state, which the base class frees only after
    // this.
    delete Picture;
}

void TImage::ReadProperty(const LayoutProperty& property)
{
    // The cast holds because the constructor made the widget an ImageWidget. AutoSize has no
    // effect until LoadFromFile next loads a picture.
    auto& image = static_cast<ImageWidget&>(*ControlState::of(*this).widget);
    if (property.name == "Stretch")
        image.stretch = property.as_bool();
    else if (property.name == "Center")
        image.center = property.as_bool();
    else if (property.name == "Proportional")
        image.proportional = property.as_bool();
    else if (property.name == "AutoSize")
        image.auto_size = property.as_bool();
    else
        TControl::ReadProperty(property);
}

// Not const, whatever the checker says: it changes the picture shown.
void TPicture::LoadFromFile(const std::string& path)  // NOLINT(readability-make-member-function-const)
{
    // The extension with its dot, in lower case: "scan.BMP" gives ".bmp". A dot before the last
    // slash belongs to a folder, so "/a.b/scan" (dot at 2, slash at 4) gives an empty string.
    const std::string extension = [&path] {
        const auto dot = path.rfind('.');
        const auto slash = path.rfind('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            return std::string();
        return QString::fromStdString(path.substr(dot)).toLower().toStdString();
    }();
    if (extension != ".bmp")
        throw Exception("Unknown picture file extension (" + extension + ")");

    // The path is in the file system's bytes, as Execute leaves it in FileName; decodeName undoes
    // the encodeName there.
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        throw Exception("Cannot open file " + path);
    QImageReader reader(&file, "bmp");
    // Decoded into a local, so that a file that fails leaves the picture shown, and the control's
    // size, as they were.
    QImage picture = reader.read();
    if (picture.isNull())
        throw Exception("Bitmap image is not valid");

    auto& image = static_cast<ImageWidget&>(*image_.widget);
    image.picture = std::move(picture);
    if (image.auto_size)
        image.resize(image.picture.size());
    // Needed even after the resize, since a new picture of the same size would not cause a repaint
    // by itself.
    image.update();
}

// ---- TOpenDialog ----

TOpenDialog::TOpenDialog(TComponent* Owner) : TComponent(Owner) {}

bool TOpenDialog::Execute()
{
    // No title, filter or initial directory: Qt's defaults.
    const QString path = open_dialog_answer()
                             ? open_dialog_answer()().value_or(QString())
                             : QFileDialog::getOpenFileName(QApplication::activeWindow());
    // A cancelled dialog and a std::nullopt answer both arrive as an empty path. FileName then
    // keeps its former value.
    if (path.isEmpty())
        return false;
    // The core opens files by the file system's own bytes.
    FileName = QFile::encodeName(path).toStdString();
    return true;
}

// ---- TForm ----

void toolkit::FormState::arrange()
{
    // Places the left-aligned controls side by side in layout order, each as high as the form.
    // Widths 100 and 50 on a form 300 high give x = 0 and x = 100, both 300 high; their own Left,
    // Top and Height are overridden.
    int left = 0;
    for (TControl* control : controls) {
        ControlState& state = ControlState::of(*control);
        if (state.align != Align::left)
            continue;
        state.widget->setGeometry(left, 0, state.widget->width(), widget->height());
        left += state.widget->width();
    }
}

void toolkit::FormWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new height must reach the left-aligned controls. Before the form has controls, this does
    // nothing.
    FormState::of(form_).arrange();
}

TForm::TForm(TComponent* Owner, const TFormClass& form_class)
    : TComponent(Owner), state_(std::make_unique<FormState>(*this))
{
    const LayoutObject root = toolkit::parse_layout(form_class.Layout);
    if (root.class_name != form_class.ClassName)
        throw Exception("The layout is for class " + root.class_name + ", not " +
                        std::string(form_class.ClassName));
    // While this constructor runs, the virtual ReadProperty reaches TForm's version, not an
    // override in a class derived from it.
    Load(*this, root, form_class.Handlers);
    for (const LayoutObject& child : root.children) {
        TComponent& component = CreateComponent(child);
        Load(component, child, form_class.Handlers);
        if (auto* control = dynamic_cast<TControl*>(&component)) {
            // Only controls have a widget; a TOpenDialog stays a plain component. Qt shows
            // children along with their parent, so they must join it before Run shows the form.
            ControlState::of(*control).widget->setParent(state_->widget);
            state_->controls.push_back(control);
        }
    }

    // The tab order follows TabOrder, whatever the order in the layout.
    std::vector<TControl*> ordered = state_->controls;
    // A control with a negative tab_order is left out of the chain built below.
    std::erase_if(ordered, [](TControl* c) { return ControlState::of(*c).tab_order < 0; });
    // Stable, so controls with equal TabOrder keep their order in the layout.
    std::stable_sort(ordered.begin(), ordered.end(), [](TControl* a, TControl* b) {
        return ControlState::of(*a).tab_order < ControlState::of(*b).tab_order;
    });
    // Links each control to the one before it, from first to last. Qt needs both widgets in the
    // same window, so this must follow setParent.
    for (std::size_t i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(ControlState::of(*ordered[i - 1]).widget, ControlState::of(*ordered[i]).widget);
    state_->arrange();
}

TForm::~TForm()
{
    // The controls' widgets are children of the form's: free them first.
    DestroyComponents();
}

TComponent& TForm::CreateComponent(const LayoutObject& object)
{
    const std::string where = "Layout line " + std::to_string(object.line) + ": ";
    // Names must be unique, since FindComponent would only ever find the first. The new component
    // has no name until Load gives it one.
    if (FindComponent(object.name) != nullptr)
        throw Exception(where + "a second component named " + object.name);
    if (!object.children.empty())
        throw Exception(where + object.name + " cannot hold other components");
    // The constructor enters the component in this form's list, so the form owns it from here on
    // and a bare reference is enough.
    if (object.class_name == "TButton")
        return *new TButton(this);
    if (object.class_name == "TImage")
        return *new TImage(this);
    if (object.class_name == "TOpenDialog")
        return *new TOpenDialog(this);
    throw Exception(where + "unknown class " + object.class_name + " of " + object.name);
}

void TForm::Load(TComponent& component, const LayoutObject& object, const THandlerTable& handlers)
{
    // Set first, because error messages and FindComponent rely on it.
    component.Name = object.name;
    for (const LayoutProperty& property : object.properties) {
        auto* button = dynamic_cast<TButton*>(&component);
        // On anything but a button, OnClick is read like any other property and ends as an unknown
        // one.
        if (button == nullptr || property.name != "OnClick") {
            component.ReadProperty(property);
            continue;
        }
        const auto handler = handlers.find(property.as_name());
        if (handler == handlers.end())
            throw Exception("Layout line " + std::to_string(property.line) + ": unknown handler " +
                            property.text + " for " + object.name + ".OnClick");
        // A copy, so the handler table need not outlive the form's constructor.
        button->OnClick = handler->second;
    }
}

void TForm::ReadProperty(const LayoutProperty& property)
{
    QWidget& widget = *state_->widget;
    const std::string& name = property.name;
    if (name == "Left") {
        widget.move(property.as_int(), widget.y());
    } else if (name == "Top") {
        widget.move(widget.x(), property.as_int());
    } else if (name == "Width") {
        widget.resize(property.as_int(), widget.height());
    } else if (name == "Height") {
        widget.resize(widget.width(), property.as_int());
    } else if (name == "Caption") {
        widget.setWindowTitle(to_qt(property.as_string()));
    } else if (name == "Color") {
        QPalette palette = widget.palette();
        // An unknown colour throws here, before the widget is touched.
        palette.setColor(QPalette::Window, system_colour(property));
        widget.setPalette(palette);
        widget.setAutoFillBackground(true);
    } else if (name == "Font.Name") {
        QFont font = widget.font();
        font.setFamily(to_qt(property.as_string()));
        widget.setFont(font);
    } else if (name == "Font.Height") {
        // Negative: the height of the characters in pixels, without leading.
        QFont font = widget.font();
        // Both -13 and 13 give 13 pixels.
        font.setPixelSize(std::abs(property.as_int()));
        widget.setFont(font);
    } else if (name == "Font.Charset") {
        // Qt's text is Unicode; only the default character set makes sense.
        if (property.as_name() != "DEFAULT_CHARSET")
            unknown_value(property);
    } else if (name == "Font.Color") {
        QPalette palette = widget.palette();
        palette.setColor(QPalette::WindowText, system_colour(property));
        // Buttons draw their captions in a colour role of their own, so WindowText alone would not
        // reach them.
        palette.setColor(QPalette::ButtonText, system_colour(property));
        widget.setPalette(palette);
    } else if (name == "Font.Style") {
        QFont font = widget.font();
        // The set states the whole style: an empty one gives a plain font, and [fsBold] gives bold
        // and nothing else.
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
        widget.setFont(font);
    } else if (name == "PixelsPerInch") {
        state_->pixels_per_inch = property.as_int();
    } else if (name == "TextHeight") {
        state_->text_height = property.as_int();
    } else if (name == "OldCreateOrder") {
        state_->old_create_order = property.as_bool();
    } else {
        TComponent::ReadProperty(property);
    }
}

// ---- TApplication ----

struct TApplication::QtApplication {
    // QApplication keeps references to argc and argv for its whole life, so they are declared
    // before it: members are built in this order and destroyed in reverse.
    int argc = 1;
    std::array<char*, 2> argv = {program_invocation_short_name, nullptr};
    QApplication application{argc, argv.data()};
};

// It lives as long as the process: Qt cannot be closed down safely from the
// exit handlers, so Run closes it down when the message loop ends instead.
TApplication* Application = new TApplication;

TApplication::TApplication() : TComponent(nullptr), Title(program_invocation_short_name) {}

TApplication::~TApplication()
{
    Shutdown();
}

void TApplication::Shutdown()
{
    // Forms and their widgets must go before the Qt application does.
    DestroyComponents();
    // The main form was among the components just freed. With the pointer cleared, a later Run
    // returns at once, and Shutdown can be called again without harm.
    main_form_ = nullptr;
    qt_.reset();
}

void TApplication::Initialize()
{
    // A second call changes nothing; after Shutdown, a call makes a new Qt application.
    if (!qt_)
        qt_ = std::make_unique<QtApplication>();
}

void TApplication::Run()
{
    if (main_form_ == nullptr || !qt_)
        return;
    FormState::of(*main_form_).widget->show();
    QApplication::exec();
    // Every form is freed here, so a pointer that CreateForm stored must not be used after Run
    // returns.
    Shutdown();
}

void TApplication::ShowException(const Exception* exception)
{
    std::string message = exception->Message();
    // "Done" becomes "Done.", while "Done." and "Done!" stay, as neither last character sorts
    // after the full stop. The cast makes bytes of non-ASCII letters count as above 127 rather
    // than negative.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    if (!qt_) {
        // Without a running application there is no screen to show it on.
        std::fprintf(stderr, "%s: %s\n", Title.c_str(), message.c_str());
        return;
    }
    QMessageBox box(QMessageBox::Critical, to_qt(Title), to_qt(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    // As in the Windows message box, Ctrl+C copies the message for a report.
    const auto* copy = new QShortcut(QKeySequence::Copy, &box);
    // With the box as context, the connection ends when the box goes, so the reference the lambda
    // holds cannot outlive it.
    QObject::connect(copy, &QShortcut::activated, &box,
                     [&box] { QGuiApplication::clipboard()->setText(box.text()); });
    // Runs an event loop of its own until the box is closed, so dispatch returns only after that.
    box.exec();
}

// ---- Test seams ----

void toolkit::testing::answer_open_dialogs(std::function<std::optional<QString>()> answer)
{
    // Execute looks at this function on each call, so the change holds from its next one.
    open_dialog_answer() = std::move(answer);
}
