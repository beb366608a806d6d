// SPDX-License-Identifier: MIT
// The toolkit's own promises: layouts that fail clearly, the picture
// loader's messages and the error box's full stop.

#include "conversion/quote.h"
#include "tests/support/reference_bmp.h"
#include "tests/support/temp_dir.h"
#include "tests/window/ui.h"
#include "toolkit/qt_state.h"
#include "toolkit/vcl.h"

#include <QLabel>
#include <QScreen>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <ostream>

namespace {

using test_support::Bytes;
using test_support::TempDir;
using test_support::write_file;

class TTestForm : public TForm {
public:
    TTestForm(TComponent* Owner, std::string_view layout)
        : TForm(Owner, {"TTestForm", layout, {{"Clicked", [this](TObject*) { ++clicks; }}}})
    {
    }
    using TForm::Component;
    int clicks = 0;
};

std::string layout_with(const std::string& body)
{
    return "object Form: TTestForm\n" + body + "end\n";
}

struct BadLayout {
    const char* name;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    std::string layout;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* message;
};

void PrintTo(const BadLayout& c, std::ostream* out)
{
    *out << c.name;
}

class Layout : public testing::TestWithParam<BadLayout> {};

TEST_P(Layout, FailsAtStartUpNamingWhatIsWrong)
{
    try {
        const std::unique_ptr<TTestForm> form(new TTestForm(Application, GetParam().layout));
        FAIL() << "the form was created";
    } catch (const Exception& exception) {
        EXPECT_EQ(exception.Message(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Layout,
    testing::Values(
        BadLayout{"UnknownHandler",
                  layout_with("  object b: TButton\n    OnClick = Clickd\n  end\n"),
                  "Layout line 3: unknown handler Clickd for b.OnClick"},
        BadLayout{"UnknownClass", layout_with("  object p: TPanel\n  end\n"),
                  "Layout line 2: unknown class TPanel of p"},
        BadLayout{"UnknownProperty", layout_with("  object b: TButton\n    Colour = clRed\n  end\n"),
                  "Layout line 3: b has no property Colour"},
        BadLayout{"UnknownValue", layout_with("  object i: TImage\n    Align = alMiddle\n  end\n"),
                  "Layout line 3: unknown value alMiddle for Align"},
        BadLayout{"WrongKindOfValue", layout_with("  Width = 'wide'\n"),
                  "Layout line 2: Width must be a whole number"},
        BadLayout{"WrongKindOfCaption", layout_with("  object b: TButton\n    Caption = 5\n  end\n"),
                  "Layout line 3: Caption must be a quoted string"},
        BadLayout{"SameNameTwice", layout_with("  object b: TButton\n  end\n  object b: TButton\n  end\n"),
                  "Layout line 4: a second component named b"},
        BadLayout{"MissingEnd", "object Form: TTestForm\n  object b: TButton\nend\n",
                  "Layout line 3: object Form has no 'end'"},
        BadLayout{"OtherFormsLayout", "object Form: TOtherForm\nend\n",
                  "The layout is for class TOtherForm, not TTestForm"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Layout, BindsHandlersByName)
{
    const std::unique_ptr<TTestForm> form(new TTestForm(
        Application, layout_with("  object b: TButton\n    Caption = 'it''s'\n    OnClick = Clicked\n  end\n")));
    auto* button = form->Component<TButton>("b");
    EXPECT_TRUE(static_cast<bool>(button->OnClick));
    toolkit::FormState::of(*form).widget->show();
    EXPECT_EQ(static_cast<QPushButton*>(toolkit::ControlState::of(*button).widget.data())->text(), "it's");
}

// The layout's captions and what screen readers say are there from the
// start; a program's change after has the last word.
TEST(Layout, CaptionsAndAccessibleTextsAreSetAsTheFormIsBuilt)
{
    const std::unique_ptr<TTestForm> form(new TTestForm(
        Application, layout_with("  object b: TButton\n    Caption = 'Go'\n    AccessibleDescription = 'Goes'\n  end\n"
                                 "  object l: TLabel\n    Caption = 'from the layout'\n    AccessibleName = 'Status'\n  end\n")));
    auto* button = static_cast<QPushButton*>(toolkit::ControlState::of(*form->Component<TButton>("b")).widget.data());
    auto* label = form->Component<TLabel>("l");

    EXPECT_EQ(button->text(), "Go");
    EXPECT_EQ(button->accessibleDescription(), "Goes");
    EXPECT_EQ(toolkit::ControlState::of(*label).widget->accessibleName(), "Status");
    EXPECT_EQ(label->Caption(), "from the layout");
    label->SetCaption("from the program");
    toolkit::FormState::of(*form).widget->show();
    EXPECT_EQ(label->Caption(), "from the program");
    EXPECT_TRUE(button->isVisible());
}

// At 150 % scale a 1280 x 1024 screen has room for 853 x 682 (the tests'
// second screen): the form must shrink to it and stay on it, so that its
// controls can be reached.
TEST(Layout, AFormLargerThanItsScreenFitsOnIt)
{
    const std::unique_ptr<TTestForm> form(new TTestForm(
        Application, layout_with("  Left = 1472\n  Top = 114\n  Width = 870\n  Height = 640\n"
                                 "  object b: TButton\n    Left = 760\n    Top = 24\n    Width = 75\n  end\n")));
    QWidget* window = toolkit::FormState::of(*form).widget.data();
    window->show();
    const QRect available = window->screen()->availableGeometry();

    EXPECT_EQ(window->screen()->name(), "scaled");
    // Positions are the frame's, which the window manager adds around it.
    EXPECT_TRUE(available.contains(window->pos())) << "it starts on the screen";
    // Qt's offscreen platform frames its windows, as a window manager does.
    EXPECT_EQ(window->frameGeometry().width(), available.width()) << "only as much smaller as it must be";
    EXPECT_TRUE(available.contains(window->frameGeometry())) << "its frame too is on the screen";
    EXPECT_EQ(window->height(), 640);
    EXPECT_LE(window->minimumWidth(), available.width());
    const QWidget* button = toolkit::ControlState::of(*form->Component<TButton>("b")).widget.data();
    EXPECT_TRUE(available.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
        << "the button can be reached";
}

// The main window's layout on that screen: the picture aligned left gives
// up the width that is missing, and the button and the label right of it
// move left with it, whole.
TEST(Layout, OnAScreenTooNarrowTheControlAlignedLeftGivesUpTheWidth)
{
    const std::unique_ptr<TTestForm> form(new TTestForm(
        Application, layout_with("  Left = 1472\n  Top = 114\n  Width = 870\n  Height = 640\n"
                                 "  object i: TImage\n    Width = 729\n    Align = alLeft\n  end\n"
                                 "  object b: TButton\n    Left = 760\n    Top = 24\n    Width = 75\n  end\n"
                                 "  object l: TLabel\n    Left = 737\n    Top = 104\n    Width = 125\n"
                                 "    Anchors = [akLeft, akTop, akRight]\n  end\n")));
    QWidget* window = toolkit::FormState::of(*form).widget.data();
    window->show();
    QCoreApplication::processEvents();
    const int short_by = 870 - window->width();
    ASSERT_GT(short_by, 0);
    const auto place = [&form](const char* name) {
        return toolkit::ControlState::of(*form->Component<TControl>(name)).widget->geometry();
    };
    EXPECT_EQ(place("i"), QRect(0, 0, 729 - short_by, window->height()));
    EXPECT_EQ(place("b"), QRect(760 - short_by, 24, 75, place("b").height()));
    EXPECT_EQ(place("l").left(), 737 - short_by);
    EXPECT_EQ(place("l").width(), 125);
    EXPECT_TRUE(window->rect().contains(place("b"))) << "the button is whole";

    // Given room again, each is as laid out.
    window->setScreen(QGuiApplication::primaryScreen());
    window->move(100, 100);
    window->resize(870, 640);
    QCoreApplication::processEvents();
    EXPECT_EQ(place("i"), QRect(0, 0, 729, 640));
    EXPECT_EQ(place("b").left(), 760);
    EXPECT_EQ(place("l"), QRect(737, 104, 125, place("l").height()));
}

// On Windows a focused push button takes Return as well as Space.
TEST(Button, ReturnEnterAndSpacePressTheFocusedButton)
{
    const std::unique_ptr<TTestForm> form(new TTestForm(
        Application, layout_with("  object b: TButton\n    OnClick = Clicked\n    TabOrder = 0\n  end\n")));
    QWidget* button = toolkit::ControlState::of(*form->Component<TButton>("b")).widget.data();
    QWidget* window = toolkit::FormState::of(*form).widget.data();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    button->setFocus();

    // A key press animates the click, which lands a moment later. (QtTest's
    // QTRY_COMPARE would report to QtTest's log, which GoogleTest never reads.)
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        const int before = form->clicks;
        QTest::keyClick(button, key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->clicks == before + 1; })) << "key " << key;
        EXPECT_EQ(form->clicks, before + 1) << "key " << key;
    }
    // An animated click shows the button pressed at once; A must not.
    QTest::keyClick(button, Qt::Key_A);
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(button)->isDown()) << "other keys do nothing";
    QCoreApplication::processEvents();
    EXPECT_EQ(form->clicks, 3) << "other keys do nothing";
}

// A spin box's Qt box loads the fonts as it is made: it is made when the
// control is first to be seen, with all that it was given until then, in
// its place in the tab order; or as the form shows, when it shows with it.
TEST(SpinEdit, ItsBoxIsMadeWhenFirstShownWithWhatItWasGiven)
{
    const std::string layout = layout_with(
        "  object a: TButton\n    TabOrder = 0\n  end\n"
        "  object s: TSpinEdit\n    Left = 10\n    Top = 40\n    Width = 75\n    Height = 21\n"
        "    MinValue = 1\n    MaxValue = 5\n    Value = 3\n    TabOrder = 1\n    OnChange = Clicked\n"
        "    Hint = 'Which one'\n    AccessibleName = 'Frame'\n    AccessibleDescription = 'Which is shown'\n  end\n"
        "  object c: TButton\n    Top = 80\n    TabOrder = 2\n  end\n");
    const std::unique_ptr<TTestForm> form(new TTestForm(Application, layout));
    auto* spin = form->Component<TSpinEdit>("s");
    const auto widget = [](const TControl* control) { return toolkit::ControlState::of(*control).widget.data(); };
    QWidget* window = toolkit::FormState::of(*form).widget.data();
    spin->SetVisible(false);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(qobject_cast<QSpinBox*>(widget(spin)), nullptr) << "no box while hidden";
    EXPECT_EQ(spin->Value(), 3);

    // Changes by the program before the box is made are told, and kept within the range.
    spin->SetRange(2, 20);
    EXPECT_EQ(spin->Value(), 3);
    spin->SetValue(40);
    EXPECT_EQ(spin->Value(), 20);
    EXPECT_EQ(form->clicks, 1);
    spin->SetValue(20);
    EXPECT_EQ(form->clicks, 1) << "no change, nothing told";
    spin->SetRange(1, 7);
    EXPECT_EQ(spin->Value(), 7);
    EXPECT_EQ(form->clicks, 2);
    spin->SetEnabled(false);

    spin->SetVisible(true);
    auto* box = qobject_cast<QSpinBox*>(widget(spin));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->geometry(), QRect(10, 40, 75, 21));
    EXPECT_EQ(box->minimum(), 1);
    EXPECT_EQ(box->maximum(), 7);
    EXPECT_EQ(box->value(), 7);
    EXPECT_EQ(box->toolTip(), "Which one");
    EXPECT_EQ(box->accessibleName(), "Frame");
    EXPECT_EQ(box->accessibleDescription(), "Which is shown");
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(form->clicks, 2) << "making the box changes no value";
    spin->SetEnabled(true);
    QWidget* first = widget(form->Component<TButton>("a"));
    EXPECT_EQ(QApplication::focusWidget(), first) << "the first in the tab order has the focus";
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(QApplication::focusWidget() == box || box->isAncestorOf(QApplication::focusWidget()))
        << "the box keeps its place in the tab order";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), widget(form->Component<TButton>("c")));
    box->setValue(5);
    EXPECT_EQ(form->clicks, 3) << "the box tells its changes";
    EXPECT_EQ(spin->Value(), 5);

