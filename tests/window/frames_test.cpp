// SPDX-License-Identifier: MIT
// The real window on a file that holds several images one after another:
// stepping through them with the keys and the frame box, each shown as its
// bitmap would be, and each written as NAME-K.bmp, against the tests' own
// decoder and bitmap writer. Also several files dropped at once, the
// progress box's title, and the status line's text as screen readers get it.

#include "tests/support/reference_samples.h"
#include "tests/support/temp_dir.h"
#include "tests/window/ui.h"
#include "toolkit/qt_state.h"
#include "toolkit/testing.h"
#include "window/raw_to_bmp.h"

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressDialog>
#include <QSpinBox>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

using test_support::Bytes;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using toolkit::ControlState;
using toolkit::FormState;
using ui::SeenBox;

constexpr std::size_t frame_width = 64;
constexpr std::size_t frame_height = 32;
constexpr std::size_t frame_bytes = frame_width * frame_height * 2;  // gray16le

// `images` gray16le images of 64 x 32, each of its own range and pattern, so
// that a frame shown or written in place of another does not match; `extra`
// bytes of one more image after them.
Bytes capture(std::size_t images, std::size_t extra = 0)
{
    Bytes bytes;
    for (std::size_t k = 0; k < images * frame_bytes + extra; k += 2) {
        const std::size_t image = k / frame_bytes;
        const std::size_t pixel = k % frame_bytes / 2;
        const auto value = static_cast<std::uint16_t>((pixel * (image + 3) * 37 + image * 1000) % 60000);
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFFU));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8U));
    }
    return bytes;
}

conversion::Geometry capture_geometry()
{
    conversion::Geometry geometry;
    geometry.width = frame_width;
    geometry.height = frame_height;
    geometry.samples = *conversion::format_named("gray16le");
    return geometry;
}

// Image `image` of `file`, as the tests' own decoder reads it: its grey
// levels, and its bitmap.
test_support::Picture reference_frame(const Bytes& file, std::size_t image)
{
    test_support::Request request;
    request.format = "gray16le";
    request.width = frame_width;
    request.height = frame_height;
    request.image = image;
    return test_support::decode(file, request);
}

class Frames : public testing::Test {
protected:
    void SetUp() override
    {
        form = new TForm1(Application);
        window()->show();
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    }
    void TearDown() override
    {
        toolkit::testing::refuse_threads(false);
        delete form;
    }

    [[nodiscard]] QWidget* window() const { return FormState::of(*form).widget.data(); }
    static QWidget* widget(const TControl* control) { return ControlState::of(*control).widget.data(); }
    [[nodiscard]] QSpinBox& box() const { return static_cast<QSpinBox&>(*widget(form->spin_frame)); }
    [[nodiscard]] std::string title() const { return window()->windowTitle().toStdString(); }
    [[nodiscard]] std::string status() const { return form->lbl_status->Caption(); }

    std::optional<SeenBox> open_at(const std::string& path, const conversion::Geometry& geometry)
    {
        return ui::answer_boxes([&] { toolkit::dispatch([&] { form->open_file(path, geometry); }); });
    }
    std::optional<SeenBox> convert()
    {
        return ui::answer_boxes([this] { QTest::mouseClick(widget(form->btn_trans), Qt::LeftButton); });
    }
    // Waits until frame `frame` is the one held, as its read ends off the GUI thread.
    [[nodiscard]] bool shows_frame(std::uint64_t frame) const
    {
        return QTest::qWaitFor([this, frame] { return form->current_frame() == frame; }, 5000);
    }

    // Whether every frame read has ended and its end been taken, so that a
    // late one can no longer change what is shown.
    [[nodiscard]] bool reads_end() const
    {
        return QTest::qWaitFor([this] { return !form->reading_frame(); }, 5000);
    }

