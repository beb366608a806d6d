// SPDX-License-Identifier: MIT
#include "raw_to_bmp.h"

#include "conversion/quote.h"
#include "import_dialog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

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

// A sample as its format holds it: a whole number, or a float's shortest
// decimal form.
std::string sample_text(double value, const conversion::SampleFormat& format)
{
    if (format.encoding != conversion::Encoding::float32)
        return std::to_string(static_cast<long long>(value));
    std::array<char, 32> text{};
    auto* const end = std::to_chars(text.data(), text.data() + text.size(), static_cast<float>(value)).ptr;
    return {text.data(), end};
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
// for beyond the format's own defaults.
std::string read_as(const conversion::RawImage& image)
{
    const conversion::Geometry& geometry = image.geometry;
    const conversion::SampleFormat& format = image.sample_format();
    const std::string_view name = conversion::format_name(format);
    std::string text = std::to_string(image.width()) + " × " + std::to_string(image.height()) + ", " +
                       std::string(name);
    if (geometry.frame != 0)
        text += ", frame " + std::to_string(geometry.frame);
    if (geometry.offset != 0)
        text += ", offset " + std::to_string(geometry.offset);
    if (geometry.stride != 0)
        text += ", stride " + std::to_string(geometry.stride);
    const std::optional<conversion::SampleFormat> plain = conversion::format_named(name);
    if (plain && plain->levels != format.levels)
        text += ", levels " + (format.levels ? sample_text(format.levels->low, format) + ":" +
                                                   sample_text(format.levels->high, format)
                                             : std::string("auto"));
    if (format.invert)
        text += ", inverted";
    return text;
}

}  // namespace

TForm1::TForm1(TComponent* Owner)
    : TForm(Owner, {"TForm1", Layout,
                    {{"btn_openClick", [this](TObject* Sender) { btn_openClick(Sender); }},
                     {"btn_transClick", [this](TObject* Sender) { btn_transClick(Sender); }}}})
{
    // The keys desktop users expect of an Open button and of a window.
    AddShortCut("Ctrl+O", [this] { btn_open->Click(); });
    AddShortCut("Ctrl+Q", [this] { Close(); });
    add_zoom_keys();
    OnFileDrop = [this](const std::string& path) { open_file(path); };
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
    // A file that cannot be read changes nothing, so a later conversion
    // still writes the previous picture under its own name.
    const conversion::Outcome outcome = take(std::move(picture));
    if (outcome.failed())
        throw Exception(failure_text("Cannot read", outcome));
    // The preview changes only on conversion; the rest says at once what
    // happened, and Return now converts.
    SetDocumentName(shown_name(file_name));
    std::string status = opened.empty() ? "Opened " + shown_name(file_name) + " as " + read_as(*this) + "." : opened;
    // A short or long file converts as the format says, with raw2bmp's warning.
    if (outcome.kind == conversion::Outcome::Kind::warning)
        status += "\nwarning: " + outcome.reason;
    set_status(std::move(status));
    btn_trans->SetFocus();
}

void TForm1::btn_transClick(TObject* /*Sender*/)
{
    const auto info_header = conversion::make_info_header(static_cast<int>(width()), static_cast<int>(height()));
    const auto file_header = conversion::make_file_header(info_header);
    const auto palette = conversion::make_grey_palette();
    const conversion::Outcome outcome = save_bmp(file_header, info_header, palette);
    // The preview keeps what it showed, rather than a stale file at the path.
    if (outcome.failed())
        throw Exception(failure_text("Cannot write", outcome));
    const std::string output = conversion::output_path(file_name);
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
    return where + "sample " + sample_text(*sample, shown_.sample_format()) + ", " + grey;
}
