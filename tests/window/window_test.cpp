// SPDX-License-Identifier: MIT
// The real window, built from its stored layout, clicked through its real
// buttons on Qt's offscreen platform. Error boxes are the real message boxes,
// answered as a user would.

#include "tests/support/temp_dir.h"
#include "tests/window/ui.h"
#include "toolkit/qt_state.h"
#include "toolkit/testing.h"
#include "window/raw_to_bmp.h"

#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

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
    Bytes bytes(conversion::raw_size);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = static_cast<std::uint8_t>((k / 512 * 3 + k % 512) % 256);
    return bytes;
}

class MainWindow : public testing::Test {
protected:
    void SetUp() override
    {
        form = new TForm1(Application);
        window()->show();
    }
    void TearDown() override
    {
        toolkit::testing::answer_open_dialogs({});
        delete form;
    }

    [[nodiscard]] QWidget* window() const { return FormState::of(*form).widget.data(); }
    static QWidget* widget(const TControl* control) { return ControlState::of(*control).widget.data(); }

    // Clicks btn_open with the dialog answering `path` (or cancelling).
    std::optional<SeenBox> open(const std::optional<std::string>& path)
    {
        toolkit::testing::answer_open_dialogs([path, this](const QString& folder) -> std::optional<QString> {
            dialog_folders.push_back(folder.toStdString());
            if (!path)
                return std::nullopt;
            return QString::fromUtf8(path->c_str());
        });
        return ui::click_and_answer(widget(form->btn_open));
    }
    std::optional<SeenBox> convert() { return ui::click_and_answer(widget(form->btn_trans)); }

    [[nodiscard]] QImage preview() const { return window()->grab().toImage(); }

    // Sends a drop of `urls` to the window, as a file manager would.
    void drop(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window(), &enter);
        dropped_accepted = enter.isAccepted();
        QDropEvent event(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window(), &event);
    }

    TForm1* form = nullptr;
    std::vector<std::string> dialog_folders;  // where each dialog started
    bool dropped_accepted = false;
};

