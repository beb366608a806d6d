// SPDX-License-Identifier: MIT
// The dialog that asks how a raw file holds its image, on a real photograph
// saved as 16-bit samples: its guess, its alternatives, its preview checked
// against the tests' own decoding, its refusals, and the reading behind it
// with its progress box.

#include "conversion/probe.h"
#include "tests/support/temp_dir.h"
#include "tests/window/ui.h"
#include "toolkit/qt_state.h"
#include "toolkit/testing.h"
#include "window/import_dialog.h"

#include <QApplication>
#include <QImage>
#include <QProgressDialog>
#include <QPushButton>
#include <QWindow>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <csignal>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

namespace {

using test_support::Bytes;
using test_support::TempDir;
using test_support::write_file;
using toolkit::ControlState;
using toolkit::FormState;

const char* const photograph_path = "/usr/lib/python3/dist-packages/skimage/data/camera.png";

// The camera man, resampled to 640 x 480, as 16-bit samples of `order`.
Bytes photograph_16(bool big_endian)
{
    const QImage photo = QImage(photograph_path)
                             .convertToFormat(QImage::Format_Grayscale16)
                             .scaled(640, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    Bytes bytes;
    for (int y = 0; y < photo.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint16_t*>(photo.constScanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            const std::uint16_t value = row[x];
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
    std::size_t width = 640;
    std::size_t height = 480;
    bool big_endian = true;
    std::size_t offset = 0;
    std::size_t stride = 0;  // 0: the row's own
    std::optional<std::pair<double, double>> levels = std::nullopt;
    bool invert = false;
};

Bytes decode(const Bytes& file, const Decoding& d)
{
    const std::size_t stride = d.stride != 0 ? d.stride : d.width * 2;
    std::vector<std::optional<double>> values;
    for (std::size_t y = 0; y < d.height; ++y)
        for (std::size_t x = 0; x < d.width; ++x) {
            const std::size_t at = d.offset + y * stride + x * 2;
            if (at + 1 >= file.size()) {
                values.emplace_back();
                continue;
            }
            const unsigned a = file[at];
            const unsigned b = file[at + 1];
            values.emplace_back(d.big_endian ? a * 256 + b : b * 256 + a);
        }
    double low = 65535;
    double high = 0;
    for (const auto& v : values)
        if (v) {
            low = std::min(low, *v);
            high = std::max(high, *v);
        }
    if (d.levels)
        std::tie(low, high) = *d.levels;
    Bytes grey;
    for (const auto& v : values) {
        int g = 255;
        if (v)
            g = *v <= low ? 0 : *v >= high ? 255
                                            : static_cast<int>(std::floor(((*v - low) * 510 + (high - low)) /
                                                                          (2 * (high - low))));
        if (d.invert && v)
            g = 255 - g;
        grey.push_back(static_cast<std::uint8_t>(g));
    }
    return grey;
}

// The preview's picture, row after row.
Bytes shown(const TImage* image, std::size_t& width, std::size_t& height)
{
    const auto& widget = static_cast<const toolkit::ImageWidget&>(*ControlState::of(*image).widget);
    const QImage picture = widget.picture.convertToFormat(QImage::Format_Grayscale8);
    width = static_cast<std::size_t>(picture.width());
    height = static_cast<std::size_t>(picture.height());
    Bytes bytes;
    for (int y = 0; y < picture.height(); ++y)
        bytes.insert(bytes.end(), picture.constScanLine(y), picture.constScanLine(y) + picture.width());
    return bytes;
}

class ImportDialog : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(photograph_path))
            GTEST_SKIP() << photograph_path << " is missing (make test installs python3-skimage)";
        photo = photograph_16(true);
    }
    void TearDown() override { toolkit::testing::refuse_threads(false); }

    // A dialog prepared for `file` under `name`, as the window prepares it.
    std::unique_ptr<TImportDialog> prepared(const std::string& name, const Bytes& file)
    {
        conversion::ProbeKnown known;
        if (const auto named = conversion::size_from_name(name)) {
            known.width = named->width;
            known.height = named->height;
        }
        const conversion::ByteRange range = conversion::probe_range(file.size(), known);
        probed = conversion::probe(std::span(file).subspan(range.start, range.size), file.size(), known);
        auto dialog = std::make_unique<TImportDialog>(Application);
        dialog->Prepare(temp / name, file, probed);
        return dialog;
    }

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
        EXPECT_TRUE(pixels == decode(file, decoding)) << "the preview differs from the tests' decoding";
    }

