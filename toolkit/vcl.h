// SPDX-License-Identifier: MIT
#pragma once
// A small window toolkit in the shape of the classic VCL, over Qt Widgets.
// It offers only what the window relies on: the application object, a form
// built from a stored layout (the main window, or a modal dialog), buttons
// with click events, labels, edit boxes, combo boxes, check boxes, the
// file-open dialog, an image control that shows a picture, a box for a whole
// number, work run off the GUI thread with a progress box or behind the
// window's back, and the Exception that the application shows in an error
// box. The source files go by subject, not one a class:
// application.cpp holds TApplication and Exception, component.cpp
// TComponent and TControl, form.cpp TForm, button.cpp TButton, label.cpp
// TLabel, fields.cpp TEdit, TComboBox and TCheckBox, image.cpp TImage and
// TPicture, dialog.cpp TOpenDialog, progress.cpp RunWithProgress,
// spin_edit.cpp TSpinEdit, background.cpp TBackgroundTask, and layout.cpp
// reads the stored layout.
//
// Ownership follows the VCL: a component created with an owner (with new)
// belongs to it and is freed with it.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a handler throws, and the application shows to the user.
class Exception : public std::exception {
public:
    explicit Exception(std::string message);
    [[nodiscard]] const std::string& Message() const noexcept { return message_; }
    [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
// A key pressed in a control, by its virtual-key code (VK_UP...); setting
// Key to 0 takes it, so that the control does nothing more with it.
using TKeyEvent = std::function<void(TObject* Sender, std::uint16_t& Key)>;
inline constexpr std::uint16_t VK_UP = 0x26;
inline constexpr std::uint16_t VK_DOWN = 0x28;
// Names a pixel (X, Y) of a picture, counted from its top-left.
using TPixelEvent = std::function<void(TObject* Sender, int X, int Y)>;

// How a modal form was closed: by a button of that ModalResult, or (mrNone
// in ShowModal's answer never comes) by Escape or the window's close button
// as mrCancel.
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;

namespace toolkit {
struct LayoutObject;
struct LayoutProperty;
struct ControlState;
struct FormState;
struct DialogState;
}  // namespace toolkit

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* Owner);
    ~TComponent() override;

    std::string Name;

    // The component that owns this one, or nullptr.
    [[nodiscard]] TComponent* GetOwner() const { return owner_; }

protected:
    friend class TForm;
    // The owned component of that name, or nullptr.
    [[nodiscard]] TComponent* FindComponent(std::string_view name) const;
    // Frees the owned components, newest first.
    void DestroyComponents();
    // Sets one property read from a stored layout; throws Exception for a
    // property this kind of component does not have.
    virtual void ReadProperty(const toolkit::LayoutProperty& property);
    // The event of that name ("OnClick") that a layout may bind, or nullptr.
    virtual TNotifyEvent* Event(std::string_view name);

private:
    TComponent* owner_;
    std::vector<TComponent*> components_;
};

// A component with a place on a form. Besides its place, a layout may give
// it Hint (its tooltip), AccessibleName and AccessibleDescription (what a
// screen reader says of it).
class TControl : public TComponent {
public:
    ~TControl() override;

    // Gives the control the keyboard focus.
    void SetFocus();
    // What a screen reader says of the control, when it changes as it is used.
    void SetAccessibleName(const std::string& name);
    void SetAccessibleDescription(const std::string& description);

    void SetEnabled(bool enabled);
    [[nodiscard]] bool Enabled() const;
    // Whether the control is to be seen, once its form is.
    void SetVisible(bool visible);
    [[nodiscard]] bool Visible() const;

