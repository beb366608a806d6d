// SPDX-License-Identifier: MIT
// The dialog that asks how a raw file holds its image, on a real photograph
// saved as 16-bit samples: its guess, its alternatives, its preview checked
// against the tests' own decoding, its refusals, and the reading behind it
// with its progress box.

#include "cli/options.h"
#include "conversion/probe.h"
#include "tests/support/temp_dir.h"
#include "tests/window/ui.h"
#include "toolkit/qt_state.h"
#include "toolkit/testing.h"
#include "window/import_dialog.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QWindow>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <csignal>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using test_support::Bytes;
using test_support::TempDir;
using test_support::write_file;
using toolkit::ControlState;
using toolkit::FormState;

// Expected pixels are computed from this image at run time, so no test carries a table of them.
// What the tests do fix is the result of the resampling below: 640 by 480 samples that the probe
// reads as gray16be.
const char* const photograph_path = "/usr/lib/python3/dist-packages/skimage/data/camera.png";

// The camera man, resampled to 640 x 480, as 16-bit samples of `order`.
Bytes photograph_16(bool big_endian)
{
    // The aspect ratio is ignored so that the size is exactly 640 by 480 whatever the source
    // measures. That gives 307 200 samples and 614 400 bytes, figures that many expectations
    // further down spell out.
    const QImage photo = QImage(photograph_path)
                             .convertToFormat(QImage::Format_Grayscale16)
                             .scaled(640, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    Bytes bytes;
    for (int y = 0; y < photo.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint16_t*>(photo.constScanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            const std::uint16_t value = row[x];
            // The bytes are split by shifts, so the result does not depend on the byte order of
            // the machine: 0x1234 becomes 12 34 in big-endian order and 34 12 in little-endian
            // order.
            bytes.push_back(static_cast<std::uint8_t>(big_endian ? value >> 8U : value & 0xffU));
            bytes.push_back(static_cast<std::uint8_t>(big_endian ? value & 0xffU : value >> 8U));
        }
    }
    return bytes;
}

// How the tests read 16-bit samples into grey levels, from the definition:
// rows `stride` bytes apart from `offset`, black at low and white at high
// (each image's own extremes when not given), the straight line between
// rounded half up, and white where the file has no pixel.
struct Decoding {
    // The defaults describe the photograph as SetUp writes it, so `{}` stands for the whole image
    // and a test names just the members in which its case differs.
    std::size_t width = 640;
    std::size_t height = 480;
    bool big_endian = true;
    std::size_t offset = 0;
    std::size_t stride = 0;  // 0: the row's own
    std::optional<std::pair<double, double>> levels = std::nullopt;
    bool invert = false;
};

// Works in two passes: first it collects the samples, with an empty value for a pixel beyond the
// end of the file, then it turns them into grey levels. The levels have to be known before any
// pixel can be mapped, hence the list between the passes. It shares no code with the dialog, which
// is what makes the comparison in expect_preview a check.
Bytes decode(const Bytes& file, const Decoding& d)
{
    // Without a stride the rows follow each other directly, 640 * 2 = 1280 bytes apart. With a
    // stride of 1300 a row still supplies 1280 bytes and the 20 after them are passed over.
    const std::size_t stride = d.stride != 0 ? d.stride : d.width * 2;
    std::vector<std::optional<double>> values;
    for (std::size_t y = 0; y < d.height; ++y)
        for (std::size_t x = 0; x < d.width; ++x) {
            const std::size_t at = d.offset + y * stride + x * 2;
            // Both bytes must lie in the file, so a sample cut in half counts as absent too. With
            // 614 400 bytes the sample at 614 398 is the last one read. At an offset of 1280 the
            // last row would begin at 614 400 and is absent as a whole.
            if (at + 1 >= file.size()) {
                values.emplace_back();
                continue;
            }
            const unsigned a = file[at];
            const unsigned b = file[at + 1];
            values.emplace_back(d.big_endian ? a * 256 + b : b * 256 + a);
        }
    // The search starts from the wrong ends so that the first sample replaces both. Absent pixels
    // take no part, so white filling beyond the file does not shift the levels of the real
    // samples.
    double low = 65535;
    double high = 0;
    for (const auto& v : values)
        if (v) {
            low = std::min(low, *v);
            high = std::max(high, *v);
        }
    // Given levels replace the extremes found above, and samples outside them are clamped to black
    // or white by the comparisons below.
    if (d.levels)
        std::tie(low, high) = *d.levels;
    Bytes grey;
    for (const auto& v : values) {
        int g = 255;
        // Adding half the divisor before the floor rounds half up. With levels 5000 and 60000 the
        // sample 32500 gives (27500 * 510 + 55000) / 110000 = 128, from 127.5. In a flat image low
        // equals high, and the first comparison then answers 0 before the division by zero can be
        // reached.
        if (v)
            g = *v <= low ? 0 : *v >= high ? 255
                                            : static_cast<int>(std::floor(((*v - low) * 510 + (high - low)) /
                                                                          (2 * (high - low))));
        // Inversion comes after the mapping and leaves absent pixels alone: a grey of 128 becomes
        // 127, while the area beyond the file stays white in an inverted image too.
        if (d.invert && v)
            g = 255 - g;
        grey.push_back(static_cast<std::uint8_t>(g));
    }
    return grey;
}

// The preview's picture, row after row.
Bytes shown(const TImage* image, std::size_t& width, std::size_t& height)
{
    // Reads the picture the widget holds rather than what is on the screen, so the dialog need not
    // be visible. The cast is unchecked, so the control passed in must be one whose widget is an
    // ImageWidget.
    const auto& widget = static_cast<const toolkit::ImageWidget&>(*ControlState::of(*image).widget);
    const QImage picture = widget.picture.convertToFormat(QImage::Format_Grayscale8);
    width = static_cast<std::size_t>(picture.width());
    height = static_cast<std::size_t>(picture.height());
    Bytes bytes;
    // Copies the width of each row and not its bytesPerLine. QImage pads rows to a multiple of
    // four bytes, so at a width of 639 one padding byte per row would otherwise shift everything
    // after the first row.
    for (int y = 0; y < picture.height(); ++y)
        bytes.insert(bytes.end(), picture.constScanLine(y), picture.constScanLine(y) + picture.width());
    return bytes;
}

// Serves one dialog at a time: `prepared` replaces both `opened` and `probed`, so a test must be
// done with one dialog before it asks for the next. Tests that loop keep the dialog inside the
// loop body for this reason. As a local of the test, the dialog is also destroyed before the
// fixture's members.
class ImportDialog : public testing::Test {
protected:
    void SetUp() override
    {
        // A missing file would load as a null image and leave `photo` empty, and the tests would
        // then fail in puzzling ways. A fatal failure in SetUp keeps the test body from running,
        // so the missing package is reported instead.
        if (!std::filesystem::exists(photograph_path))
            FAIL() << photograph_path << " is missing (make test installs python3-skimage)";
        photo = photograph_16(true);
    }
    // The refusal of threads outlasts the test that sets it, and a failed ASSERT leaves a test
    // early. Clearing it here, which happens after such a failure too, keeps it from reaching the
    // next test.
    void TearDown() override { toolkit::testing::refuse_threads(false); }

    // A dialog prepared for `file` written under `name`, as the window
    // prepares it.
    std::unique_ptr<TImportDialog> prepared(const std::string& name, const Bytes& file)
    {
        write_file(temp / name, file);
        return prepared(name);
    }
    // A dialog prepared for the file `name` of the temporary folder.
    std::unique_ptr<TImportDialog> prepared(const std::string& name)
    {
        // A size in the name is handed to the probe as known: "photo_640x480.raw" supplies both
        // numbers, while "dump.bin" supplies none and leaves the size to be found from the bytes.
        conversion::ProbeKnown known;
        if (const auto named = conversion::size_from_name(name)) {
            known.width = named->width;
            known.height = named->height;
        }
        // Lets go of the previous file before the next is opened. It also leaves `opened` empty,
        // rather than holding the old file, if open_raw_file throws.
        opened.reset();
        // Fills `probed` as well as returning the file, so this has to come before Prepare, which
        // takes both.
        opened = open_raw_file(temp / name, known, probed);
        auto dialog = std::make_unique<TImportDialog>(Application);
        dialog->Prepare(*opened, probed);
        return dialog;
    }

    // Compares the fields as text, just as the user sees them, so an offset of "0" and an empty
    // offset are different results.
    static void expect_fields(const TImportDialog& d, const std::string& width, const std::string& height,
                              const std::string& format, const std::string& offset)
    {
        EXPECT_EQ(d.ed_width->Text(), width);
        EXPECT_EQ(d.ed_height->Text(), height);
        EXPECT_EQ(d.cb_format->Text(), format);
        EXPECT_EQ(d.ed_offset->Text(), offset);
    }

    static void expect_preview(const TImportDialog& d, const Bytes& file, const Decoding& decoding)
    {
        std::size_t width = 0;
        std::size_t height = 0;
        const Bytes pixels = shown(d.img_preview, width, height);
        EXPECT_EQ(width, decoding.width);
        EXPECT_EQ(height, decoding.height);
        // `file` is the whole file, and an offset or a later frame is expressed in `decoding`. The
        // two byte arrays are compared as a single condition, so a failure prints the sentence and
        // not the pixels.
        EXPECT_TRUE(pixels == decode(file, decoding)) << "the preview differs from the tests' decoding";
    }

    TempDir temp;
    Bytes photo;
    // Written by open_raw_file and read by the tests, which take from it the guesses and the
    // certainty that the dialog has to show. Expectations built on it follow the probe instead of
    // fixing its verdict.
    conversion::ProbeResult probed;
    std::optional<RawFile> opened;
};

// The same bytes go under two names, one silent and one that states the size. The fields and the
// preview must come out alike, and just the line about the guess may tell the two apart.
TEST_F(ImportDialog, IsFilledInFromThePixelsOrTheName)
{
    for (const char* name : {"dump.bin", "photo_640x480.raw"}) {
        SCOPED_TRACE(name);
        const auto dialog = prepared(name, photo);
        expect_fields(*dialog, "640", "480", "gray16be", "0");
        EXPECT_EQ(dialog->ed_frame->Text(), "1");
        EXPECT_EQ(dialog->ed_levels->Text(), "auto");
        EXPECT_EQ(dialog->ed_stride->Text(), "");
        EXPECT_FALSE(dialog->chk_invert->Checked());
        EXPECT_TRUE(dialog->btn_ok->Enabled());
        const std::string line = dialog->lbl_guess->Caption();
        EXPECT_NE(line.find(probed.sure ? "sure" : "doubtful"), std::string::npos) << line;
        // Compares two conditions: whether the line mentions the name, and whether the name has a
        // size to offer. For dump.bin both must be false, for the other name both true.
        EXPECT_EQ(line.find("Size from the name") != std::string::npos, std::string(name) != "dump.bin") << line;
        expect_preview(*dialog, photo, {});
        EXPECT_EQ(FormState::of(*dialog).widget->windowTitle().toStdString(), "Open raw image");
    }
}

// The preview as drawn: the photograph fitted into the box from its
// top-left corner, each drawn pixel the one of the picture whose share of
// the drawn rectangle holds it.
TEST_F(ImportDialog, DrawsThePictureFittedIntoThePreview)
{
    const auto dialog = prepared("dump.bin", photo);
    // Here the drawing itself is under test, unlike in expect_preview, so the pixels come from a
    // grab of the viewport and are compared with the picture the same widget holds.
    auto& view = static_cast<toolkit::ImageWidget&>(*ControlState::of(*dialog->img_preview).widget);
    FormState::of(*dialog).widget->show();
    const QImage drawn = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage& picture = view.picture;
    // The same fit the widget is expected to make: in a viewport of 400 by 400, for instance, a
    // picture of 640 by 480 becomes 400 by 300. Just that rectangle is compared, and the area
    // around it is not looked at.
    const QSize fitted = picture.size().scaled(view.viewport()->size(), Qt::KeepAspectRatio);
    ASSERT_LT(fitted.width(), picture.width()) << "the photograph must be drawn smaller than it is";
    int wrong = 0;
    for (int y = 0; y < fitted.height(); ++y) {
        for (int x = 0; x < fitted.width(); ++x) {
            // Integer division picks the source pixel. For a drawn width of 400, x = 3 gives 3 *
            // 640 / 400 = 4, and the last, x = 399, gives 638. Since x stays below the fitted
            // width, the result stays below the picture's width and the read inside the row.
            const int source_x = x * picture.width() / fitted.width();
            const int source_y = y * picture.height() / fitted.height();
            // Indexing the row by column takes the picture to have one byte per pixel with the
            // grey level in it. A picture held in a wider format would need converting first, as
            // `shown` does.
            const int grey = picture.constScanLine(source_y)[source_x];
            // Differences are counted rather than expected one by one, so a wrong scale gives a
            // single failure with a total and not thousands of messages.
            wrong += qRed(drawn.pixel(x, y)) != grey || qGreen(drawn.pixel(x, y)) != grey;
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << fitted.width() * fitted.height() << " drawn pixels";
}

// Every guess worth trying is a button, the best one first, so that a
// click brings it back after another; a sure guess shows only the
// alternatives that score about as well. The verdict line names the guess
// shown, and only the best can be sure.
TEST_F(ImportDialog, EveryGuessIsAButtonAndTheVerdictNamesTheOneShown)
{
    struct Case {
        const char* name;
        Bytes file;
    };
    // The photograph, and a flat file whose length fits many layouts alike.
    const std::vector<Case> cases = {{"dump.bin", photo}, {"flat.bin", Bytes(614400, 0x80)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dialog = prepared(c.name, c.file);
        ASSERT_GE(probed.guesses.size(), 2U) << "the probe offers no alternative to pick";
        // A sure probe shows the best guess and the `close` ones after it, so with close = 2 three
        // buttons are visible. A doubtful probe shows a button for each guess. The clicks below
        // index the buttons up to this count, so there must be at least as many buttons.
        const std::size_t worth = probed.sure ? probed.close + 1 : probed.guesses.size();
        for (std::size_t i = 0; i < dialog->btn_guess.size(); ++i)
            EXPECT_EQ(dialog->btn_guess[i]->Visible(), i < worth) << i;
        // The alternatives first, then the best again.
        std::vector<std::size_t> order;
        for (std::size_t i = 1; i < worth; ++i)
            order.push_back(i);
        // The best guess is already in the fields when the dialog opens, so clicking it first
        // would prove nothing. Clicked last, it has to undo the alternative chosen before it.
        order.push_back(0);
        for (const std::size_t i : order) {
            const conversion::ProbeGuess& guess = probed.guesses[i];
            // The text has the form "640 × 480 gray16be". It must open the button's caption, which
            // may go on after it, and may stand anywhere in the verdict line.
            const std::string text = std::to_string(guess.width) + " \u00d7 " + std::to_string(guess.height) + " " +
                                     std::string(conversion::format_name(guess.format));
            EXPECT_EQ(dialog->btn_guess[i]->Caption().rfind(text, 0), 0U) << dialog->btn_guess[i]->Caption();
            QTest::mouseClick(ControlState::of(*dialog->btn_guess[i]).widget, Qt::LeftButton);
            expect_fields(*dialog, std::to_string(guess.width), std::to_string(guess.height),
                          std::string(conversion::format_name(guess.format)), std::to_string(guess.offset));
            const std::string line = dialog->lbl_guess->Caption();
            EXPECT_NE(line.find(text), std::string::npos) << line;
            const bool sure = i == 0 && probed.sure;
            EXPECT_NE(line.find(sure ? "sure" : "doubtful"), std::string::npos) << line;
            // The other word must be absent too, so that the line cannot say both. These are plain
            // substring searches: a verdict reworded to include, say, "measured" would count as
            // "sure".
            EXPECT_EQ(line.find(sure ? "doubtful" : "sure"), std::string::npos) << line;
        }
        // Settings of the user's own are no guess.
        dialog->ed_width->SetText("7");
        EXPECT_NE(dialog->lbl_guess->Caption().find("your own"), std::string::npos) << dialog->lbl_guess->Caption();
    }
}

// Each field, changed as a user types, and the picture the tests expect.
TEST_F(ImportDialog, EachFieldRedrawsThePreview)
{
    // Pairs an action on the dialog with the decoding that must result. The action is a function
    // because some cases need several fields changed in a certain order.
    struct Change {
        const char* what;
        std::function<void(TImportDialog&)> change;
        Decoding expected;
    };
    // Each row names just what differs from the photograph's own layout. A width of 639 also
    // shortens the row to 1278 bytes, which slants the picture, and `decode` derives that by
    // itself. The format case steps one entry up the list, so it relies on the little-endian
    // format standing directly before gray16be.
    const std::vector<Change> changes = {
        {"width", [](TImportDialog& d) { d.ed_width->SetText("639"); }, {.width = 639}},
        {"height", [](TImportDialog& d) { d.ed_height->SetText("400"); }, {.height = 400}},
        {"format", [](TImportDialog& d) { d.cb_format->SetItemIndex(d.cb_format->ItemIndex() - 1); },
         {.big_endian = false}},
        {"offset", [](TImportDialog& d) { d.ed_offset->SetText("1280"); }, {.offset = 1280}},
        {"stride", [](TImportDialog& d) { d.ed_stride->SetText("1300"); }, {.stride = 1300}},
        {"frame",
         [](TImportDialog& d) {
             // The height goes first so that a second image exists when it is asked for: 240 rows
             // take 307 200 bytes, and the file holds two such images. The expected offset is
             // where the second one begins.
             d.ed_height->SetText("240");
             d.ed_frame->SetText("2");
         },
         {.height = 240, .offset = 240 * 1280}},
        {"frame gap",
         [](TImportDialog& d) {
             // Images of 160 rows take 204 800 bytes, so with the gap the second begins at 205 800
             // and ends at 410 600, well inside the file. `Decoding` knows no frames, so the
             // expectation states that start as an offset.
             d.ed_height->SetText("160");
             d.ed_frame_gap->SetText("1000");
             d.ed_frame->SetText("2");
         },
         {.height = 160, .offset = 160 * 1280 + 1000}},
        {"levels", [](TImportDialog& d) { d.ed_levels->SetText("5000:60000"); },
         {.levels = std::pair(5000.0, 60000.0)}},
        {"invert", [](TImportDialog& d) { d.chk_invert->SetChecked(true); }, {.invert = true}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // A new dialog for each case, so that no change carries over into the next expectation.
        const auto dialog = prepared("dump.bin", photo);
        c.change(*dialog);
        // Settings that run past the end of the file are still accepted. With a stride of 1300 the
        // image would need 479 * 1300 + 1280 = 623 980 bytes, more than the 614 400 there are, and
        // the rest is shown white.
        EXPECT_TRUE(dialog->btn_ok->Enabled());
        expect_preview(*dialog, photo, c.expected);
    }
}

TEST_F(ImportDialog, InvalidSettingsAreMarkedAndOkStaysDisabled)
{
    struct Bad {
        const char* text;
        // A pointer to member, so the table can name a field before any dialog exists. It is
        // applied to the dialog inside the loop.
        TEdit* TImportDialog::*field;
        const char* reason;  // part of what the field says
    };
    // The reasons depend on the photograph's layout: 1279 is too small a stride because 640
    // samples of two bytes need 1280, and there is no image 2 because one image of 480 rows fills
    // the file.
    const std::vector<Bad> cases = {
        {"0", &TImportDialog::ed_width, "from 1 to 32768"},
        {"32769", &TImportDialog::ed_width, "from 1 to 32768"},
        {"", &TImportDialog::ed_height, "from 1 to 32768"},
        {"1279", &TImportDialog::ed_stride, "less than the 1280 bytes of a row"},
        {"2", &TImportDialog::ed_frame, "no image 2"},
        {"600:100", &TImportDialog::ed_levels, "LOW must be below HIGH"},
        {"dark", &TImportDialog::ed_levels, "LOW:HIGH, each from 0 to 65535, or 'auto'"},
        {"12x", &TImportDialog::ed_offset, "whole number"},
    };
    const auto dialog = prepared("dump.bin", photo);
    // Fetched once and asked again after each change, so the loop sees the name of the same
    // element move between the standing "Problems" and the message of the moment.
    QAccessibleInterface* problem_line = QAccessible::queryAccessibleInterface(ControlState::of(*dialog->lbl_problem).widget);
    EXPECT_EQ(problem_line->text(QAccessible::Name), "Problems");
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.text);
        TEdit* field = (*dialog).*c.field;
        // The cases share one dialog, so the valid text is kept and put back. Otherwise the
        // problem of one case would still hold OK disabled in the next.
        const std::string before = field->Text();
        field->SetText(c.text);
        EXPECT_FALSE(dialog->btn_ok->Enabled());
        EXPECT_NE(field->Problem().find(c.reason), std::string::npos) << field->Problem();
        const QWidget& widget = *ControlState::of(*field).widget;
        EXPECT_EQ(widget.toolTip().toStdString(), field->Problem());
        EXPECT_EQ(widget.accessibleDescription().toStdString(), field->Problem());
        // Said in the line under the fields too, and to screen readers.
        EXPECT_EQ(dialog->lbl_problem->Caption(), field->Problem());
        EXPECT_EQ(problem_line->text(QAccessible::Name).toStdString(), field->Problem());
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(ControlState::of(*field).widget)->state().invalid);
        // Just the field that was changed may be blamed, even where the rule involves several: a
        // stride of 1279 is wrong only in view of the width and the format, yet the width must
        // stay unmarked.
        for (TEdit* other : {dialog->ed_width, dialog->ed_height, dialog->ed_offset, dialog->ed_stride,
                             dialog->ed_frame, dialog->ed_levels}) {
            if (other != field) {
                EXPECT_EQ(other->Problem(), "") << other->Name;
            }
        }
        // Return does nothing while OK is disabled.
        QTest::keyClick(ControlState::of(*field).widget, Qt::Key_Return);
        field->SetText(before);
        EXPECT_TRUE(dialog->btn_ok->Enabled());
        EXPECT_EQ(field->Problem(), "");
        // The description does not become empty once the problem is gone: the field has a standing
        // description that the message replaces for a while.
        EXPECT_FALSE(widget.accessibleDescription().isEmpty());
        EXPECT_EQ(dialog->lbl_problem->Caption(), "");
        EXPECT_EQ(problem_line->text(QAccessible::Name), "Problems") << "no problem heard once mended";
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(ControlState::of(*field).widget)->state().invalid);
    }
    // Two at once, each on its own line.
    dialog->ed_width->SetText("0");
    dialog->ed_offset->SetText("x");
    // The problems are joined by a line break, the width's before the offset's, and neither hides
    // the other.
    EXPECT_EQ(dialog->lbl_problem->Caption(), dialog->ed_width->Problem() + "\n" + dialog->ed_offset->Problem());
}

// raw2bmp's usage error for `arguments` and a file, or empty.
std::string raw2bmp_error(std::vector<std::string> arguments)
{
    // The first argument is the program's own name, as in main, so the options have to start at
    // the second.
    arguments.insert(arguments.begin(), "raw2bmp");
    arguments.emplace_back("a.raw");
    // The pointers are taken after the last argument has been added, since pointers into the
    // strings would not survive the vector growing.
    std::vector<char*> argv = test_support::argv_of(arguments);
    argv.push_back(nullptr);
    cli::Options options;
    std::string error;
    // The result is not looked at: an empty `error` is what stands for acceptance in the table
    // below.
    cli::parse_options(argv, options, error);
    return error;
}

// Each field takes what raw2bmp's option takes, up to the same bound, and
// refuses the rest with the option's own words.
TEST_F(ImportDialog, FieldsHaveTheOptionsBoundsAndTexts)
{
    struct Case {
        const char* text;
        TEdit* TImportDialog::*field;
        const char* problem;  // the whole of what the field says; empty: taken
        std::vector<std::string> options;
        const char* error;  // raw2bmp's, for those options
    };
    // Most bounds are tested from both sides, the last value taken and the first refused:
    // 1073741824 and 1073741825 for the stride, for example. The offset 18446744073709551615 fits
    // an unsigned 64-bit number and must be refused all the same. Frame 2147483648 is where dialog
    // and program differ: the option is in range, but the dialog knows that the file holds one
    // image.
    const std::vector<Case> cases = {
        {"9223372036854775807", &TImportDialog::ed_offset, "", {"--offset=9223372036854775807"}, ""},
        {"9223372036854775808", &TImportDialog::ed_offset,
         "Invalid offset '9223372036854775808': expected a whole number of bytes from 0 to 9223372036854775807.",
         {"--offset=9223372036854775808"},
         "invalid offset '9223372036854775808' for '--offset': expected a whole number of bytes from 0 to "
         "9223372036854775807"},
        {"18446744073709551615", &TImportDialog::ed_offset,
         "Invalid offset '18446744073709551615': expected a whole number of bytes from 0 to 9223372036854775807.",
         {"--offset=18446744073709551615"},
         "invalid offset '18446744073709551615' for '--offset': expected a whole number of bytes from 0 to "
         "9223372036854775807"},
        {"0", &TImportDialog::ed_frame, "Invalid frame '0': expected an image number from 1 to 2147483648.",
         {"--frame=0"}, "invalid frame '0' for '--frame': expected 'all' or an image number from 1 to 2147483648"},
        {"2147483648", &TImportDialog::ed_frame,
         "There is no image 2147483648: the file ends before it, after 1 image.", {"--frame=2147483648"}, ""},
        {"2147483649", &TImportDialog::ed_frame,
         "Invalid frame '2147483649': expected an image number from 1 to 2147483648.", {"--frame=2147483649"},
         "invalid frame '2147483649' for '--frame': expected 'all' or an image number from 1 to 2147483648"},
        {"9223372036854775807", &TImportDialog::ed_frame_gap, "", {"--frame-gap=9223372036854775807"}, ""},
        {"9223372036854775808", &TImportDialog::ed_frame_gap,
         "Invalid frame gap '9223372036854775808': expected a whole number of bytes from 0 to 9223372036854775807.",
         {"--frame-gap=9223372036854775808"},
         "invalid frame gap '9223372036854775808' for '--frame-gap': expected a whole number of bytes from 0 to "
         "9223372036854775807"},
        {"", &TImportDialog::ed_frame_gap,
         "Invalid frame gap '': expected a whole number of bytes from 0 to 9223372036854775807.",
         {"--frame-gap="},
         "invalid frame gap '' for '--frame-gap': expected a whole number of bytes from 0 to 9223372036854775807"},
        {"1073741824", &TImportDialog::ed_stride, "", {"--stride=1073741824"}, ""},
        {"1073741825", &TImportDialog::ed_stride,
         "Invalid stride '1073741825': expected a whole number of bytes from 1 to 1073741824.",
         {"--stride=1073741825"},
         "invalid stride '1073741825' for '--stride': expected a whole number of bytes from 1 to 1073741824"},
        {"1279", &TImportDialog::ed_stride, "The stride of 1279 bytes is less than the 1280 bytes of a row.",
         {"-s", "640x480", "--format=gray16be", "--stride=1279"},
         "invalid stride '1279' for '--stride': a row of 640 pixels takes 1280 bytes"},
        {"32769", &TImportDialog::ed_width, "Invalid width '32769': expected a whole number from 1 to 32768.",
         {"-s", "32769x480"}, "invalid size '32769x480' for '-s': expected WxH, each from 1 to 32768"},
        {"600:100", &TImportDialog::ed_levels, "Invalid levels '600:100': LOW must be below HIGH.",
         {"--format=gray16be", "--levels=600:100"}, "invalid levels '600:100' for '--levels': LOW must be below HIGH"},
        {"0:65536", &TImportDialog::ed_levels,
         "Invalid levels '0:65536': expected LOW:HIGH, each from 0 to 65535, or 'auto'.",
         {"--format=gray16be", "--levels=0:65536"},
         "invalid levels '0:65536' for '--levels': expected LOW:HIGH, each from 0 to 65535, or 'auto'"},
    };
    const auto dialog = prepared("dump.bin", photo);
    // The texts about the stride and the levels depend on samples of two bytes. Were the guess
    // another format, each of those cases would fail, so the test stops here instead.
    ASSERT_EQ(dialog->cb_format->Text(), "gray16be");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TEdit* field = (*dialog).*c.field;
        const std::string before = field->Text();
        field->SetText(c.text);
        EXPECT_EQ(field->Problem(), c.problem);
        // OK follows the problem alone. The largest offset is taken even though it lies far beyond
        // the file, where no pixel can be read.
        EXPECT_EQ(dialog->btn_ok->Enabled(), std::string_view(c.problem).empty());
        EXPECT_EQ(raw2bmp_error(c.options), c.error);
        field->SetText(before);
    }
}