    TempDir temp;
    Bytes photo;
    conversion::ProbeResult probed;
};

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
    auto& view = static_cast<toolkit::ImageWidget&>(*ControlState::of(*dialog->img_preview).widget);
    FormState::of(*dialog).widget->show();
    const QImage drawn = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage& picture = view.picture;
    const QSize fitted = picture.size().scaled(view.viewport()->size(), Qt::KeepAspectRatio);
    ASSERT_LT(fitted.width(), picture.width()) << "the photograph must be drawn smaller than it is";
    int wrong = 0;
    for (int y = 0; y < fitted.height(); ++y) {
        for (int x = 0; x < fitted.width(); ++x) {
            const int source_x = x * picture.width() / fitted.width();
            const int source_y = y * picture.height() / fitted.height();
            const int grey = picture.constScanLine(source_y)[source_x];
            wrong += qRed(drawn.pixel(x, y)) != grey || qGreen(drawn.pixel(x, y)) != grey;
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << fitted.width() * fitted.height() << " drawn pixels";
}

TEST_F(ImportDialog, APicksAlternativeFillsItIn)
{
    const auto dialog = prepared("dump.bin", photo);
    ASSERT_GE(probed.guesses.size(), 2U) << "the probe offers no alternative to pick";
    std::size_t shown_buttons = 0;
    for (std::size_t i = 0; i < dialog->btn_guess.size(); ++i) {
        TButton* button = dialog->btn_guess[i];
        EXPECT_EQ(button->Visible(), i + 1 < probed.guesses.size());
        if (!button->Visible())
            continue;
        ++shown_buttons;
        const conversion::ProbeGuess& guess = probed.guesses[i + 1];
        QTest::mouseClick(ControlState::of(*button).widget, Qt::LeftButton);
        expect_fields(*dialog, std::to_string(guess.width), std::to_string(guess.height),
                      std::string(conversion::format_name(guess.format)), std::to_string(guess.offset));
    }
    EXPECT_GE(shown_buttons, 1U);
}

// Each field, changed as a user types, and the picture the tests expect.
TEST_F(ImportDialog, EachFieldRedrawsThePreview)
{
    struct Change {
        const char* what;
        std::function<void(TImportDialog&)> change;
        Decoding expected;
    };
    const std::vector<Change> changes = {
        {"width", [](TImportDialog& d) { d.ed_width->SetText("639"); }, {.width = 639}},
        {"height", [](TImportDialog& d) { d.ed_height->SetText("400"); }, {.height = 400}},
        {"format", [](TImportDialog& d) { d.cb_format->SetItemIndex(d.cb_format->ItemIndex() - 1); },
         {.big_endian = false}},
        {"offset", [](TImportDialog& d) { d.ed_offset->SetText("1280"); }, {.offset = 1280}},
        {"stride", [](TImportDialog& d) { d.ed_stride->SetText("1300"); }, {.stride = 1300}},
        {"frame",
         [](TImportDialog& d) {
             d.ed_height->SetText("240");
             d.ed_frame->SetText("2");
         },
         {.height = 240, .offset = 240 * 1280}},
        {"levels", [](TImportDialog& d) { d.ed_levels->SetText("5000:60000"); },
         {.levels = std::pair(5000.0, 60000.0)}},
        {"invert", [](TImportDialog& d) { d.chk_invert->SetChecked(true); }, {.invert = true}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const auto dialog = prepared("dump.bin", photo);
        c.change(*dialog);
        EXPECT_TRUE(dialog->btn_ok->Enabled());
        expect_preview(*dialog, photo, c.expected);
    }
}

TEST_F(ImportDialog, InvalidSettingsAreMarkedAndOkStaysDisabled)
{
    struct Bad {
        const char* text;
        TEdit* TImportDialog::*field;
        const char* reason;  // part of what the field says
    };
    const std::vector<Bad> cases = {
        {"0", &TImportDialog::ed_width, "from 1 to 32768"},
        {"32769", &TImportDialog::ed_width, "from 1 to 32768"},
        {"", &TImportDialog::ed_height, "from 1 to 32768"},
        {"1279", &TImportDialog::ed_stride, "less than the 1280 bytes of a row"},
        {"2", &TImportDialog::ed_frame, "no image 2"},
        {"600:100", &TImportDialog::ed_levels, "LOW must be below HIGH"},
        {"dark", &TImportDialog::ed_levels, "auto or LOW:HIGH"},
        {"12x", &TImportDialog::ed_offset, "whole number"},
    };
    const auto dialog = prepared("dump.bin", photo);
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.text);
        TEdit* field = (*dialog).*c.field;
        const std::string before = field->Text();
        field->SetText(c.text);
        EXPECT_FALSE(dialog->btn_ok->Enabled());
        EXPECT_NE(field->Problem().find(c.reason), std::string::npos) << field->Problem();
        const QWidget& widget = *ControlState::of(*field).widget;
        EXPECT_EQ(widget.toolTip().toStdString(), field->Problem());
        EXPECT_EQ(widget.accessibleDescription().toStdString(), field->Problem());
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
        EXPECT_FALSE(widget.accessibleDescription().isEmpty());
    }
}