    // Marks the control as holding a value that cannot work: it is drawn in
    // the error colour, and `reason` becomes its tooltip and its accessible
    // description. An empty reason takes the mark away, and the layout's
    // Hint and AccessibleDescription come back.
    void SetProblem(const std::string& reason);
    [[nodiscard]] const std::string& Problem() const;

protected:
    TControl(TComponent* Owner, std::unique_ptr<toolkit::ControlState> state);
    void ReadProperty(const toolkit::LayoutProperty& property) override;

private:
    friend struct toolkit::ControlState;
    friend class TForm;
    std::unique_ptr<toolkit::ControlState> state_;
};

// Plain text shown on a form, never read as markup. WordWrap breaks it
// into lines at spaces to fit the label's width. A word too wide for the
// label (a line, without WordWrap) is shortened in the middle with an
// ellipsis; the tooltip holds the whole caption, and so does the accessible
// name once a caption is set, so that screen readers hear each change (an
// empty caption gives back the layout's AccessibleName).
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* Owner);

    void SetCaption(const std::string& caption);
    [[nodiscard]] std::string Caption() const;

    // The field the label names (a layout's FocusControl), which screen
    // readers are told the label is the label of.
    void SetFocusControl(TControl* control);

protected:
    void ReadProperty(const toolkit::LayoutProperty& property) override;
};

class TButton : public TControl {
public:
    explicit TButton(TComponent* Owner);

    // Called on a click or keyboard activation (Space, Return or keypad
    // Enter on the focused button). An Exception it throws is shown by
    // Application->ShowException, and the window carries on.
    TNotifyEvent OnClick;

    // Runs OnClick as a click does; then, when the button has a
    // ModalResult, closes its modal form with it.
    void Click();

    void SetCaption(const std::string& caption);
    [[nodiscard]] std::string Caption() const;

    // What clicking the button closes its modal form with; mrNone: nothing.
    // A layout sets it, and Default (Return anywhere on the form presses the
    // button, when it is enabled) and Cancel (Escape presses it).
    TModalResult ModalResult = mrNone;

protected:
    void ReadProperty(const toolkit::LayoutProperty& property) override;
    TNotifyEvent* Event(std::string_view name) override;
};

// A one-line text box. OnChange runs after each change of its text, whether
// typed or set by the program.
class TEdit : public TControl {
public:
    explicit TEdit(TComponent* Owner);

    void SetText(const std::string& text);
    [[nodiscard]] std::string Text() const;
    TNotifyEvent OnChange;
    // Called when Up or Down is pressed in the box, without a modifier,
    // before the box does anything with it.
    TKeyEvent OnKeyDown;

protected:
    void ReadProperty(const toolkit::LayoutProperty& property) override;
    TNotifyEvent* Event(std::string_view name) override;
};

// A drop-down list to pick one of its items from. OnChange runs after each
// change of the item picked, whether by the user or the program.
class TComboBox : public TControl {
public:
    explicit TComboBox(TComponent* Owner);

    void SetItems(const std::vector<std::string>& items);
    // The item picked, from 0, or -1 for none.
    void SetItemIndex(int index);
    [[nodiscard]] int ItemIndex() const;
    [[nodiscard]] std::string Text() const;
    TNotifyEvent OnChange;

protected:
    void ReadProperty(const toolkit::LayoutProperty& property) override;
    TNotifyEvent* Event(std::string_view name) override;
};

// A box ticked or not, with its caption. OnClick runs after each change of
// its state, whether by the user or the program.
class TCheckBox : public TControl {
public:
    explicit TCheckBox(TComponent* Owner);

    void SetChecked(bool checked);
    [[nodiscard]] bool Checked() const;
    TNotifyEvent OnClick;

protected:
    void ReadProperty(const toolkit::LayoutProperty& property) override;
    TNotifyEvent* Event(std::string_view name) override;
};

// A box for a whole number from its lowest to its highest value, which
// typing (taken on Return or when the box loses the focus), the Up and Down
// keys and the wheel change. OnChange runs after each change of its value,
// whether by the user or the program. A layout may give it TabOrder.
// Its Qt box is made when it is first to be seen (a Qt box loads the fonts
// as it is made, which a window's start would wait for); until then a
// plain widget keeps its place, its properties and its place in the tab
// order.
class TSpinEdit : public TControl {
public:
    explicit TSpinEdit(TComponent* Owner);

