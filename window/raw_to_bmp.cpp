// SPDX-License-Identifier: MIT
#include "raw_to_bmp.h"

#include <cctype>
#include <string>
#include <utility>

TForm1* Form1 = nullptr;

namespace {

// "Cannot read /scans/head.raw: No such file or directory", or the reason
// alone when no file is involved.
std::string failure_text(const std::string& action, const conversion::Outcome& outcome)
{
    if (outcome.path.empty() && !outcome.reason.empty()) {
        std::string text = outcome.reason;
        text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
        return text;
    }
    return action + " " + outcome.message();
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
    // A file that cannot be read changes nothing, so a later conversion
    // still writes the previous picture under its own name.
    std::string previous = std::exchange(file_name, path);
    const conversion::Outcome outcome = read_raw();
    if (outcome.failed()) {
        file_name = std::move(previous);
        throw Exception(failure_text("Cannot read", outcome));
    }
    // A short or long file converts as the format says; the window keeps
    // quiet about it. The preview changes only on conversion.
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
    Image1->Picture->LoadFromFile(conversion::output_path(file_name));
}
