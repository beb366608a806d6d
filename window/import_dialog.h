// SPDX-License-Identifier: MIT
#pragma once
// The unit import_dialog: the modal dialog that asks how a raw file holds
// its image, filled in with what its name and its pixels say, with a
// preview that follows every change of the settings.

#include "conversion/probe.h"
#include "conversion/raw_reader.h"
#include "raw_file.h"
#include "toolkit/vcl.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TImportDialog : public TForm {
public:
    explicit TImportDialog(TComponent* Owner);
    ~TImportDialog() override;
    TImportDialog(const TImportDialog&) = delete;
    TImportDialog& operator=(const TImportDialog&) = delete;

    // The file's name and length.
    TLabel* lbl_file = Component<TLabel>("lbl_file");
    TEdit* ed_width = Component<TEdit>("ed_width");
    TEdit* ed_height = Component<TEdit>("ed_height");
    TComboBox* cb_format = Component<TComboBox>("cb_format");
    TEdit* ed_offset = Component<TEdit>("ed_offset");
    TEdit* ed_stride = Component<TEdit>("ed_stride");
    TEdit* ed_frame = Component<TEdit>("ed_frame");
    // Bytes between one image and the next.
    TEdit* ed_frame_gap = Component<TEdit>("ed_frame_gap");
    TLabel* lbl_frame = Component<TLabel>("lbl_frame");
    TEdit* ed_levels = Component<TEdit>("ed_levels");
    // Beside the levels: the ones "auto" found in the image shown.
    TLabel* lbl_auto_levels = Component<TLabel>("lbl_auto_levels");
    TCheckBox* chk_invert = Component<TCheckBox>("chk_invert");
    // How many of the file's bytes the settings use, in how many images.
    TLabel* lbl_uses = Component<TLabel>("lbl_uses");
    // Why the fields that cannot work cannot, or why the image cannot be read.
    TLabel* lbl_problem = Component<TLabel>("lbl_problem");
    // Which guess the fields hold, "sure" or "doubtful", and where its size
    // came from.
    TLabel* lbl_guess = Component<TLabel>("lbl_guess");
    // The probe's guesses worth trying, best first, each one click away;
    // unused ones hidden.
    std::array<TButton*, 4> btn_guess{Component<TButton>("btn_guess1"), Component<TButton>("btn_guess2"),
                                      Component<TButton>("btn_guess3"), Component<TButton>("btn_guess4")};
    TImage* img_preview = Component<TImage>("img_preview");
    TButton* btn_ok = Component<TButton>("btn_ok");
    TButton* btn_cancel = Component<TButton>("btn_cancel");

    // Fills the fields in for `file`: the size its name gives, when it
    // gives one, and the rest (the size too, when the name does not) from
    // `probed`, the probe of it that knew the name's size. The preview reads
    // from the file only the image it shows. The file must outlive the
    // dialog's use.
    void Prepare(const RawFile& file, const conversion::ProbeResult& probed);

    // The settings, when every field holds a value that works (OK is then
    // enabled); else nothing, and each field that does not is marked.
    [[nodiscard]] std::optional<conversion::Geometry> Settings() const { return settings_; }

    void fieldChange(TObject* Sender);
    void btn_guessClick(TObject* Sender);
    // Up and Down step the frame field to the next and the previous image.
    void ed_frameKeyDown(TObject* Sender, std::uint16_t& Key);

    // The stored layout, built in from import_dialog.layout.
    static const std::string_view Layout;

private:
    // Reads the fields, marks those that cannot work, enables OK, and
    // redraws the preview: the one place that decides all of that.
    void update_settings();
    void use_guess(const conversion::ProbeGuess& guess);
    // Reads from the file the image of `geometry`, which works, and shows it.
    void show_preview(const conversion::Geometry& geometry);
    // The verdict line, for the guess the fields hold, if any.
    void show_verdict(const std::optional<conversion::Geometry>& geometry);

    const RawFile* file_ = nullptr;
    std::vector<conversion::ProbeGuess> guesses_;
    bool sure_ = false;
    bool size_from_name_ = false;
    // The images the settings give the file, when they work.
    std::optional<std::uint64_t> images_;
    std::optional<conversion::Geometry> settings_;
    // The levels field's text that the format picked last gives by itself:
    // a change of format then brings the new format's own.
    std::string default_levels_;
    bool setting_fields_ = false;  // setting several fields at once: one update at the end
    // Holds the grey levels the preview shows, without a copy: each read
    // is shown at once, before anything is drawn.
    conversion::RawReader reader_;
};

// What the user chose for a file: how it holds its image.
struct ChosenLayout {
    conversion::Geometry geometry;
};

// Opens `path`, probes a sample of it off the GUI thread, and asks in the
// dialog, over the form `owner`, how it holds its image. Nothing when the
// user cancelled the reading or the dialog. Throws Exception when the file
// cannot be read.
std::optional<ChosenLayout> ask_layout(TComponent* owner, const std::string& path);
