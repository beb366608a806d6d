// SPDX-License-Identifier: MIT
// The real window, built from its stored layout, clicked through its real
// buttons on Qt's offscreen platform. Error boxes are the real message boxes,
// answered as a user would.

#include "tests/support/reference_samples.h"
#include "tests/support/temp_dir.h"
#include "tests/window/ui.h"
#include "toolkit/qt_state.h"
#include "toolkit/testing.h"
#include "window/raw_to_bmp.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using test_support::Bytes;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using toolkit::ControlState;
using toolkit::FormState;
using toolkit::ImageWidget;
using ui::SeenBox;

// Every pixel differs from its neighbours across and down, so a picture
// that is flipped, shifted or scaled does not match.
Bytes chart()
{
    // One step right adds 1 and one step down adds 3, both modulo 256: k = 513 is row 1, column 1
    // and gives 1 * 3 + 1 = 4. The wrap from 255 to 0 is a difference too, so no two direct
    // neighbours are equal, though a row repeats itself after 256 columns.
    Bytes bytes(conversion::raw_size);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<std::uint8_t>((k / 512 * 3 + k % 512) % 256);
    return bytes;
}

// GoogleTest makes a new fixture object for each test, so the form, the recorded dialog folders
// and the drop flags start fresh each time. Within one test they carry over: a second drop() or
// open() adds to what the first one left.
class MainWindow : public testing::Test {
protected:
    void SetUp() override
    {
        // The fixture owns the form through a bare pointer. SetUp creates it on the program-wide
        // Application object, so settings changed on Application outlive the form and are still
        // there for the next test.
        form = new TForm1(Application);
        window()->show();
    }
    void TearDown() override
    {
        // The answering function that open() installs captures `this`, and one test installs a
        // function that refers to its own local directory. Both would dangle after the test, so an
        // empty function takes their place before the form goes.
        toolkit::testing::answer_open_dialogs({});
        delete form;
    }

    // The tests reach the Qt widget behind a toolkit form or control through its state object. The
    // pointer is borrowed: the widget belongs to the form, so none of these pointers may be used
    // after TearDown.
    [[nodiscard]] QWidget* window() const { return FormState::of(*form).widget.data(); }
    static QWidget* widget(const TControl* control) { return ControlState::of(*control).widget.data(); }

    // Clicks btn_open with the dialog answering `path` (or cancelling).
    std::optional<SeenBox> open(const std::optional<std::string>& path)
    {
        // The function stays installed after open() returns, until the next open() or TearDown
        // replaces it. It therefore holds its own copy of `path`; a reference to the caller's
        // argument would not live long enough.
        toolkit::testing::answer_open_dialogs([path, this](const QString& folder) -> std::optional<QString> {
            // The folder is recorded before the answer is chosen, so a cancelled dialog leaves an
            // entry as well. Tests rely on this when they open with nullopt just to learn where
            // the dialog starts.
            dialog_folders.push_back(folder.toStdString());
            if (!path)
                return std::nullopt;
            // The name passes through a Unicode string here, so this way suits only paths that are
            // valid UTF-8. Names made of other bytes have to go through file_url() or open_file().
            return QString::fromUtf8(path->c_str());
        });
        // The click runs the whole open, including any dialog's own message loop, before it
        // returns. The result is nullopt when no message box appeared, which is how the tests
        // express success.
        return ui::click_and_answer(widget(form->btn_open));
    }
    // Like open(), this returns what an error box said, or nullopt when the conversion finished
    // without one.
    std::optional<SeenBox> convert() { return ui::click_and_answer(widget(form->btn_trans)); }

    // The preview area as the window shows it; the status line beside it changes on its own.
    [[nodiscard]] QImage preview() const { return window()->grab(widget(form->Image1)->geometry()).toImage(); }

    // Sends a drop of `urls` to the window, as a file manager would that
    // offers `offered` and proposes `proposed` (Qt proposes the first offered).
    void drop(const QList<QUrl>& urls, Qt::DropActions offered = Qt::CopyAction,
              Qt::DropAction proposed = Qt::CopyAction)
    {
        // Both events keep a plain pointer to this object. That works because sendEvent delivers
        // at once, so the handlers have finished before `data` goes out of scope.
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 100), offered, &data, Qt::LeftButton, Qt::NoModifier);
        // The constructor picks its own proposed action from the offered ones. Setting it here
        // lets a test propose, say, a move while a copy is also offered.
        enter.setDropAction(proposed);
        QApplication::sendEvent(window(), &enter);
        // Read only after the window's handler has run, since accepting or ignoring the event is
        // the handler's answer.
        dropped_accepted = enter.isAccepted();
        // On a refusal `drop_action` and `drop_answered` keep their values from before the call.
        // In a fresh fixture these are IgnoreAction and false, which is what the refused cases in
        // MainWindowDrop compare with.
        if (!dropped_accepted)
            return;  // as Qt does: no drop where the drag was refused
        QDropEvent event(QPointF(100, 100), offered, &data, Qt::LeftButton, Qt::NoModifier);
        event.setDropAction(proposed);
        QApplication::sendEvent(window(), &event);
        // The action stored in an event means something only if the event was accepted, so a drop
        // that was not accepted is recorded as IgnoreAction.
        drop_action = event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
        // This must be set before processEvents() below. A box opened from the message loop then
        // sees true, while a box opened inside the drop handler would still see false; the test of
        // unreadable dropped files depends on that difference.
        drop_answered = true;
        // The file opens from the message loop, after the source has its answer.
        QCoreApplication::processEvents();
    }
    // A local file's URL from the file system's bytes, whatever their encoding.
    static QUrl file_url(const std::string& path)
    {
        return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
    }

    // Whether the preview shows `raw` upright at its natural size.
    [[nodiscard]] bool preview_shows(const Bytes& raw) const
    {
        // The comparison starts at the preview's top left corner, so it holds only for a 512 x 512
        // picture at natural size that is not scrolled. For a grey pixel, where red, green and
        // blue are equal, qGray gives back exactly that value, so no tolerance is needed.
        const QImage shown = preview();
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
                if (qGray(shown.pixel(x, y)) != raw[static_cast<std::size_t>(y) * 512 + x])
                    return false;
        return true;
    }

    // A failed ASSERT_TRUE leaves only this function and not the test that called it. The test is
    // marked as failed but goes on, so later checks of focus or keys may fail as a consequence.
    void activate() const
    {
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    }
    [[nodiscard]] std::string title() const { return window()->windowTitle().toStdString(); }
    [[nodiscard]] std::string status() const { return form->lbl_status->Caption(); }

    // Set by SetUp and deleted by TearDown; valid throughout a test body.
    TForm1* form = nullptr;
    // One entry per dialog in the order they opened, cancelled ones included. An empty string
    // stands for a dialog that was given no folder.
    std::vector<std::string> dialog_folders;  // where each dialog started
    bool dropped_accepted = false;
    bool drop_answered = false;  // the drop event has returned to its source
    Qt::DropAction drop_action = Qt::IgnoreAction;  // what the source is told was done
};

// Compares the built window with literal numbers instead of reading the layout again, so a change
// in the stored layout or in how it is applied shows up here.
TEST_F(MainWindow, IsBuiltFromItsStoredLayout)
{
    EXPECT_EQ(form->Name, "Form1");
    EXPECT_EQ(window()->windowTitle(), "Form1");
    EXPECT_EQ(window()->pos(), QPoint(192, 114));
    EXPECT_EQ(window()->size(), QSize(870, 640));
    // The window's background is expected to be the button colour of the application palette, not
    // its usual window colour. Comparing palette entries keeps the test independent of the
    // platform's theme.
    EXPECT_EQ(window()->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(window()->font().family(), "MS Sans Serif");
    EXPECT_EQ(window()->font().pixelSize(), 11);
    EXPECT_FALSE(window()->font().bold() || window()->font().italic());

    struct ButtonCase {
        TButton* button;
        const char* name;
        QRect geometry;
        int tab_order;
    };
    // The null check is fatal because the lines after it dereference the button. The case's name
    // is added to most messages, since both passes fail on the same source lines.
    for (const ButtonCase& c : {ButtonCase{form->btn_open, "btn_open", {760, 24, 75, 25}, 0},
                                ButtonCase{form->btn_trans, "btn_trans", {760, 64, 75, 25}, 1}}) {
        ASSERT_NE(c.button, nullptr) << c.name;
        EXPECT_EQ(c.button->Name, c.name);
        EXPECT_EQ(static_cast<QPushButton*>(widget(c.button))->text(), c.name);
        EXPECT_EQ(widget(c.button)->geometry(), c.geometry) << c.name;
        EXPECT_EQ(ControlState::of(*c.button).tab_order, c.tab_order) << c.name;
    }
    // The tab_order numbers above are only stored values. This checks that they also took effect
    // in Qt's own focus chain.
    EXPECT_EQ(widget(form->btn_open)->nextInFocusChain(), widget(form->btn_trans));

    ASSERT_NE(form->OpenDialog1, nullptr);
    EXPECT_EQ(form->OpenDialog1->Name, "OpenDialog1");

    ASSERT_NE(form->Image1, nullptr);
    const auto& image = static_cast<ImageWidget&>(*widget(form->Image1));
    // The client area is 870 wide, so 141 pixels remain to the right of the preview. Both buttons,
    // from x = 760 to 834, lie in that strip.
    EXPECT_EQ(image.geometry(), QRect(0, 0, 729, 640)) << "aligned left: the full client height";
    // With every one of these flags off, the picture is drawn unscaled from the top left corner.
    // preview_shows() and the pixel comparisons count on this.
    EXPECT_FALSE(image.stretch || image.center || image.proportional || image.auto_size);
    EXPECT_EQ(ControlState::of(*form->Image1).align, toolkit::Align::left);
}

TEST_F(MainWindow, PreviewKeepsToTheLeftEdgeWhenTheWindowResizes)
{
    // Only the height follows the window, from 640 to 700. The width stays at 729, because a
    // control aligned left takes its height from the client area and keeps its own width.
    window()->resize(900, 700);
    EXPECT_EQ(widget(form->Image1)->geometry(), QRect(0, 0, 729, 700));
}

TEST_F(MainWindow, StartsEmptyAndBlack)
{
    EXPECT_EQ(form->file_name, "");
    // The pixels are stored as rows, so the check needs two levels: every row, and every pixel
    // within it.
    EXPECT_TRUE(std::ranges::all_of(form->raw_data, [](const conversion::RawRow& row) {
        return std::ranges::all_of(row, [](std::uint8_t pixel) { return pixel == 0; });
    }));
}

TEST_F(MainWindow, OpensConvertsAndShowsThePictureUprightAtNaturalSize)
{
    TempDir dir;
    const Bytes raw = chart();
    write_file(dir / "head.raw", raw);

    // chart() has exactly the 262144 bytes that open without the import dialog. With any other
    // length this call would wait in that dialog, since nothing here answers it.
    EXPECT_EQ(open(dir / "head.raw"), std::nullopt);
    EXPECT_EQ(form->file_name, dir / "head.raw");
    EXPECT_EQ(convert(), std::nullopt);

    EXPECT_EQ(form->file_name, dir / "head.raw");
    // An 8-bit BMP has 14 + 40 bytes of headers and 256 * 4 bytes of palette before the pixels:
    // 1078 + 512 * 512 = 263222.
    EXPECT_EQ(read_file(dir / "head.bmp").size(), 263222U);
    // The preview is grabbed once and then compared pixel by pixel. BMP rows are commonly stored
    // bottom up, so a picture shown upside down would fail in the first row already.
    const QImage shown = preview();
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            ASSERT_EQ(qGray(shown.pixel(x, y)), raw[static_cast<std::size_t>(y) * 512 + x])
                << "at " << x << ", " << y;
    // The preview is 729 x 640 and the picture 512 x 512, so column 512 and row 512 are the first
    // ones outside it. They must show the window's own background, which also rules out a picture
    // stretched by a pixel.
    const QRgb background = window()->palette().color(QPalette::Window).rgb();
    EXPECT_EQ(shown.pixel(512, 0), background) << "nothing right of the picture";
    EXPECT_EQ(shown.pixel(0, 512), background) << "nothing below the picture";
}

TEST_F(MainWindow, OpeningAnotherFileLeavesThePreviewUntilConverted)
{
    TempDir dir;
    write_file(dir / "first.raw", chart());
    // A uniform grey of 9 differs from the chart almost everywhere, so a preview that changed too
    // early could not pass for the old one.
    write_file(dir / "second.raw", Bytes(conversion::raw_size, 9));
    ASSERT_EQ(open(dir / "first.raw"), std::nullopt);
    ASSERT_EQ(convert(), std::nullopt);
    const QImage before = preview();

    ASSERT_EQ(open(dir / "second.raw"), std::nullopt);

    EXPECT_EQ(preview(), before);
}

TEST_F(MainWindow, PathWithSpacesAndNonAsciiLettersReachesTheCoreAsBytes)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "my scans");
    // The name mixes spaces, accented letters and a symbol outside Latin-1, and the folder has a
    // space too. The output name is derived from the same path, so the check on the .bmp covers
    // the way out as well as the way in.
    const std::string source = dir / "my scans/Ünïcødé ☃ scan.raw";
    write_file(source, chart());

    EXPECT_EQ(open(source), std::nullopt);
    EXPECT_EQ(form->file_name, source);
    EXPECT_EQ(convert(), std::nullopt);

    EXPECT_EQ(read_file(dir / "my scans/Ünïcødé ☃ scan.bmp").size(), 263222U);
}