// The index of the format named `name` in the format list.
int format_index(const std::string& name)
{
    // The list is kept in a local variable so that both iterators come from the same object,
    // whatever way the function returns it. An unknown name yields the length of the list, one
    // past the last valid index.
    const auto names = conversion::format_names();
    return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
}

// The photograph's 614 400 bytes, read at other settings: the line says how
// many of them the whole images take.
TEST_F(ImportDialog, SaysTheFileAndHowManyOfItsBytesTheSettingsUse)
{
    struct Case {
        const char* what;
        std::function<void(TImportDialog&)> change;
        std::string uses;
    };
    // The count covers whole images. At 250 rows an image takes 320 000 bytes and the 294 400 left
    // over are too few for another. An offset of 1000 leaves 613 400 bytes, short of the one image
    // needed, so the count is 0. With 8-bit samples the same size needs 307 200 bytes and fits
    // twice.
    const std::vector<Case> cases = {
        {"the guess", [](TImportDialog&) {}, "uses 614 400 of 614 400 bytes: 1 image"},
        {"half the height", [](TImportDialog& d) { d.ed_height->SetText("240"); },
         "uses 614 400 of 614 400 bytes: 2 images"},
        {"a last image cut short", [](TImportDialog& d) { d.ed_height->SetText("250"); },
         "uses 320 000 of 614 400 bytes: 1 image, and the start of one more"},
        // 239 strides and one row; the second image would end at 623 980.
        {"a stride",
         [](TImportDialog& d) {
             // The last row counts with its 1280 bytes and not with a full stride: 239 * 1300 +
             // 1280 = 311 980. The next image still begins after 240 full strides, at 312 000.
             d.ed_height->SetText("240");
             d.ed_stride->SetText("1300");
         },
         "uses 311 980 of 614 400 bytes: 1 image, and the start of one more"},
        {"an offset", [](TImportDialog& d) { d.ed_offset->SetText("1000"); },
         "uses 0 of 614 400 bytes: not one whole image"},
        // Images of 204 800 bytes, 1000 apart: the third begins at 411 600.
        {"a frame gap",
         [](TImportDialog& d) {
             // The gap between two images counts as used, the one after the last does not: 204 800
             // + 1000 + 204 800 = 410 600.
             d.ed_height->SetText("160");
             d.ed_frame_gap->SetText("1000");
         },
         "uses 410 600 of 614 400 bytes: 2 images, and the start of one more"},
        {"8-bit samples", [](TImportDialog& d) { d.cb_format->SetItemIndex(format_index("gray")); },
         "uses 614 400 of 614 400 bytes: 2 images"},
        {"a field that cannot work", [](TImportDialog& d) { d.ed_width->SetText("0"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto dialog = prepared("dump.bin", photo);
        // Checked before the change: this line describes the file itself.
        EXPECT_EQ(dialog->lbl_file->Caption(), "dump.bin: 614 400 bytes");
        c.change(*dialog);
        EXPECT_EQ(dialog->lbl_uses->Caption(), c.uses);
    }
}

// Beside the levels field, the levels "auto" found in the image shown: its
// own lowest and highest samples, as the tests read them.
TEST_F(ImportDialog, ShowsTheLevelsAutoFound)
{
    // Writes thousands apart with a space, as the dialog does, and fills the last group to three
    // digits: 12005 becomes "12 005". One separator is enough, since a sample is at most 65535.
    const auto grouped = [](unsigned value) {
        return value < 1000 ? std::to_string(value)
                            : std::to_string(value / 1000) + " " + std::string(3 - std::to_string(value % 1000).size(), '0') +
                                  std::to_string(value % 1000);
    };
    // The extremes of the samples of rows `first` to `last` (not included), big-endian.
    const auto extremes = [this, &grouped](std::size_t first, std::size_t last) {
        unsigned low = 65535;
        unsigned high = 0;
        // Rows are 1280 bytes, so a range of rows is a range of bytes, read two at a time with the
        // high byte first.
        for (std::size_t at = first * 1280; at < last * 1280; at += 2) {
            const unsigned value = photo[at] * 256U + photo[at + 1];
            low = std::min(low, value);
            high = std::max(high, value);
        }
        return "auto: " + grouped(low) + " to " + grouped(high);
    };
    const auto dialog = prepared("dump.bin", photo);
    EXPECT_EQ(dialog->lbl_auto_levels->Caption(), extremes(0, 480));
    // At 120 rows the file holds four images, and the third covers rows 240 to 359. Its extremes
    // are looked for in those rows alone.
    dialog->ed_height->SetText("120");
    dialog->ed_frame->SetText("3");
    EXPECT_EQ(dialog->lbl_auto_levels->Caption(), extremes(240, 360)) << "of the image shown only";
    // With levels of the user's own nothing was found by "auto", so the line is empty. Going back
    // to "auto" must bring the same numbers again.
    dialog->ed_levels->SetText("5000:60000");
    EXPECT_EQ(dialog->lbl_auto_levels->Caption(), "");
    dialog->ed_levels->SetText("auto");
    EXPECT_EQ(dialog->lbl_auto_levels->Caption(), extremes(240, 360));
}

// Up and Down step the frame field through the images there are.
TEST_F(ImportDialog, UpAndDownStepTheFrame)
{
    const auto dialog = prepared("dump.bin", photo);
    dialog->ed_height->SetText("160");  // 3 images
    QWidget* field = ControlState::of(*dialog->ed_frame).widget;
    struct Step {
        const char* before;
        Qt::Key key;
        const char* after;
    };
    // The value stops at 1 and at 3 instead of wrapping round. A number beyond the last image goes
    // to the last one whichever key is pressed, and text that is no number goes to 1.
    const std::vector<Step> steps = {
        {"1", Qt::Key_Up, "2"}, {"2", Qt::Key_Up, "3"}, {"3", Qt::Key_Up, "3"},   {"3", Qt::Key_Down, "2"},
        {"1", Qt::Key_Down, "1"}, {"9", Qt::Key_Down, "3"}, {"9", Qt::Key_Up, "3"}, {"x", Qt::Key_Up, "1"},
        {"", Qt::Key_Down, "1"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.before) + (step.key == Qt::Key_Up ? " Up" : " Down"));
        dialog->ed_frame->SetText(step.before);
        QTest::keyClick(field, step.key);
        EXPECT_EQ(dialog->ed_frame->Text(), step.after);
    }
    // The loop looks at the field's text alone. This last step shows that a key press redraws the
    // picture as well: image 3 begins after two images of 204 800 bytes, at 409 600.
    dialog->ed_frame->SetText("2");
    QTest::keyClick(field, Qt::Key_Up);
    expect_preview(*dialog, photo, {.height = 160, .offset = 2 * 160 * 1280});
}

TEST_F(ImportDialog, ThePreviewGrowsWithTheDialog)
{
    const auto dialog = prepared("dump.bin", photo);
    QWidget& window = *FormState::of(*dialog).widget;
    window.show();
    // The three rectangles are taken after the window is shown and before it is resized, as the
    // reference for the changes expected below.
    const QRect preview = ControlState::of(*dialog->img_preview).widget->geometry();
    const QRect ok = ControlState::of(*dialog->btn_ok).widget->geometry();
    const QRect width = ControlState::of(*dialog->ed_width).widget->geometry();
    window.resize(window.size() + QSize(200, 100));
    // The preview keeps its top-left corner and takes up the whole growth, OK moves with the
    // bottom-right corner at its own size, and the fields stay where they were.
    EXPECT_EQ(ControlState::of(*dialog->img_preview).widget->geometry(), preview.adjusted(0, 0, 200, 100));
    EXPECT_EQ(ControlState::of(*dialog->btn_ok).widget->geometry(), ok.translated(200, 100));
    EXPECT_EQ(ControlState::of(*dialog->ed_width).widget->geometry(), width);
}

// What a screen reader hears: a modal dialog, each field named by its label,
// the format list by "Format" with the format as its value.
TEST_F(ImportDialog, ScreenReadersHearAModalDialogOfLabelledFields)
{
    const auto dialog = prepared("dump.bin", photo);
    const auto interface = [](const TControl* control) {
        return QAccessible::queryAccessibleInterface(ControlState::of(*control).widget);
    };
    // The names in the first column serve as traces in a failure. The label itself is found
    // through its buddy, not by that name.
    const std::vector<std::pair<const char*, TControl*>> fields = {
        {"lbl_width", dialog->ed_width},   {"lbl_height", dialog->ed_height}, {"lbl_format", dialog->cb_format},
        {"lbl_offset", dialog->ed_offset}, {"lbl_stride", dialog->ed_stride}, {"lbl_frame", dialog->ed_frame},
        {"lbl_levels", dialog->ed_levels},
    };
    QWidget& window = *FormState::of(*dialog).widget;
    for (const auto& [label_name, field] : fields) {
        SCOPED_TRACE(label_name);
        // Starts from any label, so that when none has the field as its buddy the assertion below
        // fails with a message instead of reading through a null pointer.
        auto* label = window.findChild<QLabel*>();
        for (auto* candidate : window.findChildren<QLabel*>())
            if (candidate->buddy() == ControlState::of(*field).widget)
                label = candidate;
        ASSERT_EQ(label->buddy(), ControlState::of(*field).widget);
        // The link is checked from both ends: the field must lead to its label here, and the label
        // back to its field after it.
        const auto labels = interface(field)->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.front().first->object(), label);
        const auto labelled = QAccessible::queryAccessibleInterface(label)->relations(QAccessible::Labelled);
        ASSERT_EQ(labelled.size(), 1);
        EXPECT_EQ(labelled.front().first->object(), ControlState::of(*field).widget);
    }
    QAccessibleInterface* format = interface(dialog->cb_format);
    EXPECT_EQ(format->role(), QAccessible::ComboBox);
    EXPECT_EQ(format->text(QAccessible::Name), "Format");
    EXPECT_EQ(format->text(QAccessible::Value), "gray16be");
    QAccessibleInterface* width = interface(dialog->ed_width);
    EXPECT_EQ(width->role(), QAccessible::EditableText);
    EXPECT_EQ(width->text(QAccessible::Value), "640");
    ASSERT_NE(width->editableTextInterface(), nullptr);
    // Replaces the characters from 0 up to 3, the whole of "640". The control's own text has to
    // follow, though no key was pressed.
    width->editableTextInterface()->replaceText(0, 3, "320");
    EXPECT_EQ(dialog->ed_width->Text(), "320") << "edited as a screen reader edits it";
    EXPECT_EQ(width->textInterface()->text(0, 3), "320");

    bool seen = false;
    // Queued before ShowModal, which does not return until the dialog is closed, and run by the
    // event loop inside it. The role and the modal state can be asked for only during that time.
    // CloseModal at the end lets the test go on.
    QTimer::singleShot(0, [&] {
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(&window);
        EXPECT_EQ(shown->role(), QAccessible::Dialog);
        EXPECT_TRUE(shown->state().modal);
        seen = true;
        dialog->CloseModal(mrCancel);
    });
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    EXPECT_TRUE(seen);
}


// Presses `key` in the dialog once it shows, from the field with the focus.
void press_in_dialog(Qt::Key key)
{
    // Allocated on the heap because this function returns before the dialog exists. The timer goes
    // on looking every 10 ms and removes itself once the key is sent.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, key] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        const auto modal = std::ranges::find_if(windows, [](const QWidget* each) {
            // The dialog must be the active modal window and not merely visible, so the key cannot
            // go to a progress box that shows while the file is being read.
            return each->isVisible() && each->windowTitle() == "Open raw image" &&
                   QApplication::activeModalWidget() == each;
        });
        if (modal == windows.end())
            return;
        QWidget* window = *modal;
        // A window without a focus widget receives the key itself.
        QWidget* focus = window->focusWidget() != nullptr ? window->focusWidget() : window;
        QTest::keyClick(focus, key);
        // Deleted later and not at once, because this code runs inside the timer's own signal.
        poll->deleteLater();
    });
    poll->start();
}

