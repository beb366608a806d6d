// SPDX-License-Identifier: MIT
// The application object: start-up, the message loop, and the error box.

#include "vcl.h"

#include "qt_state.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QShortcut>
#include <QPluginLoader>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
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

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// The platforms Qt would try, in its order: -platform, then QT_QPA_PLATFORM
// (which may be a list, "wayland;xcb"), then Wayland when the session says
// so, then xcb. Each entry may carry arguments after a colon.
struct PlatformChoice {
    std::vector<std::string> entries;
    bool from_argument = false;  // -platform: Qt reads it, not the environment
    bool named = false;          // chosen by the user rather than guessed
};

std::vector<std::string> split(std::string_view list)
{
    std::vector<std::string> entries;
    while (!list.empty()) {
        const auto semicolon = list.find(';');
        if (const std::string_view entry = list.substr(0, semicolon); !entry.empty())
            entries.emplace_back(entry);
        list = semicolon == std::string_view::npos ? std::string_view{} : list.substr(semicolon + 1);
    }
    return entries;
}

PlatformChoice platform_choice(int argc, char** argv)
{
    if (const std::string_view argument = option_value(argc, argv, "-platform"); !argument.empty())
        return {split(argument), true, true};
    if (const std::string variable = environment("QT_QPA_PLATFORM"); !variable.empty())
        return {split(variable), false, true};
    PlatformChoice guessed;
    if (!environment("WAYLAND_DISPLAY").empty() || environment("XDG_SESSION_TYPE") == "wayland")
        guessed.entries.emplace_back("wayland");
    guessed.entries.emplace_back("xcb");
    return guessed;
}

std::string plugin_name(const std::string& entry)
{
    return entry.substr(0, entry.find(':'));
}

// The folders Qt looks for platform plugins in.
QStringList plugin_folders(int argc, char** argv)
{
    QStringList folders;
    if (const std::string_view argument = option_value(argc, argv, "-platformpluginpath"); !argument.empty())
        folders << QString::fromLocal8Bit(argument.data(), static_cast<qsizetype>(argument.size()));
    if (const std::string variable = environment("QT_QPA_PLATFORM_PLUGIN_PATH"); !variable.empty())
        folders << QString::fromLocal8Bit(variable);
    for (const QString& path : QString::fromLocal8Bit(environment("QT_PLUGIN_PATH")).split(':', Qt::SkipEmptyParts))
        folders << path + "/platforms";
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms";
    return folders;
}

// The platform names a plugin answers to, from its metadata, without loading it.
QStringList plugin_keys(const QString& file)
{
    const QJsonObject data = QPluginLoader(file).metaData().value("MetaData").toObject();
    QStringList keys;
    for (const auto& key : data.value("Keys").toArray())
        keys << key.toString();
    return keys;
}

// Whether Qt has a platform plugin of this name: libq<name>.so, as most are
// named, or else one whose metadata names it (wayland's is libqwayland-generic.so).
bool has_plugin(const QStringList& folders, const QString& name, QStringList& known)
{
    if (std::ranges::any_of(folders, [&name](const QString& folder) {
            return QFileInfo::exists(folder + "/libq" + name + ".so");
        }))
        return true;
    for (const QString& folder : folders) {
        for (const QFileInfo& file : QDir(folder, "*.so").entryInfoList(QDir::Files)) {
            const QStringList keys = plugin_keys(file.filePath());
            if (keys.contains(name, Qt::CaseInsensitive))
                return true;
            known << keys;
        }
    }
    known.removeDuplicates();
    known.sort();
    return false;
}

std::string check_x(int argc, char** argv)
{
    std::string display(option_value(argc, argv, "-display"));
    if (display.empty())
        display = environment("DISPLAY");
    if (display.empty())
        return "cannot open the display (DISPLAY is not set)";
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    return failed ? "cannot open the display " + display : std::string();
}

// A socket the compositor listens on, as libwayland-client finds it.
std::string check_wayland()
{
    if (!environment("WAYLAND_SOCKET").empty())
        return {};  // a connection handed down by the compositor itself
    std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty())
        name = "wayland-0";
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (!name.starts_with('/') && runtime.empty())
        return "cannot connect to the Wayland display " + name + " (XDG_RUNTIME_DIR is not set)";
    const std::string path = name.starts_with('/') ? name : runtime + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    int error = ENAMETOOLONG;
    if (path.size() < sizeof address.sun_path) {
        std::memcpy(&address.sun_path[0], path.c_str(), path.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        error = fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
        if (fd >= 0)
            close(fd);
    }
    return error == 0 ? std::string() : "cannot connect to the Wayland display " + name + " (" + std::strerror(error) + ")";
}

// Why Qt could not start on this platform, or an empty string. Platforms
// other than xcb and Wayland are left to Qt once their plugin is there.
std::string check_platform(const std::string& entry, bool named, int argc, char** argv)
{
    const std::string name = plugin_name(entry);
    const bool wayland = name.starts_with("wayland");
    if (named || wayland) {
        QStringList known;
        if (!has_plugin(plugin_folders(argc, argv), QString::fromStdString(name), known))
            return "Qt has no platform plugin named '" + name + "'" +
                   (known.isEmpty() ? std::string() : " (it has " + known.join(", ").toStdString() + ")");
    }
    if (name == "xcb")
        return check_x(argc, argv);
    return wayland ? check_wayland() : std::string();
}

// Qt aborts the program when it cannot reach its display. Find out first,
// so that the user gets one clear line instead; and tell Qt which platform
// was found when it would not have guessed it.
void check_display(int argc, char** argv)
{
    const PlatformChoice choice = platform_choice(argc, argv);
    std::string failures;
    for (const std::string& entry : choice.entries) {
        const std::string failure = check_platform(entry, choice.named, argc, argv);
        if (failure.empty()) {
            if (!choice.from_argument)
                setenv("QT_QPA_PLATFORM", entry.c_str(), 1);
            return;
        }
        failures += (failures.empty() ? "" : "; ") + failure;
    }
    throw ENoDisplay(failures);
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
    // Layouts made on Windows name its interface fonts, which Linux lacks.
    // Qt would then ask fontconfig for a fallback, slowly; the desktop's own
    // font is what a Windows user sees in their place anyway.
    for (const char* windows_font : {"MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2"})
        QFont::insertSubstitution(windows_font, QApplication::font().family());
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

void TApplication::SetIcon(std::span<const TIconImage> images)
{
    QIcon icon;
    for (const TIconImage& image : images) {
        // The pixels stay where they are; QPixmap takes its own copy.
        const QImage picture(reinterpret_cast<const uchar*>(image.Pixels), image.Size, image.Size,
                             QImage::Format_ARGB32_Premultiplied);
        icon.addPixmap(QPixmap::fromImage(picture));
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
    // Over the active window, or the main one while none is active yet (an
    // error at start-up), never over a hidden window somewhere else.
    QWidget* parent = QApplication::activeWindow();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (parent == nullptr && window->isVisible() && dynamic_cast<toolkit::FormWidget*>(window) != nullptr)
            parent = window;
    QMessageBox box(QMessageBox::Critical, toolkit::to_qt(Title), toolkit::to_qt(message), QMessageBox::Ok, parent);
    // A file's name may look like markup; it must show as typed.
    box.setTextFormat(Qt::PlainText);
    // As in the Windows message box, Ctrl+C copies the message for a report.
    const auto* copy = new QShortcut(QKeySequence::Copy, &box);
    QObject::connect(copy, &QShortcut::activated, &box,
                     [&box] { QGuiApplication::clipboard()->setText(box.text()); });
    box.exec();
}