TEST_F(MainWindow, CancellingTheDialogChangesNothing)
{
    TempDir dir;
    write_file(dir / "head.raw", chart());
    ASSERT_EQ(open(dir / "head.raw"), std::nullopt);
    ASSERT_EQ(convert(), std::nullopt);
    // A copy of the whole pixel array, put on the heap because it is too large to be a comfortable
    // local. Comparing it later shows that a cancel left even the data alone, not just the name.
    const auto pixels = std::make_unique<conversion::RawData>(form->raw_data);
    const QImage before = preview();

    EXPECT_EQ(open(std::nullopt), std::nullopt);

    EXPECT_EQ(form->file_name, dir / "head.raw");
    EXPECT_TRUE(form->raw_data == *pixels);
    EXPECT_EQ(preview(), before);
}

// Any file but one of 262144 bytes asks how it holds its image first.
void as_512_bytes(QWidget& dialog)
{
    // The fields are found by accessible name, and dialog_field gives nullptr when none matches.
    // These three names must therefore stay in step with the dialog, or the call goes through a
    // null pointer.
    ui::dialog_field<QLineEdit>(dialog, "Width")->setText("512");
    ui::dialog_field<QLineEdit>(dialog, "Height")->setText("512");
    ui::dialog_field<QComboBox>(dialog, "Format")->setCurrentText("gray");
}

TEST_F(MainWindow, ShortAndLongFilesConvertWithoutAMessage)
{
    TempDir dir;
    write_file(dir / "short.raw", Bytes(1000, 0));
    write_file(dir / "long.raw", Bytes(300000, 0));

    for (const char* name : {"short", "long"}) {
        std::optional<SeenBox> box;
        // Two pollers run at once here. The one inside open() reacts only to message boxes and the
        // outer one only to the import dialog, so they do not take each other's windows. The outer
        // call returns just whether the dialog showed, which is why the box comes out through a
        // captured variable.
        EXPECT_TRUE(ui::answer_import_dialog([&] { box = open(dir / (std::string(name) + ".raw")); }, Qt::Key_Return,
                                             as_512_bytes));
        // The 1000 byte file is shorter than 512 x 512 and the 300000 byte file longer. Neither
        // counts as an error: both give a BMP of the full size.
        EXPECT_EQ(box, std::nullopt) << name;
        EXPECT_EQ(convert(), std::nullopt) << name;
        EXPECT_EQ(read_file(dir / (std::string(name) + ".bmp")).size(), 263222U) << name;
    }
}

TEST_F(MainWindow, OnlyTheOriginalFormatsLengthOpensWithoutTheImportDialog)
{
    TempDir dir;
    write_file(dir / "head.raw", chart());
    // 640 * 480 = 307200 bytes, which is not 262144, so this file brings up the dialog.
    write_file(dir / "dump.bin", Bytes(640 * 480, 7));
    std::optional<SeenBox> box;
    // The key is pressed only if the dialog shows. Escape is given so that an unexpected dialog
    // would be dismissed and the test would fail instead of waiting.
    EXPECT_FALSE(ui::answer_import_dialog([&] { box = open(dir / "head.raw"); }, Qt::Key_Escape));
    EXPECT_EQ(box, std::nullopt);
    EXPECT_EQ(status(), "Opened head.raw.");

    // Escape in the dialog leaves the picture, the name, the title and the status.
    const std::string file_before = form->file_name;
    EXPECT_TRUE(ui::answer_import_dialog([&] { box = open(dir / "dump.bin"); }, Qt::Key_Escape));
    EXPECT_EQ(box, std::nullopt);
    EXPECT_EQ(form->file_name, file_before);
    EXPECT_EQ(status(), "Opened head.raw.");
    EXPECT_EQ(title(), "head.raw \u2014 Form1");
    // The width still belongs to head.raw. Checking it along with the name shows that the
    // cancelled file did not leave its geometry behind.
    EXPECT_EQ(form->width(), 512U);

    // A drop asks the same.
    EXPECT_TRUE(ui::answer_import_dialog([&] { drop({file_url(dir / "dump.bin")}); }, Qt::Key_Escape));
    // The drop opens its file from the processEvents() call inside drop(), so the dialog runs and
    // is answered before drop() returns.
    EXPECT_EQ(form->file_name, file_before);

    // Return takes the settings shown: here 640 x 480 bytes.
    EXPECT_TRUE(ui::answer_import_dialog([&] { box = open(dir / "dump.bin"); }, Qt::Key_Return, [](QWidget& dialog) {
        ui::dialog_field<QLineEdit>(dialog, "Width")->setText("640");
        ui::dialog_field<QLineEdit>(dialog, "Height")->setText("480");
        ui::dialog_field<QComboBox>(dialog, "Format")->setCurrentText("gray");
    }));
    EXPECT_EQ(box, std::nullopt);
    // The status names the geometry only for a file that went through the dialog; head.raw above
    // is reported without one.
    EXPECT_EQ(status(), "Opened dump.bin as 640 × 480, gray.");
    EXPECT_EQ(form->width(), 640U);
    EXPECT_EQ(form->height(), 480U);
}

TEST_F(MainWindow, ConvertingBeforeOpeningWritesNothingAndSaysSo)
{
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    // A name built from an empty file name would be a relative path. Moving to an empty directory
    // first makes any such stray output visible to the check at the end.
    std::filesystem::current_path(dir.path());

    const std::optional<SeenBox> box = convert();
    // Put back before the first assertion. A failed ASSERT_TRUE would return from the test and
    // leave the later ones running in the temporary directory.
    std::filesystem::current_path(previous);

    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text, "No raw image has been opened yet.");
    EXPECT_EQ(box->icon, QMessageBox::Critical);
    // Compared with the title Application has now, not with a literal, because another test
    // changes that title and does not restore it. This keeps the two independent of the order they
    // run in.
    EXPECT_EQ(box->title, QString::fromStdString(Application->Title));
    EXPECT_TRUE(dir.names().empty()) << "no .bmp in the current directory";
}

TEST_F(MainWindow, AnUnreadableChoiceKeepsThePreviousFileAndPicture)
{
    TempDir dir;
    const Bytes raw = chart();
    write_file(dir / "good.raw", raw);
    ASSERT_EQ(open(dir / "good.raw"), std::nullopt);
    ASSERT_EQ(convert(), std::nullopt);
    // Kept together with the preview image, because the form holds two things that a failed open
    // could damage: the raw pixels for the next conversion and the picture on display.
    const auto pixels = std::make_unique<conversion::RawData>(form->raw_data);
    const QImage before = preview();

    const std::optional<SeenBox> box = open(dir / "missing.raw");

    ASSERT_TRUE(box.has_value());
    // The message is built from the full path and the system's own error text. Since the path has
    // no unusual characters it appears without quotes.
    EXPECT_EQ(box->text.toStdString(), "Cannot read " + (dir / "missing.raw") + ": No such file or directory.");
    EXPECT_EQ(form->file_name, dir / "good.raw");
    EXPECT_TRUE(form->raw_data == *pixels);
    EXPECT_EQ(preview(), before);

    // A later conversion still writes the previous picture under its own name.
    std::filesystem::remove(dir / "good.bmp");
    EXPECT_EQ(convert(), std::nullopt);
    // The first good.bmp was removed just before, so finding one of the right size proves that
    // this conversion wrote it.
    EXPECT_EQ(read_file(dir / "good.bmp").size(), 263222U);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.bmp"));
}