// The key press has to be arranged before each call of ask_layout, which holds the test until the
// dialog is answered. Both ways of reading the file must give the same answers.
TEST_F(ImportDialog, ReturnAcceptsTheGuessAndEscapeCancels)
{
    const std::string path = temp / "dump.bin";
    write_file(path, photo);
    for (const bool threads : {true, false}) {
        SCOPED_TRACE(threads ? "on a thread" : "with no thread to be had");
        toolkit::testing::refuse_threads(!threads);
        press_in_dialog(Qt::Key_Return);
        const std::optional<ChosenLayout> chosen = ask_layout(Application, path);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->geometry.width, 640U);
        EXPECT_EQ(chosen->geometry.height, 480U);
        EXPECT_EQ(conversion::format_name(chosen->geometry.samples), "gray16be");

        press_in_dialog(Qt::Key_Escape);
        EXPECT_FALSE(ask_layout(Application, path));
    }
}

// An image of 18 MB is read off the GUI thread, on a thread or, with none
// to be had, on the GUI thread itself, and shows as the tests read it.
TEST_F(ImportDialog, ALargeImageShowsWhetherOrNotAThreadReadsIt)
{
    // 3000 * 3000 samples of two bytes make 18 000 000 bytes.
    constexpr std::size_t side = 3000;
    // Sample (x, y) is x + 3 y, big-endian: black at 0, white at the highest.
    Bytes file(side * side * 2);
    // The value changes along both axes, and by different steps, so rows out of place or axes
    // swapped would show. The highest is 2999 + 3 * 2999 = 11 996, which fits 16 bits.
    const auto sample = [](std::size_t x, std::size_t y) { return static_cast<unsigned>(x + 3 * y); };
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < side; ++x) {
            file[(y * side + x) * 2] = static_cast<std::uint8_t>(sample(x, y) >> 8U);
            file[(y * side + x) * 2 + 1] = static_cast<std::uint8_t>(sample(x, y) & 0xffU);
        }
    const unsigned high = sample(side - 1, side - 1);
    for (const bool threads : {true, false}) {
        SCOPED_TRACE(threads ? "on a thread" : "with no thread to be had");
        toolkit::testing::refuse_threads(!threads);
        const auto dialog = prepared("large_3000x3000.raw", file);
        // The format and the offset are set by hand, so the test does not depend on what the probe
        // makes of an artificial ramp.
        dialog->cb_format->SetItemIndex(format_index("gray16be"));
        dialog->ed_offset->SetText("0");
        EXPECT_EQ(dialog->lbl_problem->Caption(), "");
        // The thousands are joined without filling zeros, which holds for 11 996. Another side
        // length could give a last group below 100 and would need them.
        EXPECT_EQ(dialog->lbl_auto_levels->Caption(), "auto: 0 to " + std::to_string(high / 1000) + " " +
                                                           std::to_string(high % 1000));
        std::size_t width = 0;
        std::size_t height = 0;
        const Bytes pixels = shown(dialog->img_preview, width, height);
        ASSERT_EQ(width, side);
        ASSERT_EQ(height, side);
        // Counts the pixels that differ from the same rounding as in `decode`, simplified because
        // low is 0: the sample 5998 gives (5998 * 510 + 11996) / 23992 = 128. Integer division
        // takes the place of the floor.
        std::size_t wrong = 0;
        for (std::size_t y = 0; y < side; ++y)
            for (std::size_t x = 0; x < side; ++x)
                wrong += pixels[y * side + x] != (sample(x, y) * 510 + high) / (2 * high);
        EXPECT_EQ(wrong, 0U);
    }
}

