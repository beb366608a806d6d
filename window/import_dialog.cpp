// SPDX-License-Identifier: MIT
#include "import_dialog.h"

#include "conversion/bmp.h"
#include "conversion/levels.h"
#include "conversion/quote.h"
#include "conversion/size_from_name.h"
#include "layout_options/option_values.h"
#include "layout_options/read_messages.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

using conversion::Geometry;
using conversion::ProbeGuess;
using conversion::SampleFormat;

std::string number_text(double value)
{
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return {text.data(), result.ptr};
}

// "640 × 480 gray16be", and " at offset N" when N is not 0.
std::string guess_text(const ProbeGuess& guess)
{
    std::string text = std::to_string(guess.width) + " \u00d7 " + std::to_string(guess.height) + " " +
                       std::string(conversion::format_name(guess.format));
    if (guess.offset != 0)
        text += " at offset " + std::to_string(guess.offset);
    return text;
}

// "6 144 000": a whole number in groups of three digits, for reading at a glance.
std::string grouped(std::uint64_t value)
{
    // Appended digit by digit: GCC 12 at -O2 warns of overlapping copies
    // (-Wrestrict) in an insert into the string of digits itself.
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0)
            text += ' ';
        text += digits[i];
    }
    return text;
}

// A level as the levels line shows it: whole numbers grouped, a float's
// shortest form as it is.
std::string level_text(double value)
{
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return (value < 0 ? "-" : "") + grouped(static_cast<std::uint64_t>(std::abs(value)));
    return number_text(value);
}

// "uses 6 144 000 of 6 144 000 bytes: 20 images": the bytes from the
// file's start to the end of its last whole image, and how many there are.
std::string uses_text(const Geometry& geometry, std::uint64_t length)
{
    const std::uint64_t images = geometry.image_count(length);
    std::uint64_t whole = images;
    while (whole > 0 && (geometry.image_start(whole) == UINT64_MAX ||
                         geometry.image_start(whole) + geometry.bytes() > length))
        --whole;
    const std::uint64_t used = whole == 0 ? 0 : geometry.image_start(whole) + geometry.bytes();
    std::string text = "uses " + grouped(used) + " of " + grouped(length) + " bytes: ";
    if (whole == 0)
        return text + "not one whole image";
    text += grouped(whole) + (whole == 1 ? " image" : " images");
    if (images > whole)
        text += ", and the start of one more";
    return text;
}

// The bytes of an image from which the preview reads it off the GUI thread.
constexpr std::size_t background_read_bytes = std::size_t{16} << 20U;

// A frame from 1 to the file's `images`, when they are known.
std::string frame_problem(const std::string& text, std::optional<std::uint64_t> images, std::uint64_t& frame)
{
    if (std::string problem = layout_options::read_frame_field(text, frame); !problem.empty())
        return problem;
    if (!images || frame <= *images)
        return {};
    // The reader's words for a frame past the end.
    conversion::ReadResult past;
    past.kind = conversion::ReadResult::Kind::no_such_image;
    past.image = frame;
    past.images = *images;
    return layout_options::as_sentence(layout_options::failure_reason(past));
}

// The text of `levels` as the levels field and --levels take it: "auto"
// for none, else LOW:HIGH.
std::string levels_text(const std::optional<conversion::Levels>& levels)
{
    if (!levels)
        return "auto";
    return number_text(levels->low) + ":" + number_text(levels->high);
}

}  // namespace

TImportDialog::TImportDialog(TComponent* Owner)
    : TForm(Owner, {"TImportDialog", Layout,
                    {{"fieldChange", [this](TObject* Sender) { fieldChange(Sender); }},
                     {"btn_guessClick", [this](TObject* Sender) { btn_guessClick(Sender); }}}})
{
    const auto names = conversion::format_names();
    cb_format->SetItems({names.begin(), names.end()});
    for (TButton* button : btn_guess)
        button->SetVisible(false);
    ed_frame->OnKeyDown = [this](TObject* Sender, std::uint16_t& Key) { ed_frameKeyDown(Sender, Key); };
}

TImportDialog::~TImportDialog()
{
    // The preview shows the reader's pixels, which go first.
    img_preview->Picture->ShowGreyLevels(0, 0, nullptr);
}