    // The value is kept within the new range.
    void SetRange(int lowest, int highest);
    void SetValue(int value);
    [[nodiscard]] int Value() const;
    TNotifyEvent OnChange;

protected:
    void ReadProperty(const toolkit::LayoutProperty& property) override;
    TNotifyEvent* Event(std::string_view name) override;

private:
    void make_box();

    // The range and value until the box is made, as a Qt box starts.
    int lowest_ = 0;
    int highest_ = 99;
    int value_ = 0;
};

class TPicture {
public:
    // Shows the picture file at `path` in the image that owns this picture.
    // The decoder is chosen by the extension (".bmp": a bitmap). Throws
    // Exception "Cannot open file <path>" (the path as
    // Application->QuoteFileName shows it) when the file cannot be opened and
    // "Bitmap image is not valid" when it is not a bitmap; the picture shown
    // before then stays.
    void LoadFromFile(const std::string& path);

    // Shows `width` x `height` grey levels, one byte each, top row first,
    // row after row, from `pixels` where they are: no copy, for a preview
    // redrawn at every change. They must stay there until the next call
    // (which may follow a change of them in place) or until the image goes.
    // None (0 x 0) shows nothing.
    void ShowGreyLevels(int width, int height, const std::uint8_t* pixels);

private:
    friend class TImage;
    explicit TPicture(toolkit::ControlState& image) : image_(image) {}
    toolkit::ControlState& image_;
};

// Shows a picture. At its natural size, a picture larger than the control
// gets scroll bars, which the wheel moves by whole lines of text. With a
// TabOrder it takes the keyboard focus, and then shows a keyboard cursor on
// one pixel of the picture, which the arrow keys move (ten pixels a step
// with Shift) and a click puts down.
//
// Unless Stretch or Proportional say otherwise, the picture can be zoomed,
// from its top-left corner: enlarged, each pixel is a square of whole screen
// pixels; reduced, each screen pixel shows the mean of the grey pixels it
// covers. The pointer's and the cursor's pixel, the cursor's steps (one
// screen pixel at the least) and the scroll bars follow the zoom. Ctrl and
// the wheel zoom by a step, around the pointer.
class TImage : public TControl {
public:
    explicit TImage(TComponent* Owner);
    ~TImage() override;

    TPicture* const Picture;

    // Twice or half as large, by steps from 1/16 to 32, around the middle
    // of what is in view.
    void ZoomIn();
    void ZoomOut();
    // One screen pixel a picture pixel, as the picture starts.
    void ZoomToNaturalSize();
    // The whole picture as large as the control holds it (in whole screen
    // pixels a pixel when enlarged, at most 32), and again whenever the
    // control or the picture changes, until another zoom.
    void ZoomToFit();
    // Screen pixels across a picture pixel: 0.25, 1, 8, or what a fit gives.
    [[nodiscard]] double Zoom() const;
    [[nodiscard]] bool ZoomFits() const;
    // The zoom changed: by a call, by Ctrl and the wheel, or by a fit redone.
    TNotifyEvent OnZoom;

    // The pointer is over pixel (X, Y) of the picture, having moved there.
    TPixelEvent OnPointerMove;
    // The pointer is over no pixel of the picture any more: it left the
    // control, or went past the picture's edge, or the picture changed.
    TNotifyEvent OnPointerLeave;
    // The keyboard cursor is on pixel (X, Y): it moved, the control got the
    // focus, or a new picture put it back within the picture.
    TPixelEvent OnCursorMove;
    // The control lost the focus, or its picture, and shows no cursor.
    TNotifyEvent OnCursorLeave;

protected:
    void ReadProperty(const toolkit::LayoutProperty& property) override;
};

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* Owner);

    // Shows the file-open dialog modally; true when the user confirmed a
    // file, whose full path is then in FileName, in the file system's bytes.
    // It starts in the folder of FileName, the file last confirmed in it (or
    // set by the program) during this run, or in the current folder when
    // there is none, as the Windows dialog does. The dialog is made once and
    // kept for the owner's life.
    bool Execute();
    std::string FileName;

    ~TOpenDialog() override;