// Under a limit of descriptors that leaves room for little more than the
// file itself, the file still reads, on a thread, and opens.
TEST_F(ImportDialog, OpensUnderALowLimitOfDescriptors)
{
    const std::string path = temp / "dump.bin";
    write_file(path, photo);
    // Counts the entries for the descriptors now open. The directory being read is among them,
    // though it is closed again once the count is done.
    const auto open_now = static_cast<rlim_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                            std::filesystem::directory_iterator{}));
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    // The file, and the two of a pipe through which the sanitizers check memory.
    rlimit low = before;
    // Lowers the soft limit and leaves the hard one, so that the process may raise it again
    // afterwards without special rights.
    low.rlim_cur = open_now + 3;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    press_in_dialog(Qt::Key_Return);
    std::optional<ChosenLayout> chosen;
    // An exception must not leave the test here: the limit has to be restored first, or the tests
    // after this one would run under it. The assertions come after the restoring for the same
    // reason.
    EXPECT_NO_THROW(chosen = ask_layout(Application, path));
    setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->geometry.width, 640U);
    EXPECT_EQ(chosen->geometry.height, 480U);
}

TEST_F(ImportDialog, ReadingRefusesWhatIsNoRegularFile)
{
    conversion::ProbeResult ignored;
    // A path that does not exist, and a folder, which exists but holds no bytes to read. Both must
    // end in the program's own exception with a message that starts alike.
    for (const std::string& path : {temp / "missing.raw", temp.path().string()}) {
        try {
            (void)open_raw_file(path, {}, ignored);
            ADD_FAILURE() << path << " was read";
        } catch (const Exception& exception) {
            EXPECT_EQ(exception.Message().rfind("Cannot read ", 0), 0U) << exception.Message();
        }
    }
}