void TImportDialog::Prepare(const RawFile& file, const conversion::ProbeResult& probed)
{
    file_ = &file;
    const std::optional<conversion::ImageSize> named = conversion::size_from_name(file.path());
    size_from_name_ = named.has_value();
    sure_ = probed.sure;
    // A sure guess needs no alternative but those that score about as well.
    guesses_ = probed.guesses;
    if (sure_ && guesses_.size() > probed.close + 1)
        guesses_.resize(probed.close + 1);
    // Without a guess, the original design's picture: 512 x 512 bytes.
    ProbeGuess best{conversion::raw_width, conversion::raw_height, *conversion::format_named("gray"), 0};
    if (!guesses_.empty())
        best = guesses_.front();
    if (named) {
        best.width = named->width;
        best.height = named->height;
    }
    lbl_file->SetCaption(conversion::quote(std::filesystem::path(file.path()).filename().string()) + ": " +
                         grouped(file.length()) + (file.length() == 1 ? " byte" : " bytes"));
    // Every guess is a click away, the best one too, once another was tried.
    for (std::size_t i = 0; i < btn_guess.size(); ++i) {
        const bool shown = i < guesses_.size();
        btn_guess[i]->SetVisible(shown);
        if (shown) {
            btn_guess[i]->SetCaption(guess_text(guesses_[i]));
            btn_guess[i]->SetAccessibleName("Use " + guess_text(guesses_[i]));
        }
    }
    setting_fields_ = true;
    use_guess(best);
    ed_frame->SetText("1");
    ed_frame_gap->SetText("0");
    chk_invert->SetChecked(false);
    setting_fields_ = false;
    update_settings();
}

void TImportDialog::show_verdict(const std::optional<Geometry>& geometry)
{
    if (guesses_.empty()) {
        lbl_guess->SetCaption("Guessed from the pixels: doubtful, no layout fits.");
        return;
    }
    // The guess the fields hold, if they hold one.
    std::size_t shown = guesses_.size();
    for (std::size_t i = 0; geometry && i < guesses_.size(); ++i) {
        const ProbeGuess& guess = guesses_[i];
        if (geometry->width == guess.width && geometry->height == guess.height && geometry->stride == 0 &&
            geometry->offset == guess.offset &&
            conversion::format_name(geometry->samples) == conversion::format_name(guess.format)) {
            shown = i;
            break;
        }
    }
    if (shown == guesses_.size()) {
        lbl_guess->SetCaption("Shown: settings of your own, none of the guesses.");
        return;
    }
    // The probe is sure of its best guess at most; the others are what else fits.
    const std::string source = size_from_name_ ? "Size from the name, format from the pixels: " : "Guessed from the pixels: ";
    lbl_guess->SetCaption(source + guess_text(guesses_[shown]) + ", " + (shown == 0 && sure_ ? "sure" : "doubtful") +
                          (shown == 0 ? "." : ", an alternative."));
}

void TImportDialog::use_guess(const ProbeGuess& guess)
{
    const bool was_setting = std::exchange(setting_fields_, true);
    ed_width->SetText(std::to_string(guess.width));
    ed_height->SetText(std::to_string(guess.height));
    const auto names = conversion::format_names();
    const std::string_view name = conversion::format_name(guess.format);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            cb_format->SetItemIndex(static_cast<int>(i));
    default_levels_ = levels_text(guess.format.levels);
    ed_levels->SetText(default_levels_);
    ed_offset->SetText(std::to_string(guess.offset));
    ed_stride->SetText("");
    setting_fields_ = was_setting;
    if (!setting_fields_)
        update_settings();
}

// cppcheck-suppress constParameter ; a handler takes what TNotifyEvent gives
void TImportDialog::btn_guessClick(TObject* Sender)
{
    for (std::size_t i = 0; i < btn_guess.size(); ++i)
        if (i < guesses_.size() && Sender == btn_guess[i])
            use_guess(guesses_[i]);
}

void TImportDialog::ed_frameKeyDown(TObject* /*Sender*/, std::uint16_t& Key)
{
    std::uint64_t frame = 0;
    const bool number = layout_options::whole_number(ed_frame->Text(), 1, UINT64_MAX, frame);
    // No frame past the largest that raw2bmp's --frame takes.
    const std::uint64_t last = std::min(images_.value_or(UINT64_MAX), layout_options::max_frame);
    std::uint64_t next = 1;
    if (number && frame > last)
        next = last;
    else if (number && Key == VK_UP)
        next = std::min(frame, last - 1) + 1;
    else if (number && Key == VK_DOWN)
        next = std::max<std::uint64_t>(frame, 2) - 1;
    Key = 0;
    ed_frame->SetText(std::to_string(next));
}

// cppcheck-suppress constParameter ; a handler takes what TNotifyEvent gives
void TImportDialog::fieldChange(TObject* Sender)
{
    if (setting_fields_)
        return;
    // A new format brings its own default levels, unless others were typed.
    if (Sender == cb_format) {
        const std::optional<SampleFormat> format = conversion::format_named(cb_format->Text());
        if (format && ed_levels->Text() == default_levels_) {
            default_levels_ = levels_text(format->levels);
            setting_fields_ = true;
            ed_levels->SetText(default_levels_);
            setting_fields_ = false;
        }
    }
    update_settings();
}

