// SPDX-License-Identifier: MIT
#include "raw_to_bmp.h"

#include "conversion/levels.h"
#include "conversion/quote.h"
#include "import_dialog.h"
#include "layout_options/read_messages.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

TForm1* Form1 = nullptr;

const std::string_view TForm1::ApplicationTitle = "Raw to BMP";

namespace {

using conversion::quote;

// "Cannot read /scans/head.raw: No such file or directory", or the reason
// alone when no file is involved. The name is quoted as raw2bmp quotes it,
// so that no name can break the line or pass for part of the message.
std::string failure_text(const std::string& action, const conversion::Outcome& outcome)
{
    if (outcome.path.empty() && !outcome.reason.empty()) {
        std::string text = outcome.reason;
        text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
        return text;
    }
    return action + " " + quote(outcome.path) + ": " + outcome.reason;
}

// The file's own name, without its folder, quoted for showing.
std::string shown_name(const std::string& path)
{
    return quote(std::filesystem::path(path).filename().string());
}

// Reads `path` at `geometry` off the GUI thread, so that a large file keeps
// the window drawn; nothing when Escape or the progress box cancelled it.
std::optional<conversion::RawPicture> read_in_background(const std::string& path, const conversion::Geometry& geometry)
{
    conversion::RawPicture picture;
    const bool read = Application->RunWithProgress(
        "Reading " + shown_name(path) + "\u2026", [&picture, &path, &geometry](TProgress& progress) {
            picture = conversion::read_picture(path, geometry, [&progress](std::uint64_t done, std::uint64_t total) {
                progress.Report(done, total);
                return !progress.Cancelled();
            });
        });
    if (!read)
        return std::nullopt;
    return picture;
}

// How a picture was read: "640 × 480, gray12le", and what else was asked
// for beyond the format's own defaults; `frame` names the image of several.
std::string read_as(const conversion::RawImage& image, const std::string& frame)
{
    const conversion::Geometry& geometry = image.geometry;
    const conversion::SampleFormat& format = image.sample_format();
    const std::string_view name = conversion::format_name(format);
    std::string text = std::to_string(image.width()) + " × " + std::to_string(image.height()) + ", " +
                       std::string(name);
    if (!frame.empty())
        text += ", " + frame;
    else if (geometry.frame != 0)
        text += ", frame " + std::to_string(geometry.frame);
    if (geometry.offset != 0)
        text += ", offset " + std::to_string(geometry.offset);
    if (geometry.stride != 0)
        text += ", stride " + std::to_string(geometry.stride);
    if (geometry.frame_gap != 0)
        text += ", frame gap " + std::to_string(geometry.frame_gap);
    const std::optional<conversion::SampleFormat> plain = conversion::format_named(name);
    if (plain && plain->levels != format.levels)
        text += ", levels " + (format.levels ? conversion::level_text(format.levels->low, *format.layout) + ":" +
                                                   conversion::level_text(format.levels->high, *format.layout)
                                             : std::string("auto"));
    if (format.invert)
        text += ", inverted";
    return text;
}

constexpr std::array<const char*, 4> frame_keys{"PgDown", "PgUp", "Home", "End"};

// What the status line adds when more files were dropped than the one opened.
std::string not_opened_text(std::size_t others)
{
    if (others == 1)
        return "The other file dropped was not opened: one file opens at a time.";
    return "The " + std::to_string(others) + " other files dropped were not opened: one file opens at a time.";
}

}  // namespace

