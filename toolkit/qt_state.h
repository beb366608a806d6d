// SPDX-License-Identifier: MIT
#pragma once
// The Qt side of the toolkit's components. Only the toolkit and its tests
// include this header.

#include "layout.h"
#include "vcl.h"

#include <QAbstractScrollArea>
#include <QEventLoop>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace toolkit {

struct LayoutProperty;

// Runs an event handler the way the VCL's message loop does: an exception
// it throws is shown in an error box, and the window carries on.
void dispatch(const std::function<void()>& handler);

// Starts `work` on a thread with the catchable signals blocked, so that they
// land on the GUI thread, whose handler removes a bitmap's temporary name.
// Nothing when no thread can be had (or a test refuses threads).
std::optional<std::thread> start_thread(const std::function<void()>& work);

[[noreturn]] void unknown_property(const TComponent& component, const LayoutProperty& property);
[[noreturn]] void unknown_value(const LayoutProperty& property);
// Reads Left, Top, Width or Height into the widget's place; false for any
// other property.
bool read_geometry(QWidget& widget, const LayoutProperty& property);

inline QString to_qt(const std::string& text)
{
    return QString::fromStdString(text);
}

enum class Align { none, left };

struct ControlState {
    explicit ControlState(QWidget* created) : widget(created) {}

    // Guarded: the form's widget deletes its children when it goes first.
    QPointer<QWidget> widget;
    Align align = Align::none;
    // Anchors with akRight (akBottom): the right (bottom) edge keeps its
    // distance from the form's, which is measured once the form is built;
    // the control stretches when its left (top) edge is anchored too, and
    // moves when it is not.
    bool anchored_left = true;
    bool anchored_top = true;
    bool anchored_right = false;
    bool anchored_bottom = false;
    int right_margin = 0;
    int bottom_margin = 0;
    // Its place as the layout gives it, once the form is built.
    QRect laid_out;
    int tab_order = -1;  // -1: not in the tab order
    // What the layout gave, which a problem's reason stands in for until
    // it is mended (TControl::SetProblem).
    QString hint;
    QString accessible_name;
    QString description;
    std::string problem;
    // A label's FocusControl, by name, until the form has made all its controls.
    std::string focus_control;
    // Set while a plain widget holds the control's place, properties and
    // tab order: makes the control's own widget in its stead.
    std::function<void()> make_widget;

    // The control's own widget, made now if a plain one holds its place.
    void ensure_widget()
    {
        if (make_widget)
            std::exchange(make_widget, nullptr)();
    }

    static ControlState& of(const TControl& control) { return *control.state_; }
};

// How large a zoomed picture is drawn: `screen` screen pixels across for
// every `pixels` of its pixels. Enlarged, `pixels` is 1.
struct Scale {
    std::int64_t screen = 1;
    std::int64_t pixels = 1;

    [[nodiscard]] bool enlarges() const { return screen > pixels; }
    // The first picture pixel of screen pixel `at` (from the picture's edge).
    [[nodiscard]] std::int64_t pixel_of(std::int64_t at) const { return at * pixels / screen; }
    // The screen pixels that `length` picture pixels take.
    [[nodiscard]] std::int64_t screen_of(std::int64_t length) const
    {
        return (length * screen + pixels - 1) / pixels;
    }
    bool operator==(const Scale&) const = default;
};

// Draws a picture the way the VCL's TImage does: at its natural size from
// the top-left corner, unless the flags say otherwise; scrolled when it is
// larger than the control at its natural size. It tells its TImage which
// pixel the pointer and the keyboard cursor are on.
class ImageWidget : public QAbstractScrollArea {
public:
    explicit ImageWidget(TImage& owner);

    QImage picture;
    bool stretch = false;
    bool center = false;
    bool proportional = false;
    bool auto_size = false;
    QPoint cursor{0, 0};  // the keyboard cursor's pixel
    // The zoom's step, a power of two from -4 (1/16) to 5 (32), unless the
    // picture is fitted to the control.
    int zoom_step = 0;
    bool fitted = false;