    // Whether the preview shows exactly `picture`'s grey levels from its
    // top-left corner.
    [[nodiscard]] bool preview_is(const test_support::Picture& picture) const
    {
        const QImage shown = window()->grab(widget(form->Image1)->geometry()).toImage();
        for (std::size_t y = 0; y < picture.height; ++y)
            for (std::size_t x = 0; x < picture.width; ++x)
                if (qGray(shown.pixel(static_cast<int>(x), static_cast<int>(y))) !=
                    picture.greys[y * picture.width + x])
                    return false;
        return true;
    }

    TForm1* form = nullptr;
};

TEST_F(Frames, EachKeyAndTheFrameBoxShowAnotherFrameAsItsBitmapWouldBe)
{
    TempDir dir;
    const Bytes file = capture(20);
    write_file(dir / "cine.raw", file);
    EXPECT_FALSE(form->spin_frame->Visible()) << "no frame box before a file of several images";

    ASSERT_EQ(open_at(dir / "cine.raw", capture_geometry()), std::nullopt);
    EXPECT_EQ(title(), "cine.raw \u2014 frame 1 of 20 \u2014 Form1");
    EXPECT_EQ(status(), "Opened cine.raw as 64 × 32, gray16le, frame 1 of 20.") << "no warning of the other images";
    EXPECT_TRUE(form->spin_frame->Visible());
    EXPECT_EQ(box().minimum(), 1);
    EXPECT_EQ(box().maximum(), 20);
    EXPECT_EQ(box().value(), 1);
    EXPECT_EQ(box().accessibleName(), "Frame");
    QTest::keyClick(widget(form->btn_trans), Qt::Key_Tab);
    EXPECT_TRUE(QApplication::focusWidget() == &box() || box().isAncestorOf(QApplication::focusWidget()))
        << "the frame box follows btn_trans in the tab order";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), widget(form->Image1)) << "and the preview follows it";
    widget(form->btn_trans)->setFocus(Qt::OtherFocusReason);
    const QImage before = window()->grab(widget(form->Image1)->geometry()).toImage();
    EXPECT_FALSE(preview_is(reference_frame(file, 1))) << "opening does not change the preview";

    QSpinBox& frame_box = box();
    QWidget* line = frame_box.findChild<QLineEdit*>();
    const struct {
        const char* what;
        std::function<void()> act;
        std::uint64_t frame;
    } steps[] = {
        {"Page Down on btn_trans", [&] { QTest::keyClick(widget(form->btn_trans), Qt::Key_PageDown); }, 2},
        {"Page Down on the preview", [&] { QTest::keyClick(widget(form->Image1), Qt::Key_PageDown); }, 3},
        {"Page Up", [&] { QTest::keyClick(widget(form->btn_trans), Qt::Key_PageUp); }, 2},
        {"End", [&] { QTest::keyClick(widget(form->btn_open), Qt::Key_End); }, 20},
        {"Page Down at the last", [&] { QTest::keyClick(widget(form->btn_trans), Qt::Key_PageDown); }, 20},
        {"Home", [&] { QTest::keyClick(widget(form->btn_trans), Qt::Key_Home); }, 1},
        {"Page Up at the first", [&] { QTest::keyClick(widget(form->btn_trans), Qt::Key_PageUp); }, 1},
        {"Up in the frame box", [&] {
             frame_box.setFocus(Qt::TabFocusReason);
             QTest::keyClick(line, Qt::Key_Up);
         }, 2},
        {"12 typed in the frame box, then Return", [&] {
             QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(line, "12");
             QTest::keyClick(line, Qt::Key_Return);
         }, 12},
        {"Page Down in the frame box", [&] { QTest::keyClick(line, Qt::Key_PageDown); }, 13},
        {"a value set in the box", [&] { frame_box.setValue(7); }, 7},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ASSERT_TRUE(shows_frame(step.frame)) << "held: frame " << form->current_frame();
        char padded[3];
        std::snprintf(padded, sizeof padded, "%02d", static_cast<int>(step.frame));
        const std::string k = std::to_string(step.frame);
        EXPECT_EQ(title(), "cine.raw \u2014 frame " + k + " of 20 \u2014 Form1");
        EXPECT_EQ(box().value(), static_cast<int>(step.frame));
        const test_support::Picture expected = reference_frame(file, step.frame);
        // The preview changes with each step; at the first and the last, a
        // step that goes nowhere leaves the status as it was.
        EXPECT_TRUE(preview_is(expected));
        EXPECT_EQ(status(), "frame " + k + " of 20, not written; btn_trans writes cine-" + padded + ".bmp");
    }
    EXPECT_NE(window()->grab(widget(form->Image1)->geometry()).toImage(), before);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"cine.raw"}) << "nothing is written by stepping";
}

