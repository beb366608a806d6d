// SPDX-License-Identifier: MIT
#include "raw_to_bmp.h"

#include "conversion/quote.h"

#include <cctype>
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

}  // namespace

TForm1::TForm1(TComponent* Owner)
    : TForm(Owner, {"TForm1", Layout,
                    {{"btn_openClick", [this](TObject* Sender) { btn_openClick(Sender); }},
                     {"btn_transClick", [this](TObject* Sender) { btn_transClick(Sender); }}}})
{
    // The keys desktop users expect of an Open button and of a window.
    AddShortCut("Ctrl+O", [this] { btn_open->Click(); });
    AddShortCut("Ctrl+Q", [this] { Close(); });
    OnFileDrop = [this](const std::string& path) { open_file(path); };
}

void TForm1::btn_openClick(TObject* /*Sender*/)
{
    if (OpenDialog1->Execute())
        open_file(OpenDialog1->FileName);
}

void TForm1::open_file(const std::string& path)
{
    // Chosen, whatever comes of it: the dialog starts in its folder next time.
    OpenDialog1->FileName = path;
    // A file that cannot be read changes nothing, so a later conversion
    // still writes the previous picture under its own name.
    std::string previous = std::exchange(file_name, path);
    const conversion::Outcome outcome = read_raw();
    if (outcome.failed()) {
        file_name = std::move(previous);
        throw Exception(failure_text("Cannot read", outcome));
    }
    // The preview changes only on conversion; the rest says at once what
    // happened, and Return now converts.
    SetDocumentName(shown_name(file_name));
    std::string status = "Opened " + shown_name(file_name) + ".";
    // A short or long file converts as the format says, with raw2bmp's warning.
    if (outcome.kind == conversion::Outcome::Kind::warning)
        status += "\nwarning: " + outcome.reason;
    lbl_status->SetCaption(status);
    btn_trans->SetFocus();
}

void TForm1::btn_transClick(TObject* /*Sender*/)
{
    const auto info_header = conversion::make_info_header();
    const auto file_header = conversion::make_file_header(info_header);
    const auto palette = conversion::make_grey_palette();
    const conversion::Outcome outcome = save_bmp(file_header, info_header, palette);
    // The preview keeps what it showed, rather than a stale file at the path.
    if (outcome.failed())
        throw Exception(failure_text("Cannot write", outcome));
    const std::string output = conversion::output_path(file_name);
    Image1->Picture->LoadFromFile(output);
    Image1->SetAccessibleName("Preview of " + shown_name(output));
    lbl_status->SetCaption("Wrote " + shown_name(output) + " beside " + shown_name(file_name) + ".");
}