private:
    std::unique_ptr<toolkit::DialogState> state_;
};

// The handlers a form offers its layout, by the names the layout uses.
using THandlerTable = std::map<std::string, TNotifyEvent, std::less<>>;

// What a form class brings to its constructor: its own class name, its
// stored layout and its handlers.
struct TFormClass {
    std::string_view ClassName;
    std::string_view Layout;
    THandlerTable Handlers;
};

class TForm : public TComponent {
public:
    ~TForm() override;

    // Closes the form; closing the main form ends Application->Run.
    void Close();

    // Calls `handler` when the keys `shortcut` ("Ctrl+O") are pressed while
    // the form is active. An Exception it throws is shown in the error box.
    void AddShortCut(std::string_view shortcut, std::function<void()> handler);
    // Whether the keys `shortcut`, added before, call their handler. While
    // they do not, they go to the control with the focus, as keys of no
    // shortcut do.
    void EnableShortCut(std::string_view shortcut, bool enabled);

    // Called with the paths, in the file system's bytes and in the order of
    // the drop, of the local files that are not folders dropped on the form.
    // The drop is taken as a copy (or a link), never a move, so that the
    // source keeps its files. A drop of no such file is refused. It runs from
    // the message loop once the source has its answer, so that an error box
    // does not keep it waiting.
    std::function<void(const std::vector<std::string>& paths)> OnFileDrop;

    // Names the document the form shows on its title bar: "scan.raw — Form1".
    // The Caption itself does not change; an empty name shows it alone.
    void SetDocumentName(const std::string& name);

    // Shows the form as a dialog over the active window, which takes no
    // input until it closes, and returns how it was closed: the ModalResult
    // of the button that closed it, or mrCancel for Escape and the close
    // button. Return presses the Default button, when it is enabled.
    TModalResult ShowModal();
    // Set while the form is shown modally: closes it with that result.
    void CloseModal(TModalResult result);

protected:
    // Builds the form from its stored layout: creates each component by its
    // class name, sets its properties and binds each event to the handler of
    // that name. An unknown class, property, value or handler is an Exception
    // that names it.
    TForm(TComponent* Owner, const TFormClass& form_class);

    // The component of this name that the layout created, as a T; throws
    // Exception when there is none. For binding a form's members.
    template <class T>
    T* Component(std::string_view name) const
    {
        if (auto* component = dynamic_cast<T*>(FindComponent(name)))
            return component;
        throw Exception("The layout has no component " + std::string(name) + " of the expected class");
    }

    void ReadProperty(const toolkit::LayoutProperty& property) override;

private:
    friend class TApplication;
    friend struct toolkit::FormState;
    TComponent& CreateComponent(const toolkit::LayoutObject& object);
    // Gives each label the field its layout's FocusControl names.
    void bind_focus_controls();
    void Load(TComponent& component, const toolkit::LayoutObject& object, const THandlerTable& handlers);

    std::unique_ptr<toolkit::FormState> state_;
};

// One size of an icon, drawn beforehand: Size x Size pixels, top row first,
// each 0xAARRGGBB with the colour premultiplied by the alpha.
struct TIconImage {
    int Size;
    const std::uint32_t* Pixels;
};

// What work that RunWithProgress runs is told, and tells. Safe to use from
// the work's thread.
class TProgress {
public:
    // True once the user has cancelled: the work should stop soon.
    [[nodiscard]] bool Cancelled() const;
    // How far the work is: `done` of `total` steps.
    void Report(std::uint64_t done, std::uint64_t total);

private:
    friend class TApplication;
    struct State;
    explicit TProgress(State& state) : state_(state) {}
    State& state_;
};