// One way in which the output cannot be written. `prepare` is a plain function pointer, so only
// lambdas without captures fit; it gets the directory as an argument. `reason` is the part of the
// message between the output path and the final full stop.
struct UnwritableCase {
    const char* name;
    const char* source;
    void (*prepare)(const TempDir& dir);
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter. Without
// it a failing case would be shown as raw bytes.
void PrintTo(const UnwritableCase& c, std::ostream* out)
{
    *out << c.name;
}

class MainWindowUnwritable : public MainWindow, public testing::WithParamInterface<UnwritableCase> {};

// First converts a good picture, so that there is a preview to keep. It then opens a second,
// plainly different source whose output path is blocked, and checks that the failed conversion
// changed neither the preview nor the source.
TEST_P(MainWindowUnwritable, ShowsTheOutputPathAndKeepsThePreview)
{
    const UnwritableCase& c = GetParam();
    TempDir dir;
    write_file(dir / "earlier.raw", chart());
    ASSERT_EQ(open(dir / "earlier.raw"), std::nullopt);
    ASSERT_EQ(convert(), std::nullopt);
    const QImage before = preview();
    write_file(dir / c.source, Bytes(conversion::raw_size, 200));
    // Runs after the source is written and before it is opened. A directory at scan.bmp thus
    // stands in the way of the output while scan.raw itself opens normally.
    c.prepare(dir);
    ASSERT_EQ(open(dir / c.source), std::nullopt);
    // Needed most for the case where the output path equals the source: the bytes read back later
    // must be the same, which shows that the file was not truncated before the refusal.
    const Bytes source_before = read_file(dir / c.source);

    const std::optional<SeenBox> box = convert();

    ASSERT_TRUE(box.has_value());
    // Taken from the conversion code itself, so this test follows whatever naming rule is in force
    // and checks only the message around it.
    const std::string output = conversion::output_path(dir / c.source);
    EXPECT_EQ(box->text.toStdString(), "Cannot write " + output + ": " + c.reason + ".");
    EXPECT_EQ(preview(), before);
    EXPECT_EQ(read_file(dir / c.source), source_before);
}

// In the first case scan.raw maps to scan.bmp, which is a directory. In the second the source is
// already called scan.bmp, so the derived output path is the source and no preparation is needed.
INSTANTIATE_TEST_SUITE_P(
    Outputs, MainWindowUnwritable,
    testing::Values(
        UnwritableCase{"DirectoryAtOutputPath", "scan.raw",
                       [](const TempDir& dir) { std::filesystem::create_directory(dir / "scan.bmp"); },
                       "Is a directory"},
        UnwritableCase{"OutputIsTheSource", "scan.bmp", [](const TempDir&) {},
                       "this is the source file itself; it will not be overwritten"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Desktop manners ----

TEST_F(MainWindow, DialogStartsWhereTheLastFileWasChosen)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "scans");
    write_file(dir / "scans/a.raw", chart());
    write_file(dir / "b.raw", chart());

    ASSERT_EQ(open(dir / "scans/a.raw"), std::nullopt);
    ASSERT_EQ(open(std::nullopt), std::nullopt);
    ASSERT_EQ(open(dir / "b.raw"), std::nullopt);
    ASSERT_EQ(open(std::nullopt), std::nullopt);

    // The four dialogs in order: nothing chosen yet, so an empty folder; a cancel after
    // scans/a.raw; the choice of b.raw, still starting in scans because the cancel did not count;
    // and a last cancel, now starting in the folder of b.raw.
    EXPECT_EQ(dialog_folders, (std::vector<std::string>{"", dir / "scans", dir / "scans", dir.path().string()}))
        << "the current folder first, then the last file's folder; a cancel changes nothing";
}

TEST_F(MainWindow, CtrlOOpensThroughTheOpenButtonAndCtrlQCloses)
{
    TempDir dir;
    write_file(dir / "head.raw", chart());
    // open() cannot be used here because it clicks the button. The answer is installed directly,
    // and the shortcut has to reach the same dialog.
    toolkit::testing::answer_open_dialogs([&dir](const QString&) -> std::optional<QString> {
        return QString::fromStdString(dir / "head.raw");
    });
    window()->activateWindow();
    // The shortcuts are tested as the window system delivers them, to the active window, so the
    // test waits until the window really is active before it sends keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));

    // The key event is handled before keyClick returns, dialog included, so the name can be
    // checked at once. The file has the length that needs no import dialog.
    QTest::keyClick(window(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(form->file_name, dir / "head.raw");

    QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier);
    // Closing only hides the window. The form object still exists and is deleted by TearDown as
    // usual.
    EXPECT_FALSE(window()->isVisible());
}

TEST_F(MainWindow, ButtonsAndPreviewTellScreenReadersWhatTheyDo)
{
    // `described` says only whether a longer accessible description exists, not what it says, so
    // its wording can change without touching the test.
    struct Expected {
        QWidget* widget;
        const char* tooltip;
        const char* name;
        bool described;
    };
    // The preview has no tooltip and no description at the start; its description is used for the
    // keyboard cursor's readout, as the test of the arrow keys shows.
    for (const Expected& e :
         {Expected{widget(form->btn_open), "Open a raw image (Ctrl+O)", "Open a raw image (Ctrl+O)", true},
          Expected{widget(form->btn_trans), "Convert to BMP and show it", "Convert to BMP and show it", true},
          Expected{widget(form->Image1), "", "Preview: nothing has been converted yet", false}}) {
        EXPECT_EQ(e.widget->toolTip(), e.tooltip);
        EXPECT_EQ(e.widget->accessibleName(), e.name);
        EXPECT_EQ(!e.widget->accessibleDescription().isEmpty(), e.described) << e.name;
    }
    EXPECT_EQ(static_cast<QPushButton*>(widget(form->btn_trans))->text(), "btn_trans") << "the captions stay";
}

TEST_F(MainWindow, DroppingOneLocalFileOpensIt)
{
    TempDir dir;
    write_file(dir / "head.raw", chart());

    // By the time drop() returns it has also run the message loop once, so the file is open and
    // the next lines need no waiting.
    drop({QUrl::fromLocalFile(QString::fromStdString(dir / "head.raw"))});

    EXPECT_TRUE(dropped_accepted);
    EXPECT_EQ(form->file_name, dir / "head.raw");
    EXPECT_EQ(convert(), std::nullopt);
    EXPECT_EQ(read_file(dir / "head.bmp").size(), 263222U);
}

TEST_F(MainWindow, DroppingAnythingElseIsIgnored)
{
    // Several files open the first (see frames_test.cpp).
    const QList<QList<QUrl>> drops{{QUrl("https://example.org/scan.raw")}, {}};

    // The first list holds a web address, the second nothing at all. Both must be refused at drag
    // enter, so no drop event is sent and the file name stays empty.
    for (const QList<QUrl>& urls : drops) {
        drop(urls);
        EXPECT_FALSE(dropped_accepted) << urls.size() << " URLs";
        EXPECT_EQ(form->file_name, "") << urls.size() << " URLs";
    }
}

// The source of a drag waits for the drop's answer; it must not wait for
// the user to dismiss an error box.
TEST_F(MainWindow, AnUnreadableDroppedFileShowsTheErrorBoxAfterTheDropIsAnswered)
{
    TempDir dir;
    bool box_before_answer = false;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Once true it stays true, since the box is gone again before the checks below. The
        // condition catches a modal window that exists while the drop event has not returned yet,
        // which can happen only if the handler itself opened the box.
        box_before_answer = box_before_answer || (QApplication::activeModalWidget() != nullptr && !drop_answered);
    });
    // Ticks every millisecond, against 5 for the poller that closes the box, so a box opened too
    // early is noticed before it is answered.
    watch.start();

    // The file does not exist, yet the drag is accepted. The failure is meant to appear when the
    // file is read, after the drop.
    std::optional<SeenBox> box = ui::answer_boxes([&] { drop({file_url(dir / "gone.raw")}); });

    EXPECT_TRUE(dropped_accepted);
    EXPECT_FALSE(box_before_answer) << "the box opened inside the drop";
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text.toStdString(), "Cannot read " + (dir / "gone.raw") + ": No such file or directory.");
    EXPECT_EQ(form->file_name, "");
}

// Latin-1 "café": bytes that are no UTF-8, which Qt's Unicode names cannot
// carry. Opened from the command line or dropped, the file opens, converts
// beside itself and shows, and names are quoted as raw2bmp quotes them.
TEST_F(MainWindow, ANameThatIsNotUtf8IsTheFileSystemsBytesThroughout)
{
    TempDir dir;
    // The hex escape takes in every hex digit that follows it and ends here at the dot. A name
    // such as "caf\xe9a" would be read differently.
    const std::string source = dir / "caf\xe9.raw";
    const std::string output = dir / "caf\xe9.bmp";
    const Bytes raw = chart();
    write_file(source, raw);
    // Both entries refer to locals of this test and are called within it. The command line passes
    // the bytes straight on, while the drop carries them through the percent escapes of
    // file_url().
    const std::vector<std::pair<const char*, std::function<void()>>> ways{
        {"command line", [&] { toolkit::dispatch([&] { form->open_file(source); }); }},
        {"drop", [&] { drop({file_url(source)}); }}};

    for (const auto& [way, open_it] : ways) {
        // Output and name are reset before each way, so the second pass cannot succeed on what the
        // first one left behind.
        std::filesystem::remove(output);
        form->file_name.clear();
        EXPECT_EQ(ui::answer_boxes(open_it), std::nullopt) << way;
        EXPECT_EQ(form->file_name, source) << way;
        // Quoted as a shell would take it back: the plain part in single quotes and the odd byte
        // as an octal escape. 351 octal is 3 * 64 + 5 * 8 + 1 = 233, which is E9.
        EXPECT_EQ(status(), "Opened 'caf'$'\\351''.raw'.") << way;

        EXPECT_EQ(convert(), std::nullopt) << way;
        EXPECT_EQ(read_file(output).size(), 263222U) << way;
        EXPECT_TRUE(preview_shows(raw)) << way;
    }
}

TEST_F(MainWindow, WindowCarriesTheProgramsIcon)
{
    // The icon is set while the window already exists, so this also shows that an open window
    // picks up the change.
    Application->SetIcon(TForm1::IconImages);

    const QImage icon = window()->windowIcon().pixmap(64, 64).toImage();
    ASSERT_FALSE(icon.isNull());
    // Our icon's arrow is blue (#3a6ea5); Qt's generic icon has none.
    bool has_arrow = false;
    // The search stops at the first match. It needs one pixel of exactly this colour, not a
    // certain place, so the drawing may move as long as the arrow has some area that is not
    // blended with its surroundings.
    for (int y = 0; y < icon.height() && !has_arrow; ++y)
        for (int x = 0; x < icon.width() && !has_arrow; ++x)
            has_arrow = icon.pixelColor(x, y) == QColor(0x3a, 0x6e, 0xa5);
    EXPECT_TRUE(has_arrow);
    EXPECT_EQ(TForm1::DesktopId, "org.rawtobmp.RawToBmp");
}

// ---- Telling the user what happened ----

// A FIFO with no writer. Should reading it block the window, the watchdog
// opens it for writing after a while, which lets the read go on, and the
// test fails instead of hanging.
class Fifo {
public:
    // The pipe is created first and the thread started last. If mkfifo fails, the exception leaves
    // no running thread behind, and the members the thread uses are all built by the time it
    // starts.
    explicit Fifo(std::string path) : path_(std::move(path))
    {
        if (mkfifo(path_.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            // Returns as soon as the destructor sets `finished_`, or after 20 seconds with the
            // predicate still false. Only the second outcome counts as a blocked window.
            if (!done_.wait_for(lock, std::chrono::seconds(20), [this] { return finished_; })) {
                // Set before the pipe is opened, so a reader that is released afterwards finds the
                // flag already true.
                blocked = true;
                // Without O_NONBLOCK this open would itself wait for a reader. With it the call
                // fails at once if nobody reads. If the window is waiting, the open lets it go on,
                // and the close gives it the end of the file.
                const int writer = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    close(writer);
            }
        });
    }
    ~Fifo()
    {
        {
            // The flag changes under the lock. Otherwise the change could fall between the
            // watchdog's test of it and its wait, and the notification would be lost until the 20
            // seconds are over.
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        // A thread that is still joinable when destroyed ends the program, so the destructor waits
        // for it. In the normal case this takes only as long as the wake-up.
        watchdog_.join();
    }
    // The watchdog holds a pointer to this very object, so the object must not be duplicated.
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }
    // Written by the watchdog and read by the test while the thread may still run, hence atomic.
    std::atomic<bool> blocked = false;

private:
    std::string path_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread watchdog_;
};

// The three ways a file is opened: the dialog, a drop and the command line.
class MainWindowOpenWays : public MainWindow {
public:
    // The fixture's own open() is protected. These public functions give open_by(), which is not a
    // member, a way in.
    std::optional<SeenBox> by_dialog(const std::string& path) { return open(path); }
    std::optional<SeenBox> by_drop(const std::string& path)
    {
        // Goes through a Unicode string, so it suits only names in UTF-8. The name that is not
        // UTF-8 is tested with file_url() instead.
        return ui::answer_boxes([&] { drop({QUrl::fromLocalFile(QString::fromStdString(path))}); });
    }
    // As main does with the command line's file: an event handler's call.
    std::optional<SeenBox> by_command_line(const std::string& path)
    {
        return ui::answer_boxes([&] { toolkit::dispatch([&] { form->open_file(path); }); });
    }
};