    // One that shows with its form has its box as the form shows.
    const std::unique_ptr<TTestForm> shown(new TTestForm(Application, layout));
    toolkit::FormState::of(*shown).widget->show();
    auto* shown_box = qobject_cast<QSpinBox*>(widget(shown->Component<TSpinEdit>("s")));
    ASSERT_NE(shown_box, nullptr);
    EXPECT_TRUE(shown_box->isVisible());
    EXPECT_EQ(shown_box->value(), 3);
}

class PictureLoading : public testing::Test {
protected:
    std::unique_ptr<TTestForm> form{new TTestForm(Application, layout_with("  object i: TImage\n  end\n"))};
    TImage* image = form->Component<TImage>("i");

    std::string load_error(const std::string& path)
    {
        try {
            image->Picture->LoadFromFile(path);
        } catch (const Exception& exception) {
            return exception.Message();
        }
        return "no error";
    }
};

TEST_F(PictureLoading, SaysWhenTheFileCannotBeOpenedOrIsNoBitmap)
{
    TempDir dir;
    write_file(dir / "garbage.bmp", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'});

    EXPECT_EQ(load_error(dir / "missing.bmp"), "Cannot open file " + (dir / "missing.bmp"));
    EXPECT_EQ(load_error(dir / "garbage.bmp"), "Bitmap image is not valid");
    EXPECT_TRUE(static_cast<toolkit::ImageWidget&>(*toolkit::ControlState::of(*image).widget).picture.isNull())
        << "a failed load shows nothing new";
}

// Latin-1 "café", which is no UTF-8: the file is found by its bytes, and a
// message quotes its name as the program quotes names.
TEST_F(PictureLoading, FindsANameThatIsNotUtf8ByItsBytes)
{
    TempDir dir;
    const std::string path = dir / "caf\xe9.bmp";
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(dir / "ascii.bmp"), "BMP"));
    std::filesystem::rename(dir / "ascii.bmp", path);

    EXPECT_EQ(load_error(path), "no error");
    EXPECT_EQ(static_cast<toolkit::ImageWidget&>(*toolkit::ControlState::of(*image).widget).picture.size(), QSize(3, 2));

    std::filesystem::remove(path);
    EXPECT_EQ(load_error(path), "Cannot open file " + conversion::quote(path));
}