TForm1::TForm1(TComponent* Owner)
    : TForm(Owner, {"TForm1", Layout,
                    {{"btn_openClick", [this](TObject* Sender) { btn_openClick(Sender); }},
                     {"btn_transClick", [this](TObject* Sender) { btn_transClick(Sender); }},
                     {"spin_frameChange", [this](TObject* Sender) { spin_frameChange(Sender); }}}})
{
    // The keys desktop users expect of an Open button and of a window.
    AddShortCut("Ctrl+O", [this] { btn_open->Click(); });
    AddShortCut("Ctrl+Q", [this] { Close(); });
    add_zoom_keys();
    // And of a viewer of frames, for a file that holds several; the picture
    // scrolls with them otherwise.
    AddShortCut("PgDown", [this] { show_frame(frame_wanted_ + 1); });
    AddShortCut("PgUp", [this] { show_frame(frame_wanted_ > 1 ? frame_wanted_ - 1 : 1); });
    AddShortCut("Home", [this] { show_frame(1); });
    AddShortCut("End", [this] { show_frame(frames_); });
    for (const char* keys : frame_keys)
        EnableShortCut(keys, false);
    spin_frame->SetVisible(false);
    OnFileDrop = [this](const std::vector<std::string>& paths) {
        open_file(paths.front());
        if (paths.size() > 1 && file_name == paths.front())
            set_status(status_message_ + "\n" + not_opened_text(paths.size() - 1));
    };
    Image1->OnPointerMove = [this](TObject*, int x, int y) {
        pointer_ = {x, y};
        show_status();
    };
    Image1->OnPointerLeave = [this](TObject*) {
        pointer_.reset();
        show_status();
    };
    Image1->OnCursorMove = [this](TObject*, int x, int y) {
        cursor_ = {x, y};
        Image1->SetAccessibleDescription(readout(x, y));
        show_status();
    };
    Image1->OnCursorLeave = [this](TObject*) {
        cursor_.reset();
        Image1->SetAccessibleDescription("");
        show_status();
    };
}

void TForm1::btn_openClick(TObject* /*Sender*/)
{
    if (OpenDialog1->Execute())
        open_file(OpenDialog1->FileName);
}

void TForm1::open_file(const std::string& path)
{
    // The original format's file opens as it always has. Any other regular
    // file asks how it holds its image; what is no such file fails below,
    // with the reason, as before.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) == conversion::raw_size) {
        if (std::optional<conversion::RawPicture> picture = read_in_background(path, conversion::Geometry{}))
            take_opened(std::move(*picture), "Opened " + shown_name(path) + ".");
        return;
    }
    // Cancelled: the picture, the file's name, the title and the status stay.
    if (const std::optional<ChosenLayout> chosen = ask_layout(this, path))
        open_file(path, chosen->geometry);
}

void TForm1::open_file(const std::string& path, const conversion::Geometry& geometry)
{
    if (std::optional<conversion::RawPicture> picture = read_in_background(path, geometry))
        open_picture(std::move(*picture));
}

void TForm1::open_picture(conversion::RawPicture picture)
{
    take_opened(std::move(picture), {});
}

void TForm1::take_opened(conversion::RawPicture picture, const std::string& opened)
{
    // Chosen, whatever comes of it: the dialog starts in its folder next time.
    OpenDialog1->FileName = picture.path;
    const std::uint64_t length = picture.length;
    // A file that cannot be read changes nothing, so a later conversion
    // still writes the previous picture under its own name.
    conversion::Outcome outcome = take(layout_options::with_reason(std::move(picture)));
    if (outcome.failed())
        throw Exception(failure_text("Cannot read", outcome));
    // The bytes past the first image are the others, not a fault.
    if (count_frames(length) && outcome.kind == conversion::Outcome::Kind::warning && geometry.frame == 0)
        outcome = {};
    // The preview changes only on conversion; the rest says at once what
    // happened, and Return now converts.
    show_title();
    std::string status = opened.empty() || frames_ > 1
                             ? "Opened " + shown_name(file_name) + " as " + read_as(*this, frames_ > 1 ? frame_text() : "") + "."
                             : opened;
    // A short or long file converts as the format says, with raw2bmp's warning.
    if (outcome.kind == conversion::Outcome::Kind::warning)
        status += "\nwarning: " + outcome.reason;
    set_status(std::move(status));
    btn_trans->SetFocus();
}