void TImportDialog::update_settings()
{
    Geometry geometry;
    const std::optional<SampleFormat> format = conversion::format_named(cb_format->Text());
    if (format)
        geometry.samples = *format;
    std::uint64_t frame = 0;
    std::vector<std::string> problems;
    const auto check = [&problems](TControl& field, const std::string& problem) {
        field.SetProblem(problem);
        if (!problem.empty())
            problems.push_back(problem);
    };
    check(*ed_width, layout_options::read_side_field("width", ed_width->Text(), geometry.width));
    check(*ed_height, layout_options::read_side_field("height", ed_height->Text(), geometry.height));
    check(*ed_offset, layout_options::read_offset_field(ed_offset->Text(), geometry.offset));
    check(*ed_frame_gap, layout_options::read_frame_gap_field(ed_frame_gap->Text(), geometry.frame_gap));
    // The stride and the frame are judged against a size that works.
    const bool sized = problems.empty() && format;
    Geometry stride = geometry;
    if (!sized)
        stride.width = 0;
    check(*ed_stride, layout_options::read_stride_field(ed_stride->Text(), stride));
    geometry.stride = stride.stride;
    const std::uint64_t length = file_ != nullptr ? file_->length() : 0;
    images_ = sized && problems.empty() ? std::optional(geometry.image_count(length)) : std::nullopt;
    lbl_frame->SetCaption(images_ ? "Frame (of " + std::to_string(*images_) + ")" : "Frame");
    lbl_uses->SetCaption(images_ ? uses_text(geometry, length) : "");
    check(*ed_frame, frame_problem(ed_frame->Text(), images_, frame));
    std::optional<conversion::Levels> levels;
    check(*ed_levels, format ? layout_options::read_levels_field(ed_levels->Text(), *format, levels) : "");

    const bool good = problems.empty() && format;
    settings_.reset();
    btn_ok->SetEnabled(good);
    lbl_auto_levels->SetCaption("");
    show_verdict(good ? std::optional(geometry) : std::nullopt);
    if (!good) {
        img_preview->Picture->ShowGreyLevels(0, 0, nullptr);
        std::string line;
        for (const std::string& problem : problems)
            line += (line.empty() ? "" : "\n") + problem;
        lbl_problem->SetCaption(line);
        return;
    }
    // The first image is read as raw2bmp reads a file without --frame,
    // which warns of the bytes after it.
    geometry.frame = frame > 1 ? frame : 0;
    geometry.samples.levels = levels;
    geometry.samples.invert = chk_invert->Checked();
    settings_ = geometry;
    show_preview(geometry);
}

void TImportDialog::show_preview(const Geometry& geometry)
{
    // The reader's pixels change under the preview, which lets them go first.
    img_preview->Picture->ShowGreyLevels(0, 0, nullptr);
    if (file_ == nullptr)
        return;
    // Only the image shown is read, from the file's start, as raw2bmp reads it.
    conversion::ReadResult read;
    const auto read_image = [this, &geometry, &read](const conversion::ReadProgress& progress) {
        if (::lseek(file_->fd(), 0, SEEK_SET) != 0) {
            read.kind = conversion::ReadResult::Kind::error;
            read.error = errno;
            return;
        }
        read = reader_.read(file_->fd(), geometry, {}, progress);
    };
    // A large image may take a while from a slow disk: it is read off the
    // GUI thread, with the progress box and its Cancel.
    bool finished = true;
    if (geometry.bytes() < background_read_bytes) {
        read_image({});
    } else {
        finished = Application->RunWithProgress(
            "Reading " + conversion::quote(std::filesystem::path(file_->path()).filename().string()) + "\u2026",
            [&read_image](TProgress& progress) {
                read_image([&progress](std::uint64_t done, std::uint64_t total) {
                    progress.Report(done, total);
                    return !progress.Cancelled();
                });
            });
    }
    if (!finished) {
        lbl_problem->SetCaption("The image was not read: cancelled. Change a setting to read it again.");
        return;
    }
    if (read.failed()) {
        lbl_problem->SetCaption("The image cannot be read: " + layout_options::failure_reason(read) + ".");
        return;
    }
    lbl_problem->SetCaption("");
    if (!geometry.samples.levels)
        lbl_auto_levels->SetCaption("auto: " + level_text(reader_.used_levels().low) + " to " +
                                    level_text(reader_.used_levels().high));
    img_preview->Picture->ShowGreyLevels(static_cast<int>(read.width), static_cast<int>(read.height), reader_.pixels());
}

std::optional<ChosenLayout> ask_layout(TComponent* owner, const std::string& path)
{
    conversion::ProbeKnown known;
    if (const std::optional<conversion::ImageSize> named = conversion::size_from_name(path)) {
        known.width = named->width;
        known.height = named->height;
    }
    conversion::ProbeResult probed;
    const std::optional<RawFile> file = open_raw_file(path, known, probed);
    if (!file)
        return std::nullopt;
    TImportDialog dialog(owner);
    dialog.Prepare(*file, probed);
    if (dialog.ShowModal() != mrOk || !dialog.Settings())
        return std::nullopt;
    return ChosenLayout{*dialog.Settings()};
}
