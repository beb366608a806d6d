// SPDX-License-Identifier: MIT
#pragma once
// The unit import_dialog: the modal dialog that asks how a raw file holds
// its image, filled in with what its name and its pixels say, with a
// preview that follows every change of the settings.

#include "conversion/probe.h"
#include "file_bytes.h"
#include "conversion/raw_reader.h"
#include "toolkit/vcl.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class TImportDialog : public TForm {
public:
    explicit TImportDialog(TComponent* Owner);
    ~TImportDialog() override;
    TImportDialog(const TImportDialog&) = delete;
    TImportDialog& operator=(const TImportDialog&) = delete;

    TEdit* ed_width = Component<TEdit>("ed_width");
    TEdit* ed_height = Component<TEdit>("ed_height");
    TComboBox* cb_format = Component<TComboBox>("cb_format");
    TEdit* ed_offset = Component<TEdit>("ed_offset");
    TEdit* ed_stride = Component<TEdit>("ed_stride");
    TEdit* ed_frame = Component<TEdit>("ed_frame");
    TLabel* lbl_frame = Component<TLabel>("lbl_frame");
    TEdit* ed_levels = Component<TEdit>("ed_levels");
    TCheckBox* chk_invert = Component<TCheckBox>("chk_invert");
    // "sure" or "doubtful", and where the size came from.
    TLabel* lbl_guess = Component<TLabel>("lbl_guess");
    // The probe's guesses, best first, each one click away; unused ones hidden.
    std::array<TButton*, 4> btn_guess{Component<TButton>("btn_guess1"), Component<TButton>("btn_guess2"),
                                      Component<TButton>("btn_guess3"), Component<TButton>("btn_guess4")};
    TImage* img_preview = Component<TImage>("img_preview");
    TButton* btn_ok = Component<TButton>("btn_ok");
    TButton* btn_cancel = Component<TButton>("btn_cancel");

    // Fills the fields in for `bytes`, the whole file `path`: the size its
    // name gives, when it gives one, and the rest (the size too, when the
    // name does not) from `probed`, the probe of those bytes that knew the
    // name's size. The bytes must outlive the dialog's use.
    void Prepare(const std::string& path, std::span<const std::uint8_t> bytes,
                 const conversion::ProbeResult& probed);

    // The settings, when every field holds a value that works (OK is then
    // enabled); else nothing, and each field that does not is marked.
    [[nodiscard]] std::optional<conversion::Geometry> Settings() const { return settings_; }

    void fieldChange(TObject* Sender);
    void btn_guessClick(TObject* Sender);

    // The stored layout, built in from import_dialog.layout.
    static const std::string_view Layout;

private:
    // Reads the fields, marks those that cannot work, enables OK, and
    // redraws the preview: the one place that decides all of that.
    void update_settings();
    void use_guess(const conversion::ProbeGuess& guess);

    std::span<const std::uint8_t> bytes_;
    std::vector<conversion::ProbeGuess> guesses_;
    std::optional<conversion::Geometry> settings_;
    // The levels field's text that the format picked last gives by itself:
    // a change of format then brings the new format's own.
    std::string default_levels_;
    bool filling_ = false;  // setting several fields at once: one update at the end
    // Holds the grey levels the preview shows, without a copy: each read
    // is shown at once, before anything is drawn.
    conversion::RawReader reader_;
};

// What the user chose for a file: how it holds its image, and its bytes.
struct ChosenLayout {
    conversion::Geometry geometry;
    FileBytes file;
};

// Reads `path` whole off the GUI thread, probes it, and asks in the dialog,
// over the form `owner`, how it holds its image. Nothing when the user
// cancelled the reading or the dialog. Throws Exception when the file
// cannot be read.
std::optional<ChosenLayout> ask_layout(TComponent* owner, const std::string& path);