// Qt's own reader stops at 16384 x 16384 pixels; the programs write up to
// 32768 x 32768. A black bitmap just beyond it, sparse on disk, with a grey
// pixel at its top-left and at its bottom-right corner.
TEST_F(PictureLoading, ShowsABitmapBeyondQtsOwnReadersLimit)
{
    TempDir dir;
    constexpr int width = 16400;
    constexpr int height = 16401;
    Bytes headers = test_support::reference_bmp(Bytes{0}, 1, 1);
    headers.resize(14 + 40 + 1024);
    const auto put32 = [&headers](std::size_t at, std::uint32_t value) {
        for (std::size_t k = 0; k < 4; ++k)
            headers[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
    };
    const std::uint64_t pixels = std::uint64_t{width} * height;
    put32(2, static_cast<std::uint32_t>(headers.size() + pixels));
    put32(18, width);
    put32(22, height);
    put32(34, static_cast<std::uint32_t>(pixels));
    const std::string path = dir / "large.bmp";
    write_file(path, headers);
    const auto put_byte = [&path](std::uint64_t at, std::uint8_t value) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, &value, 1, static_cast<off_t>(at)), 1);
        ::close(fd);
    };
    // Rows bottom-up: the top row is the last in the file.
    put_byte(headers.size() + std::uint64_t{width} * (height - 1), 200);
    put_byte(headers.size() + width - 1, 100);
    std::filesystem::resize_file(path, headers.size() + pixels);

    ASSERT_EQ(load_error(path), "no error");
    const QImage& shown = static_cast<toolkit::ImageWidget&>(*toolkit::ControlState::of(*image).widget).picture;
    EXPECT_EQ(shown.size(), QSize(width, height));
    EXPECT_EQ(shown.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(shown.constScanLine(0)[0], 200) << "upright";
    EXPECT_EQ(shown.constScanLine(height - 1)[width - 1], 100);
    EXPECT_EQ(shown.constScanLine(height - 1)[0], 0);

    std::filesystem::resize_file(path, headers.size() + pixels - 1);
    EXPECT_EQ(load_error(path), "Bitmap image is not valid") << "one byte short";
}