TEST_F(MainWindow, IsBuiltFromItsStoredLayout)
{
    EXPECT_EQ(form->Name, "Form1");
    EXPECT_EQ(window()->windowTitle(), "Form1");
    EXPECT_EQ(window()->pos(), QPoint(192, 114));
    EXPECT_EQ(window()->size(), QSize(870, 640));
    EXPECT_EQ(window()->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(window()->font().family(), "MS Sans Serif");
    EXPECT_EQ(window()->font().pixelSize(), 11);
    EXPECT_FALSE(window()->font().bold() || window()->font().italic());
    EXPECT_EQ(FormState::of(*form).pixels_per_inch, 96);
    EXPECT_EQ(FormState::of(*form).text_height, 13);
    EXPECT_FALSE(FormState::of(*form).old_create_order);

    struct ButtonCase {
        TButton* button;
        const char* name;
        QRect geometry;
        int tab_order;
    };
    for (const ButtonCase& c : {ButtonCase{form->btn_open, "btn_open", {760, 24, 75, 25}, 0},
                                ButtonCase{form->btn_trans, "btn_trans", {760, 64, 75, 25}, 1}}) {
        ASSERT_NE(c.button, nullptr) << c.name;
        EXPECT_EQ(c.button->Name, c.name);
        EXPECT_EQ(static_cast<QPushButton*>(widget(c.button))->text(), c.name);
        EXPECT_EQ(widget(c.button)->geometry(), c.geometry) << c.name;
        EXPECT_EQ(ControlState::of(*c.button).tab_order, c.tab_order) << c.name;
    }
    EXPECT_EQ(widget(form->btn_open)->nextInFocusChain(), widget(form->btn_trans));

    ASSERT_NE(form->OpenDialog1, nullptr);
    EXPECT_EQ(form->OpenDialog1->Name, "OpenDialog1");

    ASSERT_NE(form->Image1, nullptr);
    const auto& image = static_cast<ImageWidget&>(*widget(form->Image1));
    EXPECT_EQ(image.geometry(), QRect(0, 0, 729, 640)) << "aligned left: the full client height";
    EXPECT_FALSE(image.stretch || image.center || image.proportional || image.auto_size);
    EXPECT_EQ(ControlState::of(*form->Image1).align, toolkit::Align::left);
}

TEST_F(MainWindow, PreviewKeepsToTheLeftEdgeWhenTheWindowResizes)
{
    window()->resize(900, 500);
    EXPECT_EQ(widget(form->Image1)->geometry(), QRect(0, 0, 729, 500));
}

TEST_F(MainWindow, StartsEmptyAndBlack)
{
    EXPECT_EQ(form->file_name, "");
    EXPECT_TRUE(std::ranges::all_of(form->raw_data, [](const conversion::RawRow& row) {
        return std::ranges::all_of(row, [](std::uint8_t pixel) { return pixel == 0; });
    }));
}

TEST_F(MainWindow, OpensConvertsAndShowsThePictureUprightAtNaturalSize)
{
    TempDir dir;
    const Bytes raw = chart();
    write_file(dir / "head.raw", raw);

    EXPECT_EQ(open(dir / "head.raw"), std::nullopt);
    EXPECT_EQ(form->file_name, dir / "head.raw");
    EXPECT_EQ(convert(), std::nullopt);

    EXPECT_EQ(form->file_name, dir / "head.raw");
    EXPECT_EQ(read_file(dir / "head.bmp").size(), 263222U);
    const QImage shown = preview();
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            ASSERT_EQ(qGray(shown.pixel(x, y)), raw[static_cast<std::size_t>(y) * 512 + x])
                << "at " << x << ", " << y;
    const QRgb background = window()->palette().color(QPalette::Window).rgb();
    EXPECT_EQ(shown.pixel(512, 0), background) << "nothing right of the picture";
    EXPECT_EQ(shown.pixel(0, 512), background) << "nothing below the picture";
}

TEST_F(MainWindow, OpeningAnotherFileLeavesThePreviewUntilConverted)
{
    TempDir dir;
    write_file(dir / "first.raw", chart());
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
    const auto pixels = std::make_unique<conversion::RawData>(form->raw_data);
    const QImage before = preview();

    EXPECT_EQ(open(std::nullopt), std::nullopt);

    EXPECT_EQ(form->file_name, dir / "head.raw");
    EXPECT_TRUE(form->raw_data == *pixels);
    EXPECT_EQ(preview(), before);
}

TEST_F(MainWindow, ShortAndLongFilesConvertWithoutAMessage)
{
    TempDir dir;
    write_file(dir / "short.raw", Bytes(1000, 0));
    write_file(dir / "long.raw", Bytes(300000, 0));

    for (const char* name : {"short", "long"}) {
        EXPECT_EQ(open(dir / (std::string(name) + ".raw")), std::nullopt) << name;
        EXPECT_EQ(convert(), std::nullopt) << name;
        EXPECT_EQ(read_file(dir / (std::string(name) + ".bmp")).size(), 263222U) << name;
    }
}

TEST_F(MainWindow, ConvertingBeforeOpeningWritesNothingAndSaysSo)
{
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());

    const std::optional<SeenBox> box = convert();
    std::filesystem::current_path(previous);

    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text, "No raw image has been opened yet.");
    EXPECT_EQ(box->icon, QMessageBox::Critical);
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
    const auto pixels = std::make_unique<conversion::RawData>(form->raw_data);
    const QImage before = preview();

    const std::optional<SeenBox> box = open(dir / "missing.raw");

    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text.toStdString(), "Cannot read " + (dir / "missing.raw") + ": No such file or directory.");
    EXPECT_EQ(form->file_name, dir / "good.raw");
    EXPECT_TRUE(form->raw_data == *pixels);
    EXPECT_EQ(preview(), before);

    // A later conversion still writes the previous picture under its own name.
    std::filesystem::remove(dir / "good.bmp");
    EXPECT_EQ(convert(), std::nullopt);
    EXPECT_EQ(read_file(dir / "good.bmp").size(), 263222U);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.bmp"));
}

struct UnwritableCase {
    const char* name;
    const char* source;
    void (*prepare)(const TempDir& dir);
    const char* reason;
};

void PrintTo(const UnwritableCase& c, std::ostream* out)
{
    *out << c.name;
}

class MainWindowUnwritable : public MainWindow, public testing::WithParamInterface<UnwritableCase> {};

