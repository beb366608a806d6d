// SPDX-License-Identifier: MIT
// The application object: start-up, the message loop, and the error box.

#include "vcl.h"

#include "qt_state.h"

#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QShortcut>
#include <QSvgRenderer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

using toolkit::FormState;

Exception::Exception(std::string message) : message_(std::move(message)) {}

void toolkit::dispatch(const std::function<void()>& handler)
{
    if (!handler)
        return;
    try {
        handler();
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

namespace {

// Qt's own options, and how many arguments each takes after it.
struct ToolkitOption {
    std::string_view name;
    // cppcheck-suppress unusedStructMember ; read through the iterator find_if gives, which the checker does not follow
    int arguments;
};

constexpr std::array<ToolkitOption, 29> toolkit_options{{
    {"-platform", 1},  {"-platformpluginpath", 1}, {"-platformtheme", 1}, {"-plugin", 1},
    {"-qwindowgeometry", 1}, {"-geometry", 1}, {"-qwindowicon", 1}, {"-icon", 1},
    {"-qwindowtitle", 1}, {"-title", 1}, {"-reverse", 0}, {"-session", 1},
    {"-style", 1},     {"-stylesheet", 1}, {"-widgetcount", 0}, {"-display", 1},
    {"-name", 1},      {"-dialogs", 1}, {"-nograb", 0}, {"-dograb", 0},
    {"-visual", 1},    {"-ncols", 1}, {"-cmap", 0}, {"-sync", 0},
    {"-fn", 1},        {"-font", 1}, {"-bg", 1}, {"-fg", 1},
    {"-testability", 0},
}};

std::string_view option_value(int argc, char** argv, std::string_view name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name)
            return argv[i + 1];
    return {};
}

// Qt aborts the program when it cannot reach its X server. Find out first,
// so that the user gets one clear line instead.
void check_display(int argc, char** argv)
{
    std::string_view platform = option_value(argc, argv, "-platform");
    if (platform.empty() && std::getenv("QT_QPA_PLATFORM") != nullptr)
        platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform.empty() && !platform.starts_with("xcb"))
        return;  // offscreen, wayland, vnc...: Qt's own business
    std::string display(option_value(argc, argv, "-display"));
    if (display.empty() && std::getenv("DISPLAY") != nullptr)
        display = std::getenv("DISPLAY");
    if (display.empty())
        throw ENoDisplay("cannot open the display (DISPLAY is not set)");
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        throw ENoDisplay("cannot open the display " + display);
}

}  // namespace

struct TApplication::QtApplication {
    explicit QtApplication(int& argc, char** argv) : application(argc, argv) {}
    QApplication application;
};

namespace {
// The arguments Qt gets when the program gives none: just its name.
int no_argc = 1;
std::array<char*, 2> no_argv = {program_invocation_short_name, nullptr};
}  // namespace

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
    main_form_ = nullptr;
    qt_.reset();
}

void TApplication::Initialize()
{
    Initialize(no_argc, no_argv.data());
}

void TApplication::Initialize(int& argc, char** argv)
{
    if (qt_)
        return;
    check_display(argc, argv);
    qt_ = std::make_unique<QtApplication>(argc, argv);
}

int TApplication::ToolkitOptionArguments(std::string_view argument)
{
    // Qt also takes "-style=NAME" and "-stylesheet=FILE".
    if (argument.starts_with("-style=") || argument.starts_with("-stylesheet="))
        return 0;
    const auto* found = std::ranges::find_if(toolkit_options,
                                             [argument](const ToolkitOption& option) { return option.name == argument; });
    return found == toolkit_options.end() ? -1 : found->arguments;
}

void TApplication::SetDesktopFileName(std::string_view id)
{
    QGuiApplication::setDesktopFileName(toolkit::to_qt(std::string(id)));
}

void TApplication::SetIcon(std::string_view svg)
{
    QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    QApplication::setWindowIcon(icon);
}

void TApplication::Queue(std::function<void()> call)
{
    QTimer::singleShot(0, qApp, [call = std::move(call)] { toolkit::dispatch(call); });
}

void TApplication::Run()
{
    if (main_form_ == nullptr || !qt_)
        return;
    FormState::of(*main_form_).widget->show();
    QApplication::exec();
    Shutdown();
}

void TApplication::ShowException(const Exception* exception)
{
    std::string message = exception->Message();
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    if (!qt_) {
        // Without a running application there is no screen to show it on.
        std::fprintf(stderr, "%s: %s\n", Title.c_str(), message.c_str());
        return;
    }
    QMessageBox box(QMessageBox::Critical, toolkit::to_qt(Title), toolkit::to_qt(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    // As in the Windows message box, Ctrl+C copies the message for a report.
    const auto* copy = new QShortcut(QKeySequence::Copy, &box);
    QObject::connect(copy, &QShortcut::activated, &box,
                     [&box] { QGuiApplication::clipboard()->setText(box.text()); });
    box.exec();
}