struct FullStopCase {
    const char* message;
    // cppcheck-suppress unusedStructMember ; read through GetParam(), which the checker does not follow
    const char* shown;
};

void PrintTo(const FullStopCase& c, std::ostream* out)
{
    *out << '"' << c.message << '"';
}

class ShowException : public testing::TestWithParam<FullStopCase> {};

TEST_P(ShowException, ShowsAnErrorBoxWithAFullStopAfterCharactersThatSortAfterIt)
{
    const Exception exception(GetParam().message);
    const auto box = ui::answer_boxes([&exception] { Application->ShowException(&exception); });
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text.toStdString(), GetParam().shown);
    EXPECT_EQ(box->icon, QMessageBox::Critical);
    EXPECT_EQ(box->title.toStdString(), Application->Title);
    EXPECT_EQ(box->copied.toStdString(), GetParam().shown) << "Ctrl+C copies the message";
}

// A folder's name has no space to break at; the box must wrap it anywhere
// rather than cut it off, and still copy the message as it is.
TEST(ShowExceptionPaths, LongFolderNamesWrapInsideTheBox)
{
    const std::string message = "Cannot read /" + std::string(250, 'a') + "/" + std::string(250, 'b') + "/scan.raw: No such file";
    const Exception exception(message);
    int overflow = -1;
    int box_width = 0;
    const auto box = ui::answer_boxes([&exception] { Application->ShowException(&exception); },
                                      [&](QMessageBox& shown) {
                                          const auto* label = shown.findChild<QLabel*>("qt_msgbox_label");
                                          ASSERT_NE(label, nullptr);
                                          const QRect text = label->fontMetrics().boundingRect(
                                              QRect(0, 0, label->width(), 100000), Qt::TextWordWrap, label->text());
                                          overflow = text.width() - label->width();
                                          box_width = shown.width();
                                      });

    ASSERT_TRUE(box.has_value());
    EXPECT_LE(overflow, 0) << "the text is wider than its label";
    EXPECT_LE(box_width, QApplication::primaryScreen()->availableGeometry().width());
    EXPECT_EQ(box->copied.toStdString(), message + ".");
}

INSTANTIATE_TEST_SUITE_P(Messages, ShowException,
                         testing::Values(FullStopCase{"Disk full", "Disk full."},
                                         FullStopCase{"Done.", "Done."},
                                         FullStopCase{"Really?", "Really?."},
                                         FullStopCase{"Stop!", "Stop!"},
                                         FullStopCase{"(see above)", "(see above)"},
                                         FullStopCase{"size 42", "size 42."},
                                         FullStopCase{"Grüße", "Grüße."},
                                         FullStopCase{"", ""}));

}  // namespace
