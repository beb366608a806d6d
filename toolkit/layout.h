// SPDX-License-Identifier: MIT
#pragma once
// The stored layout of a form: a tree of objects, each with a name, a class
// and its properties, in this plain-text form:
//
//   object Form1: TForm1
//     Caption = 'Form1'
//     Width = 870
//     Font.Style = []
//     object btn_open: TButton
//       OnClick = btn_openClick
//     end
//   end
//
// Values are whole numbers, quoted strings ('it''s' holds a quote), names
// (True, clBtnFace, btn_openClick) or sets of names ([fsBold, fsItalic]).
// Lines starting with # are comments.

#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

struct LayoutProperty {
    enum class Kind { number, string, name, set };

    std::string name;
    Kind kind = Kind::number;
    std::string text;                // the string, or the name, as written
    long number = 0;                 // for numbers
    std::vector<std::string> names;  // for sets
    int line = 0;

    // Each throws Exception naming the property when the value is of another kind.
    [[nodiscard]] int as_int() const;
    [[nodiscard]] const std::string& as_string() const;
    [[nodiscard]] const std::string& as_name() const;
    [[nodiscard]] bool as_bool() const;
    [[nodiscard]] const std::vector<std::string>& as_set() const;
};

struct LayoutObject {
    std::string name;
    std::string class_name;
    std::vector<LayoutProperty> properties;
    std::vector<LayoutObject> children;
    int line = 0;
};

// Parses a layout; throws Exception with the line number when it is malformed.
LayoutObject parse_layout(std::string_view text);

}  // namespace toolkit
