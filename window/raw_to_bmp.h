// SPDX-License-Identifier: MIT
#pragma once
// The unit raw_to_bmp: the main window. One button opens a raw image, the
// other writes it as a bitmap beside the raw file and shows that bitmap.

#include "conversion/raw_image.h"
#include "toolkit/vcl.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <string_view>

// The window-free half of the state, file_name and raw_data with read_raw
// and save_bmp, comes from RawImage.
class TForm1 : public TForm, public conversion::RawImage {
public:
    explicit TForm1(TComponent* Owner);

    TButton* btn_open = Component<TButton>("btn_open");
    TOpenDialog* OpenDialog1 = Component<TOpenDialog>("OpenDialog1");
    TButton* btn_trans = Component<TButton>("btn_trans");
    TImage* Image1 = Component<TImage>("Image1");
    // Says which file is open, warns of a file of the wrong size, and names
    // the bitmap written; failures keep their error boxes.
    TLabel* lbl_status = Component<TLabel>("lbl_status");
    // Which image of a file that holds several is shown and converted;
    // hidden for a file of one image.
    TSpinEdit* spin_frame = Component<TSpinEdit>("spin_frame");

    void btn_openClick(TObject* Sender);
    void btn_transClick(TObject* Sender);
    void spin_frameChange(TObject* Sender);

    // For a file that holds several images at the layout it was read with:
    // shows image `frame` (from 1, kept within the file's), read off the GUI
    // thread, as btn_trans would write it. Asked again before that read
    // ends, only the last asked for is read next; the ones between are
    // never read. Page Down, Page Up, Home, End and spin_frame come here.
    void show_frame(std::uint64_t frame);
    // The images of the open file (1 for a file of one), and the one
    // btn_trans writes.
    [[nodiscard]] std::uint64_t frame_count() const { return frames_; }
    [[nodiscard]] std::uint64_t current_frame() const { return frame_; }
    // Whether a step's read of a frame is still running, or its end still to be
    // taken on the GUI thread.
    [[nodiscard]] bool reading_frame() const { return frame_reader_.Busy(); }

    // Opens `path` as a choice in OpenDialog1 does: the command line's file
    // and a file dropped on the window come this way. A file of the original
    // format's 262144 bytes opens as 512 x 512 bytes at once; any other
    // regular file asks first, in the import dialog, how it holds its image,
    // and opens that way after OK, and not at all after Cancel.
    void open_file(const std::string& path);
    // Opens `path` read at `geometry`, and says how: "Opened NAME as
    // 640 × 480, gray12le."
    void open_file(const std::string& path, const conversion::Geometry& geometry);
    // Opens what conversion::read_picture read, which may have run on
    // another thread, as open_file(path, geometry) does.
    void open_picture(conversion::RawPicture picture);

    // The stored layout, built in from raw_to_bmp.layout.
    static const std::string_view Layout;
    // The application's name as the menus show it, on the error boxes.
    static const std::string_view ApplicationTitle;
    // The desktop entry's id, and the icon drawn from the same SVG file when
    // the program was built.
    static const std::string_view DesktopId;
    static const std::array<TIconImage, 5> IconImages;

private:
    // Takes `picture` as the open file; the status then says `opened`, or
    // how it was read when that is empty, and any warning after it.
    void take_opened(conversion::RawPicture picture, const std::string& opened);
    // The status line says `message`, unless a pixel's readout covers it.
    void set_status(std::string message);
    // The readout of the pixel under the pointer, or else of the keyboard
    // cursor's, in place of the message; the message when neither.
    void show_status();
    [[nodiscard]] std::string readout(int x, int y) const;
    // The frames of the file just taken, from its `length`, and whether to
    // step through them; false when it holds one image.
    bool count_frames(std::uint64_t length);
    // Sets spin_frame's range and value, which the user's changes only follow.
    void set_frame_box(std::uint64_t highest, std::uint64_t value);
    // Reads frame_wanted_ off the GUI thread, when it is not the one held.
    void read_wanted_frame();
    // Takes frame `picture` read for the file opened as `opening`, and
    // shows it; a read left behind by a newer one is dropped.
    void take_frame(conversion::RawPicture picture, std::uint64_t opening);
    // "cine.raw — frame 5 of 20" for the title, "frame 5 of 20" in messages.
    [[nodiscard]] std::string frame_text() const;
    void show_title();
    // The bitmap that btn_trans writes: NAME.bmp, or NAME-K.bmp for image K
    // of several.
    [[nodiscard]] std::string bitmap_path() const;
    // Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl+9 zoom the preview, and the
    // status line says the zoom.
    void add_zoom_keys();
    // "Zoom 25 %", "Zoom to fit: 18.23 %", or nothing at the natural size.
    [[nodiscard]] std::string zoom_text() const;

    // The picture the preview shows, for its pixels' readout.
    conversion::RawImage shown_;
    std::string status_message_;
    std::optional<std::pair<int, int>> pointer_;
    std::optional<std::pair<int, int>> cursor_;

    // How any image of the open file is read: its size and format as the
    // first read found them; `frame` is set for each.
    conversion::Geometry frame_geometry_;
    std::uint64_t frames_ = 1;
    std::uint64_t frame_ = 1;         // held, and written by btn_trans
    std::uint64_t frame_wanted_ = 1;  // asked for last
    std::uint64_t opening_ = 0;       // counts the files taken, to know a late read
    bool setting_frame_box_ = false;
    TBackgroundTask frame_reader_;
};

extern TForm1* Form1;