// A field of /proc/self/status in KiB, such as VmHWM, the peak resident memory.
long status_kib(const std::string& field)
{
    // Looks for the field name with its colon at the start of a line, so a longer name that begins
    // the same is not taken for it. std::stol skips the blanks before the number and stops at the
    // unit after it. A field that is not there gives -1.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// The dialog on a sparse file of 40 GiB, the photograph its image 60 000
// and the rest holes: it opens, shows that image, and holds only about it,
// however long the file. Its own test program run, so that a file system
// without room for the file shows it skipped.
using SparseFile = ImportDialog;

// The second name for the fixture makes this a test suite of its own, which can be chosen or left
// out by name, while SetUp and the members stay the same.
TEST_F(SparseFile, FortyGibibytesOpenWithTheMemoryOfOneImage)
{
    const std::string path = temp / "capture_640x480.raw";
    // Shifted as a 64-bit number, since 42 949 672 960 does not fit an int.
    constexpr std::uint64_t length = std::uint64_t{40} << 30U;
    constexpr std::uint64_t frame = 60000;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        // Sets the length without writing data, so the disk holds little more than the one image
        // written below. A file system that cannot do this leads to a skip, not a failure.
        if (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
            // Saved before the file is closed, because close may change errno.
            const int error = errno;
            ::close(fd);
            GTEST_SKIP() << "no sparse file of 40 GiB in " << temp.path() << ": " << std::strerror(error);
        }
        // Frames count from 1, so image 60 000 begins after 59 999 images of 614 400 bytes, at 36
        // 863 385 600.
        const auto at = static_cast<off_t>((frame - 1) * photo.size());
        ASSERT_EQ(::pwrite(fd, photo.data(), photo.size(), at), static_cast<ssize_t>(photo.size()));
        ::close(fd);
    }
    // The peak from here on: reset to what is resident now, where the system lets it be.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    // Read after the reset, so that the difference taken at the end covers the dialog's work and
    // not what earlier steps had already used.
    const long resident = status_kib("VmRSS");
    bool dialog_shown = false;
    // The first function opens the dialog and waits in it, and the last one looks at it and sets
    // its fields. Return then accepts those settings, which is why the answer must carry frame 60
    // 000.
    const bool answered = ui::answer_import_dialog(
        [&] {
            EXPECT_NO_THROW({
                const std::optional<ChosenLayout> answer = ask_layout(Application, path);
                ASSERT_TRUE(answer);
                EXPECT_EQ(answer->geometry.frame, frame);
            });
        },
        Qt::Key_Return,
        [&](QWidget& window) {
            dialog_shown = true;
            // ask_layout keeps its dialog to itself, so the fields are found by their labels among
            // the window's widgets and changed as Qt widgets.
            auto* format = ui::dialog_field<QComboBox>(window, "Format");
            auto* offset = ui::dialog_field<QLineEdit>(window, "Offset");
            auto* frame_field = ui::dialog_field<QLineEdit>(window, "Frame");
            ASSERT_TRUE(format != nullptr && offset != nullptr && frame_field != nullptr);
            // What the holes suggest is not asked here: the images' own layout is.
            format->setCurrentIndex(format_index("gray16be"));
            offset->setText("0");
            frame_field->setText(QString::number(frame));
            // The file's length, and its 69 905 whole images of 614 400 bytes.
            EXPECT_NE(window.findChildren<QLabel*>().size(), 0);
            // One label has to say it, whichever it is. 69 905 images of 614 400 bytes make 42 949
            // 632 000, and the 40 960 bytes left are the start of one more.
            bool uses_seen = false;
            for (const QLabel* label : window.findChildren<QLabel*>())
                uses_seen |= label->accessibleName() ==
                             "uses 42 949 632 000 of 42 949 672 960 bytes: 69 905 images, and the start of one more";
            EXPECT_TRUE(uses_seen);
            auto* preview = window.findChild<toolkit::ImageWidget*>();
            ASSERT_NE(preview, nullptr);
            const QImage picture = preview->picture.convertToFormat(QImage::Format_Grayscale8);
            Bytes pixels;
            for (int y = 0; y < picture.height(); ++y)
                pixels.insert(pixels.end(), picture.constScanLine(y), picture.constScanLine(y) + picture.width());
            // The expectation is decoded from the photograph alone, at offset 0, because image 60
            // 000 holds exactly those bytes. An image taken from the holes would be all zeros and
            // come out black.
            EXPECT_TRUE(pixels == decode(photo, {})) << "the preview is not the image asked for";
        });
    // A failed ASSERT inside the functions above leaves just that function, so the test checks
    // here that the dialog was shown and answered.
    EXPECT_TRUE(answered && dialog_shown);
    const long grown = status_kib("VmHWM") - resident;
    // The dialog itself, its fonts and the sanitizers take some 30 MiB.
    EXPECT_LT(grown, 256 * 1024) << "KiB more at the peak, for a file of " << (length >> 30U) << " GiB";
}