    // Shows `shown` in place of the picture.
    void show_picture(QImage shown);
    // Where the picture goes inside a control of `area` size, before scrolling.
    [[nodiscard]] QRect target(QSize area) const;
    // The pixel of the picture shown at `point` of the viewport, if any.
    [[nodiscard]] std::optional<QPoint> pixel_at(QPoint point) const;
    // Whether the zoom applies: neither stretched nor proportional.
    [[nodiscard]] bool zoomable() const { return !stretch && !proportional; }
    [[nodiscard]] Scale scale() const;
    // Zooms to `step` (or fits, with `fit`), keeping the picture's point at
    // `anchor` of the viewport where it is.
    void zoom_to(int step, bool fit, QPoint anchor);
    // One step larger (1) or smaller (-1) than the zoom now, if there is one.
    void zoom_by(int direction, QPoint anchor);
    // The middle of what is in view of the picture.
    [[nodiscard]] QPoint middle() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // Where the picture is drawn in the viewport, scrolled.
    [[nodiscard]] QRect drawn() const;
    void update_scroll_bars();
    // A step of the scroll bars, and so a notch of the wheel, is a line of text.
    void step_by_lines();
    void point_at(std::optional<QPoint> pixel);
    void move_cursor(QPoint to);

    // The screen rectangle, in the viewport, that shows picture pixel `pixel`.
    [[nodiscard]] QRect screen_rect(QPoint pixel) const;
    // The pixel a cursor step of `by` screen pixels (or pixels, enlarged) from `from` lands on.
    [[nodiscard]] QPoint step_from(QPoint from, QPoint by) const;
    void zoom_changed();

    TImage& owner_;
    std::optional<QPoint> pointed_;  // the pixel under the pointer
    std::optional<QPoint> pointer_;  // where the pointer is in the viewport
    int wheel_zoom_ = 0;  // Ctrl and the wheel's turn, not yet a whole step
    // The picture at the size it was last drawn at, when that is not its
    // own: scaled once, not at every paint, in the screen's pixels.
    QImage scaled_;
    // What of the zoomed picture is in view, drawn at that zoom in the
    // screen's pixels, and where it lies in the zoomed picture.
    QImage zoomed_;
    QRect zoomed_part_;
    Scale zoomed_scale_;
    // The same of the picture at its natural size.
    QImage natural_;
    QRect natural_part_;
};

// The form's own window, which lays out its aligned controls when resized
// and takes files dropped on it.
class FormWidget : public QWidget {
public:
    explicit FormWidget(TForm& form);

    // Controls that will show with the form get their own widgets first.
    void setVisible(bool visible) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    TForm& form_;
    // Fitted on the screen with the frame a window manager gave it.
    bool framed_ = false;
};

struct FormState {
    explicit FormState(TForm& form) : widget(new FormWidget(form)) {}
    ~FormState() { delete widget; }
    FormState(const FormState&) = delete;
    FormState& operator=(const FormState&) = delete;

    QPointer<FormWidget> widget;
    std::vector<TControl*> controls;  // in layout order
    std::string caption;  // the layout's Caption, which a document name goes before
    QSize laid_out;  // the form's size as the layout gives it
    // The buttons that Return and Escape press (TButton's Default and Cancel).
    TButton* default_button = nullptr;
    TButton* cancel_button = nullptr;
    // While the form is shown modally: the loop ShowModal runs, and the
    // result it is to return.
    std::unique_ptr<QEventLoop> modal_loop;
    TModalResult modal_result = mrNone;

    void arrange();
    // Never smaller than laid out, unless the screen that shows the window
    // is smaller (at a large scale factor, say): then no larger than the
    // screen's free area, with the window's frame, and within it.
    void fit_on_screen();
    static FormState& of(const TForm& form) { return *form.state_; }
};

}  // namespace toolkit
