// SPDX-License-Identifier: MIT
#pragma once
// Seams for tests of the core's rarer paths.

namespace conversion::testing {

// Makes write_file_atomically write as it does on file systems without
// unnamed files (under a hidden temporary name from the start), or as usual.
void use_named_temporaries(bool named);

}  // namespace conversion::testing