// Counts to 3000 in steps of 5 ms, with a progress box, until cancelled:
// whether it finished.
bool count_until_cancelled(int& steps)
{
    // Cancelling is cooperative: the work asks at each step and ends itself. `steps` belongs to
    // the caller, which reads it after RunWithProgress has returned. Left alone, the count takes
    // at least 3000 * 5 ms = 15 seconds.
    return Application->RunWithProgress("Counting", [&steps](TProgress& progress) {
        while (!progress.Cancelled() && steps < 3000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            progress.Report(++steps, 3000);
        }
    });
}

// Work that runs until cancelled: the progress box shows after half a
// second, and its Cancel button, or Escape before it shows, stops the work.
TEST(Progress, CancelStopsTheWork)
{
    for (const bool by_escape : {false, true}) {
        SCOPED_TRACE(by_escape ? "Escape" : "the Cancel button");
        // A window to receive Escape in the time before the progress box shows.
        QWidget window;
        window.show();
        QTimer poll;
        poll.setInterval(20);
        bool box_seen = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Pressed again at each tick, the first some 20 ms in and so well before the box is
            // due. The work has to stop without the box having been needed.
            if (by_escape) {
                QTest::keyClick(&window, Qt::Key_Escape);
                return;
            }
            for (QWidget* shown : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QProgressDialog*>(shown); box != nullptr && box->isVisible()) {
                    box_seen = true;
                    EXPECT_EQ(box->labelText(), "Counting");
                    QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
                }
        });
        // Started before the call that waits for the work. The ticks arrive because events are
        // still handled during that wait.
        poll.start();
        int steps = 0;
        const auto started = std::chrono::steady_clock::now();
        const bool finished = count_until_cancelled(steps);
        EXPECT_FALSE(finished);
        EXPECT_LT(steps, 3000);
        EXPECT_EQ(box_seen, !by_escape);
        // Ten seconds is less than the full count could take, so this bound too can be met only by
        // stopping early.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
}

