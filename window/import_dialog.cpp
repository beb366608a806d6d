// SPDX-License-Identifier: MIT
#include "import_dialog.h"

#include "conversion/bmp.h"
#include "conversion/quote.h"
#include "conversion/size_from_name.h"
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

// A whole number of digits alone, up to `high`.
std::optional<std::uint64_t> whole_number(const std::string& text, std::uint64_t high)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.front() < '0' || text.front() > '9' || error != std::errc{} ||
        end != text.data() + text.size() || value > high)
        return std::nullopt;
    return value;
}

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

// The largest stride the dialog takes, as raw2bmp's --stride.
constexpr std::uint64_t max_stride = std::uint64_t{1} << 30U;

// Why `text` is no width or height, or nothing when it is one.
std::string side_problem(const std::string& what, const std::string& text, std::size_t& side)
{
    const std::optional<std::uint64_t> value = whole_number(text, conversion::max_side);
    if (!value || *value == 0)
        return "The " + what + " must be a whole number from 1 to " + std::to_string(conversion::max_side) + ".";
    side = *value;
    return {};
}

std::string offset_problem(const std::string& text, std::uint64_t& offset)
{
    const std::optional<std::uint64_t> value = whole_number(text, UINT64_MAX);
    if (!value)
        return "The offset must be a whole number of bytes.";
    offset = *value;
    return {};
}

// Empty text is the row's own bytes; a stride is checked against the row
// of `geometry` once it is `sized`.
std::string stride_problem(const std::string& text, bool sized, Geometry& geometry)
{
    const std::optional<std::uint64_t> value = text.empty() ? std::uint64_t{0} : whole_number(text, max_stride);
    if (!value || (!text.empty() && *value == 0))
        return "The stride must be empty (the row's own bytes) or a whole number of bytes from 1 to " +
               std::to_string(max_stride) + ".";
    if (sized && *value != 0 && *value < geometry.row_bytes())
        return "The stride of " + std::to_string(*value) + " bytes is less than the " +
               std::to_string(geometry.row_bytes()) + " bytes of a row.";
    geometry.stride = *value;
    return {};
}

// A frame from 1 to the file's `images`, when they are known.
std::string frame_problem(const std::string& text, std::optional<std::uint64_t> images, std::uint64_t& frame)
{
    const std::optional<std::uint64_t> value = whole_number(text, UINT64_MAX);
    if (!value || *value == 0)
        return "The frame must be a whole number from 1.";
    if (images && *value > *images)
        return "There is no image " + std::to_string(*value) + ": the file ends before it, after " +
               std::to_string(*images) + (*images == 1 ? " image." : " images.");
    frame = *value;
    return {};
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
    filling_ = true;
    use_guess(best);
    ed_frame->SetText("1");
    chk_invert->SetChecked(false);
    filling_ = false;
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
    const bool was_filling = std::exchange(filling_, true);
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
    filling_ = was_filling;
    if (!filling_)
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
    const std::optional<std::uint64_t> frame = whole_number(ed_frame->Text(), UINT64_MAX);
    const std::uint64_t last = images_.value_or(UINT64_MAX);
    std::uint64_t next = 1;
    if (frame && *frame > last)
        next = last;
    else if (frame && Key == VK_UP)
        next = std::min(*frame, last - 1) + 1;
    else if (frame && Key == VK_DOWN)
        next = std::max<std::uint64_t>(*frame, 2) - 1;
    Key = 0;
    ed_frame->SetText(std::to_string(next));
}

// cppcheck-suppress constParameter ; a handler takes what TNotifyEvent gives
void TImportDialog::fieldChange(TObject* Sender)
{
    if (filling_)
        return;
    // A new format brings its own default levels, unless others were typed.
    if (Sender == cb_format) {
        const std::optional<SampleFormat> format = conversion::format_named(cb_format->Text());
        if (format && ed_levels->Text() == default_levels_) {
            default_levels_ = levels_text(format->levels);
            filling_ = true;
            ed_levels->SetText(default_levels_);
            filling_ = false;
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
    check(*ed_width, side_problem("width", ed_width->Text(), geometry.width));
    check(*ed_height, side_problem("height", ed_height->Text(), geometry.height));
    check(*ed_offset, offset_problem(ed_offset->Text(), geometry.offset));
    // The stride and the frame are judged against a size that works.
    const bool sized = problems.empty() && format;
    check(*ed_stride, stride_problem(ed_stride->Text(), sized, geometry));
    const std::uint64_t length = file_ != nullptr ? file_->length() : 0;
    images_ = sized && problems.empty() ? std::optional(geometry.image_count(length)) : std::nullopt;
    lbl_frame->SetCaption(images_ ? "Frame (of " + std::to_string(*images_) + ")" : "Frame");
    lbl_uses->SetCaption(images_ ? uses_text(geometry, length) : "");
    check(*ed_frame, frame_problem(ed_frame->Text(), images_, frame));
    std::optional<conversion::Levels> levels;
    std::string levels_problem = format ? conversion::parse_levels(ed_levels->Text(), *format, levels) : "";
    if (!levels_problem.empty())
        levels_problem = "The levels must be auto or LOW:HIGH: " + levels_problem + ".";
    check(*ed_levels, levels_problem);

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