// Presses `key` in the dialog once it shows, from the field with the focus.
void press_in_dialog(Qt::Key key)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, key] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->windowTitle() == "Open raw image" &&
                QApplication::activeModalWidget() == window) {
                QWidget* focus = window->focusWidget() != nullptr ? window->focusWidget() : window;
                QTest::keyClick(focus, key);
                poll->deleteLater();
                return;
            }
    });
    poll->start();
}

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
        EXPECT_TRUE(Bytes(chosen->file.bytes().begin(), chosen->file.bytes().end()) == photo);

        press_in_dialog(Qt::Key_Escape);
        EXPECT_FALSE(ask_layout(Application, path));
    }
}

// Under a limit of descriptors that leaves room for little more than the
// file itself, the file still reads, on a thread, and opens.
TEST_F(ImportDialog, OpensUnderALowLimitOfDescriptors)
{
    const std::string path = temp / "dump.bin";
    write_file(path, photo);
    const auto open_now = static_cast<rlim_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                            std::filesystem::directory_iterator{}));
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    // The file, and the two of a pipe through which the sanitizers check memory.
    rlimit low = before;
    low.rlim_cur = open_now + 3;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    press_in_dialog(Qt::Key_Return);
    std::optional<ChosenLayout> chosen;
    EXPECT_NO_THROW(chosen = ask_layout(Application, path));
    setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->geometry.width, 640U);
    EXPECT_TRUE(Bytes(chosen->file.bytes().begin(), chosen->file.bytes().end()) == photo);
}

TEST_F(ImportDialog, ReadingRefusesWhatIsNoRegularFile)
{
    conversion::ProbeResult ignored;
    for (const std::string& path : {temp / "missing.raw", temp.path().string()}) {
        try {
            (void)read_file_bytes(path, std::nullopt, ignored);
            ADD_FAILURE() << path << " was read";
        } catch (const Exception& exception) {
            EXPECT_EQ(exception.Message().rfind("Cannot read ", 0), 0U) << exception.Message();
        }
    }
}

// Work that runs until cancelled: the progress box shows after half a
// second, and its Cancel button, or Escape before it shows, stops the work.
TEST(Progress, CancelStopsTheWork)
{
    for (const bool by_escape : {false, true}) {
        SCOPED_TRACE(by_escape ? "Escape" : "the Cancel button");
        QWidget window;
        window.show();
        QTimer poll;
        poll.setInterval(20);
        bool box_seen = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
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
        poll.start();
        int steps = 0;
        const auto started = std::chrono::steady_clock::now();
        const bool finished = Application->RunWithProgress("Counting", [&steps](TProgress& progress) {
            while (!progress.Cancelled() && steps < 3000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                progress.Report(++steps, 3000);
            }
        });
        EXPECT_FALSE(finished);
        EXPECT_LT(steps, 3000);
        EXPECT_EQ(box_seen, !by_escape);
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
                if (box == nullptr || !box->isVisible() || pressed)
                    continue;
                QWindow* box_window = box->windowHandle();
                auto* cancel = box->findChild<QPushButton*>();
                ASSERT_NE(cancel, nullptr);
                if (!cancel->hasFocus())
                    return;
                pressed = true;
                if (way.key)
                    QTest::keyClick(box_window, *way.key);
                else
                    QTest::mouseClick(box_window, Qt::LeftButton, {}, cancel->mapTo(box, cancel->rect().center()));
            }
        });
        poll.start();
        int steps = 0;
        const bool finished = Application->RunWithProgress("Counting", [&steps](TProgress& progress) {
            while (!progress.Cancelled() && steps < 3000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                progress.Report(++steps, 3000);
            }
        });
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
        elsewhere = std::this_thread::get_id() != gui;
        pthread_sigmask(SIG_BLOCK, nullptr, &during);
    }));
    EXPECT_TRUE(elsewhere);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        EXPECT_EQ(sigismember(&during, signal), 1) << signal;
    sigset_t here{};
    pthread_sigmask(SIG_BLOCK, nullptr, &here);
    EXPECT_EQ(sigismember(&here, SIGINT), 0) << "the GUI thread's mask is as it was";
}

TEST(Progress, AnExceptionInTheWorkComesOutOfIt)
{
    EXPECT_THROW(Application->RunWithProgress("Failing", [](TProgress&) { throw Exception("no memory"); }),
                 Exception);
}

}  // namespace