// The same through the box's own window, as input from a screen comes:
// there first, and from there to the Cancel button, which has the focus.
TEST(Progress, KeysAndAClickOnTheBoxsWindowCancel)
{
    const struct {
        const char* way;
        std::optional<Qt::Key> key;  // else a click on Cancel
    } ways[] = {{"Escape", Qt::Key_Escape}, {"Return", Qt::Key_Return}, {"Space", Qt::Key_Space}, {"a click", {}}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        QWidget window;
        window.show();
        QTimer poll;
        poll.setInterval(20);
        bool pressed = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* shown : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QProgressDialog*>(shown);
                // Hidden boxes are passed over, and after the first press nothing more is sent, so
                // the result is owed to one key or one click.
                if (box == nullptr || !box->isVisible() || pressed)
                    continue;
                QWindow* box_window = box->windowHandle();
                auto* cancel = box->findChild<QPushButton*>();
                ASSERT_NE(cancel, nullptr);
                // Return and Space act on the widget with the focus, so the test waits for a later
                // tick until Cancel has it.
                if (!cancel->hasFocus())
                    return;
                // Set before the event is sent, so that a tick during its handling does not send a
                // second one.
                pressed = true;
                // The event goes to the window and not to the button, so the button's centre has
                // to be given in the box's coordinates.
                if (way.key)
                    QTest::keyClick(box_window, *way.key);
                else
                    QTest::mouseClick(box_window, Qt::LeftButton, {}, cancel->mapTo(box, cancel->rect().center()));
            }
        });
        poll.start();
        int steps = 0;
        const bool finished = count_until_cancelled(steps);
        EXPECT_TRUE(pressed);
        EXPECT_FALSE(finished);
        EXPECT_LT(steps, 3000);
    }
}