// Maps the parameter's name to a way of opening. The string_view makes the comparison one of text,
// not of pointers, and every name other than "Dialog" and "Drop" means the command line.
std::optional<SeenBox> open_by(MainWindowOpenWays& test, const char* way, const std::string& path)
{
    const std::string_view name = way;
    if (name == "Dialog")
        return test.by_dialog(path);
    if (name == "Drop")
        return test.by_drop(path);
    return test.by_command_line(path);
}

class MainWindowOpenedBy : public MainWindowOpenWays, public testing::WithParamInterface<const char*> {};

// The good file is opened the same way first, so there is something to lose. The pipe must be
// recognised by its type before anything opens it for reading, since such an open waits for a
// writer.
TEST_P(MainWindowOpenedBy, AFifoIsRefusedAtOnceAndKeepsTheOpenFile)
{
    TempDir dir;
    write_file(dir / "good.raw", chart());
    ASSERT_EQ(open_by(*this, GetParam(), dir / "good.raw"), std::nullopt);
    // Declared after `dir`, so it is destroyed first: the watchdog has stopped before the
    // directory goes.
    const Fifo fifo(dir / "pipe.raw");

    const std::optional<SeenBox> box = open_by(*this, GetParam(), fifo.path());

    // Were the window to wait, the call above would come back after about 20 seconds with this
    // flag set, and the test would fail here instead of hanging.
    EXPECT_FALSE(fifo.blocked) << "the window waited for a writer";
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text.toStdString(), "Cannot read " + fifo.path() + ": it is not a regular file.");
    EXPECT_EQ(form->file_name, dir / "good.raw");
    EXPECT_EQ(title(), "good.raw \u2014 Form1");
}

TEST_P(MainWindowOpenedBy, MarkupInANameShowsAsTyped)
{
    TempDir dir;
    // Text in Qt's automatic format would be taken for rich text with such a name, and the tags
    // would vanish from the message. The characters are also special to a shell, which is why the
    // name appears in quotes.
    const std::string name = "<h1>HUGE<b>x.raw";
    write_file(dir / name, chart());
    const auto* label = static_cast<QLabel*>(widget(form->lbl_status));

    ASSERT_EQ(open_by(*this, GetParam(), dir / name), std::nullopt);

    EXPECT_EQ(status(), "Opened '" + name + "'.");
    EXPECT_EQ(label->toolTip().toStdString(), "Opened '" + name + "'.");
    // The text alone could be right while its display is not, so the format is checked as well,
    // for the label here and for the box below.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(title(), "'" + name + "' \u2014 Form1");

    // This file is not created, so opening it fails and the name reaches the error box. An image
    // tag is used because rich text would show a picture in its place.
    const std::string picture = dir / "<img src=picture.png>x.raw";
    const std::optional<SeenBox> box = open_by(*this, GetParam(), picture);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text.toStdString(), "Cannot read '" + picture + "': No such file or directory.");
    EXPECT_EQ(box->format, Qt::PlainText);
}

