// SPDX-License-Identifier: MIT
// The application object: start-up, the message loop, and the error box.

#include "vcl.h"

#include "qt_state.h"

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QShortcut>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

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

// What Qt says while it starts, kept back until it has either started or
// given up. Qt aborts when no platform plugin can start (no display, no
// compositor, no such plugin), with several lines of advice; the user gets
// one line of what was tried instead.
struct KeptMessage {
    QtMsgType type;
    // Qt's own string literals, which outlive the call.
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};

struct StartUpMessages {
    QtMessageHandler previous = nullptr;
    std::vector<KeptMessage> kept;
    std::string hint;
};
StartUpMessages start_up;

void keep_start_up_message(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        start_up.kept.push_back({type, context.file, context.line, context.function, context.category, message});
        return;
    }
    // The last line of Qt's message names the plugins it has.
    QStringList said;
    for (const KeptMessage& kept : start_up.kept)
        said << kept.text.trimmed();
    said << message.trimmed().section('\n', -1);
    for (QString& text : said)
        if (text.endsWith('.'))
            text.chop(1);
    std::fprintf(stderr, "%s: %s%s\n", program_invocation_short_name, said.join("; ").toLocal8Bit().constData(),
                 start_up.hint.c_str());
    std::fflush(stderr);
    // Nothing has been made that needs closing, and Qt is half started.
    std::_Exit(1);
}

// The message with a zero-width space after each character of every word
// that holds a "/": a path has no spaces to break at, and the box would cut
// off a long folder name instead of wrapping it.
QString breakable_paths(const QString& message)
{
    QStringList words = message.split(' ');
    for (QString& word : words) {
        if (!word.contains('/'))
            continue;
        QString broken;
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
        for (qsizetype start = 0, end = 0; (end = characters.toNextBoundary()) > 0; start = end)
            broken += word.mid(start, end - start) + QChar(0x200B);
        word = broken;
    }
    return words.join(' ');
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
    start_up.hint = NoDisplayHint.empty() ? std::string() : "; " + NoDisplayHint;
    start_up.previous = qInstallMessageHandler(keep_start_up_message);
    qt_ = std::make_unique<QtApplication>(argc, argv);
    qInstallMessageHandler(start_up.previous);
    // Started: what Qt said on the way goes where it would have gone.
    for (const KeptMessage& kept : std::exchange(start_up.kept, {}))
        qt_message_output(kept.type, QMessageLogContext(kept.file, kept.line, kept.function, kept.category), kept.text);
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
    const QString text = toolkit::to_qt(message);
    QMessageBox box(QMessageBox::Critical, toolkit::to_qt(Title), breakable_paths(text), QMessageBox::Ok, parent);
    // A file's name may look like markup; it must show as typed.
    box.setTextFormat(Qt::PlainText);
    // As in the Windows message box, Ctrl+C copies the message for a report.
    const auto* copy = new QShortcut(QKeySequence::Copy, &box);
    QObject::connect(copy, &QShortcut::activated, &box, [&text] { QGuiApplication::clipboard()->setText(text); });
    box.exec();
}