// The work's thread takes no signal that the GUI thread's handler, which
// removes a bitmap's temporary name, should take.
TEST(Progress, TheWorkRunsWithTheSignalsBlocked)
{
    sigset_t during{};
    bool elsewhere = false;
    const std::thread::id gui = std::this_thread::get_id();
    ASSERT_TRUE(Application->RunWithProgress("Looking", [&](TProgress&) {
        // Were the work run on the GUI thread, the mask read next would be that thread's own, so
        // the test first makes sure of a different thread.
        elsewhere = std::this_thread::get_id() != gui;
        // With no set given, the call changes nothing and the first argument does not matter: it
        // just reports the calling thread's mask.
        pthread_sigmask(SIG_BLOCK, nullptr, &during);
    }));
    EXPECT_TRUE(elsewhere);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        EXPECT_EQ(sigismember(&during, signal), 1) << signal;
    sigset_t here{};
    pthread_sigmask(SIG_BLOCK, nullptr, &here);
    // Signals blocked for the work must not stay blocked for the caller, whose handler would then
    // not run.
    EXPECT_EQ(sigismember(&here, SIGINT), 0) << "the GUI thread's mask is as it was";
}

TEST(Progress, AnExceptionInTheWorkComesOutOfIt)
{
    // The exception is thrown inside the work and must reach the caller of RunWithProgress. One
    // that escaped from a std::thread's function would end the program instead.
    EXPECT_THROW(Application->RunWithProgress("Failing", [](TProgress&) { throw Exception("no memory"); }),
                 Exception);
}

}  // namespace