// Work that runs off the GUI thread while the windows go on as ever, input
// included: one piece at a time, with no progress box, for work that the
// user may start again and again (showing another frame, say).
class TBackgroundTask {
public:
    TBackgroundTask();
    // Tells the work in progress to stop and waits for it; its `done` never
    // runs, and work not yet begun never does either.
    ~TBackgroundTask();
    TBackgroundTask(const TBackgroundTask&) = delete;
    TBackgroundTask& operator=(const TBackgroundTask&) = delete;

    // Runs `work` on the task's own thread (made at the first Start and kept
    // for the next), with the catchable signals blocked there, and then
    // `done` on the GUI thread, from the message loop, as an
    // event handler: an Exception that either throws is shown in the error
    // box. `work` is given a question that turns true once the task is being
    // destroyed, when it should stop. When no thread can be had, `work` runs
    // here, at once, and `done` still from the message loop. False, and
    // nothing started, while the last work or its `done` is still to end.
    bool Start(std::function<void(const std::function<bool()>& stopping)> work, std::function<void()> done);
    [[nodiscard]] bool Busy() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Shown on the title bar of error boxes. Defaults to the program's name.
    std::string Title;
    // Added to the line Initialize prints when no window can be shown.
    std::string NoDisplayHint;
    // How the toolkit's messages show a file's name, from its bytes; the
    // bytes as they are unless the program says otherwise.
    std::function<std::string(const std::string& name)> QuoteFileName = [](const std::string& name) { return name; };

    // Starts the toolkit with no arguments of its own.
    void Initialize();
    // Starts the toolkit with the program's real arguments, from which it
    // takes its own options (-platform, -style, -geometry and the rest).
    // When no platform can start (no display, no compositor, no such
    // plugin), prints one line on stderr, "PROGRAM: " with what was tried
    // and "; " NoDisplayHint, and exits with status 1.
    void Initialize(int& argc, char** argv);

    // How many arguments the toolkit's own option `argument` takes after it
    // (0 or 1), or -1 when it is not one of the toolkit's options.
    static int ToolkitOptionArguments(std::string_view argument);

    // The id of the desktop entry: docks group the windows under it.
    void SetDesktopFileName(std::string_view id);
    // The windows' icon, from pictures of it drawn beforehand at several sizes.
    void SetIcon(std::span<const TIconImage> images);

    // Runs `call` once the message loop has started, as an event handler:
    // an Exception it throws is shown in the error box.
    void Queue(std::function<void()> call);

    // Runs `work` on a thread of its own, with the catchable signals blocked
    // there, while the windows keep being drawn; input goes nowhere else
    // meanwhile, and Escape cancels. When the work takes longer than half a
    // second, a progress box with `label` and a Cancel button shows how far
    // it is. Work that is cancelled should stop at its next look at
    // TProgress::Cancelled(). False when it was cancelled. An exception the
    // work throws comes out of here. When no thread can be had, the work
    // runs here, on the GUI thread, which then waits for it.
    bool RunWithProgress(const std::string& label, const std::function<void(TProgress& progress)>& work);

    // Creates a form of class T owned by the application and stores it in
    // `reference`. The first form created is the main window.
    template <class T>
    void CreateForm(T*& reference)
    {
        reference = new T(this);
        if (main_form_ == nullptr)
            main_form_ = reference;
    }

    // Shows the main window and handles events until it is closed.
    void Run();

    // Shows the message in an error box with an OK button, titled with Title.
    // A full stop is added when the message's last character sorts after ".".
    void ShowException(const Exception* exception);

private:
    void Shutdown();

    TForm* main_form_ = nullptr;
    struct QtApplication;
    std::unique_ptr<QtApplication> qt_;
};

extern TApplication* Application;