INSTANTIATE_TEST_SUITE_P(Ways, MainWindowOpenedBy, testing::Values("CommandLine", "Dialog", "Drop"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(MainWindow, ANewlineInANameIsQuotedAsRaw2bmpQuotesIt)
{
    TempDir dir;
    const std::optional<SeenBox> box = open(dir / "a\nb.raw");

    ASSERT_TRUE(box.has_value());
    // The path is split at the newline: a quoted part, the escape \n written as two characters,
    // and a second quoted part. The quoting covers the whole path and not just the file's name.
    EXPECT_EQ(box->text.toStdString(), "Cannot read '" + dir.path().string() + "/a'$'\\n''b.raw': No such file or directory.");
    EXPECT_FALSE(box->text.contains('\n'));
}

TEST_F(MainWindow, AfterAnOpenTheTitleFocusAndStatusSayWhichFile)
{
    activate();
    TempDir dir;
    write_file(dir / "scan.raw", chart());
    // A precondition: the focus starts on the first button in the tab order. If it did not, its
    // move to btn_trans after the open would prove nothing.
    ASSERT_EQ(QApplication::focusWidget(), widget(form->btn_open));

    ASSERT_EQ(open(dir / "scan.raw"), std::nullopt);

    EXPECT_EQ(title(), "scan.raw \u2014 Form1");
    EXPECT_EQ(QApplication::focusWidget(), widget(form->btn_trans)) << "Return now converts";
    EXPECT_EQ(status(), "Opened scan.raw.");

    // Sent to whatever has the focus, so this confirms that Return alone converts after an open.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Waiting runs the message loop until the condition holds or the time is up, so the test does
    // not depend on the button acting within the key event. The file may exist before the status
    // changes, hence the second wait.
    EXPECT_TRUE(QTest::qWaitFor([&dir] { return std::filesystem::exists(dir / "scan.bmp"); }));
    EXPECT_TRUE(QTest::qWaitFor([this] { return status() == "Wrote scan.bmp beside scan.raw."; })) << status();
    EXPECT_EQ(title(), "scan.raw \u2014 Form1");
}

// A file length that does not fit 512 x 512 grey bytes, and the warning expected for it. The
// case's name cannot serve as the test's name unless it is made of letters, digits and
// underscores.
struct WrongSize {
    const char* name;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    std::size_t bytes;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* warning;
};

void PrintTo(const WrongSize& c, std::ostream* out)
{
    *out << c.name;
}

class MainWindowWrongSize : public MainWindow, public testing::WithParamInterface<WrongSize> {};

// The import dialog is answered with 512 x 512, gray, so 262144 bytes are expected and both
// lengths are wrong. The warning is a second line of the status, and the conversion replaces both
// lines with its own message.
TEST_P(MainWindowWrongSize, WarnsInRaw2bmpsWordsAndStillConverts)
{
    TempDir dir;
    write_file(dir / "odd.raw", Bytes(GetParam().bytes, 7));

    std::optional<SeenBox> box;
    ASSERT_TRUE(ui::answer_import_dialog([&] { box = open(dir / "odd.raw"); }, Qt::Key_Return, as_512_bytes));
    ASSERT_EQ(box, std::nullopt) << "a warning is no error box";

    EXPECT_EQ(status(), std::string("Opened odd.raw as 512 × 512, gray.\nwarning: ") + GetParam().warning);
    EXPECT_EQ(title(), "odd.raw \u2014 Form1");
    EXPECT_EQ(convert(), std::nullopt);
    EXPECT_EQ(status(), "Wrote odd.bmp beside odd.raw.");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MainWindowWrongSize,
    testing::Values(WrongSize{"Empty", 0, "file is 0 bytes, not 262144; the rest is padded with white"},
                    WrongSize{"640x480", 640 * 480,
                              "file is 307200 bytes, not 262144; the bytes past 262144 are ignored"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindow, FailuresKeepTheirErrorBoxesAndLeaveTheStatus)
{
    TempDir dir;
    write_file(dir / "scan.raw", chart());
    ASSERT_EQ(open(dir / "scan.raw"), std::nullopt);
    // Created only after the open, so that the following conversion fails on its output and on
    // nothing else.
    std::filesystem::create_directory(dir / "scan.bmp");

    EXPECT_TRUE(convert().has_value());
    EXPECT_TRUE(open(dir / "gone.raw").has_value());

    // Two failures of different kinds have happened by now, one on writing and one on reading. The
    // status still describes the last thing that succeeded.
    EXPECT_EQ(status(), "Opened scan.raw.");
    EXPECT_EQ(title(), "scan.raw \u2014 Form1");
}

// A screen reader hears each message of the status line: it is the line's
// accessible name, whose change Qt announces. The form is a window (a
// frame), not a pane.
TEST_F(MainWindow, ScreenReadersHearTheStatusLineAndSeeAWindow)
{
    // Qt owns this interface, so it is not deleted here. It is asked again after each step, and
    // each answer comes from the widget's state at that moment.
    QAccessibleInterface* status_line = QAccessible::queryAccessibleInterface(widget(form->lbl_status));
    ASSERT_NE(status_line, nullptr);
    EXPECT_EQ(status_line->text(QAccessible::Name), "Status") << "before any message";
    TempDir dir;
    write_file(dir / "scan.raw", chart());

    ASSERT_EQ(open(dir / "scan.raw"), std::nullopt);
    EXPECT_EQ(status_line->text(QAccessible::Name), "Opened scan.raw.");
    // A separate interface from the name: it lets a reader go through the text by characters,
    // which is why its whole range is read here.
    QAccessibleTextInterface* text = status_line->textInterface();
    ASSERT_NE(text, nullptr) << "its text can be read";
    EXPECT_EQ(text->text(0, text->characterCount()), "Opened scan.raw.");
    ASSERT_EQ(convert(), std::nullopt);
    EXPECT_EQ(status_line->text(QAccessible::Name), "Wrote scan.bmp beside scan.raw.");

    EXPECT_EQ(QAccessible::queryAccessibleInterface(window())->role(), QAccessible::Window);
}

// The status line uses the width it has, which grows with the window; a name
// too long for it keeps its start and its end around an ellipsis, and the
// tooltip and the accessible name hold the whole message.
TEST_F(MainWindow, StatusLineShortensLongNamesInTheMiddleAndGrowsWithTheWindow)
{
    TempDir dir;
    const std::string name = "CT_head_2024-03-15_series-004.raw";
    write_file(dir / name, chart());
    auto* label = static_cast<QLabel*>(widget(form->lbl_status));
    const QString whole = QString::fromStdString("Opened " + name + ".");

    ASSERT_EQ(open(dir / name), std::nullopt);

    // Measures every line in the label's own font and compares it with the width the label has at
    // the time of the call. It can therefore be used again after the resize.
    const auto fits = [label] {
        const QStringList lines = label->text().split('\n');
        return std::ranges::all_of(lines, [label](const QString& line) {
            return label->fontMetrics().horizontalAdvance(line) <= label->width();
        });
    };
    EXPECT_TRUE(fits()) << label->text().toStdString();
    // The shown text must contain the start of the name, its end with the message's full stop, and
    // U+2026 between them. The tooltip and the accessible name are compared with the unshortened
    // message further on.
    EXPECT_TRUE(label->text().contains(QString("CT_")) && label->text().contains(QString("004.raw.")) &&
                label->text().contains(QChar(0x2026)))
        << label->text().toStdString();
    EXPECT_EQ(label->toolTip(), whole);
    EXPECT_EQ(label->accessibleName(), whole);

    window()->resize(1400, 640);
    // QRect::right() is the last pixel inside, one less than left plus width. In the 870 wide
    // layout the label ends at 862, a margin of 8, so at 1400 the last pixel is 1400 - 1 - 8 =
    // 1391.
    EXPECT_EQ(label->geometry().right(), 1400 - 1 - (870 - 862)) << "the right margin stays";
    EXPECT_TRUE(label->text().contains(QString::fromStdString(name))) << label->text().toStdString();
    EXPECT_TRUE(fits());
}

TEST_F(MainWindow, PreviewIsAnImageNamedAfterWhatItShows)
{
    // Fetched once and used through the whole test, so each later name is the one the same
    // accessible object reports after the change.
    QAccessibleInterface* preview = QAccessible::queryAccessibleInterface(widget(form->Image1));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->role(), QAccessible::Graphic);
    EXPECT_EQ(preview->text(QAccessible::Name), "Preview: nothing has been converted yet");

    TempDir dir;
    write_file(dir / "scan.raw", chart());
    ASSERT_EQ(open(dir / "scan.raw"), std::nullopt);
    EXPECT_EQ(preview->text(QAccessible::Name), "Preview: nothing has been converted yet")
        << "opening does not change the preview";
    ASSERT_EQ(convert(), std::nullopt);
    EXPECT_EQ(preview->text(QAccessible::Name), "Preview of scan.bmp");
}

TEST_F(MainWindow, CannotBeMadeSmallerThanItsLayout)
{
    // Too small in both directions, so width and height are each held at the minimum. The layout
    // places its controls at fixed positions, and a smaller window would cut them off.
    window()->resize(400, 300);
    EXPECT_EQ(window()->size(), QSize(870, 640));
    EXPECT_EQ(window()->minimumSize(), QSize(870, 640));
    window()->resize(1000, 700);
    EXPECT_EQ(window()->size(), QSize(1000, 700)) << "larger is fine";
}

TEST_F(MainWindow, ErrorBoxesAreTitledWithTheNameInTheMenus)
{
    // Application outlives the test and the title is not put back. Tests that look at a box's
    // title must therefore compare it with Application->Title or set it themselves, as here.
    Application->Title = TForm1::ApplicationTitle;
    const std::optional<SeenBox> box = convert();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->title, "Raw to BMP");
}

// At start-up the window is not active yet; the box must still stand over it.
TEST_F(MainWindow, AnErrorBoxWithNoActiveWindowStandsOverTheForm)
{
    // Takes away the active window, so code that asked Qt for it to find a parent would get null.
    // The box has to fall back on the form.
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    TempDir dir;

    const std::optional<SeenBox> box = ui::answer_boxes([&] {
        toolkit::dispatch([&] { form->open_file(dir / "gone.raw"); });
    });

    ASSERT_TRUE(box.has_value());
    // Only the pointer is compared. The box itself is closed by now, and the recorded parent is
    // the form's window, which still exists.
    EXPECT_EQ(box->parent, window());
}

// What a drag source offers and proposes, and what it must be told was done. The answer matters to
// the source: after a move it may delete the original.
struct DropCase {
    const char* name;
    Qt::DropActions offered;
    Qt::DropAction proposed;
    Qt::DropAction done;  // IgnoreAction: refused
};

void PrintTo(const DropCase& c, std::ostream* out)
{
    *out << c.name;
}

class MainWindowDrop : public MainWindow, public testing::WithParamInterface<DropCase> {};

// Checks three sides of the same answer: whether the drag was accepted, which action the source
// sees, and whether the file was opened. A refusal must leave the file name empty.
TEST_P(MainWindowDrop, IsTakenAsACopyOrALinkNeverAMove)
{
    TempDir dir;
    write_file(dir / "scan.raw", chart());
    const DropCase& c = GetParam();

    drop({QUrl::fromLocalFile(QString::fromStdString(dir / "scan.raw"))}, c.offered, c.proposed);

    EXPECT_EQ(dropped_accepted, c.done != Qt::IgnoreAction);
    EXPECT_EQ(drop_action, c.done);
    EXPECT_EQ(form->file_name, c.done == Qt::IgnoreAction ? "" : dir / "scan.raw");
    EXPECT_TRUE(std::filesystem::exists(dir / "scan.raw"));
}

// A copy is taken whenever it is offered, even if a move is proposed. Without a copy a link is
// taken, and when a move is all there is, the drop is refused.
INSTANTIATE_TEST_SUITE_P(
    Actions, MainWindowDrop,
    testing::Values(DropCase{"CopyMoveLinkProposingMove", Qt::CopyAction | Qt::MoveAction | Qt::LinkAction,
                             Qt::MoveAction, Qt::CopyAction},
                    DropCase{"CopyOnly", Qt::CopyAction, Qt::CopyAction, Qt::CopyAction},
                    DropCase{"MoveOrLink", Qt::MoveAction | Qt::LinkAction, Qt::MoveAction, Qt::LinkAction},
                    DropCase{"MoveOnly", Qt::MoveAction, Qt::MoveAction, Qt::IgnoreAction}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindow, ADroppedFolderIsRefusedAtDragEnter)
{
    TempDir dir;
    // The folder's name ends in .raw, so it cannot be told from a file by its name. The refusal
    // has to come from looking at what the path is.
    std::filesystem::create_directory(dir / "scans.raw");

    drop({QUrl::fromLocalFile(QString::fromStdString(dir / "scans.raw"))});

    EXPECT_FALSE(dropped_accepted);
    EXPECT_EQ(form->file_name, "");
}

TEST_F(MainWindow, DialogStartsInTheFolderOfAFileOpenedOtherwise)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "data");
    std::filesystem::create_directory(dir / "dropped");
    write_file(dir / "data/x.raw", chart());
    write_file(dir / "dropped/y.raw", chart());

    // Opened without the dialog, so this adds nothing to `dialog_folders`. The two entries checked
    // below come from the two cancelled dialogs alone.
    toolkit::dispatch([&] { form->open_file(dir / "data/x.raw"); });
    ASSERT_EQ(open(std::nullopt), std::nullopt);
    drop({QUrl::fromLocalFile(QString::fromStdString(dir / "dropped/y.raw"))});
    ASSERT_EQ(open(std::nullopt), std::nullopt);

    EXPECT_EQ(dialog_folders, (std::vector<std::string>{dir / "data", dir / "dropped"}));
}

// ---- Pictures of any size, read at a geometry ----

// A geometry of `format` at its default levels.
conversion::Geometry geometry(std::size_t width, std::size_t height, const char* format)
{
    // Fields that are not set here, such as frame, offset and stride, keep their defaults.
    // `format` must be a known name, because the lookup's result is dereferenced without a check.
    // A width and height of 0 leave the size to be found in the file's name.
    conversion::Geometry geometry;
    geometry.width = width;
    geometry.height = height;
    geometry.samples = *conversion::format_named(format);
    return geometry;
}

// gray12le samples, each different from its neighbours: (7x + 13y) mod 4096.
std::uint16_t chart12(std::size_t x, std::size_t y)
{
    // A step right changes the sample by 7 and a step down by 13. At x = 120, y = 37 it is 840 +
    // 481 = 1321, which one of the readout tests uses as its hand-worked value.
    return static_cast<std::uint16_t>((x * 7 + y * 13) % 4096);
}

Bytes chart12_file(std::size_t width, std::size_t height)
{
    // Two bytes a sample with the low byte first: 1321 is 0x0529 and is stored as 29 05. The file
    // has no padding between rows, so it is width * height * 2 bytes long.
    Bytes bytes;
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            bytes.push_back(static_cast<std::uint8_t>(chart12(x, y) & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(chart12(x, y) >> 8));
        }
    return bytes;
}

// The grey of a chart12 pixel at the format's own levels, 0:4095.
int chart12_grey(std::size_t x, std::size_t y)
{
    // Comes from the independent reference in the test support, not from the code under test.
    // Sample 1321 gives 1321 * 255 / 4095 = 82.3, so 82.
    return test_support::reference_grey(chart12(x, y), 0, 4095);
}

// The text the status line shows for a pixel, without the zoom line that follows it when the
// picture is not at its natural size.
std::string chart12_readout(std::size_t x, std::size_t y)
{
    return "x " + std::to_string(x) + ", y " + std::to_string(y) + ": sample " + std::to_string(chart12(x, y)) +
           ", grey " + std::to_string(chart12_grey(x, y));
}

// Adds what the tests of free geometries need: opening with a geometry given in the call, pointer
// events and a view of the visible part. The events are sent directly to the preview's viewport,
// so no real pointer is moved.
class MainWindowGeometry : public MainWindow {
protected:
    std::optional<SeenBox> open_at(const std::string& path, const conversion::Geometry& geometry)
    {
        // The geometry goes straight to open_file(), so nothing here is prepared to answer an
        // import dialog.
        return ui::answer_boxes([&] { toolkit::dispatch([&] { form->open_file(path, geometry); }); });
    }
    [[nodiscard]] ImageWidget& image() const { return static_cast<ImageWidget&>(*widget(form->Image1)); }
    // The pointer moving to `at` in the preview's visible area, and leaving it.
    void point_at(QPoint at) const
    {
        // Positions are in the viewport, not in the picture. At a scrolled position the same point
        // names another pixel, and turning one into the other is the preview's work.
        QWidget* area = image().viewport();
        QMouseEvent move(QEvent::MouseMove, QPointF(at), area->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(area, &move);
    }
    void pointer_leaves() const
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(image().viewport(), &leave);
    }
    // Grabs the viewport without the scroll bars, so pixel (0, 0) is the first visible picture
    // pixel, however far the view is scrolled.
    [[nodiscard]] QImage visible_area() const { return image().viewport()->grab().toImage(); }
};

TEST_F(MainWindowGeometry, TitleAndStatusSayHowTheFileWasRead)
{
    TempDir dir;
    write_file(dir / "dump.bin", chart12_file(640, 480));
    write_file(dir / "short.bin", Bytes(1000, 1));
    write_file(dir / "scan_64x32.raw", Bytes(64 * 32, 1));
    // Sets every option at once to see them all in one status line. A row needs 640 * 2 = 1280
    // bytes and the stride is 1300, so a frame takes 130000. After the offset 614384 bytes are
    // left, which is four frames and part of a fifth: hence "of 5".
    conversion::Geometry everything = geometry(640, 100, "gray12le");
    everything.frame = 2;
    everything.offset = 16;
    everything.stride = 1300;
    everything.samples.levels = conversion::Levels{0, 1000};
    everything.samples.invert = true;
    conversion::Geometry auto_levels = geometry(640, 480, "gray12le");
    // No levels at all means that they are worked out from the picture, which the status reports
    // as "auto". Default levels are not mentioned.
    auto_levels.samples.levels = std::nullopt;
    // `frame` has an empty default, so only the case with several images needs to give it.
    const struct {
        std::string path;
        conversion::Geometry geometry;
        std::string status;
        std::string frame = {};  // in the title, of a file of several images
    } cases[] = {
        {dir / "dump.bin", geometry(640, 480, "gray12le"), "Opened dump.bin as 640 × 480, gray12le."},
        {dir / "dump.bin", everything,
         "Opened dump.bin as 640 × 100, gray12le, frame 2 of 5, offset 16, stride 1300, levels 0:1000, inverted.",
         " \u2014 frame 2 of 5"},
        {dir / "dump.bin", auto_levels, "Opened dump.bin as 640 × 480, gray12le, levels auto."},
        {dir / "short.bin", geometry(640, 480, "gray16be"),
         "Opened short.bin as 640 × 480, gray16be.\nwarning: file is 1000 bytes, not 614400; the rest is padded with white"},
        {dir / "scan_64x32.raw", geometry(0, 0, "gray"), "Opened scan_64x32.raw as 64 × 32, gray."},
    };
    // All cases run in the same window one after the other, so each must replace the status, the
    // title and the options of the one before. The third, for instance, shows no trace of the
    // second's offset or stride.
    for (const auto& c : cases) {
        ASSERT_EQ(open_at(c.path, c.geometry), std::nullopt) << c.status;
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(title(), std::filesystem::path(c.path).filename().string() + c.frame + " \u2014 Form1");
        EXPECT_EQ(form->file_name, c.path);
    }
}

TEST_F(MainWindowGeometry, AFailedOpenChangesNothing)
{
    TempDir dir;
    write_file(dir / "dump.bin", chart12_file(64, 48));
    ASSERT_EQ(open_at(dir / "dump.bin", geometry(64, 48, "gray12le")), std::nullopt);
    conversion::Geometry narrow = geometry(64, 48, "gray12le");
    // A row of 64 samples at two bytes takes 128 bytes, so a stride of 100 would make rows
    // overlap. The same file was opened just before, which means the geometry alone causes the
    // failure.
    narrow.stride = 100;

    const std::optional<SeenBox> box = open_at(dir / "dump.bin", narrow);

    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text.toStdString(),
              "Cannot read " + (dir / "dump.bin") + ": the stride of 100 bytes is less than the 128 bytes of a row.");
    EXPECT_EQ(status(), "Opened dump.bin as 64 × 48, gray12le.");
    EXPECT_EQ(form->width(), 64U);
}