// Image K converts to NAME-K.bmp, zero-padded as raw2bmp --frame=all names
// it, with the bytes the tests' own writer gives: the first, one between,
// and a last one that the file holds only in part, padded with white.
TEST_F(Frames, EachFrameConvertsToItsOwnBitmap)
{
    TempDir dir;
    const Bytes file = capture(20, frame_bytes / 3);
    write_file(dir / "cine.raw", file);
    ASSERT_EQ(open_at(dir / "cine.raw", capture_geometry()), std::nullopt);
    ASSERT_EQ(form->frame_count(), 21U);

    const struct {
        std::uint64_t frame;
        const char* bitmap;
        const char* warning;
    } cases[] = {
        {1, "cine-01.bmp", ""},
        {7, "cine-07.bmp", ""},
        {21, "cine-21.bmp", "\nwarning: file is 83286 bytes, not 86016; the rest is padded with white"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitmap);
        form->show_frame(c.frame);
        ASSERT_TRUE(shows_frame(c.frame));
        if (c.frame != 1) {
            EXPECT_EQ(status(), "frame " + std::to_string(c.frame) + " of 21, not written; btn_trans writes " +
                                    c.bitmap + c.warning);
        }
        ASSERT_EQ(convert(), std::nullopt);
        EXPECT_TRUE(read_file(dir / c.bitmap) == test_support::bitmap(reference_frame(file, c.frame)));
        EXPECT_EQ(status(), std::string("Wrote ") + c.bitmap + " beside cine.raw.");
        EXPECT_EQ(title(), "cine.raw \u2014 frame " + std::to_string(c.frame) + " of 21 \u2014 Form1");
        EXPECT_EQ(widget(form->Image1)->accessibleName().toStdString(), std::string("Preview of ") + c.bitmap);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "cine.bmp"));
}

// A capture whose frames each carry a record of 100 bytes: the window
// steps over the records, as the gap says, to the last frame, held in part.
TEST_F(Frames, FramesBehindGapsAreSteppedAndWritten)
{
    constexpr std::size_t record = 100;
    const Bytes frames = capture(6);
    Bytes file;
    for (std::size_t k = 0; k < 6; ++k) {
        const auto begin = frames.begin() + static_cast<std::ptrdiff_t>(k * frame_bytes);
        file.insert(file.end(), begin, begin + static_cast<std::ptrdiff_t>(k < 5 ? frame_bytes : frame_bytes / 3));
        if (k < 5)
            file.insert(file.end(), record, static_cast<std::uint8_t>(0xEE));
    }
    TempDir dir;
    write_file(dir / "cine.raw", file);
    conversion::Geometry geometry = capture_geometry();
    geometry.frame_gap = record;
    ASSERT_EQ(open_at(dir / "cine.raw", geometry), std::nullopt);
    ASSERT_EQ(form->frame_count(), 6U);
    EXPECT_EQ(status(), "Opened cine.raw as 64 × 32, gray16le, frame 1 of 6, frame gap 100.");

    test_support::Request request;
    request.format = "gray16le";
    request.width = frame_width;
    request.height = frame_height;
    request.frame_gap = record;
    for (const std::uint64_t frame : {2U, 6U}) {
        SCOPED_TRACE(frame);
        QTest::keyClick(widget(form->btn_trans), frame == 2 ? Qt::Key_PageDown : Qt::Key_End);
        ASSERT_TRUE(shows_frame(frame));
        request.image = frame;
        const test_support::Picture expected = test_support::decode(file, request);
        EXPECT_TRUE(preview_is(expected));
        ASSERT_EQ(convert(), std::nullopt);
        EXPECT_TRUE(read_file(dir / ("cine-" + std::to_string(frame) + ".bmp")) == test_support::bitmap(expected));
    }
}

