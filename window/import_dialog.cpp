// SPDX-License-Identifier: MIT
#include "import_dialog.h"

#include "conversion/bmp.h"
#include "conversion/quote.h"
#include "conversion/size_from_name.h"

#include <charconv>
#include <cmath>
#include <string>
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

// The largest stride the dialog takes, as raw2bmp's --stride.
constexpr std::uint64_t max_stride = std::uint64_t{1} << 30U;

// Marks the field with `problem` (none when empty), and passes it on.
std::string set_problem(TControl& field, const std::string& problem)
{
    field.SetProblem(problem);
    return problem;
}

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
}

TImportDialog::~TImportDialog()
{
    // The preview shows the reader's pixels, which go first.
    img_preview->Picture->ShowGreyLevels(0, 0, nullptr);
}

void TImportDialog::Prepare(const std::string& path, std::span<const std::uint8_t> bytes,
                            const conversion::ProbeResult& probed)
{
    bytes_ = bytes;
    guesses_ = probed.guesses;
    const std::optional<conversion::ImageSize> named = conversion::size_from_name(path);
    // Without a guess, the original design's picture: 512 x 512 bytes.
    ProbeGuess best{conversion::raw_width, conversion::raw_height, *conversion::format_named("gray"), 0};
    if (!guesses_.empty())
        best = guesses_.front();
    if (named) {
        best.width = named->width;
        best.height = named->height;
    }
    filling_ = true;
    use_guess(best);
    ed_frame->SetText("1");
    chk_invert->SetChecked(false);
    filling_ = false;

    std::string line = named ? "Size from the name; format from the pixels: " : "Guessed from the pixels: ";
    line += guesses_.empty() ? "doubtful, no layout fits." : probed.sure ? "sure." : "doubtful.";
    if (guesses_.size() > 1)
        line += " Others that fit:";
    lbl_guess->SetCaption(line);
    // The best one is in the fields already; each other one is a click away.
    for (std::size_t i = 0; i < btn_guess.size(); ++i) {
        const bool shown = i + 1 < guesses_.size();
        btn_guess[i]->SetVisible(shown);
        if (shown) {
            btn_guess[i]->SetCaption(guess_text(guesses_[i + 1]));
            btn_guess[i]->SetAccessibleName("Use " + guess_text(guesses_[i + 1]));
        }
    }
    update_settings();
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
        if (Sender == btn_guess[i] && i + 1 < guesses_.size())
            use_guess(guesses_[i + 1]);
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
    const std::string size_problems = set_problem(*ed_width, side_problem("width", ed_width->Text(), geometry.width)) +
                                      set_problem(*ed_height, side_problem("height", ed_height->Text(), geometry.height)) +
                                      set_problem(*ed_offset, offset_problem(ed_offset->Text(), geometry.offset));
    // The stride and the frame are judged against a size that works.
    const bool sized = size_problems.empty() && format;
    std::string problems = size_problems + set_problem(*ed_stride, stride_problem(ed_stride->Text(), sized, geometry));
    const std::optional<std::uint64_t> images =
        sized && problems.empty() ? std::optional(geometry.image_count(bytes_.size())) : std::nullopt;
    lbl_frame->SetCaption(images ? "Frame (of " + std::to_string(*images) + ")" : "Frame");
    problems += set_problem(*ed_frame, frame_problem(ed_frame->Text(), images, frame));
    std::optional<conversion::Levels> levels;
    std::string levels_problem = format ? conversion::parse_levels(ed_levels->Text(), *format, levels) : "";
    if (!levels_problem.empty())
        levels_problem = "The levels must be auto or LOW:HIGH: " + levels_problem + ".";
    problems += set_problem(*ed_levels, levels_problem);

    const bool good = problems.empty() && format;
    settings_.reset();
    btn_ok->SetEnabled(good);
    if (!good) {
        img_preview->Picture->ShowGreyLevels(0, 0, nullptr);
        return;
    }
    // The first image is read as raw2bmp reads a file without --frame,
    // which warns of the bytes after it.
    geometry.frame = frame > 1 ? frame : 0;
    geometry.samples.levels = levels;
    geometry.samples.invert = chk_invert->Checked();
    settings_ = geometry;
    const conversion::ReadResult read = reader_.read(bytes_, geometry);
    if (read.failed())
        img_preview->Picture->ShowGreyLevels(0, 0, nullptr);
    else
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
    std::optional<FileBytes> file = read_file_bytes(path, known, probed);
    if (!file)
        return std::nullopt;
    TImportDialog dialog(owner);
    dialog.Prepare(path, file->bytes(), probed);
    if (dialog.ShowModal() != mrOk || !dialog.Settings())
        return std::nullopt;
    return ChosenLayout{*dialog.Settings(), std::move(*file)};
}