bool TForm1::count_frames(std::uint64_t length)
{
    ++opening_;
    frame_geometry_ = geometry;
    frame_geometry_.width = width();
    frame_geometry_.height = height();
    frame_geometry_.samples = sample_format();
    frame_geometry_.samples_from_file = false;
    frame_geometry_.frame = std::max<std::uint64_t>(geometry.frame, 1);
    frames_ = frame_geometry_.image_count(length);
    // Without a frame asked for, a file is a stack of images once it holds a
    // second one whole; bytes short of that are past the one image, as
    // raw2bmp has them.
    const std::uint64_t second = frame_geometry_.image_start(2);
    if (frames_ > 1 && geometry.frame == 0 && (second > length || length - second < frame_geometry_.bytes()))
        frames_ = 1;
    frame_ = frame_wanted_ = frames_ > 1 ? frame_geometry_.frame : 1;
    const bool stepping = frames_ > 1;
    for (const char* keys : frame_keys)
        EnableShortCut(keys, stepping);
    set_frame_box(frames_, frame_);
    spin_frame->SetVisible(stepping);
    return stepping;
}

void TForm1::set_frame_box(std::uint64_t highest, std::uint64_t value)
{
    // The box counts in int; the keys reach every image.
    constexpr std::uint64_t most = INT_MAX;
    const bool was = std::exchange(setting_frame_box_, true);
    spin_frame->SetRange(1, static_cast<int>(std::min(highest, most)));
    spin_frame->SetValue(static_cast<int>(std::min(value, most)));
    setting_frame_box_ = was;
}

void TForm1::spin_frameChange(TObject* /*Sender*/)
{
    if (!setting_frame_box_)
        show_frame(static_cast<std::uint64_t>(spin_frame->Value()));
}

void TForm1::show_frame(std::uint64_t frame)
{
    if (frames_ < 2)
        return;
    frame = std::clamp<std::uint64_t>(frame, 1, frames_);
    if (frame == frame_wanted_)
        return;
    frame_wanted_ = frame;
    set_frame_box(frames_, frame);
    read_wanted_frame();
}

void TForm1::read_wanted_frame()
{
    if (frame_wanted_ == frame_ || frame_reader_.Busy())
        return;
    conversion::Geometry wanted = frame_geometry_;
    wanted.frame = frame_wanted_;
    auto picture = std::make_shared<conversion::RawPicture>();
    frame_reader_.Start(
        [picture, path = file_name, wanted](const std::function<bool()>& stopping) {
            *picture = conversion::read_picture(path, wanted, [&stopping](std::uint64_t, std::uint64_t) { return !stopping(); });
        },
        [this, picture, opening = opening_] { take_frame(std::move(*picture), opening); });
}

void TForm1::take_frame(conversion::RawPicture picture, std::uint64_t opening)
{
    // Another file was opened meanwhile, or btn_trans read this frame itself.
    if (opening != opening_ || picture.geometry.frame == frame_) {
        read_wanted_frame();
        return;
    }
    const std::uint64_t taken = picture.geometry.frame;
    const conversion::Outcome outcome = take(layout_options::with_reason(std::move(picture)));
    if (outcome.failed()) {
        // The file changed since it was opened: the frame held stays.
        frame_wanted_ = frame_;
        set_frame_box(frames_, frame_);
        throw Exception(failure_text("Cannot read", outcome));
    }
    frame_ = taken;
    // The pixels btn_trans would write, shown before the picture shown
    // until now (whose pixels the preview may hold) goes.
    Image1->Picture->ShowGreyLevels(static_cast<int>(width()), static_cast<int>(height()), grey_levels());
    shown_ = *this;
    Image1->SetAccessibleName("Preview of " + frame_text() + ", not written");
    show_title();
    std::string status = frame_text() + ", not written; btn_trans writes " + shown_name(bitmap_path());
    if (outcome.kind == conversion::Outcome::Kind::warning)
        status += "\nwarning: " + outcome.reason;
    set_status(std::move(status));
    read_wanted_frame();
}

std::string TForm1::frame_text() const
{
    return "frame " + std::to_string(frame_) + " of " + std::to_string(frames_);
}

void TForm1::show_title()
{
    SetDocumentName(frames_ > 1 ? shown_name(file_name) + " \u2014 " + frame_text() : shown_name(file_name));
}