TEST_P(MainWindowUnwritable, ShowsTheOutputPathAndKeepsThePreview)
{
    const UnwritableCase& c = GetParam();
    TempDir dir;
    write_file(dir / "earlier.raw", chart());
    ASSERT_EQ(open(dir / "earlier.raw"), std::nullopt);
    ASSERT_EQ(convert(), std::nullopt);
    const QImage before = preview();
    write_file(dir / c.source, Bytes(conversion::raw_size, 200));
    c.prepare(dir);
    ASSERT_EQ(open(dir / c.source), std::nullopt);
    const Bytes source_before = read_file(dir / c.source);

    const std::optional<SeenBox> box = convert();

    ASSERT_TRUE(box.has_value());
    const std::string output = conversion::output_path(dir / c.source);
    EXPECT_EQ(box->text.toStdString(), "Cannot write " + output + ": " + c.reason + ".");
    EXPECT_EQ(preview(), before);
    EXPECT_EQ(read_file(dir / c.source), source_before);
}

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

    EXPECT_EQ(dialog_folders, (std::vector<std::string>{"", dir / "scans", dir / "scans", dir.path().string()}))
        << "the current folder first, then the last file's folder; a cancel changes nothing";
}

TEST_F(MainWindow, CtrlOOpensThroughTheOpenButtonAndCtrlQCloses)
{
    TempDir dir;
    write_file(dir / "head.raw", chart());
    toolkit::testing::answer_open_dialogs([&dir](const QString&) -> std::optional<QString> {
        return QString::fromStdString(dir / "head.raw");
    });
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));

    QTest::keyClick(window(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(form->file_name, dir / "head.raw");

    QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window()->isVisible());
}

TEST_F(MainWindow, ButtonsAndPreviewTellScreenReadersWhatTheyDo)
{
    struct Expected {
        QWidget* widget;
        const char* tooltip;
        const char* name;
        bool described;
    };
    for (const Expected& e :
         {Expected{widget(form->btn_open), "Open a raw image (Ctrl+O)", "Open a raw image (Ctrl+O)", true},
          Expected{widget(form->btn_trans), "Convert to BMP and show it", "Convert to BMP and show it", true},
          Expected{widget(form->Image1), "", "Preview of the converted bitmap", false}}) {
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

    drop({QUrl::fromLocalFile(QString::fromStdString(dir / "head.raw"))});

    EXPECT_TRUE(dropped_accepted);
    EXPECT_EQ(form->file_name, dir / "head.raw");
    EXPECT_EQ(convert(), std::nullopt);
    EXPECT_EQ(read_file(dir / "head.bmp").size(), 263222U);
}

TEST_F(MainWindow, DroppingAnythingElseIsIgnored)
{
    TempDir dir;
    write_file(dir / "a.raw", chart());
    write_file(dir / "b.raw", chart());
    const QList<QList<QUrl>> drops{
        {QUrl::fromLocalFile(QString::fromStdString(dir / "a.raw")),
         QUrl::fromLocalFile(QString::fromStdString(dir / "b.raw"))},
        {QUrl("https://example.org/scan.raw")},
        {}};

    for (const QList<QUrl>& urls : drops) {
        drop(urls);
        EXPECT_FALSE(dropped_accepted) << urls.size() << " URLs";
        EXPECT_EQ(form->file_name, "") << urls.size() << " URLs";
    }
}

TEST_F(MainWindow, AnUnreadableDroppedFileShowsTheErrorBox)
{
    TempDir dir;
    std::optional<SeenBox> box = ui::answer_boxes([&] { drop({QUrl::fromLocalFile(QString::fromStdString(dir / "gone.raw"))}); });

    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text.toStdString(), "Cannot read " + (dir / "gone.raw") + ": No such file or directory.");
    EXPECT_EQ(form->file_name, "");
}

TEST_F(MainWindow, WindowCarriesTheProgramsIcon)
{
    Application->SetIcon(TForm1::Icon);

    const QImage icon = window()->windowIcon().pixmap(64, 64).toImage();
    ASSERT_FALSE(icon.isNull());
    // Our icon's arrow is blue (#3a6ea5); Qt's generic icon has none.
    bool has_arrow = false;
    for (int y = 0; y < icon.height() && !has_arrow; ++y)
        for (int x = 0; x < icon.width() && !has_arrow; ++x)
            has_arrow = icon.pixelColor(x, y) == QColor(0x3a, 0x6e, 0xa5);
    EXPECT_TRUE(has_arrow);
    EXPECT_EQ(TForm1::DesktopId, "org.rawtobmp.RawToBmp");
}

}  // namespace