TEST_F(MainWindowGeometry, ALargePictureScrollsAndThe512SquareDoesNot)
{
    TempDir dir;
    write_file(dir / "square.raw", chart());
    ASSERT_EQ(open(dir / "square.raw"), std::nullopt);
    ASSERT_EQ(convert(), std::nullopt);
    // Scroll bars are shown and hidden from the message loop, so pending events are handled first.
    // Otherwise the two checks could pass merely because nothing had been updated yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(image().horizontalScrollBar()->isVisible());
    EXPECT_FALSE(image().verticalScrollBar()->isVisible());
    EXPECT_TRUE(preview_shows(chart()));

    write_file(dir / "wide.bin", chart12_file(1000, 700));
    ASSERT_EQ(open_at(dir / "wide.bin", geometry(1000, 700, "gray12le")), std::nullopt);
    ASSERT_EQ(convert(), std::nullopt);

    QScrollBar* across = image().horizontalScrollBar();
    QScrollBar* down = image().verticalScrollBar();
    // Qt shows them from the message loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return across->isVisible() && down->isVisible(); }));
    // Read only after both bars are visible, since they take room from the viewport. The maxima
    // below depend on the size that is left.
    const QSize seen = image().viewport()->size();
    EXPECT_EQ(across->maximum(), 1000 - seen.width());
    EXPECT_EQ(down->maximum(), 700 - seen.height());
    QImage shown = visible_area();
    EXPECT_EQ(qGray(shown.pixel(0, 0)), chart12_grey(0, 0));
    EXPECT_EQ(qGray(shown.pixel(5, 9)), chart12_grey(5, 9));

    // At the maximum the last picture pixel, (999, 699), lies in the last visible one. The top
    // left corner then shows column 1000 minus the visible width, and the row likewise.
    across->setValue(across->maximum());
    down->setValue(down->maximum());
    shown = visible_area();
    EXPECT_EQ(qGray(shown.pixel(seen.width() - 1, seen.height() - 1)), chart12_grey(999, 699)) << "the far corner";
    EXPECT_EQ(qGray(shown.pixel(0, 0)), chart12_grey(1000 - seen.width(), 700 - seen.height()));
    point_at(QPoint(2, 3));
    EXPECT_EQ(status(), chart12_readout(1000 - seen.width() + 2, 700 - seen.height() + 3)) << "in picture pixels";
    pointer_leaves();

    // The keyboard cursor is kept in view, with its frame.
    activate();
    // Gaining the focus puts the cursor at (0, 0), which is out of sight after the scrolling
    // above. The view has to return to the corner by itself, as the two scroll values confirm.
    widget(form->Image1)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(status(), chart12_readout(0, 0));
    EXPECT_EQ(across->value(), 0);
    EXPECT_EQ(down->value(), 0);
    // With Shift a step is 10 pixels, so 80 steps lead to column 800.
    for (int step = 0; step < 80; ++step)
        QTest::keyClick(widget(form->Image1), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(status(), chart12_readout(800, 0));
    // The pixel ends at 801 and its frame needs 3 more, so the visible part must end at 804. Its
    // start is 804 minus the visible width: the view moves no further than needed.
    EXPECT_EQ(across->value(), 800 + 3 + 1 - seen.width()) << "the cursor's frame at the right edge";
    EXPECT_EQ(down->value(), 0);
}

TEST_F(MainWindowGeometry, ThePointerReadsOutThePixelUnderIt)
{
    TempDir dir;
    write_file(dir / "dump.bin", chart12_file(200, 100));
    // All zeros, so its readouts would differ from the chart's. That makes it visible which of the
    // two files a later readout comes from.
    write_file(dir / "other.bin", Bytes(200 * 100 * 2, 0));
    point_at(QPoint(10, 10));
    EXPECT_EQ(status(), "") << "no readout before a picture is shown";
    ASSERT_EQ(open_at(dir / "dump.bin", geometry(200, 100, "gray12le")), std::nullopt);
    point_at(QPoint(10, 10));
    EXPECT_EQ(status(), "Opened dump.bin as 200 × 100, gray12le.") << "nor before it is converted";
    ASSERT_EQ(convert(), std::nullopt);

    point_at(QPoint(120, 37));
    EXPECT_EQ(status(), chart12_readout(120, 37));
    EXPECT_EQ(status(), "x 120, y 37: sample 1321, grey 82") << "the example, worked by hand";
    point_at(QPoint(199, 99));
    EXPECT_EQ(status(), chart12_readout(199, 99));
    // The columns run from 0 to 199, so 200 is the first position outside. The preview is wider
    // than the picture, and over the empty part the status returns to its last message.
    point_at(QPoint(200, 50));
    EXPECT_EQ(status(), "Wrote dump.bmp beside dump.bin.") << "past the picture's edge";
    point_at(QPoint(0, 0));
    EXPECT_EQ(status(), chart12_readout(0, 0));
    pointer_leaves();
    EXPECT_EQ(status(), "Wrote dump.bmp beside dump.bin.");

    // The readout is of the picture shown, until another is converted.
    ASSERT_EQ(open_at(dir / "other.bin", geometry(200, 100, "gray12le")), std::nullopt);
    // The second file is open but not converted, and the chart is still on display. The readout
    // must come from the samples of the picture shown and not from those of the file last opened.
    point_at(QPoint(120, 37));
    EXPECT_EQ(status(), chart12_readout(120, 37));
    pointer_leaves();
    EXPECT_EQ(status(), "Opened other.bin as 200 × 100, gray12le.");
}

TEST_F(MainWindowGeometry, TheReadoutGivesEachFormatsOwnValue)
{
    TempDir dir;
    // 3 x 2 grayf32le at 0:1: 0.1 and -2.5 in the first row; the file ends
    // inside the second.
    Bytes floats;
    // Four floats are 16 bytes, while 3 x 2 pixels need 24. The pixel at (0, 1) is the last one in
    // the file, and (1, 1) lies past its end.
    for (const float value : {0.0F, 0.1F, -2.5F, 1.0F}) {
        std::uint32_t bits = 0;
        // Copies the float's bit pattern into an integer, whose bytes are then written lowest
        // first. This gives the little-endian file on any machine.
        std::memcpy(&bits, &value, sizeof bits);
        for (int k = 0; k < 4; ++k)
            floats.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
    }
    write_file(dir / "floats.bin", floats);
    conversion::Geometry float_geometry = geometry(3, 2, "grayf32le");
    float_geometry.samples.levels = conversion::Levels{0, 1};
    ASSERT_EQ(open_at(dir / "floats.bin", float_geometry), std::nullopt);
    ASSERT_EQ(convert(), std::nullopt);
    point_at(QPoint(1, 0));
    // 0.1 of the range 0:1 is 25.5, which rounds to 26. The sample is shown as 0.1 and not as the
    // longer decimal the nearest float really has.
    EXPECT_EQ(status(), "x 1, y 0: sample 0.1, grey 26");
    point_at(QPoint(2, 0));
    // Values below the range are cut to grey 0, but the readout still gives the sample as stored.
    EXPECT_EQ(status(), "x 2, y 0: sample -2.5, grey 0");
    point_at(QPoint(1, 1));
    EXPECT_EQ(status(), "x 1, y 1: past the end of the file, grey 255");

    // s16be: signed, and inverted: the grey is after the levels and the inversion.
    write_file(dir / "signed.bin", Bytes{0xFF, 0x38, 0x00, 0x64});  // -200, 100
    // FF 38 as a signed big-endian word is -200. In the range -1000:1000 that is 800 of 2000, so
    // grey 102, and 153 after the inversion. Read as unsigned, or with its bytes swapped, it would
    // give another sample.
    conversion::Geometry signed_geometry = geometry(2, 1, "s16be");
    signed_geometry.samples.levels = conversion::Levels{-1000, 1000};
    signed_geometry.samples.invert = true;
    ASSERT_EQ(open_at(dir / "signed.bin", signed_geometry), std::nullopt);
    ASSERT_EQ(convert(), std::nullopt);
    point_at(QPoint(0, 0));
    EXPECT_EQ(status(), "x 0, y 0: sample -200, grey " + std::to_string(255 - test_support::reference_grey(-200, -1000, 1000)));
    point_at(QPoint(1, 0));
    EXPECT_EQ(status(), "x 1, y 0: sample 100, grey " + std::to_string(255 - test_support::reference_grey(100, -1000, 1000)));
}

// 32-bit words and doubles open and convert as raw2bmp converts them, and
// the readout gives their values in full.
TEST_F(MainWindowGeometry, WideWordsAndDoublesOpenAndConvertByTheirDefinition)
{
    TempDir dir;
    // A fixed seed makes the random files the same on every run, so a failure can be repeated. The
    // generator runs on through the loop, and each format gets different bytes.
    std::mt19937 random(32);
    for (const char* format : {"gray32be", "s32le", "grayf64be"}) {
        SCOPED_TRACE(format);
        const test_support::Request request{format, std::nullopt, false, 5, 3};
        // Three rows of five samples, with the row size taken from the format's layout, so the
        // file fits the geometry exactly and there is no padding.
        const Bytes file = test_support::random_file(format, 3 * test_support::row_size(test_support::layout_of(format), 5), random);
        write_file(dir / "wide.bin", file);
        ASSERT_EQ(open_at(dir / "wide.bin", geometry(5, 3, format)), std::nullopt);
        ASSERT_EQ(convert(), std::nullopt);
        // Compares the whole file, headers and palette included, with one built by the independent
        // reference decoder.
        EXPECT_EQ(read_file(dir / "wide.bmp"), test_support::bitmap(test_support::decode(file, request)));
        // Removed so that the next format is compared with a file of its own and not with a
        // leftover.
        std::filesystem::remove(dir / "wide.bmp");
    }
    // -2^31 and 0.1 as a double, whose shortest form is not a float's.
    write_file(dir / "s32.bin", Bytes{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05});
    ASSERT_EQ(open_at(dir / "s32.bin", geometry(2, 1, "s32be")), std::nullopt);
    ASSERT_EQ(convert(), std::nullopt);
    point_at(QPoint(0, 0));
    // The lowest 32-bit value has no positive counterpart, so a readout that negates it or goes
    // through a narrower type would go wrong here.
    EXPECT_EQ(status(), "x 0, y 0: sample -2147483648, grey 0");
    write_file(dir / "f64.bin", Bytes{0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F});  // 0x3FB999999999999A
    // The range is set by hand to 0:1, so the grey can be compared with a reference that uses the
    // same limits.
    conversion::Geometry f64 = geometry(1, 1, "grayf64le");
    f64.samples.levels = conversion::Levels{0, 1};
    ASSERT_EQ(open_at(dir / "f64.bin", f64), std::nullopt);
    ASSERT_EQ(convert(), std::nullopt);
    point_at(QPoint(0, 0));
    EXPECT_EQ(status(), "x 0, y 0: sample 0.1, grey " + std::to_string(test_support::reference_grey(0.1, 0, 1)));
}

TEST_F(MainWindowGeometry, TheArrowKeysMoveAKeyboardCursorWithTheSameReadout)
{
    activate();
    TempDir dir;
    write_file(dir / "dump.bin", chart12_file(40, 30));
    ASSERT_EQ(open_at(dir / "dump.bin", geometry(40, 30, "gray12le")), std::nullopt);
    ASSERT_EQ(convert(), std::nullopt);
    // Taken before the preview gets the focus, and used twice at the end: to find what the
    // cursor's frame changed, and to show that nothing of it remains.
    const QImage unfocused = visible_area();

    QTest::keyClick(widget(form->btn_trans), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), widget(form->Image1)) << "the preview follows btn_trans in the tab order";
    EXPECT_EQ(status(), chart12_readout(0, 0));
    // Each entry gives a key and where the cursor must be afterwards, starting at (0, 0). Shift
    // makes a step of 10. Movement stops at the edges: a second Up at row 0 changes nothing, and
    // from column 32 a step of 10 ends at 39, the last of 40.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::size_t x;
        std::size_t y;
    } steps[] = {
        {Qt::Key_Right, Qt::NoModifier, 1, 0},     {Qt::Key_Right, Qt::NoModifier, 2, 0},
        {Qt::Key_Down, Qt::NoModifier, 2, 1},      {Qt::Key_Down, Qt::ShiftModifier, 2, 11},
        {Qt::Key_Right, Qt::ShiftModifier, 12, 11}, {Qt::Key_Up, Qt::ShiftModifier, 12, 1},
        {Qt::Key_Up, Qt::NoModifier, 12, 0},       {Qt::Key_Up, Qt::NoModifier, 12, 0},
        {Qt::Key_Right, Qt::ShiftModifier, 22, 0}, {Qt::Key_Right, Qt::ShiftModifier, 32, 0},
        {Qt::Key_Right, Qt::ShiftModifier, 39, 0}, {Qt::Key_Left, Qt::NoModifier, 38, 0},
        {Qt::Key_Down, Qt::NoModifier, 38, 1},
    };
    for (const auto& step : steps) {
        QTest::keyClick(widget(form->Image1), step.key, step.modifiers);
        ASSERT_EQ(status(), chart12_readout(step.x, step.y));
        // The same text is put in the accessible description, so a screen reader gets the readout
        // as well.
        ASSERT_EQ(widget(form->Image1)->accessibleDescription().toStdString(), chart12_readout(step.x, step.y));
    }

    // The cursor is drawn around its pixel, which itself stays visible.
    const QImage focused = visible_area();
    // The frame lies outside the pixel: the neighbour on its left is black and the one after that
    // white, so it can be seen on any grey. The last check makes sure that the black is the
    // frame's and not the chart's.
    EXPECT_EQ(focused.pixel(38, 1), unfocused.pixel(38, 1));
    EXPECT_EQ(focused.pixel(37, 1), qRgb(0, 0, 0));
    EXPECT_EQ(focused.pixel(36, 1), qRgb(255, 255, 255));
    EXPECT_NE(unfocused.pixel(37, 1), qRgb(0, 0, 0));

    // The pointer's readout comes first, and the cursor's returns after it.
    point_at(QPoint(5, 6));
    EXPECT_EQ(status(), chart12_readout(5, 6));
    pointer_leaves();
    // The keyboard cursor stayed where it was while the pointer was in the preview, so its readout
    // can come back unchanged.
    EXPECT_EQ(status(), chart12_readout(38, 1));

    widget(form->btn_open)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(status(), "Wrote dump.bmp beside dump.bin.");
    EXPECT_EQ(widget(form->Image1)->accessibleDescription(), "");
    EXPECT_EQ(visible_area(), unfocused) << "no cursor without the focus";
}


