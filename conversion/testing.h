// SPDX-License-Identifier: MIT
#pragma once
// Seams for tests of the core's rarer roads.

namespace conversion::testing {

// Makes write_file_atomically take the road of file systems without unnamed
// files (a hidden temporary name from the start), or the usual one again.
void use_named_temporaries(bool named);

}  // namespace conversion::testing