std::string TForm1::bitmap_path() const
{
    const std::string output = conversion::output_path(file_name);
    return frames_ > 1 ? conversion::image_output_path(output, frame_, frames_) : output;
}

void TForm1::btn_transClick(TObject* /*Sender*/)
{
    // The frame asked for last is the one written, read here when its own
    // read has not ended yet.
    if (frame_wanted_ != frame_) {
        conversion::Geometry wanted = frame_geometry_;
        wanted.frame = frame_wanted_;
        std::optional<conversion::RawPicture> picture = read_in_background(file_name, wanted);
        if (!picture)
            return;
        take_frame(std::move(*picture), opening_);
    }
    const std::string output = bitmap_path();
    const conversion::Outcome outcome = layout_options::with_reason(save_bmp_as(output));
    // The preview keeps what it showed, rather than a stale file at the path.
    if (outcome.failed())
        throw Exception(failure_text("Cannot write", outcome));
    // The readout is of the picture shown, which stays the old one when
    // the new one cannot be loaded.
    conversion::RawImage previous = std::exchange(shown_, static_cast<const conversion::RawImage&>(*this));
    try {
        Image1->Picture->LoadFromFile(output);
    } catch (...) {
        shown_ = std::move(previous);
        throw;
    }
    Image1->SetAccessibleName("Preview of " + shown_name(output));
    set_status("Wrote " + shown_name(output) + " beside " + shown_name(file_name) + ".");
}

void TForm1::set_status(std::string message)
{
    status_message_ = std::move(message);
    show_status();
}

void TForm1::show_status()
{
    std::string caption = status_message_;
    if (pointer_)
        caption = readout(pointer_->first, pointer_->second);
    else if (cursor_)
        caption = readout(cursor_->first, cursor_->second);
    if (const std::string zoom = zoom_text(); !zoom.empty())
        caption += (caption.empty() ? "" : "\n") + zoom;
    lbl_status->SetCaption(caption);
}

void TForm1::add_zoom_keys()
{
    // As picture viewers have them; Ctrl+= is Ctrl+plus without Shift.
    AddShortCut("Ctrl++", [this] { Image1->ZoomIn(); });
    AddShortCut("Ctrl+=", [this] { Image1->ZoomIn(); });
    AddShortCut("Ctrl+-", [this] { Image1->ZoomOut(); });
    AddShortCut("Ctrl+0", [this] { Image1->ZoomToNaturalSize(); });
    AddShortCut("Ctrl+9", [this] { Image1->ZoomToFit(); });
    Image1->OnZoom = [this](TObject*) { show_status(); };
}

std::string TForm1::zoom_text() const
{
    const double zoom = Image1->Zoom();
    if (zoom == 1)
        return {};
    // In hundredths of a per cent, the trailing zeros left out: 6.25, 12.5, 800.
    std::array<char, 32> text{};
    const int length = std::snprintf(text.data(), text.size(), "%.2f", zoom * 100);
    std::string percent(text.data(), static_cast<std::size_t>(std::max(length, 0)));
    percent.erase(percent.find_last_not_of('0') + 1);
    if (percent.back() == '.')
        percent.pop_back();
    return (Image1->ZoomFits() ? "Zoom to fit: " : "Zoom ") + percent + " %";
}

std::string TForm1::readout(int x, int y) const
{
    const auto column = static_cast<std::size_t>(x);
    const auto row = static_cast<std::size_t>(y);
    if (x < 0 || y < 0 || column >= shown_.width() || row >= shown_.height())
        return status_message_;
    const std::string where = "x " + std::to_string(x) + ", y " + std::to_string(y) + ": ";
    const std::string grey = "grey " + std::to_string(shown_.grey_at(column, row));
    const std::optional<double> sample = shown_.sample_at(column, row);
    if (!sample)
        return where + "past the end of the file, " + grey;
    return where + "sample " + conversion::level_text(*sample, *shown_.sample_format().layout) + ", " + grey;
}