// ---- Zoom ----

class MainWindowZoom : public MainWindowGeometry {
protected:
    // Converts a chart12 picture of that size and makes the window active.
    void show_chart(std::size_t width, std::size_t height)
    {
        // Overwrites the same file on each call, so a test can show pictures of several sizes in
        // turn. As in activate(), a failed assertion here leaves only this function.
        write_file(dir / "chart.bin", chart12_file(width, height));
        ASSERT_EQ(open_at(dir / "chart.bin", geometry(width, height, "gray12le")), std::nullopt);
        ASSERT_EQ(convert(), std::nullopt);
        activate();
    }
    // Sent to the window and not to the preview, since the zoom keys are to work wherever the
    // focus is. The window must be active, which show_chart() sees to.
    void keys(Qt::Key key) const { QTest::keyClick(window(), key, Qt::ControlModifier); }
    [[nodiscard]] QPoint scrolled() const
    {
        return {image().horizontalScrollBar()->value(), image().verticalScrollBar()->value()};
    }
    // The last line of the status line.
    [[nodiscard]] std::string zoom_line() const
    {
        // Without a newline rfind gives npos, and adding 1 wraps it to 0, so a status of one line
        // is returned whole.
        const std::string text = status();
        return text.substr(text.rfind('\n') + 1);
    }
    // What the screen pixel at `at` of the zoomed picture must show, by the
    // zoom's definition, `screen` screen pixels a `pixels` picture pixels:
    // enlarged, the pixel under it; reduced, the rounded mean of the chart's
    // greys it covers, cut by the picture's edge.
    static int expected_grey(QPoint at, std::int64_t screen, std::int64_t pixels, std::size_t width, std::size_t height)
    {
        // The first picture pixel under screen position x, cut at the picture's length. At a
        // quarter, position 37 starts at pixel 148. At 8 times, positions 296 to 303 all give
        // pixel 37.
        const auto first = [&](std::int64_t x, std::size_t length) {
            return std::min<std::size_t>(static_cast<std::size_t>(x * pixels / screen), length);
        };
        if (screen >= pixels)
            return chart12_grey(first(at.x(), width), first(at.y(), height));
        std::uint64_t sum = 0;
        std::uint64_t count = 0;
        // The box runs up to where the next screen pixel's box starts, so boxes neither overlap
        // nor leave gaps. At half size a width of 203 ends with position 101, which covers column
        // 202 alone.
        for (std::size_t y = first(at.y(), height); y < first(at.y() + 1, height); ++y)
            for (std::size_t x = first(at.x(), width); x < first(at.x() + 1, width); ++x) {
                sum += static_cast<std::uint64_t>(chart12_grey(x, y));
                ++count;
            }
        // Adding half the count rounds to the nearest grey, with halves upwards. `count` is not
        // zero as long as `at` lies on the zoomed picture, which differences() ensures.
        return static_cast<int>((sum + count / 2) / count);
    }
    // Every screen pixel in view against expected_grey; the first that differs.
    [[nodiscard]] std::string differences(std::int64_t screen, std::int64_t pixels, std::size_t width,
                                          std::size_t height) const
    {
        const QImage shown = visible_area();
        const QPoint offset = scrolled();
        // The zoomed size is rounded up, so that a rest of the picture still gets a screen pixel:
        // 203 columns at half size take 102.
        const QSize zoomed(static_cast<int>((static_cast<std::int64_t>(width) * screen + pixels - 1) / pixels),
                           static_cast<int>((static_cast<std::int64_t>(height) * screen + pixels - 1) / pixels));
        for (int y = 0; y < std::min(shown.height(), zoomed.height() - offset.y()); ++y)
            for (int x = 0; x < std::min(shown.width(), zoomed.width() - offset.x()); ++x) {
                // Adds the scroll offset to turn a place in the viewport into one on the whole
                // zoomed picture. Outside the picture nothing is compared.
                const int expected = expected_grey(QPoint(x, y) + offset, screen, pixels, width, height);
                if (qGray(shown.pixel(x, y)) != expected)
                    return "screen pixel " + std::to_string(x) + ", " + std::to_string(y) + " is " +
                           std::to_string(qGray(shown.pixel(x, y))) + ", not " + std::to_string(expected);
            }
        // An empty text means that no pixel differed, so the tests compare with "" and a failure
        // prints the first difference.
        return {};
    }

    // A member rather than a local, so the chart file outlives show_chart() for the rest of the
    // test.
    TempDir dir;
};

TEST_F(MainWindowZoom, CtrlPlusAndMinusStepByTwoFrom16thTo32)
{
    show_chart(200, 100);
    EXPECT_EQ(form->Image1->Zoom(), 1);
    EXPECT_EQ(status(), "Wrote chart.bmp beside chart.bin.") << "nothing said at 1:1";
    // Ctrl with the equals key counts as plus. The steps stop at 32 and at 1/16, where a further
    // press changes nothing, and Ctrl+0 returns to 1 from any zoom. All values are powers of two,
    // so they can be compared exactly.
    const struct {
        Qt::Key key;
        double zoom;
        const char* said;
    } steps[] = {
        {Qt::Key_Plus, 2, "Zoom 200 %"},    {Qt::Key_Equal, 4, "Zoom 400 %"},   {Qt::Key_Plus, 8, "Zoom 800 %"},
        {Qt::Key_Plus, 16, "Zoom 1600 %"},  {Qt::Key_Plus, 32, "Zoom 3200 %"},  {Qt::Key_Plus, 32, "Zoom 3200 %"},
        {Qt::Key_0, 1, ""},                 {Qt::Key_Minus, 0.5, "Zoom 50 %"},  {Qt::Key_Minus, 0.25, "Zoom 25 %"},
        {Qt::Key_Minus, 0.125, "Zoom 12.5 %"}, {Qt::Key_Minus, 0.0625, "Zoom 6.25 %"},
        {Qt::Key_Minus, 0.0625, "Zoom 6.25 %"}, {Qt::Key_Plus, 0.125, "Zoom 12.5 %"},
    };
    for (const auto& step : steps) {
        keys(step.key);
        ASSERT_EQ(form->Image1->Zoom(), step.zoom) << step.said;
        // At 1:1 the expected text is empty and no second line is added, not even its newline.
        EXPECT_EQ(status(), std::string("Wrote chart.bmp beside chart.bin.") + (*step.said != 0 ? "\n" : "") + step.said);
    }
}