// btn_trans pressed before a step's read ends writes the frame asked for.
TEST_F(Frames, ConvertingRightAfterAStepWritesTheFrameAskedFor)
{
    TempDir dir;
    const Bytes file = capture(20);
    write_file(dir / "cine.raw", file);
    ASSERT_EQ(open_at(dir / "cine.raw", capture_geometry()), std::nullopt);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(widget(form->btn_trans), Qt::Key_PageDown);
    ASSERT_EQ(convert(), std::nullopt);
    EXPECT_TRUE(read_file(dir / "cine-05.bmp") == test_support::bitmap(reference_frame(file, 5)));
    EXPECT_EQ(status(), "Wrote cine-05.bmp beside cine.raw.");
    ASSERT_TRUE(reads_end());
    EXPECT_EQ(status(), "Wrote cine-05.bmp beside cine.raw.") << "no late read takes its place";
}

// Keys that come faster than frames are read skip the frames between: only
// the frame being read when they came, and the last one asked for, are shown.
TEST_F(Frames, AKeyHeldDownSkipsTheFramesThatCouldNotBeDrawnInTime)
{
    for (const bool threads : {true, false}) {
        SCOPED_TRACE(threads ? "with a thread" : "with no thread to be had");
        toolkit::testing::refuse_threads(!threads);
        TempDir dir;
        write_file(dir / "cine.raw", capture(20));
        ASSERT_EQ(open_at(dir / "cine.raw", capture_geometry()), std::nullopt);
        std::vector<std::string> titles;
        const QMetaObject::Connection watch = QObject::connect(
            window(), &QWidget::windowTitleChanged, [&titles](const QString& shown) { titles.push_back(shown.toStdString()); });

        for (int i = 0; i < 10; ++i)
            QTest::keyPress(widget(form->btn_trans), Qt::Key_PageDown);
        EXPECT_EQ(form->current_frame(), 1U) << "the window answered each key before any frame was read";
        ASSERT_TRUE(shows_frame(11));
        QTest::keyRelease(widget(form->btn_trans), Qt::Key_PageDown);
        QObject::disconnect(watch);
        EXPECT_EQ(titles, (std::vector<std::string>{"cine.raw \u2014 frame 2 of 20 \u2014 Form1",
                                                    "cine.raw \u2014 frame 11 of 20 \u2014 Form1"}));
    }
}

// Opening another file changes the preview no more than before: not even
// when the frame box held a frame past the new file's last.
TEST_F(Frames, OpeningAnotherFileLeavesThePreviewAsItWas)
{
    TempDir dir;
    const Bytes first = capture(20);
    write_file(dir / "first.raw", first);
    write_file(dir / "second.raw", capture(10));
    ASSERT_EQ(open_at(dir / "first.raw", capture_geometry()), std::nullopt);
    QTest::keyClick(widget(form->btn_trans), Qt::Key_End);
    ASSERT_TRUE(shows_frame(20));

    ASSERT_EQ(open_at(dir / "second.raw", capture_geometry()), std::nullopt);
    ASSERT_TRUE(reads_end());
    EXPECT_EQ(form->current_frame(), 1U);
    EXPECT_EQ(box().value(), 1);
    EXPECT_EQ(box().maximum(), 10);
    EXPECT_EQ(title(), "second.raw \u2014 frame 1 of 10 \u2014 Form1");
    EXPECT_EQ(status(), "Opened second.raw as 64 × 32, gray16le, frame 1 of 10.");
    EXPECT_TRUE(preview_is(reference_frame(first, 20)));
}