TEST_F(MainWindowZoom, EnlargedEachPixelIsASquareAndReducedTheMeanOfThePixelsItCovers)
{
    // Odd sides: the last boxes are cut by the picture's edge.
    show_chart(203, 101);
    // One key press a pass, each building on the last: 2, 4 and 8 times. The numbers in the list
    // serve only to work out the expected scale.
    for (const int ups : {1, 2, 3}) {
        keys(Qt::Key_Plus);
        SCOPED_TRACE(std::to_string(1 << ups) + "x");
        EXPECT_EQ(differences(1 << ups, 1, 203, 101), "");
    }
    // At 8 times the picture is 1624 x 808 and larger than the preview, so the far corner has to
    // be checked on its own.
    image().horizontalScrollBar()->setValue(image().horizontalScrollBar()->maximum());
    image().verticalScrollBar()->setValue(image().verticalScrollBar()->maximum());
    EXPECT_EQ(differences(8, 1, 203, 101), "") << "scrolled to the far corner";
    keys(Qt::Key_0);
    EXPECT_EQ(scrolled(), QPoint(0, 0)) << "the natural size needs no scrolling";
    EXPECT_EQ(differences(1, 1, 203, 101), "");
    // After the return to natural size the presses lead to 1/2, 1/4, 1/8 and 1/16. At 1/16 the
    // last column covers 203 - 192 = 11 pixels and the last row 101 - 96 = 5.
    for (const int downs : {1, 2, 3, 4}) {
        keys(Qt::Key_Minus);
        SCOPED_TRACE("1/" + std::to_string(1 << downs));
        EXPECT_EQ(differences(1, 1 << downs, 203, 101), "");
    }
}

// Ctrl+9: as large as the preview holds the whole picture, and again as
// the window changes size; whole screen pixels a pixel when enlarged.
TEST_F(MainWindowZoom, CtrlNineFitsThePictureAndKeepsItFittedAsTheWindowChangesSize)
{
    show_chart(100, 1000);
    keys(Qt::Key_9);
    const QSize area = image().viewport()->size();
    // Makes sure that the picture really is taller than the preview. Its height then sets the
    // scale, as its width of 100 is no obstacle.
    ASSERT_LT(area.height(), 1000);
    EXPECT_TRUE(form->Image1->ZoomFits());
    EXPECT_DOUBLE_EQ(form->Image1->Zoom(), area.height() / 1000.0);
    EXPECT_FALSE(image().verticalScrollBar()->isVisible());
    EXPECT_EQ(scrolled(), QPoint(0, 0));
    // The scale here is no power of two but visible height over 1000, so it is given as a fraction
    // of whole numbers and the expected boxes stay exact.
    EXPECT_EQ(differences(area.height(), 1000, 100, 1000), "");
    // A search from position 0 that must match at 0 tests for a prefix. The percentage after it
    // depends on the preview's height and is left out.
    EXPECT_EQ(zoom_line().rfind("Zoom to fit: ", 0), 0U) << status();

    window()->resize(window()->width(), window()->height() + 100);
    QCoreApplication::processEvents();
    const QSize larger = image().viewport()->size();
    // The whole gain in window height must go to the preview, and the scale is then expected to
    // follow without another key press.
    EXPECT_EQ(larger.height(), area.height() + 100);
    EXPECT_DOUBLE_EQ(form->Image1->Zoom(), larger.height() / 1000.0) << "fitted again";
    EXPECT_EQ(differences(larger.height(), 1000, 100, 1000), "");
    const QImage shown = visible_area();
    const int bottom = larger.height() - 1;
    EXPECT_EQ(qGray(shown.pixel(0, bottom)), expected_grey(QPoint(0, bottom), larger.height(), 1000, 100, 1000))
        << "the bottom row is in view";

    // Smaller than the preview: enlarged by whole screen pixels.
    show_chart(40, 30);
    EXPECT_TRUE(form->Image1->ZoomFits()) << "a new picture is fitted too";
    // The division drops the remainder, so each pixel becomes a square of whole screen pixels.
    // With a visible area of 729 x 740 this would be min(18, 24) = 18, shown as 1800 %.
    const int whole = std::min(larger.width() / 40, larger.height() / 30);
    EXPECT_EQ(form->Image1->Zoom(), whole);
    EXPECT_EQ(zoom_line(), "Zoom to fit: " + std::to_string(whole * 100) + " %");
    EXPECT_EQ(differences(whole, 1, 40, 30), "");
    // Stepping by hand ends the fitting. The size it leads to is smaller than the fitted one,
    // whatever power of two that turns out to be.
    keys(Qt::Key_Minus);
    EXPECT_FALSE(form->Image1->ZoomFits());
    EXPECT_LT(form->Image1->Zoom(), whole);
    keys(Qt::Key_0);
    EXPECT_EQ(form->Image1->Zoom(), 1);
    EXPECT_EQ(status(), "Wrote chart.bmp beside chart.bin.");
}

TEST_F(MainWindowZoom, TheReadoutAndTheKeyboardCursorFollowTheZoom)
{
    show_chart(400, 300);
    // The keys build on the zoom the pass before left, so the order matters: two steps down to
    // 1/4, back to 1, then three steps up to 8. `screen` and `pixels` give the same scale as a
    // fraction.
    const struct {
        std::vector<Qt::Key> keys;
        int screen;
        int pixels;
    } zooms[] = {{{Qt::Key_Minus, Qt::Key_Minus}, 1, 4}, {{Qt::Key_0}, 1, 1}, {{Qt::Key_Plus, Qt::Key_Plus, Qt::Key_Plus}, 8, 1}};
    for (const auto& zoom : zooms) {
        for (const Qt::Key key : zoom.keys)
            keys(key);
        SCOPED_TRACE(std::to_string(zoom.screen) + "/" + std::to_string(zoom.pixels));
        // With the view at the corner a pointer position is also a position on the zoomed picture.
        // All three points lie on it even at 1/4, where it measures just 100 x 75.
        image().horizontalScrollBar()->setValue(0);
        image().verticalScrollBar()->setValue(0);
        // The pointer names the first pixel its screen pixel shows.
        for (const QPoint at : {QPoint(0, 0), QPoint(37, 21), QPoint(98, 73)}) {
            point_at(at);
            // Only the first line is compared, because a zoom line follows it unless the scale is
            // 1:1.
            EXPECT_EQ(status().substr(0, status().find('\n')),
                      chart12_readout(static_cast<std::size_t>(at.x() * zoom.pixels / zoom.screen),
                                      static_cast<std::size_t>(at.y() * zoom.pixels / zoom.screen)));
        }
        pointer_leaves();

        // The cursor steps a screen pixel at the least, and is kept in view.
        widget(form->Image1)->setFocus(Qt::TabFocusReason);
        for (int step = 0; step < 3; ++step)
            QTest::keyClick(widget(form->Image1), Qt::Key_Right);
        QTest::keyClick(widget(form->Image1), Qt::Key_Down);
        // When reduced, a screen pixel covers several picture pixels, and a step of one would
        // often not be visible. At 1/4 a key moves by 4, so three lead to column 12; at 1:1 and at
        // 8 times they lead to column 3.
        const int across = 3 * std::max(1, zoom.pixels);
        const int down = std::max(1, zoom.pixels);
        EXPECT_EQ(status().substr(0, status().find('\n')), chart12_readout(across, down));
        for (int step = 0; step < 30; ++step)
            QTest::keyClick(widget(form->Image1), Qt::Key_Right, Qt::ShiftModifier);
        // Thirty steps of ten, each multiplied in the same way, and cut at the last column. At 1/4
        // this ends at 399, otherwise at 3 + 300 = 303.
        const int x = std::min(399, across + 300 * std::max(1, zoom.pixels));
        EXPECT_EQ(status().substr(0, status().find('\n')), chart12_readout(x, down));
        const int right = (x + 1) * zoom.screen / zoom.pixels;  // where its square ends on the zoomed picture
        const int seen_from = image().horizontalScrollBar()->value();
        // The cursor's square and the 3 screen pixels of its frame must lie within the visible
        // columns, on the right here and on the left in the next line.
        EXPECT_LE(right + 3, seen_from + image().viewport()->width()) << "its frame is in view";
        EXPECT_GE(x * zoom.screen / zoom.pixels - 3, seen_from);
        widget(form->btn_trans)->setFocus(Qt::TabFocusReason);
        // Back to where it started, for the next zoom.
        widget(form->Image1)->setFocus(Qt::TabFocusReason);
        // Sixty steps of ten are more than the 400 columns, and one step of ten is more than the
        // rows gone down, so the cursor is at (0, 0) again for the next zoom.
        for (int step = 0; step < 60; ++step)
            QTest::keyClick(widget(form->Image1), Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(widget(form->Image1), Qt::Key_Up, Qt::ShiftModifier);
        widget(form->btn_trans)->setFocus(Qt::TabFocusReason);
    }
}

// Stepping through the frames of a capture while zoomed keeps the view on
// the same place of each; a picture of another size starts at its corner.
TEST_F(MainWindowZoom, APictureOfTheSameSizeKeepsTheViewAndAnotherStartsAtItsCorner)
{
    show_chart(1000, 700);
    keys(Qt::Key_Plus);
    image().horizontalScrollBar()->setValue(300);
    image().verticalScrollBar()->setValue(200);
    // Static, so the bytes still exist after the test body returns, when TearDown deletes the
    // form. The size equals the chart's, and that is what must preserve the view.
    static const Bytes next(1000 * 700, 128);
    form->Image1->Picture->ShowGreyLevels(1000, 700, next.data());
    EXPECT_EQ(scrolled(), QPoint(300, 200));
    EXPECT_EQ(form->Image1->Zoom(), 2);
    // Only the width differs, which is enough for the picture to count as another one and the view
    // to return to the corner.
    static const Bytes other(900 * 700, 64);
    form->Image1->Picture->ShowGreyLevels(900, 700, other.data());
    EXPECT_EQ(scrolled(), QPoint(0, 0));
    form->Image1->Picture->ShowGreyLevels(0, 0, nullptr);
}

TEST_F(MainWindowZoom, TheWheelScrollsByLinesAndWithCtrlZoomsAroundThePointer)
{
    show_chart(1000, 700);
    // Sends one wheel event to the viewport. A notch is 120 units of angle, positive when the
    // wheel turns away from the user. The pixel distance is left null, so the angle alone decides.
    const auto turn = [this](QPoint at, int notches, Qt::KeyboardModifiers modifiers) {
        QWidget* area = image().viewport();
        QWheelEvent wheel(QPointF(at), area->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area, &wheel);
    };
    turn(QPoint(100, 100), -1, Qt::NoModifier);
    const int line = image().fontMetrics().lineSpacing();
    EXPECT_GT(line, 3);
    // One notch towards the user scrolls down by the system's number of lines, each as high as a
    // line of the preview's font.
    EXPECT_EQ(scrolled(), QPoint(0, QApplication::wheelScrollLines() * line)) << "whole lines a notch";
    turn(QPoint(100, 100), 1, Qt::NoModifier);
    EXPECT_EQ(scrolled(), QPoint(0, 0));

    // The pixel under the pointer stays under it.
    const QPoint at(150, 90);
    point_at(at);
    ASSERT_EQ(status(), chart12_readout(150, 90));
    turn(at, 2, Qt::ControlModifier);
    EXPECT_EQ(form->Image1->Zoom(), 4);
    // Pixel 150 now starts at 150 * 4 = 600 on the zoomed picture. To lie under the pointer at 150
    // the view must start at 450, and by the same sum 360 - 90 = 270 down.
    EXPECT_EQ(scrolled(), QPoint(150 * 4 - at.x(), 90 * 4 - at.y()));
    EXPECT_EQ(status(), chart12_readout(150, 90) + "\nZoom 400 %");
    turn(at, -3, Qt::ControlModifier);
    // Three notches back halve the zoom three times, from 4 to 0.5. The picture is then 500 x 350
    // and fits the preview, so keeping the pixel under the pointer gives way to showing it from
    // its corner.
    EXPECT_EQ(form->Image1->Zoom(), 0.5);
    EXPECT_EQ(scrolled(), QPoint(0, 0)) << "the whole width is in view";
}

}  // namespace