// A file of one image, and bytes short of a second whole one, open as before:
// no frame box, the keys scroll, and btn_trans writes NAME.bmp.
TEST_F(Frames, AFileOfOneImageHasNoFrames)
{
    TempDir dir;
    write_file(dir / "one.raw", capture(1, frame_bytes / 2));
    ASSERT_EQ(open_at(dir / "one.raw", capture_geometry()), std::nullopt);
    EXPECT_EQ(form->frame_count(), 1U);
    EXPECT_FALSE(form->spin_frame->Visible());
    EXPECT_EQ(title(), "one.raw \u2014 Form1");
    EXPECT_EQ(status(), "Opened one.raw as 64 × 32, gray16le.\nwarning: file is 6144 bytes, not 4096; the bytes "
                        "past 4096 are ignored");
    QTest::keyClick(widget(form->btn_trans), Qt::Key_PageDown);
    QTest::qWait(20);
    EXPECT_EQ(form->current_frame(), 1U);
    ASSERT_EQ(convert(), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(dir / "one.bmp"));

    // Asked for by number, the second image of the same bytes is a frame.
    conversion::Geometry second = capture_geometry();
    second.frame = 2;
    ASSERT_EQ(open_at(dir / "one.raw", second), std::nullopt);
    EXPECT_EQ(form->frame_count(), 2U);
    EXPECT_EQ(title(), "one.raw \u2014 frame 2 of 2 \u2014 Form1");
}

// A sparse file of 40 GiB: any frame opens, and the last is a key away,
// each read alone.
TEST_F(Frames, AFileOfFortyGibibytesStepsToItsLastFrame)
{
    TempDir dir;
    const std::string path = dir / "huge.raw";
    write_file(path, {});
    ASSERT_EQ(truncate(path.c_str(), off_t{40} << 30U), 0);
    conversion::Geometry geometry;
    geometry.width = 640;
    geometry.height = 480;
    geometry.samples = *conversion::format_named("gray16le");
    geometry.frame = 20000;
    ASSERT_EQ(open_at(path, geometry), std::nullopt);
    const std::uint64_t images = ((std::uint64_t{40} << 30U) + 614400 - 1) / 614400;
    EXPECT_EQ(form->frame_count(), images);
    EXPECT_EQ(title(), "huge.raw \u2014 frame 20000 of " + std::to_string(images) + " \u2014 Form1");
    QTest::keyClick(widget(form->btn_trans), Qt::Key_End);
    ASSERT_TRUE(shows_frame(images));
    EXPECT_EQ(box().value(), static_cast<int>(images));
    EXPECT_EQ(title(), "huge.raw \u2014 frame " + std::to_string(images) + " of " + std::to_string(images) +
                           " \u2014 Form1");
}

// A frame that cannot be read (here: the file is gone since it was opened)
// says why in an error box; the frame held stays, and the next step reads
// again.
TEST_F(Frames, AFrameThatCannotBeReadKeepsTheOneHeld)
{
    TempDir dir;
    const Bytes file = capture(20);
    write_file(dir / "cine.raw", file);
    ASSERT_EQ(open_at(dir / "cine.raw", capture_geometry()), std::nullopt);
    std::filesystem::remove(dir / "cine.raw");
    const std::optional<SeenBox> error = ui::answer_boxes([this] {
        QTest::keyClick(widget(form->btn_trans), Qt::Key_PageDown);
        EXPECT_EQ(box().value(), 2);
        // Back to the frame held once the read has failed.
        EXPECT_TRUE(QTest::qWaitFor([this] { return box().value() == 1; }, 5000));
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->text.toStdString(), "Cannot read " + (dir / "cine.raw") + ": No such file or directory.");
    EXPECT_EQ(form->current_frame(), 1U);
    EXPECT_EQ(title(), "cine.raw \u2014 frame 1 of 20 \u2014 Form1");
    EXPECT_EQ(status(), "Opened cine.raw as 64 × 32, gray16le, frame 1 of 20.");

    write_file(dir / "cine.raw", file);
    window()->activateWindow();  // from the closed error box
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    QTest::keyClick(widget(form->btn_trans), Qt::Key_PageDown);
    ASSERT_TRUE(shows_frame(2));
    EXPECT_TRUE(preview_is(reference_frame(file, 2)));
}

TEST_F(Frames, SeveralFilesDroppedOpenTheFirstAndSaySoOfTheOthers)
{
    TempDir dir;
    for (const char* name : {"a.raw", "b.raw", "c.raw"})
        write_file(dir / name, Bytes(conversion::raw_size, 3));
    const struct {
        std::vector<std::string> names;
        std::string status;
    } cases[] = {
        {{"a.raw", "b.raw"}, "Opened a.raw.\nThe other file dropped was not opened: one file opens at a time."},
        {{"b.raw", "a.raw", "c.raw"},
         "Opened b.raw.\nThe 2 other files dropped were not opened: one file opens at a time."},
    };
    for (const auto& c : cases) {
        QMimeData data;
        QList<QUrl> urls;
        std::transform(c.names.begin(), c.names.end(), std::back_inserter(urls),
                       [&dir](const std::string& name) { return QUrl::fromLocalFile(QString::fromStdString(dir / name)); });
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window(), &enter);
        ASSERT_TRUE(enter.isAccepted()) << c.status;
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        QCoreApplication::processEvents();
        EXPECT_EQ(form->file_name, dir / c.names.front());
        EXPECT_EQ(status(), c.status);
    }
}

TEST(FramesProgress, TheProgressBoxIsTitledAsTheErrorBoxesAre)
{
    const std::string title = Application->Title;
    Application->Title = TForm1::ApplicationTitle;
    QString seen;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&seen] {
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QProgressDialog*>(shown); box != nullptr && box->isVisible())
                seen = box->windowTitle();
    });
    poll.start();
    Application->RunWithProgress("Waiting", [&seen](const TProgress& progress) {
        for (int i = 0; i < 400 && seen.isEmpty() && !progress.Cancelled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    Application->Title = title;
    EXPECT_EQ(seen, "Raw to BMP");
}

// Work in the background runs with the catchable signals blocked, and its
// end is told on the GUI thread; a task destroyed first tells nothing.
TEST(FramesBackgroundTask, RunsOffTheGuiThreadAndEndsOnIt)
{
    const std::thread::id gui = std::this_thread::get_id();
    std::thread::id worked;
    sigset_t during{};
    bool ended_on_gui = false;
    {
        TBackgroundTask task;
        ASSERT_TRUE(task.Start(
            [&](const std::function<bool()>&) {
                worked = std::this_thread::get_id();
                pthread_sigmask(SIG_BLOCK, nullptr, &during);
            },
            [&] { ended_on_gui = std::this_thread::get_id() == gui; }));
        EXPECT_TRUE(task.Busy());
        EXPECT_FALSE(task.Start([](const std::function<bool()>&) {}, [] {})) << "one piece at a time";
        ASSERT_TRUE(QTest::qWaitFor([&task] { return !task.Busy(); }, 5000));
    }
    EXPECT_NE(worked, gui);
    EXPECT_TRUE(ended_on_gui);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        EXPECT_EQ(sigismember(&during, signal), 1) << signal;

    bool told = false;
    std::atomic<bool> started{false};
    bool stopped = false;
    {
        TBackgroundTask task;
        ASSERT_TRUE(task.Start(
            [&started, &stopped](const std::function<bool()>& stopping) {
                started = true;
                while (!stopping())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                stopped = true;
            },
            [&told] { told = true; }));
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(told);
}

// Screen readers get the status line's whole text through its name, and no
// text of its shown lines, which would carry a paragraph separator (U+2029)
// where they wrap: the label holds no text document whose changes Qt tells.
TEST_F(Frames, TheStatusLineTellsNoParagraphSeparators)
{
    TempDir dir;
    write_file(dir / "a capture with a long name of many words.raw", capture(20));
    ASSERT_EQ(open_at(dir / "a capture with a long name of many words.raw", capture_geometry()), std::nullopt);
    auto* label = static_cast<QLabel*>(widget(form->lbl_status));
    ASSERT_TRUE(label->text().contains('\n')) << "it wraps";
    EXPECT_FALSE(label->accessibleName().contains(QChar(0x2029)));
    EXPECT_EQ(label->findChildren<QTextDocument*>().size(), 0);
}

}  // namespace
